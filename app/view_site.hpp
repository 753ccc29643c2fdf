// kr::app::ViewSite, the application object's site and client side: the
// site link, the updater and its settings, web pictures and photos on their
// way in, the notice shown while the interface is hidden, and the contexts
// of the site, update and client functions. A part of View, made with it
// and reaching its host, interface and frame state.
#pragma once

#include "app/arguments.hpp"
#include "app/web_pictures.hpp"
#include "gameapi/client_functions.hpp"
#include "gameapi/site_functions.hpp"
#include "gameapi/update_functions.hpp"
#include "render/device.hpp"
#include "site/site_link.hpp"
#include "site/updater.hpp"
#include "text/fonts.hpp"

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace kr::app {

class View;

class ViewSite {
  public:
    using Picture = WebPicture;

    explicit ViewSite(View& view) : view_(view) {}
    ViewSite(const ViewSite&) = delete;
    ViewSite& operator=(const ViewSite&) = delete;

    // Registers the site, update, client, input and turn functions and the
    // listener that ends a frame fit with its module.
    void provideSite();
    // From load: the site address and, with --updates, the updater.
    void prepareSite(const Arguments& args);
    // Once a frame: "site.answer" for every finished request (with a host).
    void siteEvents();
    // After each presented frame: the photo asked for, if any.
    void keepPhoto(render::Device& device);
    // The body of a photo task: the path, or empty when it was not written.
    static std::string savePhoto(const std::string& path, std::int32_t width, std::int32_t height,
                                 const std::vector<std::uint8_t>& pixels);
    // Once a frame: finished pictures ("site.picture"), then finished photos
    // ("client.captured").
    void pollPhotos();
    void pollPictures();
    // While the interface is hidden: its notice, fading out at the end.
    void drawNotice(render::Device& device);
    // The notice's box and colours at the view's `now`; false when none shows.
    struct Notice {
        float x = 0, y = 0, width = 0, height = 0;
        render::Color box = 0, text = 0, outline = 0;
    };
    bool noticeAt(const text::Font& font, float targetWidth, Notice& out) const;

  private:
    View& view_;
    net::SiteLink siteLink;
    script::BrowserLauncher browsers;
    net::Updater updater;
    net::Updater::Settings updateSettings;
    bool updatesOn = false, firstRun = false;
    std::string photoRequest; // the folder kr.client.photo asked for
    struct PhotoTask {
        std::string path; // also keeps a second photo of the same second off it
        std::future<std::string> saved;
    };
    std::vector<PhotoTask> photoTasks;
    std::vector<Picture> finishedPictures; // reused each frame
    WebPictures pictures;                  // after the site link: its fetches end first
    // Over the host: they go before it.
    std::unique_ptr<script::SiteContext> siteContext;
    std::unique_ptr<script::UpdateContext> updateContext;
    std::unique_ptr<script::ClientContext> clientContext;
};

} // namespace kr::app
