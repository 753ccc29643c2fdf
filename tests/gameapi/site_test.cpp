// The site functions against a Python stub site on loopback: field checks,
// the request bodies and queries as the stub receives them, the account
// page only over https or loopback in a robot run, the page and link rules,
// the four-way answer rule and the fifth request refused.
#include "gameapi/site_functions.hpp"
#include "tests/script/host_fixture.hpp"
#include "tests/thread_count.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Drives the site functions through Lua scripts and compares what the scripts get back with what a
// Python stub on loopback writes to its request log. The fixture starts the stub, points a link at
// its port and fills the context's callbacks with recorders, so a test can read what was opened or
// said. Scripts send requests at once, while their answers reach the handlers as the test polls
// for them. The last test stands apart: it puts a shell script named xdg-open first in PATH and
// watches the launcher start and reap it.
extern char** environ;

namespace {

using kr::script::RunKind;
using kr::script::test::HostTest;

// The stub site, stopped with the test.
class Stub {
  public:
    // The child's standard output becomes a pipe, and the first line it prints is taken as the
    // port, so "54321\n" gives 54321. Any failure leaves the port at 0, which the fixture checks.
    explicit Stub(const std::string& log) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char* source = std::getenv("KW_SOURCE_DIR");
        std::string script = std::string(source ? source : ".") + "/tests/gameapi/site_stub.py";
        std::string python = "python3";
        char* argv[] = {python.data(), script.data(), const_cast<char*>(log.c_str()), nullptr};
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end; otherwise the read below would never see end of
        // file if the child exits without printing.
        close(fds[1]);
        char line[16] = {};
        std::size_t got = 0;
        // Stopping one short of the buffer keeps the final zero byte that atoi needs.
        while (got + 1 < sizeof line && read(fds[0], line + got, 1) == 1 && line[got] != '\n')
            ++got;
        close(fds[0]);
        port = std::atoi(line);
    }
    ~Stub() {
        // A pid of 0 means nothing was started, and kill with 0 would signal the test's own
        // process group.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    int port = 0;

  private:
    pid_t pid_ = 0;
};

class SiteTest : public HostTest {
  protected:
    // Order matters here: members are built from top to bottom, so the log path must exist before
    // the stub that takes it, and the link before the context built on it.
    std::string logPath = (root.path / "requests.log").string();
    Stub stub{logPath};
    kr::net::SiteLink link;
    kr::script::SiteContext context{host, link};
    std::vector<std::string> opened, said;

    SiteTest() {
        EXPECT_GT(stub.port, 0);
        EXPECT_TRUE(link.setAddress(address()));
        context.keptLogin = [](std::string& account, kr::net::SecretBytes& password) {
            account = "ana";
            // The quotes in the password show up in the account test as JSON escapes.
            password.assign("s3cret \"x\"");
            return true;
        };
        context.language = [] { return std::string("en"); };
        context.open = [this](const std::string& a) { opened.push_back(a); };
        context.say = [this](const std::string& s) { said.push_back(s); };
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(stub.port); }

