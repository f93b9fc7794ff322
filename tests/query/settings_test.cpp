/*
 * Tests reading and saving the settings file, and the check of a service address. The file tests
 * share a fixture that gives each one a new folder under /tmp; they prepare the file with write(),
 * call read_settings or save_settings on path_, and look at the values, the problem text or the
 * raw file. Two of them also make sure that the key does not turn up in an error message. The
 * address test needs no file.
 */
#include "query/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place; a string
        // literal could not be used.
        char pattern[] = "/tmp/vesk-settings-XXXXXX";
        dir_ = mkdtemp(pattern);
        // The "vesk" folder is only named here, not created, so a test that does not call write()
        // starts with neither file nor folder.
        path_ = (dir_ / "vesk" / "settings.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& text) {
        fs::create_directories(fs::path(path_).parent_path());
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the next call reads it.
        std::ofstream(path_) << text;
    }
    // Returns the file byte for byte, so a test can compare the whole text; a file that cannot be
    // opened gives an empty string.
    std::string contents() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(SettingsFile, MissingFileGivesDefaultsWithoutProblem) {
    const auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.values.QueryBaseAddress, "http://api.kuaidi100.com");
    EXPECT_EQ(read.values.QueryKey, "");
    EXPECT_EQ(read.problem, "");
}

TEST_F(SettingsFile, SavedValuesReadBackFromOwnerOnlyFileKeepingOtherContent) {
    write("# my notes\n[Other]\nkeep=1\n");
    vesk::save_settings(path_, {"http://127.0.0.1:8123", "0123456789abcdef"});

    const auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.values.QueryBaseAddress, "http://127.0.0.1:8123");
    EXPECT_EQ(read.values.QueryKey, "0123456789abcdef");
    EXPECT_NE(contents().find("# my notes"), std::string::npos);
    EXPECT_NE(contents().find("keep=1"), std::string::npos);

    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST_F(SettingsFile, BrokenFileIsReportedWithoutTheKeyAndLeftUntouched) {
    // The key's line has no equals sign, which makes the file unreadable as settings, yet the key
    // stands in it and could slip into the message.
    const std::string broken = "[Query]\nQueryKey 0123456789abcdef\n";
    write(broken);
    const auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.values.QueryBaseAddress, "http://api.kuaidi100.com");
    EXPECT_EQ(read.values.QueryKey, "");
    EXPECT_NE(read.problem.find(path_), std::string::npos) << read.problem;
    EXPECT_EQ(read.problem.find("0123456789abcdef"), std::string::npos) << read.problem;
    EXPECT_EQ(contents(), broken);
}

TEST_F(SettingsFile, SaveThatCannotWriteSaysSoAndKeepsOldFile) {
    // A file where the settings folder should be: no write can succeed, even as root.
    const std::string blocked = (dir_ / "not-a-folder").string();
    std::ofstream(blocked) << "x";
    const std::string path = blocked + "/settings.ini";
    try {
        vesk::save_settings(path, {"http://h", "secretkey0000000"});
        // FAIL returns from the test instead of throwing, so the handler below does not catch it.
        FAIL() << "saving into a file as folder succeeded";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        // Searching backwards from position 0 can match at the start alone, so this is a test for
        // a prefix.
        EXPECT_EQ(message.rfind("The settings could not be saved", 0), 0u) << message;
        // Looks for the first part of the key, so a shortened key in the message would be found
        // too.
        EXPECT_EQ(message.find("secretkey"), std::string::npos) << message;
    }
}

TEST(BaseAddress, AcceptsOnlyPlainHostWithOptionalPort) {
    const char* good[] = {
        "http://api.kuaidi100.com", "http://127.0.0.1:8123",     "http://h:1",
        "http://host-name:65535",   "https://api.kuaidi100.com", "https://127.0.0.1:8443"};
    for (const char* address : good) EXPECT_EQ(vesk::base_address_problem(address), "") << address;

    // With the accepted list this fixes the port range at 1 to 65535: 0 and 65536 are refused. The
    // scheme must be in lower case, and even a single slash after the host is too much.
    const char* bad[] = {"",
                         "api.kuaidi100.com",
                         "ftp://host",
                         "http://",
                         "http://host/",
                         "http://host/api",
                         "http://host:",
                         "http://host:0",
                         "http://host:65536",
                         "http://host:80a",
                         "http://user@host",
                         "http://ho st",
                         "http://host?x=1",
                         "http://host#f",
                         "HTTP://host",
                         "https://",
                         "https://host/",
                         "https://host:",
                         "https://host:0",
                         "httpss://host",
                         "https:/host",
                         "https//host"};
    for (const char* address : bad) EXPECT_NE(vesk::base_address_problem(address), "") << address;
}

}  // namespace
