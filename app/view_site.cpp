// The application's site and client side: the site address and updater at
// load, the registration of the site, update, client, input and turn
// functions, and the per-frame delivery of site answers, web pictures and
// photos. Photos are written on tasks of their own; web pictures come from
// the picture tasks and site answers from the link's workers, so nothing
// here waits on the network; browsers started are reaped once a frame.
#include "app/view_site.hpp"

#include "app/game_txt.hpp"
#include "app/photos.hpp"
#include "app/photos_folder.hpp"
#include "app/view.hpp"
#include "base/threads.hpp"
#include "gameapi/client_functions.hpp"
#include "gameapi/site_functions.hpp"
#include "gameapi/update_functions.hpp"
#include "script/host.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kr::app {

namespace {

// Carries requests between the script side and slow work such as downloads, PNG writing and
// browsers, and hands the outcomes back as host events. prepareSite sets the addresses and may
// start the updater, and provideSite builds the contexts that the registered functions work
// through. After that the frame drives everything: siteEvents emits answers, keepPhoto turns a
// pending photoRequest into a background task, and pollPhotos collects finished pictures and
// photos without blocking. The hidden-interface notice is computed from the view's clock by
// noticeAt and painted by drawNotice.
constexpr std::uint64_t kUpdateChunk = 4194304;
constexpr std::uint32_t kUpdateWorkers = 4, kUpdateStallMs = 1500, kUpdateTimeoutMs = 6000;
constexpr const char* kRobotPhoto = "/foto.png";
constexpr double kNoticeFade = 0.4; // seconds at the end of a notice

// A colour of the render device (red in the low byte) with the whole part of
// `alpha` (0..255).
render::Color noticeColor(std::uint32_t r, std::uint32_t g, std::uint32_t b, double alpha) {
    const auto a = static_cast<std::uint32_t>(alpha);
    // Alpha takes the top byte, so 14, 16, 22 with alpha 200 packs to 0xC816100E.
    return a << 24 | b << 16 | g << 8 | r;
}

std::string localPhotoName() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the struct on this stack, where localtime would use a buffer shared by all
    // threads.
    localtime_r(&t, &local);
    return photoName(local);
}

} // namespace

void ViewSite::prepareSite(const Arguments& args) {
    // A bad site address is only reported; the updater below is still set up, as it has an address
    // of its own.
    if (!siteLink.setAddress(args.site.site))
        std::fprintf(stderr, "site: not an address: %s\n", args.site.site.c_str());
    firstRun = args.site.firstRun;
    // Stays false until the key has been accepted, so an empty update address or a malformed key
    // both leave updates off for the update context.
    updatesOn = false;
    if (args.site.updates.empty()) return;
    updateSettings.address = args.site.updates;
    updateSettings.folder = programFolder();
    updateSettings.chunkBytes = kUpdateChunk;
    updateSettings.workers = kUpdateWorkers;
    updateSettings.stallMs = kUpdateStallMs;
    updateSettings.timeoutMs = kUpdateTimeoutMs;
    const kw::Bytes key = kw::hexDecode(args.site.updateKey);
    // Two digits make one byte, so 64 digits give the 32 bytes expected. The check must come
    // before the memcpy, which copies as many bytes as were decoded.
    if (key.size() != updateSettings.key.size()) {
        std::fprintf(stderr, "updates: the key is not 64 hexadecimal digits\n");
        return;
    }
    std::memcpy(updateSettings.key.data(), key.data(), key.size());
    updatesOn = true;
    // Started last, once the address, folder, limits and key are all filled in.
    updater.start(updateSettings);
}

void ViewSite::provideSite() {
    const script::RunKind run = view_.robot ? script::RunKind::Robot : script::RunKind::Windowed;
    siteContext =
        std::make_unique<script::SiteContext>(script::SiteContext{*view_.host, siteLink, run});
    script::SiteContext& site = *siteContext;
    site.keptLogin = [this](std::string& account, net::SecretBytes& password) {
        return view_.portalFlow.keptLogin(account, password);
    };
    site.language = [this] { return view_.language.code(); };
    // In a robot run site.open stays empty, so this context gives scripts no way to start a
    // browser.
    if (!view_.robot) site.open = [this](const std::string& address) { browsers.open(address); };
    site.say = [](const std::string& line) { std::fputs(line.c_str(), stdout); };
    site.scale = [this] { return view_.ui.scale(); };
    site.picture = [this](script::PictureRequest request) { pictures.start(std::move(request)); };

    updateContext = std::make_unique<script::UpdateContext>(
        script::UpdateContext{*view_.host, updater, updateSettings, updatesOn, firstRun, run});
    // A restart is an ordinary quit with a second flag beside it; both have to be set for the
    // program to end and come up again.
    updateContext->restart = [this] { view_.quitRequested = view_.relaunchRequested = true; };

    clientContext = std::make_unique<script::ClientContext>(script::ClientContext{
        *view_.host,
        photoRequest,
        view_.quitRequested,
        {view_.hidden, view_.hiddenText, view_.hiddenUntil},
        {view_.fit.width, view_.fit.height, view_.fit.module},
        view_.now,
        view_.stats.rate,
        view_.walkHeld,
        view_.pointerX,
        view_.pointerY,
    });
    script::ClientContext& client = *clientContext;
    client.scale = [this] { return view_.ui.scale(); };
    // Returns false both offline and when the link reports a negative time, so a caller should use
    // `us` only after true.
    client.roundTrip = [this](std::int64_t& us) {
        if (!view_.online) return false;
        us = view_.link.roundTrip();
        return us >= 0;
    };
    client.copy = [this](const std::string& text) {
        if (view_.ui.hooks.writeClipboard) view_.ui.hooks.writeClipboard(text);
    };
    client.relayout = [this] { view_.relayout(); };
    client.turn = [this](std::int32_t direction) { view_.mapFlow.turnSelf(direction); };

    script::offerSiteRequests(site);
    script::offerUpdate(*updateContext);
    script::offerSitePicture(site);
    script::offerSitePages(site);
    script::offerClientInput(client);
    // kr.world.tag, kr.fx and kr.sky (kr.world.tag and clearTexts sit apart
    // from these in the table of functions; one call registers them together).
    view_.hooks.offerSceneSide();
    script::offerClientControls(client);
    script::offerClientEnd(client);
    // Ties a frame fit to the module that asked for it. The context is tested first because it is
    // held separately from the host and goes before it.
    view_.host->addCallback([this](std::int32_t module) {
        if (clientContext) script::releaseFit(*clientContext, module);
    });
}

