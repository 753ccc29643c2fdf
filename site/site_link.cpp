// The site link's submissions and collection, and one request over libcurl.
#include "site/site_link.hpp"

#include "base/threads.hpp"
#include "site/http.hpp"

#include <curl/curl.h>
#include <system_error>
#include <thread>

namespace kr::net {

namespace {

// Runs JSON exchanges through libcurl, either on the calling thread or on one worker thread per
// submitted job. get() and post() pass through submit(), which lists a shared Job and starts
// runJob(); that calls request(), fills in the job and raises done last. collect() later joins
// finished jobs and hands out their answers. The job list, the address and the ids have no lock,
// so submitting, collecting and setting the address belong on one thread.
constexpr std::size_t kGetLimit = 1048576;
constexpr std::size_t kPostLimit = 65536;

struct Body {
    std::string* answer;
    std::size_t limit;
    // Kept apart from curl's own code, because a refused write comes back as a plain
    // CURLE_WRITE_ERROR that does not tell why.
    bool tooLong = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    std::size_t n = size * count;
    // A chunk that would cross the limit is dropped whole: with 65000 bytes held and 1000 arriving
    // under the limit of 65536, the answer stays at 65000.
    if (body->answer->size() + n > body->limit) {
        body->tooLong = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    body->answer->append(data, n);
    return n;
}

// Called by libcurl at least once a second, also while it connects; a
// non-zero answer aborts the transfer.
int checkCancel(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}

// Which of the four steps a curl failure belongs to.
const char* stepOf(CURLcode code, long status) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_URL_MALFORMAT:
        return "connect";
    default:
        // libcurl reports status 0 until a response has begun, so 0 means nothing was answered;
        // after that a failure counts as reading.
        return status == 0 ? "no answer" : "reading";
    }
}

} // namespace

void siteError(SiteAnswer& answer, std::string_view step, int code) {
    answer.error = "site: ";
    answer.error += step;
    answer.error += " (curl " + std::to_string(code) + ")";
}

SiteAnswer request(const Address& address, std::string_view path, std::string_view body,
                   Method method, const std::atomic<bool>* cancel) {
    SiteAnswer a;
    CURL* easy = newEasyHandle();
    if (easy == nullptr) return siteError(a, "open", CURLE_FAILED_INIT), a;
    std::string url = address.origin() + address.path + std::string(path);
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json; charset=utf-8");
    headers = curl_slist_append(headers, "Accept: application/json");
    headers = curl_slist_append(headers, "Expect:"); // no 100-continue round trip
    Body sink{&a.answer, method == Method::Get ? kGetLimit : kPostLimit};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // A transfer that stays under 1 byte a second for 15 seconds is given up, while a slow one
    // that keeps moving goes on.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 15L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    if (cancel) {
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, checkCancel);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
        // libcurl calls the progress function only with NOPROGRESS turned off; without this line
        // cancel would have no effect.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
    if (method == Method::Post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // libcurl keeps this pointer and does not copy the body, so the bytes must stay in place
        // until curl_easy_perform() returns.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    }
    CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    a.status = static_cast<std::int32_t>(status);
    // Tested before the curl code, which is also set for an overlong answer and would have it
    // reported as a reading error.
    if (sink.tooLong)
        a.error = "site: answer too long";
    else if (code == CURLE_ABORTED_BY_CALLBACK)
        a.error = "site: abandoned";
    else if (code != CURLE_OK)
        siteError(a, stepOf(code, status), code);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return a;
}

SiteAnswer fetch(std::string_view address, const std::atomic<bool>* cancel) {
    std::size_t q = address.find('?');
    Address parsed;
    if (!Address::parse(address.substr(0, q), parsed)) {
        SiteAnswer a;
        a.error = "site: not an address";
        return a;
    }
    std::string_view query = q == std::string_view::npos ? std::string_view() : address.substr(q);
    return request(parsed, query, {}, Method::Get, cancel);
}

bool SiteLink::setAddress(std::string_view text) {
    text_ = text;
    accepted_ = Address::parse(text, address_);
    return accepted_;
}

std::int32_t SiteLink::get(std::string_view apiPath, std::string_view query, std::string& error) {
    return submit(apiPath, query, Method::Get, error);
}

std::int32_t SiteLink::post(std::string_view apiPath, std::string_view body, std::string& error) {
    return submit(apiPath, body, Method::Post, error);
}

std::int32_t SiteLink::submit(std::string_view apiPath, std::string_view data, Method method,
                              std::string& error) {
    if (!accepted_) return error = "site: no address (--site)", 0;
    if (!isApiPath(apiPath)) return error = "site: not a path of the site's API", 0;
    if (jobs_.size() >= kMaxJobs) return error = "site: too many requests at once", 0;
    initHttp();
    auto job = std::make_shared<Job>();
    job->id = ++lastId_;
    jobs_.push_back(job);
    std::string path(apiPath);
    // The question mark is added here, so the query is passed without one.
    if (method == Method::Get && !data.empty()) path += "?" + std::string(data);
    if (method == Method::Post) job->body.assign(data);
    try {
        job->worker = kw::startThread(runJob, job, address_, std::move(path), method);
    } catch (...) {
        // Without its worker the job would never finish and hold a place
        // for ever: unlist it and give its id back.
        jobs_.pop_back();
        --lastId_;
        throw;
    }
    return job->id;
}

void SiteLink::runJob(std::shared_ptr<Job> job, Address address, std::string path, Method method) {
    SiteAnswer a = request(address, path, job->body.text(), method, &job->cancel);
    job->body.wipe();
    job->status = a.status;
    job->answer = std::move(a.answer);
    job->error = std::move(a.error);
    // Pairs with the acquire load in collect(): whoever sees done set also sees the status, answer
    // and error written above, so none of them may be written after it.
    job->done.store(true, std::memory_order_release);
}

std::vector<SiteAnswer> SiteLink::collect() {
    std::vector<SiteAnswer> out;
    std::size_t keep = 0;
    // Finished jobs go out while unfinished ones close up to the front. With job 1 done, 2 running
    // and 3 done, answers 1 and 3 go out, job 2 moves to slot 0 and the list shrinks to one.
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        Job& job = *jobs_[i];
        if (!job.done.load(std::memory_order_acquire)) {
            if (keep != i) jobs_[keep] = std::move(jobs_[i]);
            ++keep;
            continue;
        }
        job.worker.join(); // past its last step already
        out.push_back({job.id, job.status, std::move(job.answer), std::move(job.error)});
    }
    jobs_.resize(keep);
    return out;
}

SiteLink::~SiteLink() {
    // Raise every flag before the first wait, so the workers wind down together; the single
    // deadline then covers all the joins instead of allowing 1.5 seconds for each.
    for (const std::shared_ptr<Job>& job : jobs_) job->cancel.store(true);
    const auto end = std::chrono::steady_clock::now() + kEndWait;
    for (const std::shared_ptr<Job>& job : jobs_) // one let go keeps its job alive itself
        kw::joinBy(job->worker, job->done, end);
}

} // namespace kr::net
