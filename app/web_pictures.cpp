// The picture tasks: one thread each, owned by its task record and joined
// when the task is collected or the list goes.
#include "app/web_pictures.hpp"

#include "app/pictures.hpp"
#include "base/threads.hpp"
#include "site/http.hpp"
#include "site/site_link.hpp"

#include <system_error>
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
    for (const std::unique_ptr<Task>& task : tasks_) task->cancel = true;
    for (const std::unique_ptr<Task>& task : tasks_) task->thread.join();
}

bool WebPictures::start(script::PictureRequest request) {
    if (tasks_.size() >= kMaxPending) return false;
    kr::net::initHttp();         // once, from the main thread, before any worker uses libcurl
    tasks_.reserve(kMaxPending); // so that the push below cannot drop a running thread
    auto task = std::make_unique<Task>();
    try {
        task->thread = kw::startThread([t = task.get(), request = std::move(request)] {
            t->result = fetchPicture(request, &t->cancel);
            t->done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        return false;
    }
    tasks_.push_back(std::move(task));
    return true;
}

void WebPictures::collect(std::vector<WebPicture>& out) {
    std::erase_if(tasks_, [&out](const std::unique_ptr<Task>& task) {
        if (!task->done.load(std::memory_order_acquire)) return false;
        task->thread.join(); // past its last step already
        out.push_back(std::move(task->result));
        return true;
    });
}

} // namespace kr::app
