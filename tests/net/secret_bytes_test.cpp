// The wiped storage of secrets and of plain frame bytes on its own, over a
// tracked heap: whatever is done to a filled one, no block that held its
// first text is freed unwiped, and exactly one live block holds the text it
// ends with.
#include "net/frame.hpp"
#include "net/secret_bytes.hpp"
#include "tests/net/heap_watch.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using kr::net::PlainBuffer;
using kr::net::SecretBytes;
using Held = std::unique_ptr<SecretBytes>;

constexpr std::size_t kFirst = 40, kLonger = 90, kMore = 25;

// The texts, outside the heap and unlike any other bytes of the process:
// the first, the same with kMore bytes after it, and a longer one.
struct Texts {
    char grown[kFirst + kMore];
    char longer[kLonger];
    Texts() {
        for (std::size_t i = 0; i < sizeof grown; ++i)
            grown[i] = static_cast<char>('!' + (i * 37 + 11) % 90);
        for (std::size_t i = 0; i < sizeof longer; ++i)
            longer[i] = static_cast<char>('!' + (i * 41 + 5) % 90);
    }
    std::string_view first() const { return {grown, kFirst}; }
    std::string_view more() const { return {grown + kFirst, kMore}; }
};
const Texts texts;

void watch(std::string_view text) {
    std::memcpy(heapwatch::watched, text.data(), text.size());
    heapwatch::watch(text.size());
}

TEST(SecretBytes, NoFreedBlockHoldsTheFirstSecret) {
    const std::string_view grown(texts.grown, sizeof texts.grown);
    const std::string_view longer(texts.longer, sizeof texts.longer);
    struct Row {
        const char* name;
        // Acts on `secret`, filled with the first text; `other` holds the
        // longer one. The text `secret` ends with.
        std::function<void(Held& secret, Held& other)> act;
        std::string_view ends;
    } rows[] = {
        {"copied, the original dropped",
         [](Held& secret, Held& other) {
             other = std::make_unique<SecretBytes>(*secret);
             secret = std::move(other);
         },
         texts.first()},
        {"copy-assigned over",
         [](Held& secret, Held& other) {
             *secret = *other;
             other.reset();
         },
         longer},
        {"move-assigned over",
         [](Held& secret, Held& other) {
             *secret = std::move(*other);
             other.reset();
         },
         longer},
        {"assigned a longer text",
         [](Held& secret, Held& other) {
             secret->assign(other->text());
             other.reset();
         },
         longer},
        {"given the block of another",
         [](Held& secret, Held& other) {
             secret->take(std::move(other->bytes()));
             other.reset();
         },
         longer},
        {"grown past its capacity",
         [](Held& secret, Held& other) {
             other.reset();
             secret->reserve(kMore);
             const std::string_view more = texts.more();
             secret->bytes().insert(secret->bytes().end(), more.begin(), more.end());
         },
         grown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto secret = std::make_unique<SecretBytes>();
        secret->assign(texts.first());
        auto other = std::make_unique<SecretBytes>();
        other->assign(longer);

        watch(texts.first());
        row.act(secret, other);
        const int freed = heapwatch::freedHolding.load();
        watch(row.ends);
        const int live = heapwatch::liveHolding();
        heapwatch::stop();
        EXPECT_EQ(freed, 0) << "a block was freed with the first secret in it";
        EXPECT_EQ(live, 1);
        ASSERT_TRUE(secret);
        EXPECT_EQ(secret->text(), row.ends);
    }
}

TEST(PlainBuffer, NoFreedBlockHoldsTheFirstBytes) {
    const std::string_view longer(texts.longer, sizeof texts.longer);
    struct Row {
        const char* name;
        // Acts on `buffer`, filled with the first text; `other` holds the
        // longer one.
        std::function<void(PlainBuffer& buffer, PlainBuffer& other)> act;
    } rows[] = {
        {"move-assigned over",
         [](PlainBuffer& buffer, PlainBuffer& other) { buffer = std::move(other); }},
        {"given room past its capacity",
         [longer](PlainBuffer& buffer, PlainBuffer& other) {
             other.release();
             buffer.room(kLonger).assign(longer.begin(), longer.end());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string_view first = texts.first();
        PlainBuffer buffer, other;
        buffer.room(first.size()).assign(first.begin(), first.end());
        other.room(longer.size()).assign(longer.begin(), longer.end());

        watch(first);
        row.act(buffer, other);
        const int freed = heapwatch::freedHolding.load();
        watch(longer);
        const int live = heapwatch::liveHolding();
        heapwatch::stop();
        EXPECT_EQ(freed, 0) << "a block was freed with the first bytes in it";
        EXPECT_EQ(live, 1);
        EXPECT_EQ(kw::asText(buffer.bytes()), longer);
    }
}

} // namespace
