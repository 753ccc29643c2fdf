// The site link against a Python HTTPS server on loopback: what a request
// looks like on the wire, answers and their limits, the cap of four listed
// requests, certificate checks, and the picture fetch.
#include "base/bytes.hpp"
#include "base/json.hpp"
#include "site/http.hpp"
#include "site/site_link.hpp"
#include "tests/site/link/site_server.hpp"
#include "tests/site/support/no_threads.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <system_error>
#include <thread>

namespace kr::net {
namespace {

// Shares one HTTPS server among the tests of the suite, since starting it for each would be slow,
// and gives them helpers to build its address, poll for answers and read the JSON it echoes. The
// CA file is a setting outside the fixture, so it is set and cleared around each test.
class SiteLinkTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new sitetest::SiteServer("site-link");
        ASSERT_TRUE(server_->ready());
        folder_ = server_->folder.path;
        port_ = server_->port;
        cert_ = server_->cert;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // Set again before every test because CertificatesAreChecked changes it; the clearing in
    // TearDown keeps it from reaching tests outside this suite.
    void SetUp() override { setCaFile(cert_); }
    void TearDown() override { setCaFile(""); }

    static std::string base() { return "https://127.0.0.1:" + port_ + "/base"; }
    static Address address() {
        Address a;
        Address::parse(base(), a);
        return a;
    }
    // Collects until `count` answers came.
    static std::vector<SiteAnswer> collectAll(SiteLink& link, std::size_t count) {
        std::vector<SiteAnswer> all;
        // collect doesn't wait, so this polls up to 300 times, 20 ms apart, about six seconds. On
        // running out it returns what it has, which is why callers check the count.
        for (int i = 0; i < 300 && all.size() < count; ++i) {
            for (SiteAnswer& a : link.collect()) all.push_back(std::move(a));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return all;
    }
    static kw::Plain parsed(const SiteAnswer& a) {
        kw::Plain p;
        std::string error;
        // An EXPECT and not an ASSERT, because gtest's ASSERT macros can't be used in a function
        // that returns a value.
        EXPECT_TRUE(kw::json::parse(a.answer, p, error)) << error << " in " << a.answer;
        return p;
    }
    static std::string field(const kw::Plain& p, const char* name) {
        const kw::Plain* f = p.find(name);
        // The placeholder keeps a field the server left out distinct from one it sent empty.
        return f ? f->text : "(none)";
    }

    static inline std::string folder_, port_, cert_;
    static inline sitetest::SiteServer* server_ = nullptr;
};

TEST_F(SiteLinkTest, PostCarriesPathHeadersAndBody) {
    SiteLink link;
    // The added slashes must be dropped, or the path seen by the server would not be
    // "/base/api/echo".
    ASSERT_TRUE(link.setAddress(base() + "//"));
    // Some libcurl releases add an Expect header to POST bodies over 1024 bytes; the 3000 letters
    // take this one past that size, so the check of "expect" below means something.
    std::string body = R"({"name":")" + std::string(3000, 'n') + R"(","n":[1,2,3]})";
    std::string error;
    ASSERT_EQ(link.post("/api/echo", body, error), 1) << error;
    auto answers = collectAll(link, 1);
    ASSERT_EQ(answers.size(), 1u);
    const SiteAnswer& a = answers[0];
    EXPECT_EQ(a.id, 1);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.error, "");
    kw::Plain seen = parsed(a);
    EXPECT_EQ(field(seen, "method"), "POST");
    EXPECT_EQ(field(seen, "path"), "/base/api/echo");
    EXPECT_EQ(field(seen, "agent"), "DODavadi");
    EXPECT_EQ(field(seen, "type"), "application/json; charset=utf-8");
    EXPECT_EQ(field(seen, "accept"), "application/json");
    EXPECT_EQ(field(seen, "expect"), ""); // no 100-continue round trip
    ASSERT_NE(seen.find("body"), nullptr);
    // Comparing text works because the body above is already in the compact form that json::write
    // produces.
    EXPECT_EQ(kw::json::write(*seen.find("body")), body);
}

// Random fields encoded by percentEncode come back whole through Python's
// parse_qsl on the server.
TEST_F(SiteLinkTest, QueryFieldsDecodeBackOnTheServer) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    SiteLink link;
    ASSERT_TRUE(link.setAddress(base()));
    for (int round = 0; round < 12; ++round) {
        kw::Plain fields = kw::Plain::makeTable();
        std::vector<std::pair<std::string, std::string>> expected;
        for (int f = 0; f < 4; ++f) {
            std::string name, value;
            // Codes 32 to 126, the printable ASCII characters, which include the separators "&",
            // "=", "%" and "+".
            for (int i = 0; i < 6; ++i) name += char(32 + random() % 95);
            name += char('a' + f); // names stay distinct
            // Any byte from 1 to 255, so values are often not valid UTF-8; only zero is left out.
            for (int i = 0; i < 10; ++i) value += char(1 + random() % 255);
            if (f == 3) {
                // Eighths are exact in binary, for example 12345 / 8 = 1543.125. The expected text
                // comes from json::append, so the query must write numbers the same way.
                fields.set(name, kw::Plain::fromNumber(double(random() % 100000) / 8));
                std::string n;
                kw::json::append(n, *fields.find(name));
                expected.push_back({name, n});
            } else {
                fields.set(name, kw::Plain(value));
                expected.push_back({name, value});
            }
        }
        std::string query, error;
        // Even with every random byte escaped, a field takes at most 19 + 1 + 30 characters, so
        // four with their separators need at most 203, well under the limit of 1000.
        ASSERT_TRUE(kr::net::percentEncode(fields, query));
        ASSERT_GT(link.get("/api/echo", query, error), 0) << error;
        auto answers = collectAll(link, 1);
        ASSERT_EQ(answers.size(), 1u);
        kw::Plain seen = parsed(answers[0]);
        // The server decodes the query byte for byte and answers in hex.
        const kw::Plain* got = seen.find("rawFields");
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->items.size(), expected.size());
        // Pairs are compared by position, so the fields must also arrive in the order they were
        // set.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(got->items[i].items[0].text, kw::hexEncode(kw::asBytes(expected[i].first)));
            EXPECT_EQ(got->items[i].items[1].text, kw::hexEncode(kw::asBytes(expected[i].second)));
        }
    }
}

