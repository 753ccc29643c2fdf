// libcurl set-up shared by every request of the client.
#include "site/http.hpp"

#include <curl/curl.h>
#include <mutex>

namespace kr::net {

namespace {
std::string& caFile() {
    static std::string path;
    return path;
}
} // namespace

void initHttp() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void setCaFile(const std::string& path) { caFile() = path; }

void applySharedOptions(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "DODavadi");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is handed on as its status: following it could leave an
    // allowed host.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile().empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile().c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
}

CURL* newEasyHandle() {
    initHttp();
    CURL* easy = curl_easy_init();
    if (easy) applySharedOptions(easy);
    return easy;
}

} // namespace kr::net
