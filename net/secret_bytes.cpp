// The wiped storage of secrets.
#include "net/secret_bytes.hpp"

#include "base/seal.hpp"

namespace kr::net {

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    if (this != &other) assign(other.text());
    return *this;
}

// The old block is wiped before the new bytes go in, and a new one is sized
// exactly, so no growth leaves an unwiped block behind.
void SecretBytes::assign(std::string_view text) {
    wipe();
    bytes_.reserve(text.size());
    bytes_.assign(text.begin(), text.end());
}

void SecretBytes::take(kw::Bytes&& bytes) {
    wipe();
    bytes_ = std::move(bytes);
    bytes.clear();
}

void SecretBytes::wipe() {
    if (!bytes_.empty()) kw::wipe(bytes_.data(), bytes_.size());
    bytes_.clear();
}

void SecretBytes::reserve(std::size_t more) {
    std::size_t want = bytes_.size() + more;
    if (want <= bytes_.capacity()) return;
    kw::Bytes bigger;
    bigger.reserve(want);
    bigger.assign(bytes_.begin(), bytes_.end());
    wipe();
    bytes_.swap(bigger);
}

void wipeText(std::string& text) {
    if (!text.empty()) kw::wipe(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    text.clear();
}

} // namespace kr::net