TEST_F(SiteLinkTest, AnswersAndLimits) {
    // A GET answer may hold 1048576 bytes and a POST answer 65536; one byte more is an error,
    // though the status stays 200. A 404 is an answer and not an error, and a redirect is handed
    // back as 302 without being followed.
    struct Case {
        const char* path;
        Method method;
        int status;
        std::size_t bytes;
        const char* error;
    } cases[] = {
        {"/api/missing", Method::Get, 404, 16, ""},
        {"/api/missing-empty", Method::Get, 404, 0, ""},
        {"/api/empty", Method::Get, 200, 0, ""},
        {"/api/big/1048576", Method::Get, 200, 1048576, ""},
        {"/api/big/1048577", Method::Get, 200, 0, "site: answer too long"},
        {"/api/big/65536", Method::Post, 200, 65536, ""},
        {"/api/big/65537", Method::Post, 200, 0, "site: answer too long"},
        {"/api/redirect", Method::Get, 302, 0, ""},
    };
    for (const Case& c : cases) {
        SiteAnswer a = request(address(), c.path, c.method == Method::Post ? "{}" : "", c.method);
        EXPECT_EQ(a.status, c.status) << c.path;
        EXPECT_EQ(a.error, c.error) << c.path;
        std::size_t limit = c.method == Method::Get ? 1048576u : 65536u;
        // The byte count is compared only for rows without an error. For an answer that is too
        // long, what was kept just has to stay within the limit.
        if (*c.error == 0) {
            EXPECT_EQ(a.answer.size(), c.bytes) << c.path;
        } else {
            EXPECT_LE(a.answer.size(), limit) << c.path;
        }
    }
}

TEST_F(SiteLinkTest, CertificatesAreChecked) {
    // With no CA file set, nothing vouches for the test server's certificate and libcurl reports
    // 60, a failed peer check. The status is 0 because no HTTP answer was reached.
    setCaFile("");
    SiteAnswer a = request(address(), "/api/empty", "", Method::Get);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.error, "site: connect (curl 60)");
    setCaFile(folder_ + "/missing.pem");
    a = request(address(), "/api/empty", "", Method::Get);
    // Code 77 is libcurl's error for a CA file it can't read: a bad path must fail the request,
    // not turn the check off.
    EXPECT_EQ(a.error, "site: connect (curl 77)");
}

