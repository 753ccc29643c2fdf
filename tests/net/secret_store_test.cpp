// The saved login secret: round trips, refused texts and key files (wrong
// size, open to others, a link, another user's key), the key file's one-time
// creation with its modes, and the format against a Python reader and writer.
#include "net/secret_store.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kr::net::protectSecret;
using kr::net::unprotectSecret;

// Each test gets a fresh folder, and `keyPath` lies two folders deep inside it where nothing
// exists yet, so the first protectSecret of a test has to create the folders as well as the key.
// TearDown removes the whole tree.
class SecretStore : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and
        // `pattern` is the real folder name only after the call.
        std::string pattern = ::testing::TempDir() + "secretXXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        keyPath = root + "/data/dodavadi/secret.key";
    }
    void TearDown() override {
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Uses lstat, so a link would be reported itself and not its target. A path that does not
    // exist gives 0, which UnprotectNeverMakesAKey relies on to show that no file was made.
    static mode_t modeOf(const std::string& path) {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
    // A file that cannot be opened reads as an empty string, so the size checks on a key also fail
    // when the file is missing.
    std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A key file of the given bytes and mode, made without the store.
    void writeKeyFile(const std::string& bytes, mode_t mode) {
        std::string folder = keyPath.substr(0, keyPath.rfind('/'));
        ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
        // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file is closed before its mode changes. An existing file is truncated. The chmod
        // sets the exact mode whatever the umask is.
        std::ofstream(keyPath, std::ios::binary) << bytes;
        ASSERT_EQ(::chmod(keyPath.c_str(), mode), 0);
    }

    std::string root, keyPath;
};

TEST_F(SecretStore, RoundTripsAnyBytesAsLowerCaseHex) {
    // The explicit length 5 keeps the zero byte and what follows it; without it the string would
    // end after "a".
    const std::string plains[] = {"", "hunter2", std::string("a\0b\xff\xfe", 5),
                                  "senha com acentuação", std::string(5000, 'x')};
    for (const std::string& plain : plains) {
        std::string hex = protectSecret(plain, keyPath);
        // One version byte, a 12-byte nonce, the cipher text as long as the plain text and a
        // 16-byte tag, at two digits a byte: 58 digits for the empty text, 72 for "hunter2".
        ASSERT_EQ(hex.size(), 2 * (1 + 12 + plain.size() + 16));
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
        // Starts non-empty so that the empty plain text shows the output being replaced, not
        // merely left alone.
        std::string back = "old";
        ASSERT_TRUE(unprotectSecret(hex, back, keyPath));
        EXPECT_EQ(back, plain);
        for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        back.clear();
        ASSERT_TRUE(unprotectSecret(hex, back, keyPath)) << "upper case";
        EXPECT_EQ(back, plain);
    }
}

TEST_F(SecretStore, MakesThePrivateKeyFileOnceAndKeepsIt) {
    std::string first = protectSecret("one", keyPath);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(modeOf(keyPath), 0600u);
    EXPECT_EQ(modeOf(root + "/data/dodavadi"), 0700u);
    std::string key = readFile(keyPath);
    EXPECT_EQ(key.size(), 32u);

    std::string second = protectSecret("one", keyPath);
    EXPECT_NE(first, second) << "each text has its own nonce";
    EXPECT_EQ(readFile(keyPath), key);
    std::string back;
    // The first text must still open after the second call, which would fail if that call had made
    // a new key.
    EXPECT_TRUE(unprotectSecret(first, back, keyPath));
    EXPECT_EQ(back, "one");
}

TEST_F(SecretStore, RefusesTextsThatAreNotItsOwnAndLeavesTheOutput) {
    std::string hex = protectSecret("secret", keyPath);
    ASSERT_FALSE(hex.empty());
    // Changes one digit into another valid one, so the refusal cannot come from hex parsing. The
    // index counts digits: byte n has digits 2n and 2n + 1, so 5 falls in byte 2, within the
    // nonce, and 2 * 13 + 1 in the first cipher byte.
    auto flipped = [&](std::size_t at) {
        std::string t = hex;
        t[at] = t[at] == '0' ? '1' : '0';
        return t;
    };
    // The fifth text is cut to 28 bytes, one less than the 29 that version, nonce and tag need
    // even for an empty secret.
    const std::string cases[] = {
        "",
        "abc",
        "zz" + hex.substr(2),
        hex.substr(0, hex.size() - 2),
        hex.substr(0, 2 * (13 + 15)),
        flipped(1),              // version
        flipped(5),              // nonce
        flipped(2 * 13 + 1),     // cipher text
        flipped(hex.size() - 1), // tag
    };
    for (const std::string& text : cases) {
        std::string out = "untouched";
        EXPECT_FALSE(unprotectSecret(text, out, keyPath)) << text;
        EXPECT_EQ(out, "untouched");
    }
    std::string otherKey = root + "/other/secret.key";
    // Protecting anything under the second path creates a valid key there, so the refusal below
    // comes from a different key and not from an absent one.
    ASSERT_FALSE(protectSecret("x", otherKey).empty());
    std::string out = "untouched";
    EXPECT_FALSE(unprotectSecret(hex, out, otherKey)) << "another user's key";
    EXPECT_EQ(out, "untouched");
}

TEST_F(SecretStore, UnprotectNeverMakesAKey) {
    std::string out;
    // 58 digits make 29 bytes, the length of a sealed empty text, so the text is not refused for
    // being too short.
    EXPECT_FALSE(unprotectSecret("01" + std::string(2 * 28, '0'), out, keyPath));
    EXPECT_EQ(modeOf(keyPath), 0u);
    std::string error;
    kw::Key32 key{};
    EXPECT_FALSE(kr::net::readSecretKey(keyPath, key, error));
    EXPECT_EQ(error, "there is no secret key file");
}

// Key files the store refuses: it neither uses nor replaces them.
TEST_F(SecretStore, RefusesUnsafeOrMalformedKeyFiles) {
    // Each row breaks one rule: the first three have a private mode and a wrong size, the others
    // the right size and one extra permission bit.
    const struct {
        std::size_t size;
        mode_t mode;
        const char* error;
    } cases[] = {
        {31, 0600, "the secret key file is not 32 bytes long"},
        {33, 0600, "the secret key file is not 32 bytes long"},
        {0, 0600, "the secret key file is not 32 bytes long"},
        {32, 0640, "the secret key file is open to other users"},
        {32, 0604, "the secret key file is open to other users"},
        {32, 0620, "the secret key file is open to other users"},
    };
    for (const auto& c : cases) {
        std::string bytes(c.size, '\x5a');
        writeKeyFile(bytes, c.mode);
        std::string hex = "01" + std::string(2 * 28, '0'), out = "untouched", error;
        kw::Key32 key{};
        EXPECT_FALSE(kr::net::readSecretKey(keyPath, key, error));
        EXPECT_EQ(error, c.error);
        // An empty string is how protectSecret reports failure; a successful result has at least
        // 58 digits.
        EXPECT_EQ(protectSecret("secret", keyPath), "");
        EXPECT_FALSE(unprotectSecret(hex, out, keyPath));
        EXPECT_EQ(out, "untouched");
        EXPECT_EQ(readFile(keyPath), bytes) << "the refused file stays as it was";
        EXPECT_EQ(modeOf(keyPath), c.mode);
    }
}

TEST_F(SecretStore, RefusesAnotherUsersKeyFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    // Size and mode are right, so only the owner can be the reason for the refusal.
    writeKeyFile(std::string(32, 'k'), 0600);
    ASSERT_EQ(::chown(keyPath.c_str(), 65534, 65534), 0);
    std::string error;
    kw::Key32 key{};
    EXPECT_FALSE(kr::net::readSecretKey(keyPath, key, error));
    EXPECT_EQ(error, "the secret key file belongs to another user");
    EXPECT_EQ(protectSecret("secret", keyPath), "");
}

TEST_F(SecretStore, RefusesAKeyFileThatIsALink) {
    std::string target = root + "/elsewhere.key";
    std::ofstream(target, std::ios::binary) << std::string(32, 'k');
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // Called for its side effect of making the folders; the empty file is then unlinked because
    // symlink fails on a name that exists.
    writeKeyFile("", 0600);
    ASSERT_EQ(::unlink(keyPath.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), keyPath.c_str()), 0);
    std::string error;
    kw::Key32 key{};
    EXPECT_FALSE(kr::net::readSecretKey(keyPath, key, error));
    EXPECT_EQ(error, "the secret key file is a link");
    EXPECT_EQ(protectSecret("secret", keyPath), "");
}

