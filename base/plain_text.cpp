// The growing operations of kw::PlainText.
#include "base/plain_text.hpp"

#include <algorithm>
#include <new>
#include <ostream>

namespace kw {

// Changes the held bytes and moves them to a larger heap block where they no longer fit. assign,
// append and resize use the room at hand first and come to regrow only when it is too small. The n
// given to regrow must cover the old bytes and the extra ones together.
void PlainText::regrow(std::size_t n, const char* extra, std::size_t extraSize) {
    const std::size_t old = size();
    // A text of 23 bytes leaving inline storage gets max(23, 2 * 22) = 44.
    const std::size_t room = std::max(n, 2 * capacity());
    auto* fresh = static_cast<unsigned char*>(::operator new(sizeof(std::size_t) + room + 1));
    std::memcpy(fresh, &room, sizeof room);
    char* chars = reinterpret_cast<char*>(fresh + sizeof(std::size_t));
    std::memcpy(chars, data(), old);
    if (extraSize) std::memcpy(chars + old, extra, extraSize);
    const std::size_t count = old + extraSize;
    chars[count] = 0;
    // The old block's address is read from bytes_, so this must precede the writes below; extra
    // has been copied by now.
    freeBlock();
    std::memcpy(bytes_, &fresh, sizeof fresh);
    std::memcpy(bytes_ + sizeof(void*), &count, sizeof count);
    bytes_[tagAt] = heapTag;
}

PlainText& PlainText::assign(const char* s, size_type n) {
    if (n <= capacity()) {
        std::memmove(data(), s, n);
        setSize(n);
        return *this;
    }
    // s may lie in this text only if it is no longer than what is held
    clear();
    regrow(n, s, n);
    return *this;
}

PlainText& PlainText::append(const char* s, size_type n) {
    const std::size_t old = size();
    if (old + n <= capacity()) {
        std::memmove(data() + old, s, n);
        setSize(old + n);
    } else {
        regrow(old + n, s, n);
    }
    return *this;
}

PlainText& PlainText::append(size_type n, char c) {
    // Any reallocation happens here, so data() below gives the final place.
    reserve(size() + n);
    const std::size_t old = size();
    std::memset(data() + old, c, n);
    setSize(old + n);
    return *this;
}

void PlainText::resize(size_type n, char c) {
    if (n <= size())
        setSize(n);
    else
        append(n - size(), c);
}

std::ostream& operator<<(std::ostream& out, const PlainText& t) { return out << t.view(); }

} // namespace kw
