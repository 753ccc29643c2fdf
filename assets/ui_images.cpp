// The picture cache: reading KRIM entries, scaled pictures with their
// fallback to 100 percent, background loads baked on worker tasks and
// adopted on the main thread, paintings, web pictures, and nine-slice
// drawing.
#include "assets/ui_images.hpp"

#include "base/threads.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kr::assets {

namespace {

// How long a picture from `later` may go unasked for before `releaseIdle` gives up its texture.
constexpr auto kIdle = std::chrono::seconds(60);

bool refuse(std::string& error, const char* why) {
    error = why;
    return false;
}

void toStandardError(std::string_view line) {
    // The precision bounds the print, since a `string_view` need not end in a zero byte.
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}

std::string entryOf(std::string_view key) { return "image/" + std::string(key); }

UiImage pictureOf(const render::Texture& t, const ImageFile* margins) {
    UiImage p{t, t.width, t.height};
    if (margins) {
        p.left = float(margins->left);
        p.top = float(margins->top);
        p.right = float(margins->right);
        p.bottom = float(margins->bottom);
    }
    return p;
}

} // namespace

// KRIM, version 1, little-endian:
//   0  magic "KRIM"        12  u16 left margin
//   4  u32 version 1       14  u16 top margin
//   8  u16 width W (not 0) 16  u16 right margin
//  10  u16 height H (not 0) 18 u16 bottom margin
//  20  W x H x 4 bytes R, G, B, A, rows top to bottom; the entry ends there.
// left + right <= W and top + bottom <= H; the length is checked in 64 bits.
bool readImage(ImageFile& out, kw::ByteView bytes, std::string& error) {
    kw::Reader r(bytes);
    if (kw::asText(r.readSpan(4)) != "KRIM") return refuse(error, "not a picture file");
    if (r.readU32() != 1) return refuse(error, "unknown picture version");
    ImageFile f;
    f.width = r.readU16();
    f.height = r.readU16();
    f.left = r.readU16();
    f.top = r.readU16();
    f.right = r.readU16();
    f.bottom = r.readU16();
    // One check covers all the reads above, so it must come before the header fields are relied
    // on.
    if (r.failed()) return refuse(error, "the picture header is cut short");
    if (f.width == 0 || f.height == 0) return refuse(error, "the picture is empty");
    if (f.left + f.right > f.width) return refuse(error, "margins wider than the picture");
    if (f.top + f.bottom > f.height) return refuse(error, "margins taller than the picture");
    // The rest of the entry must match exactly: a 2 x 3 picture needs 24 bytes, and both 23 and 25
    // are refused.
    const std::uint64_t size = std::uint64_t(f.width) * std::uint64_t(f.height) * 4;
    if (r.left() != size) return refuse(error, "the picture's size does not match its pixels");
    f.pixels = r.readSpan(size);
    // Assigned after the last check, so a refused entry leaves `out` as it was.
    out = f;
    return true;
}

UiImages::UiImages() : clock_(std::chrono::steady_clock::now), log_(toStandardError) {}

UiImages::~UiImages() = default;

bool UiImages::open(std::string_view path, render::Device& device, std::string& error) {
    later_.clear(); // waits for the tasks that read the pack
    cache_.clear();
    device_ = &device;
    if (pack_.open(path)) return true;
    // A null device marks the cache as closed: `get`, `later` and `painting` then answer null, and
    // `putWeb` and `releaseIdle` do nothing.
    device_ = nullptr;
    error = "cannot open the picture pack " + std::string(path);
    return false;
}

void UiImages::fail(std::string_view entry, std::string_view why) const {
    if (log_) log_("assets: " + std::string(entry) + ": " + std::string(why));
}

// Builds "icon/150" from "icon" and 150 in the member `key_`, which spares a new string for each
// lookup. The result is overwritten by the next call, and the worker tasks must not call this.
const std::string& UiImages::keyOf(std::string_view name, int percent) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, percent).ptr;
    key_.assign(name).append("/").append(digits, end);
    return key_;
}

// A null picture is stored as well, so a failed load is neither tried nor logged again at each
// request.
const UiImage* UiImages::remember(const std::string& key, std::unique_ptr<UiImage> picture) {
    auto& slot = cache_[key];
    slot = std::move(picture);
    return slot.get();
}

