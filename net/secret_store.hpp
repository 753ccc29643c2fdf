// The saved login secret: texts sealed under a per-user key so that only the
// same user on the same machine can turn them back. The key is 32 random
// bytes in $XDG_DATA_HOME/dodavadi/secret.key (mode 0600, owned by the user);
// a protected text is lower-case hex of a version byte, a random nonce and
// the ChaCha20-Poly1305 box of the plain bytes.
#pragma once

#include "base/seal.hpp"

#include <string>
#include <string_view>

namespace kr::net {

// $XDG_DATA_HOME/dodavadi/secret.key, with ~/.local/share when XDG_DATA_HOME
// is unset or relative; empty when neither it nor HOME names a folder.
std::string secretKeyPath();

// Reads the key file; false with the text filled when it is missing, is not a
// plain file, belongs to another user, can be read or written by others, or
// does not hold exactly 32 bytes. The key is left unchanged on failure.
bool readSecretKey(const std::string& path, kw::Key32& key, std::string& error);
// Reads the key, or makes it (and its folder, mode 0700) when there is none.
// A key file that exists but is refused by `readSecretKey` is never replaced.
bool openSecretKey(const std::string& path, kw::Key32& key, std::string& error);

// The hex form of the sealed text; empty on any failure. The key file is made
// on first use.
std::string protectSecret(std::string_view plain, const std::string& keyPath);
std::string protectSecret(std::string_view plain);
// Turns a hex text of `protectSecret` back; false, with `plain` left as it
// was, for a text that is not hex, was sealed under another key or was
// changed. Never makes a key file.
bool unprotectSecret(std::string_view hex, std::string& plain, const std::string& keyPath);
bool unprotectSecret(std::string_view hex, std::string& plain);

} // namespace kr::net
