// kw::PlainText: the byte string of plain values and their field names, 24
// bytes wide. Up to 22 bytes live inside it (names and most texts, so they
// cost no allocation); longer ones in one heap block that holds its capacity.
// It reads as a std::string_view and converts to std::string where asked.
#pragma once

#include <compare>
#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace kw {

// Holds bytes in one of two forms, told apart by the last byte of a 24-byte array: inline, or in a
// heap block owned by one object. Reads go through data() and size(), which pick the form. assign,
// append and resize end in setSize or regrow, which keep the count and the closing zero right.
// Searches, comparisons and joins work on a string_view of the bytes. Shrinking a heap text does
// not bring it back inline.
class PlainText;

// PlainText itself is shut out, so that two of them match only the non-template operators below.
template <class S>
concept TextLike =
    std::is_convertible_v<const S&, std::string_view> && !std::is_same_v<S, PlainText>;

class PlainText {
  public:
    using size_type = std::size_t;
    using value_type = char;
    using iterator = char*;
    using const_iterator = const char*;
    static constexpr size_type npos = std::string_view::npos;
    static constexpr size_type inlineCapacity = 22;

    PlainText() noexcept { setInline(0); }
    PlainText(std::string_view s) { init(s.data(), s.size()); }
    // s must not be null: its length is found by its closing zero.
    PlainText(const char* s) : PlainText(std::string_view(s)) {}
    PlainText(const char* s, size_type n) { init(s, n); }
    PlainText(const std::string& s) { init(s.data(), s.size()); }
    PlainText(const PlainText& o) { init(o.data(), o.size()); }
    PlainText(PlainText&& o) noexcept {
        std::memcpy(bytes_, o.bytes_, sizeof bytes_);
        // The block, if there was one, now belongs to this text, so the source must forget its
        // address without freeing it.
        o.setInline(0);
    }
    ~PlainText() { freeBlock(); }

    PlainText& operator=(const PlainText& o) {
        // Goes through assign, so a block already held is used again when it is large enough.
        if (this != &o) assign(o.data(), o.size());
        return *this;
    }
    PlainText& operator=(PlainText&& o) noexcept {
        if (this != &o) {
            // Must come before the copy, which overwrites the only record of our block's address.
            freeBlock();
            std::memcpy(bytes_, o.bytes_, sizeof bytes_);
            o.setInline(0);
        }
        return *this;
    }
    PlainText& operator=(std::string_view s) { return assign(s.data(), s.size()); }
    PlainText& operator=(const char* s) { return *this = std::string_view(s); }
    PlainText& operator=(const std::string& s) { return assign(s.data(), s.size()); }

    size_type size() const noexcept { return onHeap() ? heapSize() : bytes_[tagAt]; }
    size_type length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    // Counts text bytes only; the place of the closing zero is extra.
    size_type capacity() const noexcept { return onHeap() ? blockCapacity() : inlineCapacity; }
    // Always followed by a zero byte.
    const char* data() const noexcept { return onHeap() ? heapChars() : inlineChars(); }
    char* data() noexcept { return onHeap() ? heapChars() : inlineChars(); }
    const char* c_str() const noexcept { return data(); }

    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char* begin() noexcept { return data(); }
    char* end() noexcept { return data() + size(); }
    // Unchecked; an index equal to size() reads the closing zero.
    char operator[](size_type i) const noexcept { return data()[i]; }
    char& operator[](size_type i) noexcept { return data()[i]; }
    char front() const noexcept { return data()[0]; }
    char back() const noexcept { return data()[size() - 1]; }

    // The view points into this text. Inline bytes lie in the object itself, so a view of them
    // does not survive the object being moved, as happens when a PlainList holding it grows.
    operator std::string_view() const noexcept { return {data(), size()}; }
    operator std::string() const { return std::string(data(), size()); }
    std::string_view view() const noexcept { return *this; }

    // A heap block is kept, with its capacity.
    void clear() noexcept { setSize(0); }
    void reserve(size_type n) {
        if (n > capacity()) regrow(n, nullptr, 0);
    }
    // s may be part of this text: it then fits the capacity, and memmove handles the overlap.
    PlainText& assign(const char* s, size_type n);
    PlainText& assign(std::string_view s) { return assign(s.data(), s.size()); }
    PlainText& assign(size_type n, char c) {
        clear();
        return append(n, c);
    }
    PlainText& append(const char* s, size_type n);
    PlainText& append(std::string_view s) { return append(s.data(), s.size()); }
    PlainText& append(size_type n, char c);
    PlainText& operator+=(std::string_view s) { return append(s); }
    PlainText& operator+=(char c) { return append(&c, 1); }
    void push_back(char c) { append(&c, 1); }
    // The text must not be empty, or the count would wrap.
    void pop_back() noexcept { setSize(size() - 1); }
    void resize(size_type n, char c = '\0');