// Runs on worker tasks too, through `later`, so it touches no member but the pack. The caller owns
// `bytes` and keeps it until the pixels have been used.
bool UiImages::readEntry(const std::string& entry, kw::Bytes& bytes, ImageFile& file,
                         std::string& error) const {
    if (!pack_.find(entry)) return refuse(error, "no such picture");
    if (!pack_.read(entry, bytes)) return refuse(error, "the entry cannot be read");
    return readImage(file, bytes, error);
}

const UiImage* UiImages::get(std::string_view name, int percent) {
    if (!device_) return nullptr;
    // Web pictures have one size, so the percent is ignored; they are put here by `putWeb` and
    // never looked for in the pack.
    if (name.starts_with("web/")) {
        auto it = cache_.find(name);
        return it == cache_.end() ? nullptr : it->second.get();
    }
    const std::string& key = keyOf(name, percent);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second.get();
    // The key is copied because it refers to `key_`, which the fallback's own `get` at 100 percent
    // overwrites before the result is stored.
    return loadScaled(std::string(key), name, percent);
}

const UiImage* UiImages::loadScaled(const std::string& key, std::string_view name, int percent) {
    const std::string entry = entryOf(key);
    // Noted before reading, to tell a scale the pack lacks from one that is there but cannot be
    // used; the second is logged even though the fallback still serves.
    const bool missing = !pack_.find(entry);
    kw::Bytes bytes;
    ImageFile file;
    std::string error;
    if (readEntry(entry, bytes, file, error)) {
        const render::Texture t = device_->addImage(file.width, file.height, file.pixels);
        if (t.id != 0) return remember(key, std::make_unique<UiImage>(pictureOf(t, &file)));
        error = "the texture could not be made";
    }
    // A scale the pack lacks is no fault: the 100 percent picture serves.
    if (!missing || percent == 100) fail(entry, error);
    // Ends the fallback: without this a missing 100 percent picture would ask for itself without
    // end.
    if (percent == 100) return remember(key, nullptr);
    const UiImage* full = get(name, 100);
    // The copy carries the same texture id and the full picture's size, so two keys name one
    // texture; releasing it through either would take it from both.
    return remember(key, full ? std::make_unique<UiImage>(*full) : nullptr);
}

