// The picture tasks: one detached thread each, holding its task record by a
// shared pointer, so a task outliving its list frees the record itself.
#include "app/web_pictures.hpp"

#include "app/pictures.hpp"
#include "site/http.hpp"
#include "site/site_link.hpp"

#include <system_error>
#include <thread>
#include <vector>

namespace kr::app {

WebPicture fetchPicture(const script::PictureRequest& request, const std::atomic<bool>* cancel) {
    WebPicture picture{request.name, request.width, request.height, {}};
    const kr::net::SiteAnswer answer = kr::net::fetch(request.address, cancel);
    if (answer.status != 200 || !answer.error.empty()) return picture;
    if (cancel && cancel->load(std::memory_order_relaxed)) return picture;
    decodePicture(kw::asBytes(answer.answer), request.width, request.height, request.radius,
                  picture.pixels);
    return picture;
}

WebPictures::~WebPictures() {
    for (const std::shared_ptr<Task>& task : tasks_) task->cancel = true;
}

bool WebPictures::start(script::PictureRequest request) {
    if (tasks_.size() >= kMaxPending) return false;
    kr::net::initHttp(); // once, from the main thread, before any worker uses libcurl
    auto task = std::make_shared<Task>();
    try {
        std::thread([task, request = std::move(request)] {
            task->result = fetchPicture(request, &task->cancel);
            task->done.store(true, std::memory_order_release);
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    tasks_.push_back(std::move(task));
    return true;
}

void WebPictures::collect(std::vector<WebPicture>& out) {
    std::erase_if(tasks_, [&out](const std::shared_ptr<Task>& task) {
        if (!task->done.load(std::memory_order_acquire)) return false;
        out.push_back(std::move(task->result));
        return true;
    });
}

} // namespace kr::app
