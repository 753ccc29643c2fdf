// The updater's test site: nginx over HTTPS on a free loopback port serving a
// site folder that publish.py fills, its access log as the request log, and
// helpers that make release files and packs and run the updater to its end.
#pragma once

#include "site/http.hpp"
#include "site/updater.hpp"
#include "tests/site/install/tree.hpp"
#include "tests/site/support/child.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <cctype>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace sitetest {

using kr::net::Updater;

// One line of the access log.
struct Request {
    int connection = 0;
    std::string path;  // from the request line
    std::string range; // "bytes=a-b", or "-" without one
    int status = 0;
    std::uint64_t bytes = 0;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Deterministic bytes of a file; `seed` tells files and releases apart.
inline std::string bytesOf(unsigned seed, std::size_t size) {
    std::string s(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        s[i] = static_cast<char>(x);
    }
    return s;
}

class UpdateSite {
  public:
    UpdateSite() = default;
    UpdateSite(const UpdateSite&) = delete;
    UpdateSite& operator=(const UpdateSite&) = delete;
    ~UpdateSite() {
        nginx_.stop();
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }

    bool start() {
        root_ = freshFolder("site-updates");
        site = root_ + "/site";
        std::filesystem::create_directories(site);
        if (!nginx_.start({"/usr/bin/python3", sourceDir() + "/tests/site/updater/nginx_site.py",
                           root_ + "/srv", site}))
            return false;
        std::string line;
        if (!nginx_.readLine(line, 20000)) return false;
        port = line.substr(0, line.find(' '));
        cert = line.substr(line.find(' ') + 1);
        return true;
    }

    // Publishes files as a release; the public key of the manifest.
    kr::net::Digest publish(const std::string& release, std::uint64_t time,
                            const std::vector<std::string>& files,
                            const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"/usr/bin/python3",
                                         sourceDir() + "/tests/site/updater/publish.py", site,
                                         release, std::to_string(time)};
        args.insert(args.end(), files.begin(), files.end());
        args.insert(args.end(), extra.begin(), extra.end());
        std::string hex = runToEnd(args);
        kr::net::Digest key{};
        kw::Bytes k = kw::hexDecode(hex.substr(0, 64));
        EXPECT_EQ(k.size(), 32u) << hex;
        if (k.size() == 32) std::copy(k.begin(), k.end(), key.begin());
        return key;
    }

    std::string address(const std::string& location = "upd") const {
        return "https://127.0.0.1:" + port + "/" + location;
    }
    // The fault backend itself, over plain HTTP; "f=ok" serves the site as is.
    std::string plainAddress(const std::string& fault = "f=ok") const {
        std::string backend = readFile(root_ + "/srv/backend.port");
        while (!backend.empty() && std::isspace(static_cast<unsigned char>(backend.back())))
            backend.pop_back();
        return "http://127.0.0.1:" + backend + "/" + fault;
    }

    // Requests logged since the last clearLog.
    std::vector<Request> log() const {
        std::vector<Request> out;
        std::istringstream in(readFile(root_ + "/srv/access.log"));
        std::string line;
        while (std::getline(in, line)) {
            Request r;
            std::size_t q1 = line.find('"'), q2 = line.find('"', q1 + 1);
            std::size_t q3 = line.find('"', q2 + 1), q4 = line.find('"', q3 + 1);
            r.connection = std::stoi(line.substr(0, q1));
            std::string request = line.substr(q1 + 1, q2 - q1 - 1);
            std::size_t sp = request.find(' ');
            r.path = request.substr(sp + 1, request.rfind(' ') - sp - 1);
            r.range = line.substr(q3 + 1, q4 - q3 - 1);
            std::istringstream rest(line.substr(q4 + 1));
            rest >> r.status >> r.bytes;
            out.push_back(r);
        }
        return out;
    }
    void clearLog() const { std::ofstream(root_ + "/srv/access.log", std::ios::trunc); }
    // Requests as the fault backend saw them arrive: "<name> <range>" lines.
    std::string backendLog() const { return readFile(root_ + "/srv/backend.log"); }

    std::string site, port, cert;

  private:
    std::string root_;
    Child nginx_;
};

// One site for a whole suite; each test gets fresh folders for the game and
// the release's files, trusts the site's certificate and starts with an
// empty request log.
class SiteTest : public ::testing::Test {
  protected:
    explicit SiteTest(std::string prefix) : prefix_(std::move(prefix)) {}
    static void SetUpTestSuite() {
        site_ = new UpdateSite;
        ASSERT_TRUE(site_->start());
    }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }
    void SetUp() override {
        kr::net::setCaFile(site_->cert);
        game_ = freshFolder(prefix_ + "-game");
        files_ = freshFolder(prefix_ + "-files");
        site_->clearLog();
    }
    void TearDown() override {
        kr::net::setCaFile("");
        std::error_code ec;
        std::filesystem::remove_all(game_, ec);
        std::filesystem::remove_all(files_, ec);
    }

    kr::net::Updater::Settings settings(const kr::net::Digest& key, const std::string& location,
                                        std::uint64_t chunkBytes) {
        kr::net::Updater::Settings s;
        s.address = site_->address(location);
        s.folder = game_;
        s.key = key;
        s.chunkBytes = chunkBytes;
        return s;
    }

    static inline UpdateSite* site_ = nullptr;
    std::string prefix_, game_, files_;
};

// Runs until the run ends (not checking, not downloading).
inline Updater::Phase runToEnd(Updater& u, const Updater::Settings& s, int seconds = 120) {
    u.start(s);
    for (int i = 0; i < seconds * 100; ++i) {
        Updater::Phase p = u.phase.load();
        if (p != Updater::Phase::Checking && p != Updater::Phase::Downloading) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return u.phase.load();
}

template <typename Predicate>
bool waitFor(Predicate done, int milliseconds = 30000) {
    for (int i = 0; i < milliseconds / 5; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A pack of `entries` entries of 200 KiB (one block each) and its site forms
// (path.index, path.small); entry e holds bytesOf(seeds[e]).
inline void writePack(const std::string& path, const std::vector<unsigned>& seeds) {
    kw::packer::PackWriter w;
    std::string error;
    for (std::size_t e = 0; e < seeds.size(); ++e) {
        std::string data = bytesOf(seeds[e], 200 * 1024);
        // Half the bytes repeat, so the LZ form is the stored one.
        data.replace(100 * 1024, 100 * 1024, data.substr(0, 100 * 1024));
        ASSERT_TRUE(w.add("e" + std::to_string(e), 0, kw::asBytes(data), {}, error)) << error;
    }
    ASSERT_TRUE(w.write(path, true, error)) << error;
}

} // namespace sitetest