bool ViewSite::noticeAt(const text::Font& font, float targetWidth, Notice& out) const {
    if (view_.hiddenText.empty() || view_.now >= view_.hiddenUntil) return false;
    // Stays at 1 until the last 0.4 seconds, then falls to 0. With 0.2 seconds left it is 0.5,
    // which gives the box alpha 100 and the text 127.
    const double f = std::clamp((view_.hiddenUntil - view_.now) / kNoticeFade, 0.0, 1.0);
    // The 32 and 16 are padding on both sides together; drawNotice starts the text at half of
    // each, 16 across and 8 down, so the two places must change together.
    out.width = font.width(view_.hiddenText) + 32;
    out.height = float(font.lineHeight) + 16;
    // Rounded down to a whole pixel: a target 801 wide and a notice 400 wide give 200, not 200.5.
    out.x = std::floor((targetWidth - out.width) / 2);
    out.y = 24;
    out.box = noticeColor(14, 16, 22, 200 * f);
    out.text = noticeColor(236, 230, 216, 255 * f);
    out.outline = noticeColor(0, 0, 0, 255 * f);
    return true;
}

void ViewSite::drawNotice(render::Device& target) {
    const text::Font* font = view_.fonts.find("ui-bold", 16);
    Notice n;
    if (!font || !noticeAt(*font, float(target.width()), n)) return;
    target.fillRect(n.x, n.y, n.width, n.height, n.box);
    font->drawOutlined(target, n.x + 16, n.y + 8, view_.hiddenText, n.text, n.outline);
}

void ViewSite::siteEvents() {
    if (view_.host && siteContext) script::emitSiteAnswers(*siteContext);
    browsers.reap();
}

void ViewSite::keepPhoto(render::Device& target) {
    if (photoRequest.empty()) return;
    const std::string folder = std::move(photoRequest);
    // A moved-from string has no guaranteed content, so it is cleared explicitly; otherwise the
    // same request could be taken again after the next frame.
    photoRequest.clear();
    const std::string place = photoFolder(picturesFolder(), folder);
    std::vector<std::uint8_t> pixels;
    // The order matters: robot runs and an unusable folder are settled before the pixels are read
    // back from the device. In each of these cases the script still gets its event, with an empty
    // value unless a robot run had a usable folder.
    if (view_.robot || place.empty() || !target.readPixels(pixels)) {
        // Robot runs write nothing but say where a photo would have gone.
        const bool named = view_.robot && !place.empty();
        if (view_.host)
            view_.host->emit("client.captured",
                             {named ? script::Value(folder + kRobotPhoto) : script::Value()});
        return;
    }
    // A photo still being written may not be on disk yet, so looking at the folder alone could
    // give its name out twice.
    std::vector<std::string> pending;
    for (const PhotoTask& task : photoTasks) pending.push_back(task.path);
    std::string path = freePhotoPath(place, localPhotoName(), pending);
    // The path is passed without a move because the task record below still needs it, while the
    // pixels are moved to spare a copy of the whole frame.
    std::future<std::string> saved =
        kw::startTask(savePhoto, path, target.width(), target.height(), std::move(pixels));
    photoTasks.push_back({std::move(path), std::move(saved)});
}

std::string ViewSite::savePhoto(const std::string& path, std::int32_t width, std::int32_t height,
                                const std::vector<std::uint8_t>& pixels) {
    return writePng(path, width, height, pixels) ? path : std::string();
}

void ViewSite::pollPictures() {
    finishedPictures.clear();
    pictures.collect(finishedPictures);
    for (Picture& picture : finishedPictures) {
        // Empty pixels mean that the fetch or the decoding gave no image; such a picture is
        // dropped without an event.
        if (picture.pixels.empty()) continue;
        // Stored before the event goes out, so that a handler drawing the picture at once finds it
        // under its name.
        view_.images.putWeb(picture.name, picture.width, picture.height, picture.pixels);
        if (view_.host) view_.host->emit("site.picture", {script::Value(picture.name)});
    }
    finishedPictures.clear();
}

void ViewSite::pollPhotos() {
    pollPictures();
    // A wait of zero only asks whether the task is done, so the frame never stalls on a slow disk.
    // Since get may be called once on a future, the record is erased right after. Handlers of the
    // event run inside this erase_if and must not change photoTasks.
    std::erase_if(photoTasks, [this](PhotoTask& task) {
        if (task.saved.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
        const std::string path = task.saved.get();
        if (view_.host)
            view_.host->emit("client.captured",
                             {path.empty() ? script::Value() : script::Value(path)});
        return true;
    });
}

} // namespace kr::app
