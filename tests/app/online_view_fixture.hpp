// The application object online against the test server on loopback, in one
// loop: the servers and their roles step, then the view ticks and draws. A
// server key, servers on free ports, the run pointed at one, and frames
// until a condition holds.
#pragma once

#include "tests/app/demo_view_fixture.hpp"
#include "tools/testserver/core/server.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <unistd.h>

namespace onlineview {

namespace ts = kr::testserver;

// A server's secret key: `first`, `first + step`, ... byte by byte.
inline ts::Key secretKey(int first, int step) {
    ts::Key k;
    for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(first + step * i);
    return k;
}

class Fixture : public demoview::Fixture {
    static demoview::Config served(demoview::Config config) {
        config.world = demoview::World::Server;
        return config;
    }

  public:
    explicit Fixture(demoview::Config config) : demoview::Fixture(served(config)) { now = 10; }

    // Attaches `role` to `server`, drops the server's log and listens on a
    // free loopback port.
    template <class Role>
    static void serve(ts::Server& server, Role& role) {
        role.attach(server);
        server.hooks.log = [](const std::string&) {};
        listen(server);
    }
    static void listen(ts::Server& server) {
        std::string error;
        ASSERT_TRUE(server.listen(0, error)) << error;
    }
    // Points the run at `server`.
    void connectTo(const ts::Server& server) {
        args.online.connect = "127.0.0.1:" + std::to_string(server.port());
        args.online.serverKey = kw::hexEncode(server.publicKey());
    }

    // The servers' and roles' share of a frame.
    virtual void stepServers() = 0;
    void frame() {
        stepServers();
        demoview::Fixture::frame();
    }
    // Frames until `done` holds; whether it does. Generous: frames slow down
    // on a loaded machine, and the condition usually holds long before.
    template <class Done>
    bool until(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end) {
            frame();
            ::usleep(1000);
        }
        return done();
    }
};

} // namespace onlineview