    // Emits answers until `count` have come, at most ten seconds.
    void collect(int count) {
        for (int i = 0; i < 1000 && global("hud", "answered").number < count; ++i) {
            kr::script::emitSiteAnswers(context);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The count must match exactly. A failed ASSERT leaves only this function, so the calling
        // test still runs its later checks.
        ASSERT_EQ(global("hud", "answered").number, count);
    }

    // The stub's request lines, sorted (requests run on threads of their own).
    std::vector<std::string> requests() {
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

// Each answer is appended as id=shown|err|status; where shown is "ok", the table's why, "list" for
// a table with neither, or "nil" without a table. Tests join this text to their own script, as one
// chunk, so that the local show is in scope there.
const char* kListener = R"(
    answered = 0 got = ""
    kr.on("site.answer", function(id, t, err, status)
        answered = answered + 1
        local shown = t and (t.ok and "ok" or t.why or "list") or "nil"
        got = got .. id .. "=" .. shown .. "|" .. tostring(err) .. "|" .. status .. ";"
    end)
    local function show(a, b) return tostring(a) .. "|" .. tostring(b) end
)";

// The answers of a "got" text, one a request, sorted by request id.
static std::string byId(const std::string& got) {
    // The id is kept as a number so that 10 sorts after 2. For example, "2=b;1=a;" is cut after
    // each semicolon and comes back as "1=a;2=b;".
    std::vector<std::pair<int, std::string>> answers;
    for (std::size_t at = 0; at < got.size();) {
        const std::size_t end = got.find(';', at);
        const std::string one = got.substr(at, end - at + 1);
        answers.emplace_back(std::stoi(one), one);
        at = end == std::string::npos ? got.size() : end + 1;
    }
    std::sort(answers.begin(), answers.end());
    std::string out;
    for (const auto& [id, one] : answers) out += one;
    return out;
}

TEST_F(SiteTest, RequestsAndAnswers) {
    kr::script::offerSite(context);
    load("hud", std::string(kListener) + R"(
        refused = table.concat({
            show(kr.site.post("/api/json", 5)),
            show(kr.site.get("/api/json", {a = {}})),
            show(kr.site.post("/x/json")),
        }, ";")
        conversion = select(2, kr.site.get("/api/json", {f = print}))
        ids = table.concat({kr.site.post("/api/json"), kr.site.post("/api/missing", {1, "two"}),
               kr.site.get("/api/empty404", {q = "a b/é~"}), kr.site.get("/api/empty200", nil)},
               ",")
        fifth = show(kr.site.post("/api/json"))
        url = kr.site.url()
    )");
    // Both results of each call are shown: false and the reason. These refusals use up no id, as
    // the first request sent afterwards still gets 1.
    EXPECT_EQ(text("hud", "refused"), "false|site: the fields are not a table;"
                                      "false|site: the fields are not plain;"
                                      "false|site: not a path of the site's API");
    std::string conversion = text("hud", "conversion");
    EXPECT_FALSE(conversion.empty());
    EXPECT_FALSE(conversion.starts_with("site: ")) << conversion;
    EXPECT_EQ(text("hud", "ids"), "1,2,3,4");
    // The four requests before it have not been collected yet, so they still count against the
    // limit.
    EXPECT_EQ(text("hud", "fifth"), "false|site: too many requests at once");
    EXPECT_EQ(text("hud", "url"), address());
    collect(4);
    // Answers arrive in the order the requests finish.
    EXPECT_EQ(byId(text("hud", "got")),
              "1=ok|nil|200;2=gone|nil|404;3=nil|site: HTTP 404|404;4=nil|nil|200;");
    // The query value is percent-encoded byte by byte: the space becomes %20, the slash %2F and é
    // its two UTF-8 bytes, while ~ stays. A post without fields sends {}, and a Lua list becomes a
    // JSON array. The exact list also shows that the five refused calls never reached the stub.
    EXPECT_EQ(requests(), (std::vector<std::string>{
                              R"(["GET", "/api/empty200", null])",
                              R"(["GET", "/api/empty404?q=a%20b%2F%C3%A9~", null])",
                              R"(["POST", "/api/json", "{}"])",
                              R"(["POST", "/api/missing", "[1,\"two\"]"])",
                          }));
}

TEST_F(SiteTest, AccountOnlyOverHttpsOrLoopbackInRobotRuns) {
    kr::script::offerSite(context);
    load("windowed", R"(
        plain = tostring(kr.site.account("security"))
    )");
    EXPECT_EQ(text("windowed", "plain"), "false"); // http outside a robot run
    // The functions are already offered at this point; later calls follow the changed run kind and
    // address.
    context.run = RunKind::Robot;
    // The link accepts this address, so the refusal below comes from the login rule and not from
    // the address rule.
    ASSERT_TRUE(link.setAddress("http://site.example"));
    load("far", "far = tostring(kr.site.account('security'))");
    EXPECT_EQ(text("far", "far"), "false"); // plain http off loopback, even in a robot run
    ASSERT_TRUE(link.setAddress(address()));
    load("hud", std::string(kListener) + R"(
        results = table.concat({tostring(kr.site.account("Security")),
            tostring(kr.site.account("security")), tostring(kr.site.account("confirm"))}, ",")
    )");
    // The kind is case-sensitive, so "Security" is refused and takes no id.
    EXPECT_EQ(text("hud", "results"), "false,1,2"); // the first request sent is the first here
    collect(2);
    // Quotes are escaped twice: once in the JSON body, as \", and again when the stub logs that
    // body as a string, giving \\\".
    EXPECT_EQ(
        requests(),
        (std::vector<std::string>{
            R"(["POST", "/api/conta/email/enviar", "{\"conta\":\"ana\",\"senha\":\"s3cret \\\"x\\\"\",\"lang\":\"en\"}"])",
            R"(["POST", "/api/conta/seguranca", "{\"conta\":\"ana\",\"senha\":\"s3cret \\\"x\\\"\",\"lang\":\"en\"}"])",
        }));
    EXPECT_TRUE(kr::script::mayReceiveLogin(link, RunKind::Robot));
    EXPECT_FALSE(kr::script::mayReceiveLogin(link, RunKind::Windowed));
    kr::net::SiteLink secure, refused;
    EXPECT_TRUE(secure.setAddress("https://site.example"));
    EXPECT_TRUE(kr::script::mayReceiveLogin(secure, RunKind::Windowed));
    EXPECT_FALSE(refused.setAddress("ftp://site.example"));
    // A link whose address was refused gets no login even in a robot run.
    EXPECT_FALSE(kr::script::mayReceiveLogin(refused, RunKind::Robot));
}

