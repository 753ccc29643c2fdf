// Web pictures on their way in: each is fetched and fitted (decodePicture)
// on a thread of its own, so the main thread polls without waiting. Dropping
// the list cancels every pending fetch and joins its thread, so that none is
// still inside the HTTP library when the site layer or the process goes.
#pragma once

#include "gameapi/site_functions.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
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
    // Cancels the pending tasks and waits for their threads, which end
    // within about a second of the cancel (libcurl's progress interval).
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
        std::thread thread;
    };
    std::vector<std::unique_ptr<Task>> tasks_;
};

} // namespace kr::app
