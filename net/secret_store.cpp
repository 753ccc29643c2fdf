// The per-user secret store behind the saved login: the key file's checks and
// its one-time creation, and the sealed form of a protected text.
#include "net/secret_store.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::net {
namespace {

// Field table of a protected text (before hex):
//   offset 0   size 1   version, 1
//   offset 1   size 12  random nonce
//   offset 13  size n+16 ChaCha20-Poly1305 box of the n plain bytes, with the
//                        associated data "DODavadi" followed by the version
constexpr std::uint8_t blobVersion = 1;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t headerSize = 1 + nonceSize;
constexpr char blobLabel[] = "DODavadi";

kw::Bytes associatedData() {
    kw::Bytes ad(blobLabel, blobLabel + sizeof blobLabel - 1);
    ad.push_back(blobVersion);
    return ad;
}

// Holds a key and wipes it when it goes out of scope.
struct KeyHolder {
    kw::Key32 key{};
    ~KeyHolder() { kw::wipe(key.data(), key.size()); }
};

bool readAll(int fd, std::uint8_t* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t put = 0;
    while (put < size) {
        ssize_t n = ::write(fd, data + put, size - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += static_cast<std::size_t>(n);
    }
    return true;
}

// The refusal text for an open key file, or null when it may be used.
const char* checkKeyFile(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return "the secret key file cannot be read";
    if (!S_ISREG(st.st_mode)) return "the secret key file is not a plain file";
    if (st.st_uid != ::geteuid()) return "the secret key file belongs to another user";
    if (st.st_mode & 077) return "the secret key file is open to other users";
    if (st.st_size != 32) return "the secret key file is not 32 bytes long";
    return nullptr;
}

// 0 read, 1 there is no key file, 2 refused (error filled).
int loadKey(const std::string& path, kw::Key32& key, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return error = "there is no secret key file", 1;
        error =
            errno == ELOOP ? "the secret key file is a link" : "the secret key file cannot be read";
        return 2;
    }
    KeyHolder read;
    const char* refusal = checkKeyFile(fd);
    if (!refusal && !readAll(fd, read.key.data(), read.key.size()))
        refusal = "the secret key file cannot be read";
    ::close(fd);
    if (refusal) return error = refusal, 2;
    key = read.key;
    return 0;
}

// Makes every missing folder of path's parent, each with mode 0700.
bool makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

void syncFolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes a fresh key to a private temporary file and links it to path, which
// never replaces a key file that another run made meanwhile. 0 made, 1 path
// exists already, 2 failed.
int createKey(const std::string& path, kw::Key32& key, std::string& error) {
    error = "the secret key file cannot be made";
    if (!makeFolders(path)) return 2;
    KeyHolder made;
    if (!kw::randomBytes(made.key.data(), made.key.size()))
        return error = "the system has no random source", 2;
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) return 2;
    bool written = writeAll(fd, made.key.data(), made.key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    int linked = written ? ::link(temporary.c_str(), path.c_str()) : -1;
    int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked != 0) return written && linkError == EEXIST ? 1 : 2;
    syncFolderOf(path);
    key = made.key;
    error.clear();
    return 0;
}

} // namespace

std::string secretKeyPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/dodavadi/secret.key";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + "/.local/share/dodavadi/secret.key";
}

bool readSecretKey(const std::string& path, kw::Key32& key, std::string& error) {
    return loadKey(path, key, error) == 0;
}

bool openSecretKey(const std::string& path, kw::Key32& key, std::string& error) {
    if (path.empty()) return error = "there is no folder for the secret key", false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int loaded = loadKey(path, key, error);
        if (loaded != 1) return loaded == 0;
        int made = createKey(path, key, error);
        if (made != 1) return made == 0;
    }
    return false;
}

std::string protectSecret(std::string_view plain, const std::string& keyPath) {
    KeyHolder store;
    std::string error;
    if (!openSecretKey(keyPath, store.key, error)) return {};
    kw::Nonce nonce;
    if (!kw::randomBytes(nonce.data(), nonce.size())) return {};
    kw::Bytes box = kw::aeadSeal(store.key, nonce, kw::asBytes(plain), associatedData());
    kw::Bytes blob;
    blob.reserve(headerSize + box.size());
    blob.push_back(blobVersion);
    blob.insert(blob.end(), nonce.begin(), nonce.end());
    blob.insert(blob.end(), box.begin(), box.end());
    return kw::hexEncode(blob);
}

std::string protectSecret(std::string_view plain) { return protectSecret(plain, secretKeyPath()); }

bool unprotectSecret(std::string_view hex, std::string& plain, const std::string& keyPath) {
    kw::Bytes blob = kw::hexDecode(hex);
    if (blob.size() < headerSize + 16 || blob[0] != blobVersion) return false;
    KeyHolder store;
    std::string error;
    if (keyPath.empty() || !readSecretKey(keyPath, store.key, error)) return false;
    kw::Bytes opened;
    kw::ByteView box(blob.data() + headerSize, blob.size() - headerSize);
    if (!kw::aeadOpen(store.key, kw::NonceView(blob.data() + 1, nonceSize), box, opened,
                      associatedData()))
        return false;
    plain.assign(reinterpret_cast<const char*>(opened.data()), opened.size());
    if (!opened.empty()) kw::wipe(opened.data(), opened.size());
    return true;
}

bool unprotectSecret(std::string_view hex, std::string& plain) {
    return unprotectSecret(hex, plain, secretKeyPath());
}

} // namespace kr::net
