// The site and client side of the application object over the demo world on
// a headless device: the functions every interface load registers, web
// pictures fetched from a local picture site into the picture cache with
// "site.picture", pending fetches ended at teardown (against a server
// that never answers), photos written under the Pictures folder and read
// back, the folder refusals, and the scale a frame fit picks.
#include "app/photos.hpp"
#include "app/pictures.hpp"
#include "app/view.hpp"
#include "app/web_pictures.hpp"
#include "script/host.hpp"
#include "site/site_link.hpp"
#include "tests/app/demo_view_fixture.hpp"
#include "tests/site/support/child.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kr::app::Arguments;
using kr::app::View;
using kr::app::ViewSite;

using demoview::writeFile;

// Stalled fetches end within about a second of their cancel (libcurl's
// progress interval); left alone they would stall for 15 s.
constexpr std::chrono::seconds kTeardownBound{4};

// A loopback port that takes connections and never answers: a fetch to it
// stalls until it is cancelled. `takeConnections` accepts them, so that
// `openConnections` can tell which the client still holds.
class SilentServer {
  public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 || ::listen(fd_, 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~SilentServer() {
        for (int c : connections_) ::close(c);
        ::close(fd_);
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port) + "/p.png"; }
    // Accepts until `count` connections came; false after ten seconds.
    bool takeConnections(std::size_t count) {
        while (connections_.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) return false;
            connections_.push_back(::accept(fd_, nullptr, nullptr));
        }
        return true;
    }
    // The accepted connections that the client has not closed yet (without
    // waiting: what the client sent is read and dropped).
    int openConnections() const {
        int open = 0;
        for (int c : connections_) {
            char bytes[4096];
            ssize_t n;
            while ((n = ::recv(c, bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
            }
            open += n < 0;
        }
        return open;
    }
    int port = 0;

  private:
    int fd_ = -1;
    std::vector<int> connections_;
};

// A picture site serving one PNG of 40 x 20 with a left-to-right ramp.
class PictureSite {
  public:
    PictureSite() : folder_(sitetest::freshFolder("kr-pictures-site")) {
        std::vector<std::uint8_t> rgba(40 * 20 * 4);
        for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
            rgba[i * 4] = std::uint8_t((i % 40) * 6);
            rgba[i * 4 + 1] = 90;
            rgba[i * 4 + 2] = std::uint8_t(255 - (i % 40) * 6);
            rgba[i * 4 + 3] = 255;
        }
        EXPECT_TRUE(kr::app::writePng(folder_ + "/ramp.png", 40, 20, rgba));
        writeFile(folder_ + "/broken.png", "\x89PNG\r\n\x1a\n not really");
        EXPECT_TRUE(server_.start(
            {"/usr/bin/python3", sitetest::sourceDir() + "/tests/app/picture_site.py", folder_}));
        std::string line;
        EXPECT_TRUE(server_.readLine(line));
        port = line;
    }
    ~PictureSite() { fs::remove_all(folder_); }
    std::string address(const std::string& name) const {
        return "http://127.0.0.1:" + port + "/" + name;
    }
    std::string port;

  private:
    std::string folder_;
    sitetest::Child server_;
};

kr::script::PictureRequest requestOf(std::string address, std::int32_t w, std::int32_t h) {
    return {address, "web/" + address + "/" + std::to_string(w) + "x" + std::to_string(h), w, h, 0};
}

