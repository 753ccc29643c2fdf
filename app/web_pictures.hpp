// Web pictures on their way in: each is fetched and fitted (decodePicture)
// on a detached thread of its own that shares only its task record with the
// list, so the main thread polls without waiting and dropping the list
// abandons every pending fetch at once instead of waiting for it.
#pragma once

#include "gameapi/site_functions.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kr::app {

// A finished picture: the request's name and size; pixels RGBA (rows from
// the top), empty when the fetch or the decoding failed.
struct WebPicture {
    std::string name;
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

// The body of a picture task: fetch, then fit (status 200 only). A set
// `cancel` ends the fetch early and skips the decoding.
WebPicture fetchPicture(const script::PictureRequest& request,
                        const std::atomic<bool>* cancel = nullptr);

class WebPictures {
  public:
    static constexpr std::size_t kMaxPending = 16;

    WebPictures() = default;
    WebPictures(const WebPictures&) = delete;
    WebPictures& operator=(const WebPictures&) = delete;
    // Abandons the pending tasks; never waits for one.
    ~WebPictures();

    // Starts a task; false when kMaxPending are pending or the system
    // refuses the thread.
    bool start(script::PictureRequest request);
    // Appends the finished pictures in list order and takes them off it.
    void collect(std::vector<WebPicture>& out);
    std::size_t pending() const { return tasks_.size(); }

  private:
    struct Task {
        std::atomic<bool> done{false}; // set last, with release ordering
        std::atomic<bool> cancel{false};
        WebPicture result;
    };
    std::vector<std::shared_ptr<Task>> tasks_;
};

} // namespace kr::app
