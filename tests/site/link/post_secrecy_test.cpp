// Secrets in libcurl's buffers, with every block the process frees (or
// reallocates away) searched: neither the site link nor libcurl frees a
// block that still holds a site POST body, nor a block libcurl outgrew.
// `free` and `realloc` are interposed here, so the program is left out of
// the sanitizer builds (whose runtimes own malloc and free).
#include "site/http.hpp"
#include "site/site_link.hpp"
#include "tests/site/link/site_server.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <thread>

extern "C" void __libc_free(void* block);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {

char body[256];                          // the watched text, outside the heap
std::atomic<std::size_t> watchedSize{0}; // 0: nothing watched
std::atomic<int> freedHolding{0};

bool holdsWatched(void* block) {
    const std::size_t n = watchedSize.load(std::memory_order_relaxed);
    return block && n && ::memmem(block, malloc_usable_size(block), body, n);
}

} // namespace

extern "C" void free(void* block) noexcept {
    if (holdsWatched(block)) ++freedHolding;
    __libc_free(block);
}

// A block moved to a new place is freed by the C library without a call to
// `free`.
extern "C" void* realloc(void* block, std::size_t size) noexcept {
    const bool holding = holdsWatched(block);
    void* moved = __libc_realloc(block, size);
    if (holding && moved && moved != block) ++freedHolding;
    return moved;
}

namespace kr::net {
namespace {

// A text unlike any other bytes of the process, of letters and digits only
// (so that escaping it leaves it as it is).
std::string watchedText(std::size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[(i * 37 + 11) % 62];
    return text;
}

TEST(SitePostSecrecy, NoFreedBlockHoldsTheSecret) {
    const sitetest::SiteServer server("site-post-secrecy");
    ASSERT_TRUE(server.ready());
    setCaFile(server.cert);
    struct Row {
        const char* name;
        std::string text;  // the secret, copied into `body`
        std::size_t watch; // how much of its front is searched for
        std::function<void(std::string_view sent)> act;
    } rows[] = {
        {"a POST body that carries a password",
         R"({"conta":"ana","senha":")" + watchedText(40) + R"("})", 0,
         [&server](std::string_view sent) {
             SiteLink link;
             ASSERT_TRUE(link.setAddress(server.base()));
             std::string error;
             ASSERT_EQ(link.post("/api/missing", sent, error), 1) << error;
             std::vector<SiteAnswer> answers;
             for (int i = 0; i < 500 && answers.empty(); ++i) {
                 answers = link.collect();
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             }
             ASSERT_EQ(answers.size(), 1u);
             EXPECT_EQ(answers[0].status, 404);
         }},
        // The escaped copy grows a block at a time: each outgrown block holds
        // the front of the text.
        {"a text libcurl escapes into a growing buffer", watchedText(200), 24,
         [](std::string_view sent) {
             CURL* easy = newEasyHandle();
             ASSERT_NE(easy, nullptr);
             char* escaped = curl_easy_escape(easy, sent.data(), static_cast<int>(sent.size()));
             ASSERT_NE(escaped, nullptr);
             EXPECT_EQ(std::string_view(escaped), sent);
             curl_free(escaped);
             curl_easy_cleanup(easy);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LE(row.text.size(), sizeof body);
        std::memcpy(body, row.text.data(), row.text.size());
        freedHolding = 0;
        watchedSize = row.watch ? row.watch : row.text.size();
        row.act(std::string_view(body, row.text.size()));
        watchedSize = 0;
        EXPECT_EQ(freedHolding, 0) << "blocks were freed with the secret in them";
    }
    setCaFile("");
}

} // namespace
} // namespace kr::net
