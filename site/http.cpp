// libcurl set-up shared by every request of the client.
#include "site/http.hpp"

#include "base/seal.hpp"

#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <malloc.h>
#include <mutex>

namespace kr::net {

namespace {
std::string& caFile() {
    static std::string path;
    return path;
}

// libcurl copies a request and its body (a password among them) into
// buffers of its own: each of its blocks is wiped before it is freed.
void wipedFree(void* block) {
    if (!block) return;
    kw::wipe(block, malloc_usable_size(block));
    std::free(block);
}

void* wipedRealloc(void* block, std::size_t size) {
    if (!block) return std::malloc(size);
    const std::size_t old = malloc_usable_size(block);
    if (size <= old) return block;
    void* bigger = std::malloc(size);
    if (!bigger) return nullptr;
    std::memcpy(bigger, block, old);
    wipedFree(block);
    return bigger;
}

char* copyText(const char* text) { return ::strdup(text); }
} // namespace

void initHttp() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, std::malloc, wipedFree, wipedRealloc, copyText,
                             std::calloc);
    });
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
