// A world link and the test server's world role on loopback, driven in one
// loop: the server steps, then the link ticks at the test's own clock. Waits
// are "rounds until a condition, or two seconds of wall time".
#pragma once

#include "net/world_link.hpp"
#include "tools/testserver/core/server.hpp"
#include "tools/testserver/core/world_role.hpp"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace ts = kr::testserver;

struct WorldFixture {
    ts::Server server;
    ts::WorldRole role;
    kr::net::WorldLink link;
    kr::net::WorldLink::Settings settings;
    double now = 100.0;
    std::vector<std::string> events;    // what the listeners heard, in order
    std::vector<std::string> serverLog; // what the server saw

    static ts::Key secret() {
        ts::Key k;
        for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(31 + 3 * i);
        return k;
    }

    WorldFixture() : server(secret(), "world link test") {
        std::string error;
        EXPECT_TRUE(server.listen(0, error)) << error;
        role.attach(server);
        server.hooks.log = [this](const std::string& line) { serverLog.push_back(line); };
        settings.port = server.port();
        ts::Key pub = server.publicKey();
        std::copy(pub.begin(), pub.end(), settings.serverKey.begin());
        settings.character = "Ana";
        link.onDrop = [this](const std::string& why) { events.push_back("drop: " + why); };
        link.onResumed = [this](double) { events.push_back("resumed"); };
        link.onCorrection = [this](int x, int y, int z) {
            events.push_back(at("correction", x, y, z));
        };
        link.onTeleport = [this](int x, int y, int z) {
            events.push_back(at("teleport", x, y, z));
        };
        link.onEntity = [this](std::uint32_t id, bool in) {
            events.push_back((in ? "enter " : "leave ") + std::to_string(id));
        };
    }

    static std::string at(const char* what, int x, int y, int z) {
        return std::string(what) + " " + std::to_string(x) + "," + std::to_string(y) + "," +
               std::to_string(z);
    }

    bool open() {
        std::string error;
        bool ok = link.open(settings, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    // One round: the server reads and answers, then the link ticks dt later.
    void round(double dt = 0) {
        server.step();
        role.step();
        now += dt;
        link.tick(now);
    }

    void tickAt(double t) {
        now = t;
        link.tick(t);
    }

    template <class Done>
    bool pump(Done done, double dt = 0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            round(dt);
            if (done()) return true;
            ::usleep(100);
        }
        return false;
    }

    bool enter() {
        return open() && pump([&] { return link.state() == kr::net::WorldLink::inWorld; });
    }

    // Lets seconds pass on both clocks in steps, the server ticking along
    // (and pinging on its schedule), with a few rounds after each step.
    void elapse(double seconds, double step = 0.5) {
        for (double t = 0; t < seconds - 1e-9; t += step) {
            role.advance(static_cast<std::uint64_t>(step * 1000 / role.knobs.tickMs));
            round(step);
            for (int i = 0; i < 3; ++i) round(), ::usleep(100);
        }
    }

    // A few rounds with the clock standing, for answers in flight to land.
    void settle() {
        for (int i = 0; i < 20; ++i) round(), ::usleep(100);
    }

    bool logged(const std::string& line) const {
        return std::find(serverLog.begin(), serverLog.end(), line) != serverLog.end();
    }
    bool heard(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
};