// Answers null until the picture is ready, so the caller asks again each frame. The first request
// starts a task, a later one finds it finished and adopts its result, and a failed load stays
// failed until `open`.
const UiImage* UiImages::later(std::string_view name) {
    if (!device_ || name.empty()) return nullptr;
    auto it = later_.find(name);
    if (it == later_.end()) it = later_.emplace(std::string(name), Load{}).first;
    Load& load = it->second;
    // Noted on each request, whatever its outcome, since `releaseIdle` measures from here.
    load.lastRequest = clock_();
    if (load.made) return load.picture.get();
    if (load.failed) return nullptr;
    if (load.task.valid()) {
        // A wait of zero seconds just polls, so the main thread is not held up.
        if (load.task.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return nullptr;
        return takeBaked(load, name);
    }
    // Built before the task starts, as `keyOf` writes to a member; the task gets its own copy.
    const std::string entry = entryOf(keyOf(name, 100));
    load.task = kw::startTask([this, entry] {
        kw::Bytes bytes;
        ImageFile file;
        Baking out;
        // On failure `baked` stays empty and the reason travels back in `out.error`, so logging is
        // left to `takeBaked` on the main thread.
        if (readEntry(entry, bytes, file, out.error))
            out.baked = render::Device::bake(file.width, file.height, file.pixels);
        return out;
    });
    return nullptr;
}

const UiImage* UiImages::takeBaked(Load& load, std::string_view name) {
    // `get` also leaves the future invalid, which lets `later` start a new task once `releaseIdle`
    // has dropped the texture.
    Baking result = load.task.get();
    const render::Texture t =
        result.baked ? device_->adoptTexture(result.baked) : render::Texture{};
    if (t.id == 0) {
        load.failed = true;
        fail(entryOf(keyOf(name, 100)),
             result.error.empty() ? "the texture could not be made" : result.error);
        return nullptr;
    }
    // After a release the old object is filled again, so pointers from earlier calls show the new
    // picture.
    if (!load.picture) load.picture = std::make_unique<UiImage>();
    *load.picture = pictureOf(t, nullptr);
    load.made = true;
    return load.picture.get();
}

void UiImages::releaseIdle() {
    if (!device_) return;
    const auto now = clock_();
    for (auto& [name, load] : later_) {
        // Exactly 60 seconds still counts as in use. Loads that are pending, failed or already
        // released have no texture to give up.
        if (!load.made || now - load.lastRequest <= kIdle) continue;
        device_->releaseTexture(load.picture->texture);
        // The object itself is kept with an empty texture, because callers may still hold its
        // address; the next `later` loads it again.
        load.picture->texture = {};
        load.made = false;
    }
}

const UiImage* UiImages::painting(std::string_view name) {
    if (!device_) return nullptr;
    // A key of its own, so that the mipmapped texture and the plain one from `get` can both be
    // cached; "/painting" cannot clash with a key ending in a percent.
    const std::string key = std::string(name) + "/painting";
    if (auto it = cache_.find(key); it != cache_.end()) return it->second.get();
    const std::string entry = entryOf(keyOf(name, 100));
    kw::Bytes bytes;
    ImageFile file;
    std::string error;
    if (readEntry(entry, bytes, file, error)) {
        const render::Texture t = device_->createMipTexture(file.width, file.height, file.pixels);
        if (t.id != 0) return remember(key, std::make_unique<UiImage>(pictureOf(t, nullptr)));
        error = "the texture could not be made";
    }
    fail(entry, error);
    return remember(key, nullptr);
}

void UiImages::putWeb(std::string_view name, std::int32_t width, std::int32_t height,
                      render::Pixels pixels) {
    if (!device_) return;
    auto it = cache_.find(name);
    if (it == cache_.end()) it = cache_.emplace(std::string(name), nullptr).first;
    std::unique_ptr<UiImage>& slot = it->second;
    // A new picture of the same size is written into the existing texture. An id of 0, left by a
    // texture that could not be made, goes on to try again.
    if (slot && slot->texture.id != 0 && slot->width == width && slot->height == height) {
        device_->updateTexture(slot->texture, 0, 0, width, height, pixels);
        return;
    }
    if (!slot) slot = std::make_unique<UiImage>();
    if (slot->texture.id != 0) device_->releaseTexture(slot->texture);
    // The same object takes the new picture, so a caller's pointer stays good.
    *slot = UiImage{device_->addImage(width, height, pixels), width, height};
}

void drawUiImage(render::Device& device, const UiImage& p, float x, float y, float w, float h,
                 render::Color color) {
    const float W = float(p.width), H = float(p.height);
    const float l = p.left, t = p.top, r = p.right, b = p.bottom;
    // Without margins the whole picture is stretched in one draw.
    if (l <= 0 && t <= 0 && r <= 0 && b <= 0) {
        device.drawImage(p.texture, x, y, w, h, 0, 0, W, H, color);
        return;
    }
    // Margins that do not fit are shrunk together so that they never overlap: with 10 left and
    // right in a width of 15, the scale is 0.75, each side becomes floor(7.5) = 7 and the middle
    // gets 1.
    const float sx = w < l + r ? w / (l + r) : 1, sy = h < t + b ? h / (t + b) : 1;
    const float L = std::floor(sx * l), R = std::floor(sx * r);
    const float T = std::floor(sy * t), B = std::floor(sy * b);
    const float rowScreen[4] = {y, y + T, y + h - B, y + h}, rowPicture[4] = {0, t, H - b, H};
    // Four edges bound three columns. A picture 32 wide with side margins of 8, drawn at x = 100
    // and 100 wide, has screen edges 100, 108, 192, 200 and picture edges 0, 8, 24, 32: the
    // corners keep their size and the middle stretches.
    const float colScreen[4] = {x, x + L, x + w - R, x + w}, colPicture[4] = {0, l, W - r, W};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const float sw = colScreen[col + 1] - colScreen[col];
            const float sh = rowScreen[row + 1] - rowScreen[row];
            const float pw = colPicture[col + 1] - colPicture[col];
            const float ph = rowPicture[row + 1] - rowPicture[row];
            // Skips cells without area, such as the column of a zero margin.
            if (sw > 0 && sh > 0 && pw > 0 && ph > 0)
                device.drawImage(p.texture, colScreen[col], rowScreen[row], sw, sh, colPicture[col],
                                 rowPicture[row], pw, ph, color);
        }
}

} // namespace kr::assets
