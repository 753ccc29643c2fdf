// The saved login file: its two-line form, the 0600 crash-safe replacement,
// refusal of logins that cannot be written faithfully, and reading back only
// what unprotects under the user's key.
#include "app/portal_flow.hpp"
#include "app/portal_flow_login.hpp"
#include "net/secret_store.hpp"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::app {
namespace {

namespace fs = std::filesystem;

class LoginFileTest : public ::testing::Test {
  protected:
    // The process id and the test's name keep parallel runs apart, and clearing first removes what
    // an earlier run with the same id may have left. The key file is only named here, not created.
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("login_test_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        path_ = (folder_ / "client.json.login").string();
        key_ = (folder_ / "secret.key").string();
    }
    void TearDown() override { fs::remove_all(folder_); }
    // A missing file reads as an empty string, so a test that cares about the difference has to
    // check existence itself.
    std::string contents() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void put(std::string_view bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
    fs::path folder_;
    std::string path_, key_;
};

TEST(LoginFile, PathFollowsSettings) {
    EXPECT_EQ(loginPath("/a/client.json"), "/a/client.json.login");
    // No settings path means no login path, and the read, the removal and PortalLogins all accept
    // that empty path.
    EXPECT_EQ(loginPath(""), "");
}

TEST(LoginFile, ParsesTwoLines) {
    struct Case {
        std::string_view bytes;
        bool ok;
        std::string_view account, secret;
    };
    // Only the first two lines count, and both must be there with a non-empty account; the line
    // end after the secret is optional.
    const Case cases[] = {
        {"ann\nab12\n", true, "ann", "ab12"},
        {"ann\nab12", true, "ann", "ab12"}, // last line without "\n"
        {"ann\nab12\nextra\n", true, "ann", "ab12"},
        {"ann\r\nab\r\n", true, "ann\r", "ab\r"}, // nothing stripped: unprotect refuses it
        {"ann\n", false, "", ""},
        {"ann", false, "", ""},
        {"\nab12\n", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        // Old values are filled in first so that a failed parse can be seen to leave the caller's
        // login alone.
        SavedLogin login{"old", "00"};
        EXPECT_EQ(parseLoginFile(c.bytes, login), c.ok) << c.bytes;
        EXPECT_EQ(login.account, c.ok ? c.account : "old") << c.bytes;
        EXPECT_EQ(login.secret, c.ok ? c.secret : "00") << c.bytes;
    }
}

TEST(LoginFile, FormatRefusesWhatCannotRoundTrip) {
    EXPECT_EQ(formatLoginFile({"ann", "0aF9"}), "ann\n0aF9\n");
    // Each of these would come back changed or not at all: account "a\nb" would be read as account
    // "a" with secret "b". "xyz" fails because the secret must be hex digits, in either case.
    // Empty text stands for refusal.
    const SavedLogin refused[] = {
        {"", "ab"}, {"a\nb", "ab"}, {"a\rb", "ab"}, {"ann", ""}, {"ann", "ab\n"}, {"ann", "xyz"},
    };
    for (const SavedLogin& login : refused)
        EXPECT_EQ(formatLoginFile(login), "") << login.account << "/" << login.secret;
}

TEST_F(LoginFileTest, WritesPrivateFileAndReadsItBack) {
    const std::string secret = net::protectSecret("hunter2", key_);
    ASSERT_FALSE(secret.empty());
    std::string error;
    // An older file readable by others stands in the way, so the 0600 check below proves that the
    // replacement does not inherit its mode.
    put("old\nold\n");
    ::chmod(path_.c_str(), 0644);
    ASSERT_EQ(writeLoginFile(path_, {"ann", secret}, error), LoginWrite::Written) << error;
    EXPECT_EQ(contents(), "ann\n" + secret + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(contents().find("hunter2"), std::string::npos);

    SavedLogin read;
    ASSERT_TRUE(readLoginFile(path_, key_, read));
    EXPECT_EQ(read.account, "ann");
    EXPECT_EQ(read.secret, secret);
    // Nothing but the login file is left beside it.
    std::size_t entries = 0;
    // Adds 1 for each entry except the key file, so a temporary file left behind would make the
    // sum 2.
    for (const auto& entry : fs::directory_iterator(folder_))
        entries += entry.path().filename() != "secret.key";
    EXPECT_EQ(entries, 1u);
}

// A temporary file left by a crash, open to others and already opened by
// one of them: the login goes into a new 0600 file, never into that one.
TEST_F(LoginFileTest, AStaleTemporaryFileNeverHoldsTheLogin) {
    const std::string temporary = path_ + ".tmp";
    std::ofstream(temporary, std::ios::binary) << "stale";
    ::chmod(temporary.c_str(), 0644);
    // An open descriptor stays with the file it was opened on, even after that file's name is
    // removed. It therefore shows whether the writer reused the old file or made a new one.
    const int reader = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string secret = net::protectSecret("hunter2", key_);
    std::string error;
    ASSERT_EQ(writeLoginFile(path_, {"ann", secret}, error), LoginWrite::Written) << error;
    EXPECT_EQ(contents(), "ann\n" + secret + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    char seen[256];
    const ssize_t n = ::read(reader, seen, sizeof seen);
    ::close(reader);
    // A failed read returns -1, which the clamp turns into an empty string; cast directly it would
    // become a huge length.
    EXPECT_EQ(std::string(seen, std::size_t(std::max<ssize_t>(n, 0))), "stale");
    EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(LoginFileTest, RefusedLoginLeavesOldFile) {
    std::string error;
    put("kept\nab\n");
    // Refused means the login itself cannot be written in the two-line form, and is decided
    // without touching the old file. Failed, below, is for the file system, here a folder that
    // does not exist, and comes with an error text.
    EXPECT_EQ(writeLoginFile(path_, {"a\nb", "ab"}, error), LoginWrite::Refused);
    EXPECT_EQ(contents(), "kept\nab\n");
    EXPECT_EQ(writeLoginFile((folder_ / "none" / "x.login").string(), {"ann", "ab"}, error),
              LoginWrite::Failed);
    EXPECT_FALSE(error.empty());
}

TEST_F(LoginFileTest, DamagedOrForeignFilesAreIgnored) {
    const std::string secret = net::protectSecret("pw", key_);
    const std::string other = (folder_ / "other.key").string();
    const std::string foreign = net::protectSecret("pw", other);
    std::string flipped = secret;
    // Picks a digit that surely differs, so the text stays valid hex and only the unprotecting can
    // notice the damage.
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    // In order: a secret made under another key, a damaged one, no secret line, no account, a
    // carriage return that stays part of the secret, and an account line of 20000 bytes before a
    // good secret.
    const std::string bodies[] = {
        "ann\n" + foreign + "\n",
        "ann\n" + flipped + "\n",
        "ann\n",
        "\n" + secret + "\n",
        "ann\n" + secret + "\r\n",
        std::string(20000, 'a') + "\n" + secret + "\n",
    };
    for (const std::string& body : bodies) {
        put(body);
        SavedLogin login{"untouched", ""};
        EXPECT_FALSE(readLoginFile(path_, key_, login)) << body.substr(0, 40);
        EXPECT_EQ(login.account, "untouched");
    }
    SavedLogin login;
    EXPECT_FALSE(readLoginFile((folder_ / "missing").string(), key_, login));
    EXPECT_FALSE(readLoginFile("", key_, login));
    EXPECT_FALSE(readLoginFile(folder_.string(), key_, login)); // a folder
}

TEST_F(LoginFileTest, RemoveToleratesMissingFile) {
    put("ann\nab\n");
    EXPECT_TRUE(removeLoginFile(path_));
    EXPECT_FALSE(fs::exists(path_));
    // Success means the file is not there afterwards, so removing twice, or with no path at all,
    // is no error.
    EXPECT_TRUE(removeLoginFile(path_));
    EXPECT_TRUE(removeLoginFile(""));
}

TEST_F(LoginFileTest, KeptLoginFollowsListingAndForget) {
    net::SecretBytes password;
    password.assign("hunter2");
    std::string error;
    // A login passes through two stages: begin() holds it as the current one, and listed() makes
    // it the kept one and brings the file in line with it.
    PortalLogins logins(path_, key_);
    logins.begin("ann", password, KeepLogin::Yes);
    EXPECT_TRUE(logins.kept().account.empty()); // kept only once the portal listed
    ASSERT_TRUE(logins.listed(error)) << error;
    EXPECT_EQ(contents(), "ann\n" + logins.kept().secret + "\n");

    // A second run reads it back and can log in again with the password.
    PortalLogins again(path_, key_);
    // This object shares only the path and the key with the first, so what it knows must have come
    // from the file.
    again.readAtLoad();
    EXPECT_EQ(again.kept().account, "ann");
    EXPECT_TRUE(again.keptKeep());
    net::SecretBytes back;
    ASSERT_TRUE(again.keptPassword(back));
    EXPECT_EQ(back.text(), "hunter2");

    // Without keep the file goes; an account with a line break writes nothing.
    again.begin("bob", password, KeepLogin::No);
    ASSERT_TRUE(again.listed(error));
    EXPECT_FALSE(fs::exists(path_));
    again.begin("ann", password, KeepLogin::Yes);
    ASSERT_TRUE(again.listed(error));
    ASSERT_TRUE(fs::exists(path_));
    again.begin("a\nb", password, KeepLogin::Yes);
    // An account that cannot be saved is no failure of the listing: the call still succeeds, and
    // ann's older file goes so that it cannot pass for the new login.
    EXPECT_TRUE(again.listed(error));
    EXPECT_FALSE(fs::exists(path_));

    // The first object still holds ann from its own begin(), since the two share no memory, so
    // listing again writes the file anew and gives forget() something to delete.
    logins.listed(error);
    ASSERT_TRUE(fs::exists(path_));
    logins.forget();
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_TRUE(logins.kept().account.empty() && logins.current().account.empty());
    EXPECT_FALSE(logins.keptPassword(back));

    // Without a settings path only memory changes.
    PortalLogins memory("", key_);
    // With an empty path, listed() still succeeds and keeps the login for this run, and forget()
    // clears it in the same way.
    memory.begin("ann", password, KeepLogin::Yes);
    EXPECT_TRUE(memory.listed(error));
    EXPECT_EQ(memory.kept().account, "ann");
    memory.forget();
    EXPECT_TRUE(memory.kept().account.empty());
}

} // namespace
} // namespace kr::app