// Polls until `count` pictures finished; at most ten seconds.
std::vector<kr::app::WebPicture> collect(kr::app::WebPictures& pictures, std::size_t count) {
    std::vector<kr::app::WebPicture> done;
    for (int i = 0; i < 1000 && done.size() < count; ++i) {
        pictures.collect(done);
        if (done.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done;
}

TEST(WebPictures, FetchedFittedOrDropped) {
    PictureSite site;
    kr::app::WebPictures pictures;
    ASSERT_TRUE(pictures.start(requestOf(site.address("ramp.png?v=1"), 16, 16)));
    ASSERT_TRUE(pictures.start(requestOf(site.address("missing.png"), 16, 16)));
    ASSERT_TRUE(pictures.start(requestOf(site.address("broken.png"), 16, 16)));
    std::vector<kr::app::WebPicture> done = collect(pictures, 3);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(pictures.pending(), 0u);
    std::sort(done.begin(), done.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_TRUE(done[0].pixels.empty()) << done[0].name; // broken
    EXPECT_TRUE(done[1].pixels.empty()) << done[1].name; // missing
    const kr::app::WebPicture& ramp = done[2];
    EXPECT_EQ(ramp.name, "web/" + site.address("ramp.png?v=1") + "/16x16");
    ASSERT_EQ(ramp.pixels.size(), 16u * 16u * 4u);
    // The centre square of the ramp: red rises and blue falls across it.
    EXPECT_LT(ramp.pixels[0], ramp.pixels[15 * 4]);
    EXPECT_GT(ramp.pixels[2], ramp.pixels[15 * 4 + 2]);
    EXPECT_EQ(ramp.pixels[1], 90);
}

// Dropping the list cancels every stalled fetch and waits for it: when the
// list is gone no fetch is left inside libcurl, holding its connection, and
// it went within about a second, long before the fetches' own 15 s limit.
TEST(WebPictures, AtMostSixteenPendingAndTeardownEndsEveryFetch) {
    SilentServer silent;
    ASSERT_GT(silent.port, 0);
    const std::string address = silent.address();
    auto teardown = std::chrono::steady_clock::now();
    {
        kr::app::WebPictures pictures;
        for (std::size_t i = 0; i < kr::app::WebPictures::kMaxPending; ++i)
            EXPECT_TRUE(pictures.start(requestOf(address, 16, 16))) << i;
        EXPECT_FALSE(pictures.start(requestOf(address, 16, 16)));
        std::vector<kr::app::WebPicture> done;
        pictures.collect(done);
        EXPECT_TRUE(done.empty());
        ASSERT_TRUE(silent.takeConnections(kr::app::WebPictures::kMaxPending));
        EXPECT_EQ(silent.openConnections(), int(kr::app::WebPictures::kMaxPending));
        teardown = std::chrono::steady_clock::now();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - teardown, kTeardownBound);
    EXPECT_EQ(silent.openConnections(), 0);
    // An abandoned fetch ends by itself once it sees the flag.
    std::atomic<bool> cancel{true};
    const kr::app::WebPicture p = kr::app::fetchPicture(requestOf(address, 16, 16), &cancel);
    EXPECT_TRUE(p.pixels.empty());
    EXPECT_EQ(kr::net::fetch(address, &cancel).error, "site: abandoned");
}

TEST(FrameFit, LargestScaleThatHoldsTheArea) {
    struct Case {
        float deviceWidth, deviceHeight, fitWidth, fitHeight, scale;
    } cases[] = {
        {1920, 1080, 800, 600, 1.5f}, {1920, 1080, 960, 540, 2.0f}, {1000, 750, 800, 600, 1.25f},
        {999, 750, 800, 600, 1.0f},   {800, 600, 800, 600, 1.0f},   {640, 480, 800, 600, 1.0f},
        {1920, 1080, 1920, 1, 1.0f},  {3840, 2160, 1, 1, 2.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(View::fitScale(c.deviceWidth, c.deviceHeight, c.fitWidth, c.fitHeight), c.scale)
            << c.deviceWidth << "x" << c.deviceHeight << " fit " << c.fitWidth << "x"
            << c.fitHeight;
}

class SiteView : public demoview::Fixture {
  public:
    SiteView() : Fixture({.width = 320, .height = 200, .scratch = "kr-view-site"}) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Fixture::SetUp());
        home = root / "home";
        fs::create_directories(home / ".config");
        saved("HOME", home.string());
        saved("XDG_CONFIG_HOME", (home / ".config").string());
        writeFile(home / ".config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n");
        args.audio.mute = true;
        args.files.data.clear();
    }
    void TearDown() override {
        Fixture::TearDown();
        for (const auto& [name, value] : environment)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    void saved(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        environment.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        setenv(name.c_str(), value.c_str(), 1);
    }
    void start(const std::string& script) {
        args.files.modules = {module("probe", script)};
        testing::internal::CaptureStdout();
        const bool ok = view->load(args, device);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << out;
        ASSERT_TRUE(view->host && view->host->isLoaded("probe")) << out;
    }
    // One frame as the runs make it: tick, draw, present, the photo.
    void frame() {
        frameAt(now);
        now += 1 / 60.0;
        view->siteFlow.keepPhoto(device);
    }
    // Frames until the probe's global holds a value; at most ten seconds.
    kr::script::Value waitFor(const std::string& global) {
        for (int i = 0; i < 1000; ++i) {
            kr::script::Value v = value(global);
            if (v.kind != kr::script::Value::Nil) return v;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
    kr::script::Value value(const std::string& path) { return global("probe", path); }
    void run(const std::string& chunk) {
        std::string error;
        ASSERT_TRUE(
            view->host->engine().run(view->host->module("probe")->environment, chunk, "t", error))
            << error;
    }
    // Every file under the Pictures folder.
    std::vector<std::string> pictureFiles() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(home / "Fotos", ec);
             it != fs::recursive_directory_iterator(); ++it)
            if (it->is_regular_file()) out.push_back(it->path().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path home;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

TEST_F(SiteView, EveryLoadRegistersTheSiteAndClientFunctions) {
    ASSERT_NO_FATAL_FAILURE(start(R"lua(
        local names = {
            "site.post", "site.get", "site.account", "site.link", "update.state", "update.pause",
            "update.again", "update.restart", "site.picture", "site.url", "site.open",
            "client.capture", "input.walking", "map.mouse", "client.stats", "client.copy",
            "client.hideInterface", "client.interfaceHidden", "game.turn", "client.quit",
            "client.fit"}
        missing = ""
        for _, n in ipairs(names) do
            local t, f = n:match("(%w+)%.(%w+)")
            if type(kr[t][f]) ~= "function" then missing = missing .. n .. " " end
        end
        kr.on("self.turn", function(d) turned = d end)
    )lua"));
    EXPECT_EQ(value("missing").text(), "");
    // Without --updates the state is nothing; the site address is the default.
    run("state = select('#', kr.update.state()) url = kr.site.url() "
        "fps = kr.client.stats().fps ping = kr.client.stats().ping");
    EXPECT_EQ(value("state").number, 0);
    EXPECT_EQ(value("url").text(), args.site.site);
    EXPECT_EQ(value("ping").kind, kr::script::Value::Nil);
    run("kr.game.turn(3)");
    EXPECT_EQ(value("turned").number, 3);
    EXPECT_EQ(view->scene->walker().direction, 3);
    run("kr.client.fit(800, 600)");
    EXPECT_EQ(view->fit.width, 800);
    EXPECT_EQ(view->ui.scale(), 1.0f); // 320 x 200 holds no larger scale
    run("kr.client.quit()");
    EXPECT_TRUE(view->quitRequested);
    view->host->unloadModule("probe");
    EXPECT_EQ(view->fit.width, 0);
}

// The mean of the three colours over a band across the top of the frame,
// where a notice shows.
double topBand(kr::render::Device& device) {
    std::vector<std::uint8_t> pixels;
    EXPECT_TRUE(device.readPixels(pixels));
    double sum = 0;
    int count = 0;
    for (int y = 26; y < 40; ++y)
        for (int x = device.width() / 2 - 20; x < device.width() / 2 + 20; ++x)
            for (int c = 0; c < 3; ++c, ++count)
                sum += pixels[(std::size_t(y) * std::size_t(device.width()) + std::size_t(x)) * 4 +
                              std::size_t(c)];
    return sum / count;
}

TEST_F(SiteView, AHiddenInterfaceShowsItsNoticeForAWhile) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    run("kr.client.hideInterface(true)");
    frame();
    const double plain = topBand(device);
    run("kr.client.hideInterface(true, 'Foto guardada')");
    EXPECT_TRUE(view->hidden);
    frame();
    const double noticed = topBand(device);
    EXPECT_LT(noticed, plain - 20) << plain;
    now += 3;
    frame();
    EXPECT_NEAR(topBand(device), plain, 2);
}

// The notice's text is outlined in black, and its alphas are the whole parts
// of the fading fractions.
TEST_F(SiteView, TheNoticeIsOutlinedAndFadesByWholeAlphas) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    run("kr.client.hideInterface(true, 'Foto guardada')");
    frame();
    const kr::text::Font* font = view->fonts.find("ui-bold", 16);
    ASSERT_TRUE(font);
    ViewSite::Notice n;
    ASSERT_TRUE(view->siteFlow.noticeAt(*font, float(device.width()), n));
    // Over any background the box alone is no darker than 200/255 of its
    // colour (14, 16, 22); only the opaque outline reaches black.
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(device.readPixels(pixels));
    int darkest = 255;
    for (int y = int(n.y); y < int(n.y + n.height); ++y)
        for (int x = int(n.x); x < int(n.x + n.width); ++x)
            darkest = std::min<int>(darkest, pixels[(std::size_t(y) * device.width() + x) * 4]);
    EXPECT_LT(darkest, 5) << "no outline";

    struct Case {
        double left; // seconds to the notice's end
        kr::render::Color box, text, outline;
    } cases[] = {
        {0.2003, 0x6416100E, 0x7FD8E6EC, 0x7F000000}, // 100.15, 127.69
        {0.3992, 0xC716100E, 0xFED8E6EC, 0xFE000000}, // 199.6, 254.49
        {0.5, 0xC816100E, 0xFFD8E6EC, 0xFF000000},
        {0.001, 0x0016100E, 0x00D8E6EC, 0x00000000}, // 0.5, 0.64
    };
    for (const Case& c : cases) {
        view->now = view->hiddenUntil - c.left;
        ASSERT_TRUE(view->siteFlow.noticeAt(*font, float(device.width()), n)) << c.left;
        EXPECT_EQ(n.box, c.box) << c.left;
        EXPECT_EQ(n.text, c.text) << c.left;
        EXPECT_EQ(n.outline, c.outline) << c.left;
    }
}

TEST_F(SiteView, AWebPictureReachesThePictureCache) {
    PictureSite site;
    ASSERT_NO_FATAL_FAILURE(start("kr.on('site.picture', function(n) got = n end)\n"
                                  "name = kr.site.picture('" +
                                  site.address("ramp.png") + "', 12, 8, 2)"));
    const std::string name = value("name").text();
    EXPECT_EQ(name, "web/" + site.address("ramp.png") + "/12x8");
    EXPECT_EQ(view->images.get(name, 100), nullptr);
    EXPECT_EQ(waitFor("got").text(), name);
    const kr::assets::UiImage* image = view->images.get(name, 100);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 12);
    EXPECT_EQ(image->height, 8);
}

TEST_F(SiteView, SiteAnswersArriveWithTheTick) {
    PictureSite site;
    args.site.site = "http://127.0.0.1:" + site.port;
    ASSERT_NO_FATAL_FAILURE(
        start("kr.on('site.answer', function(id, data, err, status)\n"
              "  answer = id .. ' ' .. tostring(data) .. ' ' .. tostring(err) .. ' ' .. status\n"
              "end)\n"
              "id = kr.site.get('/api/none', {q = 1})"));
    EXPECT_EQ(value("id").number, 1);
    EXPECT_EQ(waitFor("answer").text(), "1 nil site: HTTP 404 404");
}

// Quitting with pictures and site requests in flight: the view's teardown
// ends every fetch and request, within about a second, before the site link
// and the process go (under ASan, one left running into static destruction
// shows there too).
TEST_F(SiteView, TeardownEndsPendingPicturesAndRequests) {
    SilentServer silent;
    args.site.site = "http://127.0.0.1:" + std::to_string(silent.port);
    ASSERT_NO_FATAL_FAILURE(start("for i = 1, 20 do kr.site.picture('" + silent.address() +
                                  "', 16, 16) end\n"
                                  "for i = 1, 4 do kr.site.get('/api/wait') end"));
    frame();
    ASSERT_TRUE(
        silent.takeConnections(kr::app::WebPictures::kMaxPending + kr::net::SiteLink::kMaxJobs));
    const auto teardown = std::chrono::steady_clock::now();
    view.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - teardown, kTeardownBound);
    EXPECT_EQ(silent.openConnections(), 0);
}

TEST_F(SiteView, RobotPhotosAreNamedNotWritten) {
    ASSERT_NO_FATAL_FAILURE(
        start("kr.on('client.captured', function(p) captured = tostring(p) end)"));
    run("kr.client.capture('first') kr.client.capture('shots')");
    EXPECT_EQ(waitFor("captured").text(), "shots/foto.png");
    run("captured = nil kr.client.capture('../x')");
    EXPECT_EQ(waitFor("captured").text(), "nil");
    EXPECT_TRUE(pictureFiles().empty());
}

TEST_F(SiteView, APhotoIsWrittenUnderPicturesAndReadsBack) {
    args.run.robot = false;
    ASSERT_NO_FATAL_FAILURE(
        start("kr.on('client.captured', function(p) captured = tostring(p) end)"));
    for (const char* refused : {"/etc", "../x", "a/../../b", "./a"}) {
        run(std::string("captured = nil kr.client.capture('") + refused + "')");
        EXPECT_EQ(waitFor("captured").text(), "nil") << refused;
    }
    EXPECT_TRUE(pictureFiles().empty());

    run("captured = nil kr.client.capture('shots/2026')");
    // The photo is taken after this frame is presented: read the same frame
    // now, before later frames move the scene's animations on.
    this->frame();
    std::vector<std::uint8_t> frame;
    ASSERT_TRUE(device.readPixels(frame));
    const std::string path = waitFor("captured").text();
    const fs::path folder = home / "Fotos" / "shots" / "2026";
    EXPECT_EQ(fs::path(path).parent_path(), folder) << path;
    EXPECT_EQ(pictureFiles(), std::vector<std::string>{path});
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    kr::app::Rgba photo;
    ASSERT_TRUE(kr::app::decodeImage(kw::asBytes(bytes), photo));
    ASSERT_EQ(photo.width, device.width());
    ASSERT_EQ(photo.height, device.height());
    // The photo is the frame presented when the capture was taken.
    ASSERT_EQ(photo.pixels.size(), frame.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < frame.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            if (photo.pixels[i + c] != frame[i + c]) ++differing;
    EXPECT_EQ(differing, 0u);
    for (std::size_t i = 3; i < photo.pixels.size(); i += 4) ASSERT_EQ(photo.pixels[i], 255);

    // A second photo of the same second takes the next free name.
    run("captured = nil kr.client.capture('shots/2026')");
    const std::string second = waitFor("captured").text();
    EXPECT_NE(second, path);
    EXPECT_EQ(fs::path(second).parent_path(), folder);
}

} // namespace
