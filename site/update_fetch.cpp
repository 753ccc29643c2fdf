// One update request with its six attempts, over a libcurl easy handle kept
// in its own multi handle, so that a stop or cancel ends a blocked resolve,
// connect or receive within about 100 ms and the connection is kept between
// requests of one thread.
#include "site/address.hpp"
#include "site/http.hpp"
#include "site/updater.hpp"

#include <chrono>
#include <curl/curl.h>

namespace kr::net {

namespace {

// The length of a whole file is not known beforehand, so this caps what receive gathers for one; a
// range is capped by its own length.
constexpr std::uint64_t kWholeLimit = 33554432; // 32 MiB
constexpr int kAttempts = 6;

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The state of one attempt. It lives on the stack of fetchRange and both callbacks get its
// address, so it must outlive perform.
struct Transfer {
    Updater& updater;
    CURL* easy;
    kw::Bytes& out;
    std::uint64_t limit;
    long expect; // 206 for a range, 200 for a whole file
    bool ranged;
    std::atomic<std::int64_t>* activity;
    std::atomic<std::uint8_t>* cancel;
    std::int64_t counted = 0; // added to done
    std::int64_t lastMs = 0;
    bool bad = false;
    bool received = false;

    bool halted() const { return updater.stopping.load() || (cancel && cancel->load() != 0); }
    void touch() {
        lastMs = nowMs();
        if (activity) activity->store(lastMs);
    }
};

// Holds while paused: the time paused does not count as silence.
void holdWhilePaused(Transfer& t) {
    while (t.updater.paused.load() && !t.halted())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.touch();
}

// Returning fewer bytes than were handed in makes libcurl end the transfer with a write error,
// which is how an unwanted answer is cut short.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // The status is checked before a byte is kept, so an error page, or a 200 that ignores the
    // range, never lands in out.
    if (status != t.expect || t.out.size() + n > t.limit || t.halted()) {
        t.bad = true;
        return 0;
    }
    t.out.insert(t.out.end(), data, data + n);
    if (t.ranged) {
        t.updater.done.fetch_add(static_cast<std::int64_t>(n));
        t.counted += static_cast<std::int64_t>(n);
    }
    t.received = true;
    t.touch();
    // Waiting inside the callback leaves the socket unread, and perform judges the silence again
    // only after this returns with a fresh time.
    holdWhilePaused(t);
    return n;
}

// Headers count as life for the silence limit in perform, but activity is not stored, so its
// reader sees progress only from body bytes.
std::size_t header(char*, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    t.received = true;
    t.lastMs = nowMs();
    return size * count;
}

// Sleeps up to ms in steps of 100 ms; false when halted meanwhile.
bool pause(const Updater& u, std::atomic<std::uint8_t>* cancel, std::int64_t ms) {
    for (std::int64_t end = nowMs() + ms; nowMs() < end;) {
        if (u.stopping.load() || (cancel && cancel->load())) return false;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<std::int64_t>(100, end - nowMs())));
    }
    return true;
}

// Drives the transfer until it ends, is halted or goes silent too long.
CURLcode perform(HttpHandles& h, Transfer& t, std::int64_t silenceMs) {
    curl_multi_add_handle(h.multi, h.easy);
    CURLcode result = CURLE_OK;
    t.touch();
    for (;;) {
        int running = 0;
        curl_multi_perform(h.multi, &running);
        if (running == 0) {
            int left = 0;
            // The multi handle holds just this one easy handle, so a finished message is its own.
            while (CURLMsg* m = curl_multi_info_read(h.multi, &left))
                if (m->msg == CURLMSG_DONE) result = m->data.result;
            break;
        }
        // Until the first header or byte, ten more seconds are allowed for resolving and
        // connecting: a timeoutMs of 6000 gives 16 s before it and 6 s after.
        std::int64_t limit = t.received ? silenceMs : silenceMs + 10000;
        if (t.halted()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (nowMs() - t.lastMs > limit) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // Traffic ends the wait early; the bound of 100 ms is what gets a halt or a silence
        // noticed when nothing arrives.
        curl_multi_poll(h.multi, nullptr, 0, 100, nullptr);
    }
    // This also abandons a transfer still running, and the next call can only add the easy handle
    // again once it is out.
    curl_multi_remove_handle(h.multi, h.easy);
    return result;
}

} // namespace

