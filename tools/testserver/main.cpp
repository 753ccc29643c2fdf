// kr-testserver: listens on loopback, runs the server side of the handshake
// with the given static key, greets each client with Welcome and Ping, echoes
// Bridge.Text, and prints every message it receives; with --portal it answers
// as the portal of an accounts file, with --world as the world role over its
// small world. Fault knobs make it misbehave in the ways a client must survive.
#include "base/pack.hpp"
#include "tools/testserver/core/portal_role.hpp"
#include "tools/testserver/core/server.hpp"
#include "tools/testserver/core/server_records.hpp"
#include "tools/testserver/core/world_game.hpp"
#include "tools/testserver/core/world_role.hpp"
#include "tools/testserver/served_data.hpp"
#include "tools/testserver/served_world.hpp"

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sodium.h>
#include <string>
#include <unistd.h>

using namespace kr::testserver;

namespace {

// Turns the command line into Options, builds one server or two, installs the default greeting and
// echo hooks, lets the roles take over where asked, and then steps everything in one loop until a
// signal, the time limit or closed input. The order of the setup matters: packs and accounts are
// loaded before the servers listen, and the ready line is printed when both can be reached. In the
// loop, tickets pass from the portal role to the world role, and elapsed time becomes the world's
// ticks. A wrong command line exits with 2, a failed setup with 1, a normal stop with 0.
const char usage[] =
    "usage: kr-testserver --secret HEX64 --seed TEXT [--port N] [--seconds S] [--stdin]\n"
    "                     [--portal ACCOUNTS] [--world [--world-game] [--world-port N]\n"
    "                     [--accounts ACCOUNTS] [--map FILE [--creatures FILE]\n"
    "                     [--objects PACK [--pack-key KEY]] [--start X,Y,Z] [--data PACK]]]\n"
    "                     [--fault NAME]...\n"
    "faults: no-reply, reply=N (length of the reply, 0..300), bad-tag, huge-frame,\n"
    "        frame=N (a bare length field of N in place of the first frame), byte-writes,\n"
    "        silent, close\n"
    "--stdin stops the server when standard input closes; it stops after S seconds\n"
    "(default 60; 0: until SIGTERM or SIGINT) in any case. --portal answers Login, AccountAction "
    "and EnterWorld\n"
    "from the accounts file (see tools/testserver/core/portal_role.hpp). --world\n"
    "serves the small world of the world role to clients that enter with a\n"
    "character name or a resume token, and (--accounts) to the accounts of an\n"
    "accounts file that enter with account, character and password. --portal with\n"
    "--world runs both in one process: the world listens on --world-port (default\n"
    "any free port), the portal's tickets name it and the world admits them.\n"
    "--world-game plays the world game (items, fights, chat, shop, trade, party).\n"
    "--map serves a world file in place of the small world, its tiles blocked where\n"
    "an object type of the asset pack --objects blocks walking, with the creatures\n"
    "of --creatures; players enter at --start (default 1056,1056,7). --data announces\n"
    "a data pack's digest and game-system definitions, and the world game sends its\n"
    "Mana message and answers its Ask.\n";

// Succeeds when from_chars consumes the whole text, so "80x", an empty argument and a value too
// large for long are refused. On "80x" out already holds 80, so callers must look at the result
// first.
bool parseNumber(const char* text, long& out) {
    const char* end = text + std::strlen(text);
    auto r = std::from_chars(text, end, out);
    return r.ec == std::errc() && r.ptr == end;
}

// Each call changes one knob, so repeated --fault options add up; huge-frame and frame=N share
// bareFrameLength, where the later one wins. A number out of range falls through the chain to the
// final false: reply=300 is taken, reply=301 refused.
bool parseFault(const std::string& f, Faults& faults) {
    long n = 0;
    if (f == "no-reply")
        faults.noReply = true;
    else if (f == "bad-tag")
        faults.badTag = true;
    else if (f == "huge-frame")
        faults.bareFrameLength = (1 << 20) + 1;
    else if (f == "byte-writes")
        faults.byteWrites = true;
    else if (f == "silent")
        faults.silent = true;
    else if (f == "close")
        faults.closeAfterReply = true;
    else if (f.rfind("reply=", 0) == 0 && parseNumber(f.c_str() + 6, n) && n >= 0 && n <= 300)
        faults.replyLength = static_cast<int>(n);
    else if (f.rfind("frame=", 0) == 0 && parseNumber(f.c_str() + 6, n) && n >= 0 && n < (1 << 24))
        faults.bareFrameLength = n;
    else
        return false;
    return true;
}

// Defaults stand for options that were not given. worldPort counts only when portal and world run
// together; a world on its own listens on port.
struct Options {
    Key secret{};
    bool haveSecret = false;
    std::string seed, portal, worldAccounts;
    long port = 0, worldPort = 0, seconds = 60;
    bool watchStdin = false, world = false, worldGame = false;
    Faults faults;
    ServedWorld served;
    std::string packKey, data;
};

// The trailing %c catches text after the third number: "1056,1056,7" converts three fields and
// passes, "1056,1056,7x" converts four and fails. The ranges are checked while the values are
// still unsigned, because the casts below would cut 65537 down to 1.
bool parseStart(const char* text, Pos& out) {
    unsigned x = 0, y = 0, z = 0;
    char end = 0;
    if (std::sscanf(text, "%u,%u,%u%c", &x, &y, &z, &end) != 3 || x > 65535 || y > 65535 || z > 15)
        return false;
    out = {std::uint16_t(x), std::uint16_t(y), std::uint8_t(z)};
    return true;
}

bool parseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Options without a value are handled before the check for a missing value, so that one of
        // them may stand last on the line.
        if (a == "--stdin" || a == "--world" || a == "--world-game") {
            (a == "--stdin" ? o.watchStdin : a == "--world" ? o.world : o.worldGame) = true;
            continue;
        }
        // From here each option takes the next argument as its value, whatever it looks like; the
        // extra increment keeps the loop from reading that value as an option.
        if (!v) return false;
        ++i;
        std::size_t got = 0;
        if (a == "--secret") {
            // The length is checked first because sodium_hex2bin is told to read 64 characters;
            // got must then be 32, so a partly decoded key is not taken.
            if (std::strlen(v) != 64 ||
                sodium_hex2bin(o.secret.data(), 32, v, 64, nullptr, &got, nullptr) != 0 ||
                got != 32)
                return false;
            o.haveSecret = true;
        } else if (a == "--seed")
            o.seed = v;
        else if (a == "--portal")
            o.portal = v;
        else if (a == "--accounts")
            o.worldAccounts = v;
        else if (a == "--map")
            o.served.map = v;
        else if (a == "--creatures")
            o.served.creatures = v;
        else if (a == "--objects")
            o.served.objects = v;
        else if (a == "--pack-key")
            o.packKey = v;
        else if (a == "--data")
            o.data = v;
        else if (a == "--start") {
            if (!parseStart(v, o.served.start)) return false;
        } else if (a == "--port") {
            if (!parseNumber(v, o.port) || o.port < 0 || o.port > 65535) return false;
        } else if (a == "--world-port") {
            if (!parseNumber(v, o.worldPort) || o.worldPort < 0 || o.worldPort > 65535)
                return false;
        } else if (a == "--seconds") {
            if (!parseNumber(v, o.seconds) || o.seconds < 0) return false;
        } else if (a == "--fault") {
            if (!parseFault(v, o.faults)) return false;
        } else
            return false;
    }
    // The secret and the seed are mandatory, and --world-game and --map are refused without
    // --world.
    return o.haveSecret && !o.seed.empty() && (o.world || (!o.worldGame && o.served.map.empty()));
}

