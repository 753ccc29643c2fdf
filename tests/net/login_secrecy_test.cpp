// The password after login: once the portal link has sealed Login, or the
// world link the WorldEnter of a direct entry, no live heap block and no
// byte of the link holds it, no block that held it was freed unwiped, and
// neither the client's output nor the server's log shows it. The server runs
// as the kr-testserver program, so that its own copy of the login lives in
// another process; this program tracks every allocation.
#include "net/portal_link.hpp"
#include "net/world_link.hpp"
#include "tests/net/server_process.hpp"
#include "tests/scratch_folder.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <new>
#include <unistd.h>

namespace {

// Every block of operator new, in one list, so that the live heap can be
// searched and each block searched as it is freed.
struct alignas(16) Block {
    Block* prev;
    Block* next;
    std::size_t size;
};
Block blocks{&blocks, &blocks, 0};
std::atomic_flag blockLock = ATOMIC_FLAG_INIT;
char watched[512]; // the password, outside the heap; empty: nothing watched
std::size_t watchedSize = 0;
std::atomic<int> freedHolding{0};

bool holds(const void* data, std::size_t size) {
    return watchedSize && size >= watchedSize &&
           ::memmem(data, size, watched, watchedSize) != nullptr;
}

struct Locked {
    Locked() {
        while (blockLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Locked() { blockLock.clear(std::memory_order_release); }
};

void* allocate(std::size_t n) {
    Block* b = static_cast<Block*>(std::malloc(sizeof(Block) + n));
    if (!b) throw std::bad_alloc();
    b->size = n;
    Locked l;
    b->prev = &blocks, b->next = blocks.next;
    blocks.next->prev = b, blocks.next = b;
    return b + 1;
}

void release(void* p) {
    if (!p) return;
    Block* b = static_cast<Block*>(p) - 1;
    {
        Locked l;
        if (holds(p, b->size)) ++freedHolding;
        b->prev->next = b->next, b->next->prev = b->prev;
    }
    std::free(b);
}

int liveHolding() {
    Locked l;
    int n = 0;
    for (Block* b = blocks.next; b != &blocks; b = b->next) n += holds(b + 1, b->size);
    return n;
}

} // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

// The two links, started with a password and driven until they are past
// their login.
struct PortalCase {
    using Link = kr::net::PortalLink;
    static std::vector<std::string> serverArguments(const std::string& accounts) {
        return {"--portal", accounts};
    }
    static void fill(Link::Settings&) {}
    static bool start(Link& link, const Link::Settings& s, std::string& error) {
        return link.start(s, error);
    }
    static bool past(const Link& link) { return link.state() >= Link::ready; }
    static bool passed(const Link& link) { return link.state() == Link::ready; }
    static std::string failure(const Link& link) { return link.failure(); }
    static const char* accepted() { return "Login by alice accepted"; }
};

struct WorldCase {
    using Link = kr::net::WorldLink;
    static std::vector<std::string> serverArguments(const std::string& accounts) {
        return {"--world", "--accounts", accounts};
    }
    static void fill(Link::Settings& s) { s.character = "Ana"; }
    static bool start(Link& link, const Link::Settings& s, std::string& error) {
        return link.open(s, error);
    }
    static bool past(const Link& link) {
        return link.state() == Link::inWorld || link.state() == Link::closed;
    }
    static bool passed(const Link& link) { return link.state() == Link::inWorld; }
    static std::string failure(const Link& link) { return link.errorText(); }
    static const char* accepted() { return "WorldEnter"; }
};

template <class Case>
void checkSecrecy(std::size_t length) {
    // A password of the asked length, unlike any other bytes in the process.
    for (std::size_t i = 0; i < length; ++i)
        watched[i] = static_cast<char>('!' + (i * 37 + 11) % 90);
    const kwtest::ScratchFolder scratch("secrecy");
    std::string accounts = scratch.file("accounts.txt");
    {
        std::ofstream out(accounts);
        out << "account\talice\t" << std::string(watched, length) << "\n"
            << "character\tAna\t1\t10\t130\n";
    }
    ServerProcess server;
    ASSERT_TRUE(server.start("secrecy", Case::serverArguments(accounts))) << server.printed;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    typename Case::Link link;
    {
        typename Case::Link::Settings s;
        s.port = static_cast<std::uint16_t>(server.port);
        s.serverKey = server.key;
        s.account = "alice";
        Case::fill(s);
        s.password.assign(watched, length);
        std::string error;
        ASSERT_TRUE(Case::start(link, s, error)) << error;
        kw::wipe(s.password.data(), s.password.size());
    }
    watchedSize = length;
    EXPECT_GE(liveHolding(), 1) << "the link holds the password until its login";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (double now = 0; !Case::past(link) && std::chrono::steady_clock::now() < end; now += 0.01) {
        link.tick(now);
        ::usleep(500);
    }
    int live = liveHolding(), freed = freedHolding.load();
    bool inLink = holds(&link, sizeof link);
    watchedSize = 0;
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(Case::passed(link)) << Case::failure(link);
    EXPECT_EQ(live, 0) << "live heap blocks still hold the password";
    EXPECT_EQ(freed, 0) << "blocks were freed with the password in them";
    EXPECT_FALSE(inLink);

    server.readUntil(Case::accepted(), 2000);
    EXPECT_NE(server.printed.find("=\"***\""), std::string::npos);
    std::string password(watched, length);
    EXPECT_EQ(server.printed.find(password), std::string::npos) << "the server log shows it";
    EXPECT_EQ(out.find(password), std::string::npos);
    EXPECT_EQ(err.find(password), std::string::npos);
    kw::wipe(password.data(), password.size());
}

class PasswordSecrecy : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PasswordSecrecy, IsGoneOnceLoginIsSealed) { checkSecrecy<PortalCase>(GetParam()); }

TEST_P(PasswordSecrecy, IsGoneOnceTheDirectWorldEntryIsSealed) {
    checkSecrecy<WorldCase>(GetParam());
}

// A short password, and one long enough for the login to travel compressed.
INSTANTIATE_TEST_SUITE_P(Lengths, PasswordSecrecy, ::testing::Values(24u, 400u));

} // namespace