bool HttpHandles::open() {
    close();
    easy = newEasyHandle();
    multi = curl_multi_init();
    if (easy && multi) return true;
    close();
    return false;
}

void HttpHandles::close() {
    if (multi) curl_multi_cleanup(multi);
    if (easy) curl_easy_cleanup(easy);
    multi = nullptr;
    easy = nullptr;
}

void Updater::takeBack(std::int64_t bytes) {
    // A failed exchange reloads now, so the clamp is worked out afresh on each turn: with done at
    // 100, taking back 300 leaves 0, not a negative count.
    std::int64_t now = done.load();
    while (bytes > 0 && !done.compare_exchange_weak(now, now - std::min(now, bytes))) {
    }
}

bool Updater::fetchRange(HttpHandles& handles, const std::string& name, std::uint64_t offset,
                         std::uint64_t length, kw::Bytes& out, std::atomic<std::int64_t>* activity,
                         std::atomic<std::uint8_t>* cancel) {
    Address address;
    if (!Address::parse(settings_.address, address))
        return setError("the address of the updates is not one");
    const bool ranged = length != 0;
    const std::string url = address.origin() + address.path + "/" + name;
    // Both ends of an HTTP range are inclusive: offset 4194304 with length 100 gives
    // "4194304-4194403".
    const std::string range =
        ranged ? std::to_string(offset) + "-" + std::to_string(offset + length - 1) : "";
    const std::int64_t silenceMs = std::max<std::uint32_t>(settings_.timeoutMs, 200);
    auto halted = [&] { return stopping.load() || (cancel && cancel->load()); };
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        while (paused.load() && !halted())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (halted()) return false;
        // The waits before attempts two to six are 400, 800, 1200, 1200 and 1200 ms.
        if (attempt > 0 && !pause(*this, cancel, std::min(400 * attempt, 1200))) return false;
        if (activity) activity->store(nowMs());
        out.clear();
        // A retry gives up the old connection, which may be what failed; a first attempt reuses
        // the one left by the request before.
        if (attempt > 0) handles.close();
        if (!handles.isOpen() && !handles.open()) continue;
        Transfer t{*this,  handles.easy, out,   ranged ? length : kWholeLimit, ranged ? 206L : 200L,
                   ranged, activity,     cancel};
        if (ranged) out.reserve(length);
        curl_easy_setopt(handles.easy, CURLOPT_URL, url.c_str());
        // The handle keeps its options between requests, so a whole file must clear the range set
        // by an earlier one.
        curl_easy_setopt(handles.easy, CURLOPT_RANGE, ranged ? range.c_str() : nullptr);
        curl_easy_setopt(handles.easy, CURLOPT_WRITEFUNCTION, receive);
        curl_easy_setopt(handles.easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(handles.easy, CURLOPT_HEADERFUNCTION, header);
        curl_easy_setopt(handles.easy, CURLOPT_HEADERDATA, &t);
        CURLcode code = perform(handles, t, silenceMs);
        long status = 0;
        curl_easy_getinfo(handles.easy, CURLINFO_RESPONSE_CODE, &status);
        bool good =
            code == CURLE_OK && !t.bad && status == t.expect && (!ranged || out.size() == length);
        if (good && !halted()) return true;
        // The bytes of a failed or halted attempt leave the progress again, so a retry does not
        // count them twice.
        takeBack(t.counted);
        if (halted()) return false;
        // A missing name will not appear by asking again, so it ends the attempts at once; other
        // bad answers are retried.
        if (status == 404) return setError("the site has no " + name);
    }
    return setError("the site did not answer");
}

} // namespace kr::net