// A signal handler may portably write little more than a volatile sig_atomic_t, so it just sets
// this flag and the main loop does the stopping.
volatile std::sig_atomic_t stopSignal = 0;
extern "C" void onStopSignal(int) { stopSignal = 1; }

// sodium_bin2hex also writes a terminating null, so the buffer has one character more than the
// digits and drops it again: 32 bytes need 65 characters and return 64.
std::string hex(const std::uint8_t* p, std::size_t n) {
    std::string s(n * 2 + 1, '\0');
    sodium_bin2hex(s.data(), s.size(), p, n);
    s.pop_back();
    return s;
}

// The zero timeout keeps the main loop from blocking. Input that does arrive is read and thrown
// away, up to 256 bytes a call; a read of 0 bytes is the end of input, and a read error counts as
// closed too.
bool stdinClosed() {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char buffer[256];
    return ::read(0, buffer, sizeof buffer) <= 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseArguments(argc, argv, o)) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    Server server(o.secret, o.seed, o.faults);
    // With the portal too, the world has a listener of its own, under the
    // same static key.
    const bool both = o.world && !o.portal.empty();
    // Stays null unless portal and world are both asked for; the code below tests own to learn
    // whether there is a second listener.
    std::unique_ptr<Server> own =
        both ? std::make_unique<Server>(o.secret, o.seed, o.faults) : nullptr;
    Server& worldServer = both ? *own : server;
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    // Whole 50 ms ticks since the start, rounded down: 1234 ms give 24.
    auto tick = [&] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() /
            50);
    };
    // Either accounts file brings passwords into the traffic, so every logged line then goes
    // through maskPassword.
    const bool secrets = !o.portal.empty() || !o.worldAccounts.empty();
    auto log = [secrets](const std::string& line) {
        std::printf("%s\n", secrets ? maskPassword(line).c_str() : line.c_str());
        std::fflush(stdout);
    };
    // Both servers get the same default hooks. This must come before the roles attach, since
    // attaching the world replaces onOpen and onFrame.
    for (Server* s : {&server, own.get()}) {
        if (!s) continue;
        s->hooks.log = log;
        s->hooks.onOpen = [&](Connection& c) {
            Out out;
            rec::welcome(out, {}, tick(), 50, 0);
            rec::ping(out, 1);
            c.send(out.bytes, tick());
        };
        // All matching messages of one frame go back together in one frame, and a frame without
        // any gets no answer.
        s->hooks.onFrame = [&](Connection& c, const Received& r) {
            Out echo;
            for (const ClientRecord& m : r.records)
                if (m.id == 32768) echo.num(32768).raw(m.record.data(), m.record.size());
            if (!echo.bytes.empty()) c.send(echo.bytes, tick());
        };
    }
    // Built even without --world because the loading steps below take it by reference; it answers
    // clients only once attached.
    WorldRole world(o.seed);
    std::string error;
    // The key has to be in place before the packs below are opened.
    if (!o.packKey.empty() && !kw::loadPackKey(o.packKey, error)) {
        std::fprintf(stderr, "kr-testserver: %s\n", error.c_str());
        return 1;
    }
    if (!o.served.map.empty() && !serveWorldFile(o.served, world, error)) {
        std::fprintf(stderr, "kr-testserver: %s\n", error.c_str());
        return 1;
    }
    if (o.world) world.attach(worldServer);
    std::unique_ptr<WorldGame> game = o.worldGame ? std::make_unique<WorldGame>(world) : nullptr;
    if (!o.data.empty() && !serveDataPack(o.data, world, game.get(), error)) {
        std::fprintf(stderr, "kr-testserver: %s\n", error.c_str());
        return 1;
    }
    if (!o.worldAccounts.empty()) {
        // Serves only as a reader of the accounts file: it is never attached, and its names and
        // passwords are handed to the world.
        PortalRole accounts;
        if (!accounts.loadFile(o.worldAccounts, error)) {
            std::fprintf(stderr, "kr-testserver: %s\n", error.c_str());
            return 1;
        }
        for (const PortalAccount& a : accounts.accounts) world.addAccount(a.name, a.password);
    }
    PortalRole portal(o.seed);
    if (!o.portal.empty()) {
        if (!portal.loadFile(o.portal, error)) {
            std::fprintf(stderr, "kr-testserver: %s\n", error.c_str());
            return 1;
        }
        portal.attach(server);
    }
    if (!server.listen(static_cast<std::uint16_t>(o.port), error) ||
        (own && !own->listen(static_cast<std::uint16_t>(o.worldPort), error))) {
        std::fprintf(stderr, "kr-testserver: %s\n", error.c_str());
        return 1;
    }
    // With port 0 the number is known only after listen, so it is passed on here, before the first
    // step lets the portal answer anyone.
    if (own) portal.script.worldPort = own->port();
    Key pub = server.publicKey();
    if (own)
        std::printf("ready port=%u key=%s world=%u\n", server.port(),
                    hex(pub.data(), pub.size()).c_str(), own->port());
    else
        std::printf("ready port=%u key=%s\n", server.port(), hex(pub.data(), pub.size()).c_str());
    // Standard output to a pipe is buffered, so without the flush a program waiting for the ready
    // line would not see it.
    std::fflush(stdout);
    // Index of the first ticket not yet passed on, so that each one is added to the world once.
    std::size_t ticketsSeen = 0;
    while (!stopSignal &&
           (o.seconds == 0 || Clock::now() - start < std::chrono::seconds(o.seconds))) {
        if (o.watchStdin && stdinClosed()) break;
        server.step();
        if (own) own->step();
        // Tickets the portal handed out admit their character to the world.
        for (; ticketsSeen < portal.tickets.size(); ++ticketsSeen)
            world.addTicket(portal.tickets[ticketsSeen].ticket,
                            portal.tickets[ticketsSeen].character);
        // After 5 seconds tick() is 100 and due is 1100; a world still at 1098 is moved on by 2.
        // The comparison also keeps the unsigned subtraction from wrapping.
        std::uint64_t due = 1000 + tick(); // the world role's clock starts at tick 1000
        if (o.world && due > world.tick()) world.advance(due - world.tick());
        // Runs after the clock has moved, so that pings and resume windows are judged by the
        // current tick.
        if (o.world) world.step();
        ::usleep(2000);
    }
    return 0;
}
