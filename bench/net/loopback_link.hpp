// What the world link benchmarks share: the test server's world on loopback,
// a link entering it, and the thread's processor clock to time its ticks.
#pragma once

#include "bench/thread_clock.hpp"
#include "net/world_link.hpp"
#include "tools/testserver/core/server.hpp"
#include "tools/testserver/core/world_role.hpp"

#include <algorithm>
#include <string>

namespace kwbench {

// Starts the server listening on loopback with the world role attached and
// sending no pings; false with the text filled when it cannot listen.
inline bool serveWorld(kr::testserver::Server& server, kr::testserver::WorldRole& role,
                       std::string& error) {
    if (!server.listen(0, error)) return false;
    role.attach(server);
    role.knobs.pingEvery = 0;
    return true;
}

// Opens the link to the server with the given settings and steps both until
// the link is in the world; false with the text filled when it is not.
inline bool enterOnLoopback(kr::testserver::Server& server, kr::net::WorldLink& link,
                            kr::net::WorldLink::Settings settings, double now, std::string& error) {
    settings.port = server.port();
    kr::testserver::Key pub = server.publicKey();
    std::copy(pub.begin(), pub.end(), settings.serverKey.begin());
    if (!link.open(settings, error)) return false;
    for (int i = 0; i < 2000 && link.state() != kr::net::WorldLink::inWorld; ++i) {
        server.step();
        link.tick(now);
    }
    if (link.state() == kr::net::WorldLink::inWorld) return true;
    error = "no entry";
    return false;
}

} // namespace kwbench
