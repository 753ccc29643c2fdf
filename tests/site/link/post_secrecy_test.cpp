// A site POST whose body carries a password, over HTTPS, with every block
// the process frees searched: neither the link nor libcurl frees a block
// that still holds the body. `free` is interposed here, so the program is
// left out of the sanitizer builds (whose runtimes own malloc and free).
#include "site/http.hpp"
#include "site/site_link.hpp"
#include "tests/site/link/site_server.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <thread>

extern "C" void __libc_free(void* block);

namespace {

char body[128];                          // the watched body, outside the heap
std::atomic<std::size_t> watchedSize{0}; // 0: nothing watched
std::atomic<int> freedHolding{0};

} // namespace

extern "C" void free(void* block) noexcept {
    const std::size_t n = watchedSize.load(std::memory_order_relaxed);
    if (block && n && ::memmem(block, malloc_usable_size(block), body, n)) ++freedHolding;
    __libc_free(block);
}

namespace kr::net {
namespace {

TEST(SitePostSecrecy, NoFreedBlockHoldsThePostBody) {
    const sitetest::SiteServer server("site-post-secrecy");
    ASSERT_TRUE(server.ready());
    setCaFile(server.cert);
    std::string text = R"({"conta":"ana","senha":")";
    for (int i = 0; i < 40; ++i) text += static_cast<char>('!' + (i * 37 + 11) % 90 + (i % 3 == 0));
    text += R"("})";
    std::memcpy(body, text.data(), text.size());
    const std::string_view sent(body, text.size());
    {
        SiteLink link;
        ASSERT_TRUE(link.setAddress(server.base()));
        watchedSize = sent.size();
        std::string error;
        ASSERT_EQ(link.post("/api/missing", sent, error), 1) << error;
        std::vector<SiteAnswer> answers;
        for (int i = 0; i < 500 && answers.empty(); ++i) {
            answers = link.collect();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, 404);
    }
    watchedSize = 0;
    setCaFile("");
    EXPECT_EQ(freedHolding, 0) << "blocks were freed with the body in them";
}

} // namespace
} // namespace kr::net
