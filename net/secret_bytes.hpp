// kr::net::SecretBytes: the one storage of a secret (a password, a Login not
// yet sealed) in the client: its bytes are zeroed before they are cleared,
// replaced or freed, and a copy is made into storage of its own kind, so a
// struct holding one may be copied without leaving a plain copy behind.
#pragma once

#include "base/bytes.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace kr::net {

// A writer that may grow the buffer past its capacity must `reserve` first,
// since a vector that grows frees its old block unwiped.
class SecretBytes {
  public:
    SecretBytes() = default;
    ~SecretBytes() { wipe(); }
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes& other) { assign(other.text()); }
    SecretBytes& operator=(const SecretBytes& other);

    void assign(std::string_view text);
    // Takes the block of `bytes` as its own, with no copy; `bytes` is left
    // empty.
    void take(kw::Bytes&& bytes);
    void wipe();
    // Room for `more` bytes beyond the present ones, moving them (a wiped
    // move) when the block must grow.
    void reserve(std::size_t more);
    kw::Bytes& bytes() { return bytes_; }
    const kw::Bytes& bytes() const { return bytes_; }
    std::string_view text() const { return kw::asText(bytes_); }
    bool empty() const { return bytes_.empty(); }
    std::size_t size() const { return bytes_.size(); }

  private:
    kw::Bytes bytes_;
};

// Zeroes a text's bytes, then clears it.
void wipeText(std::string& text);

} // namespace kr::net