TEST_F(SiteLinkTest, PlainHttpToAClosedPortFailsToConnect) {
    Address a;
    // Relies on nothing listening on port 1 of loopback; libcurl's code 7 is a failed connection.
    ASSERT_TRUE(Address::parse("http://127.0.0.1:1", a));
    SiteAnswer answer = request(a, "/api/x", "", Method::Get);
    EXPECT_EQ(answer.error, "site: connect (curl 7)");
}

TEST_F(SiteLinkTest, FourRequestsAtOnceAndCollectNeverWaits) {
    SiteLink link;
    std::string error;
    // An id of 0 means refused, with the reason in error; accepted requests count up from 1.
    EXPECT_EQ(link.get("/api/slow/10", "", error), 0);
    EXPECT_EQ(error, "site: no address (--site)");
    ASSERT_TRUE(link.setAddress(base()));
    EXPECT_EQ(link.get("/api", "", error), 0);
    EXPECT_EQ(error, "site: not a path of the site's API");
    // These fill all four places, and their answers are slow enough that none is ready when
    // collect is first called.
    for (int id = 1; id <= 4; ++id) EXPECT_EQ(link.get("/api/slow/800", "", error), id);
    EXPECT_EQ(link.post("/api/echo", "{}", error), 0);
    EXPECT_EQ(error, "site: too many requests at once");
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(link.collect().empty()); // the answers are still on their way
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // Finished but uncollected jobs still hold their places.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(link.get("/api/echo", "", error), 0);
    auto answers = link.collect();
    ASSERT_EQ(answers.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // The four ran at the same time, yet collect must return them in the order they were asked
        // for.
        EXPECT_EQ(answers[i].id, i + 1);
        EXPECT_EQ(answers[i].status, 200);
    }
    EXPECT_EQ(link.get("/api/echo", "", error), 5); // refusals took no id
    EXPECT_EQ(collectAll(link, 1).size(), 1u);
}

// A worker thread the system refuses: the caller sees the error, and the
// job neither keeps a place nor its id.
TEST_F(SiteLinkTest, ARefusedWorkerGivesItsPlaceAndIdBack) {
    std::string url = base();
    // The body reports by number: 0 for success, 1 if the thread was not refused, 2 for a wrong id
    // and 3 if answers are missing.
    int result = sitetest::withoutNewThreads([&](const std::function<void(bool)>& limit) {
        SiteLink link;
        link.setAddress(url);
        std::string error;
        // The limit covers only the one request that must fail; it is lifted before the retries,
        // which need worker threads.
        limit(true);
        bool refused = false;
        try {
            link.get("/api/slow/10", "", error);
        } catch (const std::system_error&) {
            refused = true;
        }
        limit(false);
        if (!refused) return 1;
        // Starting at 1 proves the refused job gave its id back, and reaching 4 proves it gave
        // back its place, since four is the cap.
        for (int id = 1; id <= 4; ++id)
            if (link.get("/api/slow/10", "", error) != id) return 2;
        return collectAll(link, 4).size() == 4 ? 0 : 3;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(SiteLinkTest, FetchOfAWholeAddress) {
    SiteAnswer a = fetch(base() + "/api/echo?a=1&b=%C3%A9");
    ASSERT_EQ(a.error, "");
    kw::Plain seen = parsed(a);
    EXPECT_EQ(kw::json::write(*seen.find("fields")), R"([["a","1"],["b","é"]])");
    // A port above 65535, a fragment ahead of the question mark and a foreign scheme: each must be
    // refused with status 0.
    for (const char* bad : {"https://127.0.0.1:70000/x", "https://h/a#b?c", "ftp://h/x"}) {
        SiteAnswer refused = fetch(bad);
        EXPECT_EQ(refused.error, "site: not an address") << bad;
        EXPECT_EQ(refused.status, 0);
    }
    // Without a path the query alone is the object path.
    SiteAnswer root = fetch("https://127.0.0.1:" + port_ + "?q=1");
    // No error with a 404 means that the request reached the server, which simply has nothing at
    // that path.
    EXPECT_EQ(root.error, "");
    EXPECT_EQ(root.status, 404);
}

} // namespace
} // namespace kr::net
