// The secret target's key file: a private temporary folder holding a fixed
// key (mode 0600), removed again when the run ends, so that the texts its
// seed maker seals under the same key open in the run.
#pragma once

#include "base/seal.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kwfuzz {

inline kw::Key32 secretFuzzKey() {
    kw::Key32 key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(7 * i + 3);
    return key;
}

struct SecretKeyFolder {
    std::string folder, path;
    SecretKeyFolder() {
        std::string name =
            (std::filesystem::temp_directory_path() / "kr-secret-fuzz-XXXXXX").string();
        if (!::mkdtemp(name.data())) std::abort();
        folder = name;
        path = folder + "/dodavadi/secret.key";
        if (::mkdir((folder + "/dodavadi").c_str(), 0700) != 0) std::abort();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const kw::Key32 key = secretFuzzKey();
        if (fd < 0 || ::write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()))
            std::abort();
        ::close(fd);
    }
    ~SecretKeyFolder() {
        ::unlink(path.c_str());
        ::rmdir((folder + "/dodavadi").c_str());
        ::rmdir(folder.c_str());
    }
    SecretKeyFolder(const SecretKeyFolder&) = delete;
    SecretKeyFolder& operator=(const SecretKeyFolder&) = delete;
};

} // namespace kwfuzz
