// The saved login kept between runs beside the settings file: the account and
// its protected password (hex of kr::net::protectSecret), one per line, "\n"
// ended, nothing else. The file is created 0600 and replaced whole through a
// temporary file, so a crash leaves the old login or the new one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kr::app {

struct SavedLogin {
    std::string account;
    std::string secret; // the protected password, hexadecimal text
};

// The login file of a settings path: the path with ".login" appended, empty
// without settings (then no login file is read, written or removed).
std::string loginPath(std::string_view settingsPath);

// Splits the file's bytes into its two lines (a last line without "\n" is
// accepted, a "\r" is not stripped). False, with `login` untouched, for fewer
// than two lines or an empty account.
bool parseLoginFile(std::string_view bytes, SavedLogin& login);

// The file's bytes; empty when the account is empty or holds a line break, or
// the secret is empty or not plain hexadecimal (such a login is not written).
std::string formatLoginFile(const SavedLogin& login);

// Reads and parses the file and checks that the secret unprotects under the
// key at `keyPath` (the plain password is wiped at once). False, with
// `login` untouched, when the file is missing, larger than a login can be,
// damaged or sealed under another key.
bool readLoginFile(const std::string& path, const std::string& keyPath, SavedLogin& login);

enum class LoginWrite : std::uint8_t { Written, Refused, Failed };

// Replaces the file with `login` (mode 0600, crash-safe). Refused when
// `formatLoginFile` gives nothing, leaving any old file as it was; Failed
// with `error` filled when the file could not be written.
LoginWrite writeLoginFile(const std::string& path, const SavedLogin& login, std::string& error);

// Removes the file; a missing file is no error.
bool removeLoginFile(const std::string& path);

} // namespace kr::app