TEST_F(SiteTest, PagesOpenOnlyAcceptedAddresses) {
    for (const char* path : {"/", "/a-b_c/d", "/conta/123"})
        EXPECT_TRUE(kr::script::isSitePagePath(path)) << path;
    // Besides an empty path and one without a leading slash, a dot, space, question mark,
    // semicolon or non-ASCII letter anywhere is enough to refuse.
    for (const char* path : {"", "a", "/a/../b", "/a.b", "/a b", "/a?x", "/é", "/a;rm"})
        EXPECT_FALSE(kr::script::isSitePagePath(path)) << path;

    kr::script::offerSite(context);
    load("win", R"(
        opened = table.concat({tostring(kr.site.open("/a-b_c/d")), tostring(kr.site.open("x")),
            tostring(kr.site.link("http://evil.example/")) }, ",")
    )");
    EXPECT_EQ(text("win", "opened"), "true,false,false");
    // Only the accepted page reached the open callback; neither the bad path nor the foreign link
    // did.
    EXPECT_EQ(opened, std::vector<std::string>{address() + "/a-b_c/d"});

    context.run = RunKind::Robot;
    EXPECT_FALSE(link.setAddress("javascript:alert(1)//"));
    load("robot", R"(
        opened = tostring(kr.site.open("/page")) url = kr.site.url()
    )");
    EXPECT_EQ(text("robot", "opened"), "false"); // a refused address text is never opened
    // The link keeps the refused text and url() still reports it, so opening a page has to check
    // more than that the text is there.
    EXPECT_EQ(text("robot", "url"), "javascript:alert(1)//");
    EXPECT_TRUE(link.setAddress(address() + "/base"));
    load("robot2", "opened = tostring(kr.site.open('/page'))");
    EXPECT_EQ(text("robot2", "opened"), "true");
    // In a robot run the page is announced through say instead of opened. The base path stays in
    // front of the page path, and the single entry shows that the refused attempt said nothing.
    EXPECT_EQ(said, std::vector<std::string>{"site: would open " + address() + "/base/page\n"});
    // Still the one page from the windowed part above.
    EXPECT_EQ(opened.size(), 1u);
}

// The browser gets the address as its one argument; a reap while it still
// runs (until the test lets it go, or a long while) returns at once, and the
// launcher reaps it once it has ended, with no thread waiting on it.
TEST(BrowserLauncher, StartsXdgOpenAndReapsItWithoutAThread) {
    kr::script::test::TempFolder bin;
    const std::filesystem::path args = bin.path / "args", go = bin.path / "go";
    const std::string a = "'" + args.string() + "'", g = "'" + go.string() + "'";
    // Writes its arguments (whole, by a rename), then stays up until `go` is there.
    kr::script::test::writeFile(bin.path / "xdg-open",
                                "#!/bin/sh\nprintf '%s|' \"$@\" > " + a + ".part && mv " + a +
                                    ".part " + a + "\ni=0\nwhile [ ! -e " + g +
                                    " ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i + 1)); done\n");
    std::filesystem::permissions(bin.path / "xdg-open", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The old PATH stays behind the new folder because the script itself needs mv and sleep.
    setenv("PATH", (bin.path.string() + ":" + path).c_str(), 1);
    const long before = kwtest::threadCount();
    kr::script::BrowserLauncher browsers;
    const bool opened = browsers.open("https://site.example/a b?c=1&d");
    // Restored before the assertion, so that a failed launch does not leave the changed PATH to
    // later tests.
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(opened);
    EXPECT_EQ(kwtest::threadCount(), before);
    // Once the arguments are there, the program is known to be running and waiting for go, so the
    // reap below meets a live child.
    for (int i = 0; i < 1000 && !std::filesystem::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    browsers.reap();
    ASSERT_EQ(browsers.running(), 1u);
    kr::script::test::writeFile(go, "");
    // The script notices go only at its next check, so reaping is repeated for up to ten seconds.
    for (int i = 0; i < 1000 && browsers.running() > 0; ++i) {
        browsers.reap();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(browsers.running(), 0u);
    std::ifstream in(args);
    std::string got;
    std::getline(in, got);
    EXPECT_EQ(got, "https://site.example/a b?c=1&d|");
}

} // namespace
