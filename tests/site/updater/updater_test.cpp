// The updater against nginx on loopback: the normal path with whole files
// and a pack by blocks, a second run and the run after applying, resuming
// after stop and kill -9, pausing, stopping against a silent server, and
// the threads of many small files.
#include "site/apply_update.hpp"
#include "site/local_pack.hpp"
#include "site/update_batch.hpp"
#include "tests/site/support/low_memory.hpp"
#include "tests/site/support/no_threads.hpp"
#include "tests/site/updater/update_site.hpp"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/socket.h>

namespace kr::net {
namespace {

using namespace sitetest;

class UpdaterTest : public SiteTest {
  protected:
    UpdaterTest() : SiteTest("site") {}
    std::string file(const std::string& name, const std::string& bytes) {
        put(files_ + "/" + name, bytes);
        return files_ + "/" + name;
    }
    Updater::Settings settings(const Digest& key, const std::string& location = "upd") {
        return SiteTest::settings(key, location, 2 * 1048576);
    }
    std::vector<Request> requests(std::string_view part) {
        std::vector<Request> out;
        for (const Request& r : site_->log())
            if (r.path.find(part) != std::string::npos) out.push_back(r);
        return out;
    }
    // The byte ranges asked for a name, in order of their first byte.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges(std::string_view part) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (const Request& r : requests(part)) {
            if (r.range == "-") continue;
            std::size_t dash = r.range.find('-');
            out.push_back(
                {std::stoull(r.range.substr(6, dash - 6)), std::stoull(r.range.substr(dash + 1))});
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(UpdaterTest, StagesChangedFilesAndPacksByTheirMissingBlocks) {
    const std::uint64_t bigSize = 9 * 1048576 + 123;
    std::vector<std::string> release = {
        file("big.bin", bytesOf(1, bigSize)), file("small.txt", "small file"),
        file("same.txt", "already installed"), file("empty", ""), files_ + "/data.pack"};
    std::vector<unsigned> oldSeeds, newSeeds;
    for (unsigned e = 0; e < 20; ++e) oldSeeds.push_back(e + 1);
    newSeeds = oldSeeds;
    for (unsigned e = 15; e < 20; ++e) newSeeds[e] += 100;
    newSeeds.push_back(21);
    writePack(files_ + "/data.pack", newSeeds);
    writePack(game_ + "/data.pack", oldSeeds);
    std::filesystem::remove(game_ + "/data.pack.index");
    std::filesystem::remove(game_ + "/data.pack.small");
    put(game_ + "/same.txt", "already installed");
    Digest key = site_->publish("r1", 7, release);

    // What the installed pack lacks, in small-form bytes.
    kw::PackPlan plan;
    ASSERT_TRUE(plan.parse(kw::asBytes(readFile(files_ + "/data.pack.index"))));
    LocalPack installed;
    installed.open(game_ + "/data.pack");
    std::uint64_t packBytes = 0, reused = 0;
    for (std::size_t b = 0; b < plan.index.blocks.size(); ++b) {
        if (installed.find(plan.index.blocks[b]))
            ++reused;
        else
            packBytes += plan.smallSizes[b];
    }
    installed.close();
    EXPECT_GE(reused, 15u);

    Updater u;
    ASSERT_EQ(runToEnd(u, settings(key)), Updater::Phase::Ready) << u.error();
    EXPECT_EQ(u.release(), "r1");
    EXPECT_EQ(u.total.load(), std::int64_t(bigSize + 10 + packBytes));
    EXPECT_EQ(u.done.load(), u.total.load());
    EXPECT_EQ(readFile(game_ + "/update.pending"), "big.bin\nsmall.txt\nempty\ndata.pack\n");
    for (const char* name : {"big.bin", "small.txt", "empty", "data.pack"})
        EXPECT_EQ(readFile(game_ + "/" + name + ".novo"), readFile(files_ + "/" + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(game_ + "/same.txt.novo"));

    Updater::State state = Updater::readState(game_);
    EXPECT_EQ(state["@when"], std::make_pair(std::string("7"), std::string("r1")));
    for (const char* name : {"big.bin", "small.txt", "same.txt", "empty", "data.pack"}) {
        Digest d;
        ASSERT_TRUE(Updater::hashFile(files_ + "/" + name, d, nullptr));
        std::string local = game_ + "/" + name + (std::string(name) == "same.txt" ? "" : ".novo");
        EXPECT_EQ(state[name], std::make_pair(fileStamp(local), digestHex(d))) << name;
    }

    // One manifest, one plan, pieces of at most chunkBytes covering the big
    // file exactly, nothing for the installed file.
    EXPECT_EQ(requests("/manifest").size(), 1u);
    EXPECT_EQ(requests("data.pack.index").size(), 1u);
    EXPECT_TRUE(requests("same.txt").empty());
    std::uint64_t next = 0;
    for (auto [a, b] : ranges("big.bin")) {
        EXPECT_EQ(a, next);
        EXPECT_LE(b - a + 1, 2u * 1048576);
        next = b + 1;
    }
    EXPECT_EQ(next, bigSize);
    std::uint64_t small = 0, last = 0;
    for (auto [a, b] : ranges("data.pack.small")) {
        EXPECT_GE(a, last);
        small += b - a + 1;
        last = b + 1;
    }
    EXPECT_EQ(small, packBytes);

    // A second run before the restart only verifies what is staged.
    site_->clearLog();
    ASSERT_EQ(runToEnd(u, settings(key)), Updater::Phase::Ready) << u.error();
    for (const Request& r : site_->log()) EXPECT_EQ(r.range, "-") << r.path;
    EXPECT_EQ(site_->log().size(), 2u);

    // After the restart applies them, the folder is current.
    EXPECT_TRUE(applyPendingUpdate(game_));
    site_->clearLog();
    ASSERT_EQ(runToEnd(u, settings(key)), Updater::Phase::Current) << u.error();
    ASSERT_EQ(site_->log().size(), 1u);
    EXPECT_EQ(site_->log()[0].path, "/upd/manifest");
    EXPECT_FALSE(std::filesystem::exists(game_ + "/update.pending"));
}

// The installed pack holds the reused blocks elsewhere and in another order
// (reversed, behind a block the new pack lacks): each is copied from where it
// lies, and only the changed ones are fetched.
TEST_F(UpdaterTest, ReusedBlocksAreCopiedFromWhereTheInstalledPackHoldsThem) {
    std::vector<unsigned> newSeeds, oldSeeds = {999};
    for (unsigned e = 0; e < 12; ++e) newSeeds.push_back(500 + e);
    for (unsigned e = 12; e-- > 0;)
        if (e != 4 && e != 9) oldSeeds.push_back(500 + e);
    writePack(files_ + "/data.pack", newSeeds);
    writePack(game_ + "/data.pack", oldSeeds);
    Digest key = site_->publish("r10", 1, {files_ + "/data.pack"});
    kw::PackPlan plan;
    ASSERT_TRUE(plan.parse(kw::asBytes(readFile(files_ + "/data.pack.index"))));
    Updater u;
    ASSERT_EQ(runToEnd(u, settings(key)), Updater::Phase::Ready) << u.error();
    EXPECT_EQ(readFile(game_ + "/data.pack.novo"), readFile(files_ + "/data.pack"));
    std::uint64_t fetched = 0;
    for (auto [a, b] : ranges("data.pack.small")) fetched += b - a + 1;
    EXPECT_EQ(fetched, std::uint64_t(plan.smallSizes[4]) + plan.smallSizes[9]);
}

// After a stop, the next run asks only for what the staged copy lacks.
TEST_F(UpdaterTest, ResumesAWholeFileAfterStop) {
    const std::uint64_t size = 3 * 1048576;
    Digest key = site_->publish("r2", 1, {file("slow.bin", bytesOf(2, size))});
    Updater u;
    Updater::Settings s = settings(key, "slow");
    s.chunkBytes = 256 * 1024;
    s.workers = 1;
    u.start(s);
    ASSERT_TRUE(waitFor([&] {
        return std::filesystem::exists(game_ + "/slow.bin.novo") &&
               std::filesystem::file_size(game_ + "/slow.bin.novo") >= 512 * 1024;
    }));
    auto before = std::chrono::steady_clock::now();
    u.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
    EXPECT_EQ(u.phase.load(), Updater::Phase::Idle);
    std::uint64_t staged = std::filesystem::file_size(game_ + "/slow.bin.novo");
    ASSERT_LT(staged, size);
    site_->clearLog();
    s.address = site_->address("upd");
    ASSERT_EQ(runToEnd(u, s), Updater::Phase::Ready) << u.error();
    auto asked = ranges("slow.bin");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().first, staged);
    EXPECT_EQ(asked.back().second, size - 1);
    EXPECT_EQ(readFile(game_ + "/slow.bin.novo"), bytesOf(2, size));
    EXPECT_EQ(u.done.load(), u.total.load());
}

// krupdate killed with SIGKILL in the middle of a pack: the next run cuts
// the staged pack back to its last whole block and fetches from there.
TEST_F(UpdaterTest, ResumesAPackAfterKill) {
    std::vector<unsigned> seeds;
    for (unsigned e = 0; e < 24; ++e) seeds.push_back(300 + e);
    writePack(files_ + "/p.pack", seeds);
    Digest key = site_->publish("r3", 1, {files_ + "/p.pack"});
    std::string tool = binaryDir() + "/tools/updatecheck/krupdate";
    Child run;
    ASSERT_TRUE(run.start({tool, "--updates", site_->address("slow"), "--update-key",
                           kw::hexEncode(key), "--folder", game_, "--ca-file", site_->cert}));
    std::string staged = game_ + "/p.pack.novo";
    ASSERT_TRUE(waitFor([&] {
        return std::filesystem::exists(staged) && std::filesystem::file_size(staged) > 400000;
    }));
    ::kill(run.pid(), SIGKILL);
    run.wait();
    // Cut it inside a block, as a crash during a write would leave it.
    std::uint64_t cut = std::filesystem::file_size(staged) - 1000;
    std::filesystem::resize_file(staged, cut);
    kw::PackPlan plan;
    ASSERT_TRUE(plan.parse(kw::asBytes(readFile(files_ + "/p.pack.index"))));
    std::uint64_t whole = 32, g = 0, smallAt = 0;
    while (whole + plan.index.blocks[g].storedSize <= cut) {
        whole += plan.index.blocks[g].storedSize;
        smallAt += plan.smallSizes[g++];
    }
    site_->clearLog();
    Updater u;
    ASSERT_EQ(runToEnd(u, settings(key)), Updater::Phase::Ready) << u.error();
    auto asked = ranges("p.pack.small");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front().first, smallAt);
    EXPECT_EQ(readFile(staged), readFile(files_ + "/p.pack"));
    EXPECT_EQ(u.done.load(), u.total.load());
}

// krupdate under strace: every staged file is synced before the list that
// names them is renamed into place, so a crash never leaves a list of files
// whose bytes are still in memory.
TEST_F(UpdaterTest, StagedFilesAreSyncedBeforeTheList) {
    if (std::system("strace -qq -o /dev/null true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    Digest key = site_->publish("r9", 1, {file("one.bin", bytesOf(91, 300000)), file("two", "2")});
    const std::string trace = files_ + "/trace.log";
    const std::string command =
        "strace -f -qq -e trace=openat,close,fsync,rename,renameat,renameat2 -o " + trace + " " +
        binaryDir() + "/tools/updatecheck/krupdate --updates " + site_->address() +
        " --update-key " + kw::hexEncode(key) + " --folder " + game_ + " --ca-file " + site_->cert +
        " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The calls in order, a call split around another thread's joined again;
    // files are known by their last name, as they may be opened beside a
    // folder's descriptor.
    std::istringstream lines(readFile(trace));
    std::map<std::string, std::string> unfinished; // by thread
    std::map<std::string, std::string> named;      // descriptor -> path
    std::set<std::string> synced;
    bool listed = false;
    for (std::string line; !listed && std::getline(lines, line);) {
        const std::size_t space = line.find(' '), start = line.find_first_not_of(' ', space);
        if (start == std::string::npos) continue;
        const std::string thread = line.substr(0, space);
        std::string call = line.substr(start);
        if (std::size_t cut = call.find(" <unfinished ...>"); cut != std::string::npos) {
            unfinished[thread] = call.substr(0, cut);
            continue;
        }
        if (call.starts_with("<... ")) call = unfinished[thread] + call.substr(call.find('>') + 1);
        const std::size_t quote = call.find('"'), result = call.rfind(" = ");
        if (result == std::string::npos) continue;
        const std::string value = call.substr(result + 3, call.find(' ', result + 3) - result - 3);
        const std::string argument =
            call.substr(call.find('(') + 1, call.find(')') - call.find('(') - 1);
        if (call.starts_with("openat(") && value != "-1") {
            const std::string path = call.substr(quote + 1, call.find('"', quote + 1) - quote - 1);
            named[value] = path.substr(path.rfind('/') + 1);
        } else if (call.starts_with("close("))
            named.erase(argument);
        else if (call.starts_with("fsync(") && value == "0")
            synced.insert(named[argument]);
        else if (call.starts_with("rename") && value == "0")
            listed = call.find(", \"" + game_ + "/update.pending\")") != std::string::npos;
    }
    ASSERT_TRUE(listed) << readFile(trace);
    for (const char* staged : {"one.bin.novo", "two.novo"})
        EXPECT_EQ(synced.count(staged), 1u) << staged << " before the list\n" << readFile(trace);
}

TEST_F(UpdaterTest, PauseMovesNoBytes) {
    Digest key = site_->publish("r4", 1, {file("paused.bin", bytesOf(4, 1048576))});
    Updater u;
    Updater::Settings s = settings(key, "slow");
    s.chunkBytes = 256 * 1024;
    u.start(s);
    ASSERT_TRUE(waitFor([&] { return u.done.load() > 100000; }));
    u.paused = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::int64_t held = u.done.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(u.done.load(), held);
    EXPECT_EQ(u.phase.load(), Updater::Phase::Downloading);
    u.paused = false;
    ASSERT_TRUE(waitFor([&] { return u.phase.load() != Updater::Phase::Downloading; }));
    EXPECT_EQ(u.phase.load(), Updater::Phase::Ready) << u.error();
    EXPECT_EQ(readFile(game_ + "/paused.bin.novo"), bytesOf(4, 1048576));
}

// A server that takes the connection and never answers: stop does not wait
// out any time-out.
TEST_F(UpdaterTest, StopIsPromptAgainstASilentServer) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t len = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len);
    Updater u;
    Updater::Settings s = settings({});
    s.address = "https://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/upd";
    u.start(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto before = std::chrono::steady_clock::now();
    u.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
    EXPECT_EQ(u.phase.load(), Updater::Phase::Idle);
    EXPECT_EQ(u.error(), "");
    ::close(listener);
}

// A thread the system refuses ends the run with a text, never in terminate.
TEST_F(UpdaterTest, ARefusedThreadFailsTheRun) {
    Digest key = site_->publish("r6", 1, {file("t.bin", "t")});
    Updater::Settings s = settings(key);
    int result = withoutNewThreads([&](const std::function<void(bool)>& limit) {
        Updater u;
        limit(true);
        u.start(s);
        limit(false);
        if (u.phase.load() != Updater::Phase::Failed) return 1;
        return u.error() == "cannot start a thread" ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
}

// A buffer the system refuses on a worker ends the run with a text, never in
// terminate: the one piece of a 64 MiB file is more than the child may map.
TEST_F(UpdaterTest, AnAllocationRefusedOnAWorkerFailsTheRun) {
    if (kAllocatorEndsOnRefusal) GTEST_SKIP() << "the sanitizer's allocator ends the process";
    std::string big = files_ + "/big.bin";
    std::ofstream(big).close();
    std::filesystem::resize_file(big, 64u << 20);
    Digest key = site_->publish("r7", 1, {big});
    Updater::Settings s = settings(key);
    s.chunkBytes = 64u << 20;
    s.workers = 1;
    int result = withMemoryHeadroom(std::size_t(32) << 20, [&] {
        Updater u;
        if (runToEnd(u, s) != Updater::Phase::Failed) return 1;
        return u.error() == "not enough memory" ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(std::filesystem::exists(game_ + "/update.pending"));
}

// Workers: the settings' count within 1 to 16, no more than the items; the
// window is twice the workers.
TEST_F(UpdaterTest, BatchSizesFollowWorkersAndItems) {
    struct Case {
        std::uint32_t workers;
        std::size_t items;
        std::size_t startsWorkers;
        std::uint64_t window;
    };
    const Case cases[] = {{4, 3, 3, 6}, {0, 3, 1, 2}, {20, 40, 16, 32}, {4, 0, 0, 2}};
    for (const Case& c : cases) {
        Updater u;
        Updater::Settings s = settings({}, "upd");
        s.address = "not an address"; // the run ends at once; the settings stay
        s.workers = c.workers;
        runToEnd(u, s);
        u.stop();
        std::vector<Updater::Batch::Item> items(c.items, {"x", 0, 1});
        Updater::Batch batch(u, std::move(items));
        EXPECT_EQ(batch.workerCount(), c.startsWorkers) << c.workers << " " << c.items;
        EXPECT_EQ(batch.window(), c.window) << c.workers << " " << c.items;
    }
}

// Each worker keeps one connection across its items: the ranges of a file
// arrive on at most as many connections as the batch has workers, fewer than
// its items (a worker that starts late may find no item left).
TEST_F(UpdaterTest, WorkersKeepTheirConnections) {
    struct Case {
        std::uint32_t workers;
        std::uint64_t items;
        std::size_t connections; // at most
    };
    const Case cases[] = {{3, 9, 3}, {0, 3, 1}, {20, 18, 16}};
    const std::uint64_t size = 18 * 16384;
    for (const Case& c : cases) {
        site_->clearLog();
        std::string name = "w" + std::to_string(c.workers) + ".bin";
        Digest key = site_->publish("r8", 1, {file(name, bytesOf(c.workers, size))});
        Updater u;
        Updater::Settings s = settings(key, "slow");
        s.chunkBytes = size / c.items;
        s.workers = c.workers;
        ASSERT_EQ(runToEnd(u, s), Updater::Phase::Ready) << u.error();
        std::set<int> seen;
        for (const Request& r : requests(name))
            if (r.range != "-") seen.insert(r.connection);
        EXPECT_GE(seen.size(), 1u) << c.workers;
        EXPECT_LE(seen.size(), c.connections) << c.workers;
    }
}

// Plain HTTP is an update address like any other (the signature and the
// digests protect the files); other schemes are not addresses.
TEST_F(UpdaterTest, PlainHttpIsAllowedOtherSchemesAreNot) {
    Digest key = site_->publish("r9", 1, {file("plain.bin", bytesOf(9, 300000))});
    const std::pair<std::string, Updater::Phase> cases[] = {
        {site_->plainAddress(), Updater::Phase::Ready},
        {"ftp://127.0.0.1:" + site_->port + "/upd", Updater::Phase::Failed},
        {"HTTPS://127.0.0.1:" + site_->port + "/upd", Updater::Phase::Failed},
    };
    for (const auto& [address, phase] : cases) {
        Updater u;
        Updater::Settings s = settings(key);
        s.address = address;
        EXPECT_EQ(runToEnd(u, s), phase) << address << ": " << u.error();
        if (phase == Updater::Phase::Failed) {
            EXPECT_EQ(u.error(), "the address of the updates is not one") << address;
        }
    }
    EXPECT_EQ(readFile(game_ + "/plain.bin.novo"), bytesOf(9, 300000));
}

// The virtual size of this process in KiB.
long virtualKiB() {
    std::istringstream status(readFile("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:")) return std::stol(line.substr(7));
    return 0;
}

// Each whole file has its own batch; the workers of ended batches are joined
// as the next begins, so a run of many files never piles up thread stacks.
TEST_F(UpdaterTest, ManySmallFilesKeepFewThreads) {
    std::vector<std::string> release;
    for (int i = 0; i < 150; ++i) release.push_back(file("f" + std::to_string(i), bytesOf(i, 100)));
    Digest key = site_->publish("r5", 1, release);
    Updater u;
    const long before = virtualKiB();
    std::atomic<long> most{before};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            most = std::max(most.load(), virtualKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    Updater::Phase p = runToEnd(u, settings(key));
    sampling = false;
    sampler.join();
    ASSERT_EQ(p, Updater::Phase::Ready) << u.error();
    // Without joining, every file would keep a worker's stack (8 MiB) mapped.
    EXPECT_LT(most - before, 300 * 1024) << most - before;
    std::string pending = readFile(game_ + "/update.pending");
    EXPECT_EQ(std::count(pending.begin(), pending.end(), '\n'), 150);
}

} // namespace
} // namespace kr::net
