// The site link: JSON requests to the game's web site API, one worker thread
// per request, at most four listed at once, collected by the main thread once
// a frame and cancelled and joined when the link goes. Also the synchronous
// request and picture fetch.
#pragma once

#include "net/secret_bytes.hpp"
#include "site/address.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kr::net {

// An empty error: a completed exchange, whatever its status. Otherwise the
// step that failed ("site: connect (curl 7)") or "site: answer too long";
// status and answer keep what came before the failure.
struct SiteAnswer {
    std::int32_t id = 0;
    std::int32_t status = 0;
    std::string answer;
    std::string error;
};

enum class Method : std::uint8_t { Get, Post };

// One exchange on the calling thread: the object path is the address's path
// then `path` (with its query). Bodies over 1 MiB (GET) or 64 KiB (POST)
// end it with "site: answer too long". A set `cancel` flag ends the
// exchange within about a second with "site: abandoned".
SiteAnswer request(const Address& address, std::string_view path, std::string_view body,
                   Method method, const std::atomic<bool>* cancel = nullptr);

// Writes "site: <step> (curl <code>)" into the answer's error.
void siteError(SiteAnswer& answer, std::string_view step, int code);

// One GET of a whole web address (its query included); "site: not an
// address" without a request when the part before "?" does not parse.
SiteAnswer fetch(std::string_view address, const std::atomic<bool>* cancel = nullptr);

class SiteLink {
  public:
    static constexpr std::size_t kMaxJobs = 4;
    // How long the link's end waits for its cancelled workers.
    static constexpr std::chrono::milliseconds kEndWait{1500};

    // A POST's body stays in the job, in wiped storage, until the request
    // has ended: libcurl reads it in place.
    struct Job {
        std::atomic<bool> done{false}; // set last, with release ordering
        std::atomic<bool> cancel{false};
        std::int32_t id = 0;
        std::int32_t status = 0;
        std::string answer;
        std::string error;
        SecretBytes body;
        std::thread worker;
    };

    SiteLink() = default;
    SiteLink(const SiteLink&) = delete;
    SiteLink& operator=(const SiteLink&) = delete;
    // Cancels every request and joins its worker, so that none is still
    // inside the HTTP library when the program's clean-up runs. Cancelled
    // workers end within about a second (libcurl's progress interval); one
    // still running after kEndWait is let go, keeping its job alive itself.
    ~SiteLink();

    // Keeps the text and parses it; the result is also kept as the accepted
    // flag. A refused text leaves the link without an address.
    bool setAddress(std::string_view text);
    bool accepted() const { return accepted_; }
    const Address& address() const { return address_; }
    const std::string& addressText() const { return text_; }

    // A job id (1 or more), or 0 with the error set. A refusal of the worker
    // thread by the system is raised as std::system_error, the job unlisted.
    std::int32_t get(std::string_view apiPath, std::string_view query, std::string& error);
    std::int32_t post(std::string_view apiPath, std::string_view body, std::string& error);

    // Every finished job's answer, in submission order; unfinished jobs stay.
    std::vector<SiteAnswer> collect();

  private:
    std::int32_t submit(std::string_view apiPath, std::string_view data, Method method,
                        std::string& error);
    static void runJob(std::shared_ptr<Job> job, Address address, std::string path, Method method);

    bool accepted_ = false;
    Address address_;
    std::string text_;
    std::int32_t lastId_ = 0;
    std::vector<std::shared_ptr<Job>> jobs_;
};

} // namespace kr::net