    // Returns an owning copy. A pos beyond size() throws std::out_of_range, while n is cut to what
    // is left.
    std::string substr(size_type pos = 0, size_type n = npos) const {
        return std::string(view().substr(pos, n));
    }
    int compare(std::string_view s) const noexcept { return view().compare(s); }
    size_type find(std::string_view s, size_type pos = 0) const noexcept {
        return view().find(s, pos);
    }
    size_type find(char c, size_type pos = 0) const noexcept { return view().find(c, pos); }
    size_type rfind(char c, size_type pos = npos) const noexcept { return view().rfind(c, pos); }
    bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
    bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }

    // Neither form stores a pointer into its own object, so exchanging the raw bytes is enough and
    // no block is copied.
    void swap(PlainText& o) noexcept {
        unsigned char t[sizeof bytes_];
        std::memcpy(t, bytes_, sizeof t);
        std::memcpy(bytes_, o.bytes_, sizeof t);
        std::memcpy(o.bytes_, t, sizeof t);
    }

    // Length and bytes decide, zeros inside the text included; form and capacity do not matter.
    friend bool operator==(const PlainText& a, const PlainText& b) noexcept {
        return a.view() == b.view();
    }
    // Against anything that reads as a string_view (std::string, literals),
    // taken as it is so that no conversion to PlainText competes.
    template <class S>
    requires TextLike<S>
    friend bool operator==(const PlainText& a, const S& b) noexcept {
        return a.view() == std::string_view(b);
    }
    // Bytes compare as unsigned values, and a prefix sorts first: "ab" comes before "abc".
    friend std::strong_ordering operator<=>(const PlainText& a, const PlainText& b) noexcept {
        return a.view() <=> b.view();
    }
    template <class S>
    requires TextLike<S>
    friend std::strong_ordering operator<=>(const PlainText& a, const S& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    // The result is a std::string; a further + with a PlainText then takes the overload below.
    template <class S>
    requires TextLike<S>
    friend std::string operator+(const PlainText& a, const S& b) {
        return std::string(a.view()).append(std::string_view(b));
    }
    template <class S>
    requires TextLike<S>
    friend std::string operator+(const S& a, const PlainText& b) {
        return std::string(std::string_view(a)).append(b.view());
    }
    friend std::string operator+(const PlainText& a, const PlainText& b) {
        return std::string(a.view()).append(b.view());
    }
    friend std::string operator+(const PlainText& a, char b) { return std::string(a.view()) + b; }
    friend std::ostream& operator<<(std::ostream& out, const PlainText& t);

  private:
    // bytes_[0..22]: the bytes and their zero, bytes_[23]: their count. On
    // the heap: the block's address and the count in the first two words,
    // bytes_[23] = heapTag; the block holds its capacity, then the bytes.
    static constexpr std::size_t tagAt = 23;
    // No inline count can equal this, since those end at 22.
    static constexpr unsigned char heapTag = 0xFF;

    bool onHeap() const noexcept { return bytes_[tagAt] == heapTag; }
    char* inlineChars() noexcept { return reinterpret_cast<char*>(bytes_); }
    const char* inlineChars() const noexcept { return reinterpret_cast<const char*>(bytes_); }
    // Meaningful only while onHeap(): in an inline text these bytes are characters. memcpy reads
    // the pointer out of the byte array without breaking the aliasing rules.
    unsigned char* block() const noexcept {
        unsigned char* b;
        std::memcpy(&b, bytes_, sizeof b);
        return b;
    }
    std::size_t heapSize() const noexcept {
        std::size_t n;
        std::memcpy(&n, bytes_ + sizeof(void*), sizeof n);
        return n;
    }
    std::size_t blockCapacity() const noexcept {
        std::size_t c;
        // The capacity is the block's first word, put there by regrow.
        std::memcpy(&c, block(), sizeof c);
        return c;
    }
    char* heapChars() const noexcept {
        // Skips the capacity word; with 8-byte words the characters start at offset 8.
        return reinterpret_cast<char*>(block() + sizeof(std::size_t));
    }

    // n must be at most 22. At 22 the zero goes to bytes_[22], just below the count in bytes_[23].
    // A block held before is not freed here.
    void setInline(std::size_t n) noexcept {
        bytes_[tagAt] = static_cast<unsigned char>(n);
        bytes_[n] = 0;
    }
    // Sets the count and the closing zero without changing the form. n must not exceed capacity(),
    // and the caller writes any bytes newly covered.
    void setSize(std::size_t n) noexcept {
        if (onHeap()) {
            std::memcpy(bytes_ + sizeof(void*), &n, sizeof n);
            heapChars()[n] = 0;
        } else {
            setInline(n);
        }
    }
    void init(const char* s, std::size_t n) {
        // assign reads the tag through capacity(), so the uninitialised bytes must first form a
        // valid empty text.
        setInline(0);
        assign(s, n);
    }
    // Leaves the tag as it is, so a caller other than the destructor must overwrite bytes_ right
    // after, or the block would be freed again.
    void freeBlock() noexcept {
        if (onHeap()) ::operator delete(block());
    }
    // Moves to a block of at least `n` bytes, keeping the current bytes and
    // appending `extra` (which may point into them) before the old block goes.
    void regrow(std::size_t n, const char* extra, std::size_t extraSize);

    // With 8-byte words, a heap text has its address in bytes 0 to 7 and its count in 8 to 15; 16
    // to 22 are unused.
    alignas(8) unsigned char bytes_[24];
};

} // namespace kw