TEST_F(SecretStore, KeyPathFollowsTheDataFolder) {
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copied before the first setenv, which may invalidate what getenv returned. Afterwards the
    // old pointers are only compared with null, to tell an unset variable from an empty one.
    std::string savedData = oldData ? oldData : "", savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_DATA_HOME", "/data/here", 1);
    EXPECT_EQ(kr::net::secretKeyPath(), "/data/here/dodavadi/secret.key");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(kr::net::secretKeyPath(), "/home/someone/.local/share/dodavadi/secret.key");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(kr::net::secretKeyPath(), "/home/someone/.local/share/dodavadi/secret.key");
    ::unsetenv("HOME");
    EXPECT_EQ(kr::net::secretKeyPath(), "");
    // With neither variable set there is no key path, and protecting without an explicit path
    // fails.
    EXPECT_EQ(protectSecret("x"), "");

    ::setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    std::string hex = protectSecret("through the environment"), back;
    EXPECT_TRUE(unprotectSecret(hex, back));
    EXPECT_EQ(back, "through the environment");
    EXPECT_EQ(readFile(root + "/xdg/dodavadi/secret.key").size(), 32u);

    // The environment belongs to the whole process, so it is put back for the tests that follow. A
    // HOME that was unset at the start is already unset here.
    if (oldData)
        ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
}

// Returns what the script printed, without trailing newlines. `text` goes to the shell unquoted,
// so callers pass hex digits only.
std::string runOracle(const std::string& mode, const std::string& keyFile,
                      const std::string& text) {
    const char* source = std::getenv("KW_SOURCE_DIR");
    std::string command = std::string("/usr/bin/python3 ") + (source ? source : ".") +
                          "/tests/net/secret_oracle.py " + mode + " '" + keyFile + "' " + text;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return "no python";
    std::string out;
    char buffer[1 << 14];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    // pclose waits for the script and gives its exit status; the output has been read to its end
    // by then, so the script cannot block on a full pipe.
    EXPECT_EQ(::pclose(p), 0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST_F(SecretStore, FormatAgreesWithAnIndependentReader) {
    const std::string plain("p\xc3\xa1ss\0w", 7);
    std::string hex = protectSecret(plain, keyPath);
    ASSERT_FALSE(hex.empty());
    // The script prints the opened text as hex, so the zero byte and the non-ASCII bytes survive
    // the pipe. It reads the key file that the protectSecret above created.
    EXPECT_EQ(runOracle("open", keyPath, hex), kw::hexEncode(kw::asBytes(plain)));

    // The other direction: the script seals under the same key and the store must open the result.
    std::string sealed = runOracle("seal", keyPath, kw::hexEncode(kw::asBytes(plain)));
    std::string back;
    ASSERT_TRUE(unprotectSecret(sealed, back, keyPath)) << sealed;
    EXPECT_EQ(back, plain);
}

} // namespace
