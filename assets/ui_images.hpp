// kr::assets::UiImages, the cache of the interface's pictures: KRIM pictures
// of the core pack at each interface scale, large pictures baked on worker
// tasks and given back after a minute without a request, paintings with
// mipmaps, and pictures made at run time; drawUiImage draws one into any
// rectangle with its nine-slice margins kept unstretched.
#pragma once

#include "base/pack.hpp"
#include "render/device.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kr::assets {

struct UiImage {
    render::Texture texture;
    std::int32_t width = 0, height = 0;
    float left = 0, top = 0, right = 0, bottom = 0; // nine-slice margins, pixels
};

// A KRIM file as read; `pixels` views the file's bytes.
struct ImageFile {
    std::int32_t width = 0, height = 0;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    kw::ByteView pixels; // width x height x 4 bytes RGBA, rows from the top
};

constexpr std::size_t kImageHeaderSize = 20;

// Parses a whole KRIM entry; false with a reason, leaving `out` untouched.
bool readImage(ImageFile& out, kw::ByteView bytes, std::string& error);

class UiImages {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // One line (without a line feed) for each picture that fails to load;
    // the default writes it to standard error.
    using Log = std::function<void(std::string_view line)>;

    UiImages();
    ~UiImages();
    UiImages(const UiImages&) = delete;
    UiImages& operator=(const UiImages&) = delete;

    // Waits for running background loads, forgets every picture (textures
    // already made stay), keeps the device and opens the pack.
    bool open(std::string_view path, render::Device& device, std::string& error);

    // Pointers stay valid for the life of the cache, until it is opened
    // again: a picture that is let go of keeps its object with texture id 0,
    // and a web picture stored again is changed in place.
    const UiImage* get(std::string_view name, int percent);
    const UiImage* later(std::string_view name);
    const UiImage* painting(std::string_view name);
    void putWeb(std::string_view name, std::int32_t width, std::int32_t height,
                render::Pixels pixels);
    // Gives back background pictures not requested for more than 60 seconds.
    void releaseIdle();

    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setLog(Log log) { log_ = std::move(log); }

  private:
    struct Baking {
        std::shared_ptr<render::Device::Baked> baked;
        std::string error;
    };
    struct Load {
        std::future<Baking> task;
        std::unique_ptr<UiImage> picture; // kept once made, also after a release
        bool made = false;
        bool failed = false;
        std::chrono::steady_clock::time_point lastRequest;
    };
    const std::string& keyOf(std::string_view name, int percent);
    const UiImage* loadScaled(const std::string& key, std::string_view name, int percent);
    const UiImage* takeBaked(Load& load, std::string_view name);
    const UiImage* remember(const std::string& key, std::unique_ptr<UiImage> picture);
    bool readEntry(const std::string& entry, kw::Bytes& bytes, ImageFile& file,
                   std::string& error) const;
    void fail(std::string_view entry, std::string_view why) const;

    kw::PackReader pack_; // declared before later_: running tasks read it
    render::Device* device_ = nullptr;
    std::map<std::string, std::unique_ptr<UiImage>, std::less<>> cache_;
    std::map<std::string, Load, std::less<>> later_;
    std::string key_; // reused, so that lookups of known pictures allocate nothing
    Clock clock_;
    Log log_;
};

// Draws the picture into (x, y, width, height); its margins keep their size,
// shrunk in proportion only where the rectangle is smaller than them.
void drawUiImage(render::Device& device, const UiImage& picture, float x, float y, float width,
                 float height, render::Color color);

} // namespace kr::assets
