// The HTTPS stand-in of the game's site (site_server.py) as a child of a test
// program: started once for a suite, with its port and the certificate to
// trust; stopped, and its folder removed, when it goes.
#pragma once

#include "tests/site/support/child.hpp"

#include <memory>
#include <string>

namespace sitetest {

struct SiteServer {
    explicit SiteServer(const std::string& name) : folder(name) {
        started = child.start(
            {"/usr/bin/python3", sourceDir() + "/tests/site/link/site_server.py", folder.path});
        std::string line;
        if (!started || !child.readLine(line)) return;
        port = line.substr(0, line.find(' '));
        cert = line.substr(line.find(' ') + 1);
    }
    bool ready() const { return !port.empty(); }
    std::string base() const { return "https://127.0.0.1:" + port + "/base"; }

    ScratchFolder folder;
    Child child; // stopped before its folder goes
    bool started = false;
    std::string port, cert;
};

} // namespace sitetest
