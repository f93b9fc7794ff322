/*
 * Checks how settings are read from and saved to an INI file, mostly by writing a file, calling
 * read_settings or save_settings on it, and comparing the values, the exact problem text and the
 * bytes left on disk. Reading reports trouble in a problem string next to the values, while a
 * failed save throws, which save_failure turns into text. The fixture holds the temporary folder
 * and the path that its tests share. Tests that would change the whole process, kill a save
 * halfway or need a special disk do that work in a forked child or under private mounts. The
 * parcel options are also checked without a file, from plain strings.
 */
#include "settings/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/private_mounts.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using vesk::test::fill_up;
using vesk::test::mount_or_skip;
using vesk::test::read_file;
using vesk::test::run_with_private_mounts;

namespace {

// The names in `dir`, to see that a failed save leaves no temporary file behind.
std::set<std::string> names_in(const fs::path& dir) {
    // A set, because directory_iterator gives names in no particular order; sorted names can be
    // compared directly, and the full-disk test relies on their order.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The message of a save that must fail, or "saved" when it did not.
std::string save_failure(const std::string& path, const vesk::QuerySettings& values) {
    // Only std::runtime_error is turned into text; another kind of exception escapes and fails the
    // test. A save that wrongly succeeds shows up as "saved" in the comparison with the expected
    // message.
    try {
        vesk::save_settings(path, values);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "saved";
}

// Fixture for the tests that need a file. GoogleTest builds a new one for each test, so path_
// never carries over from one test to the next.
class SettingsFile : public testing::Test {
  protected:
    // Sets the path only. The vesk folder does not exist yet, so a test that saves without calling
    // write() first also checks that saving creates the folder.
    void SetUp() override { path_ = (dir_.path() / "vesk" / "settings.ini").string(); }

    // Replaces the whole file, creating its folder if needed. The stream is a temporary that
    // closes at the end of the statement, so the text is on disk before the next call reads it.
    void write(const std::string& text) {
        fs::create_directories(fs::path(path_).parent_path());
        std::ofstream(path_) << text;
    }
    std::string contents() const { return read_file(path_); }

    vesk::test::TempDir dir_;
    std::string path_;
};

// No file at all is the normal state before the first save, so it gives an empty problem. A
// symbolic link whose target is missing is treated differently, in a test further down.
TEST_F(SettingsFile, MissingFileGivesDefaultsWithoutProblem) {
    const auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.values.QueryBaseAddress, "http://api.kuaidi100.com");
    EXPECT_EQ(read.values.QueryKey, "");
    EXPECT_EQ(read.problem, "");
}

TEST_F(SettingsFile, InterfaceAndCurrentAccountReadWithDefaultsForAnOlderFile) {
    write("[Query]\nQueryBaseAddress=http://127.0.0.1:8123\nQueryKey=0123456789abcdef\n");
    auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.values.Interface, "classic");
    EXPECT_EQ(read.values.Current.Address, "https://poll.kuaidi100.com");
    EXPECT_EQ(read.values.Current.RecognitionAddress, "https://www.kuaidi100.com");
    EXPECT_EQ(read.values.Current.Customer, "");
    EXPECT_EQ(read.values.Current.Key, "");

    write(
        "[Query]\nInterface=current\n[Current]\nAddress=http://127.0.0.1:1\nCustomer=C01\n"
        "Key=k3y\nPhone=5621\nRecognitionAddress=http://127.0.0.1:2\n");
    read = vesk::read_settings(path_);
    EXPECT_EQ(read.values.QueryBaseAddress, "http://api.kuaidi100.com");
    EXPECT_EQ(read.values.Interface, "current");
    EXPECT_EQ(read.values.Current.Address, "http://127.0.0.1:1");
    EXPECT_EQ(read.values.Current.Customer, "C01");
    EXPECT_EQ(read.values.Current.Key, "k3y");
    EXPECT_EQ(read.values.Current.Phone, "5621");
    EXPECT_EQ(read.values.Current.RecognitionAddress, "http://127.0.0.1:2");
}

TEST_F(SettingsFile, SavedValuesReadBackFromOwnerOnlyFileKeepingOtherContent) {
    // Content that the settings do not know: a comment, another group, a key with a locale in
    // brackets, and an unknown key inside the Query group itself. All of it must outlive the save.
    write("# my notes\n[Other]\nkeep=1\nName[fr]=nom\n[Query]\nFuture=2\n");
    // Only the address and the key are given; the other members keep their defaults, which the
    // checks on Interface= and [Current] below depend on.
    vesk::save_settings(path_, {"http://127.0.0.1:8123", "0123456789abcdef"});

    const auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.values.QueryBaseAddress, "http://127.0.0.1:8123");
    EXPECT_EQ(read.values.QueryKey, "0123456789abcdef");
    EXPECT_NE(contents().find("# my notes"), std::string::npos);
    EXPECT_NE(contents().find("keep=1"), std::string::npos);
    EXPECT_NE(contents().find("Name[fr]=nom"), std::string::npos);
    EXPECT_NE(contents().find("Future=2"), std::string::npos);
    // Settings of the current interface at their defaults are not added to such a file.
    EXPECT_EQ(contents().find("Interface="), std::string::npos) << contents();
    EXPECT_EQ(contents().find("[Current]"), std::string::npos) << contents();

    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions. The file was first created by
    // write() with ordinary permissions, so the save has to narrow them and cannot just keep the
    // old ones.
    EXPECT_EQ(info.st_mode & 0777, 0600);
}

TEST_F(SettingsFile, BrokenFileNamesTheFileAndLineQuotesNoValueAndIsLeftUntouched) {
    struct Case {
        const char* name;
        std::string text;
        std::string problem;  // after "The settings file PATH "
    };
    // A value that is not valid UTF-8: 0xC3 announces a second byte in the range 0x80 to 0xBF, but
    // 0x28 follows.
    const std::string gbk_key =
        "secret\xC3\x28\xB7\xFE"
        "key";
    const Case cases[] = {
        {"key line without =", "[Query]\nQueryBaseAddress=http://h\nQueryKey 0123456789abcdef\n",
         "has an error in line 3"},
        {"key before any group", "QueryKey=0123456789abcdef\n[Query]\n", "has an error in line 1"},
        {"group line not closed", "# notes\n\n[Query\nQueryKey=0123456789abcdef\n",
         "has an error in line 3"},
        {"key that is not UTF-8",
         "[Query]\nQueryBaseAddress=http://h\n\n  QueryKey = " + gbk_key + "\n",
         "has an error in line 4: the value of QueryKey is not valid text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        const auto read = vesk::read_settings(path_);
        EXPECT_EQ(read.problem, "The settings file " + path_ + " " + c.problem +
                                    ". Until it is mended no query is sent; Ctrl+, opens the "
                                    "settings");
        // Looks for parts of each value as well as the whole key, so that a message quoting only
        // the start, the end or the raw bytes of a bad line also fails.
        for (const std::string secret : {"0123456789abcdef", "secret", "key\n", "\xB7\xFE"})
            EXPECT_EQ(read.problem.find(secret), std::string::npos) << secret;
        EXPECT_EQ(read.values.QueryKey, "");
        // Reading a broken file must not repair or rewrite it; only a save may replace it.
        EXPECT_EQ(contents(), c.text);
    }
}

// A FIFO, a folder or a huge file where the settings belong: both reading and saving say so
// at once, and leave it as it is.
TEST_F(SettingsFile, FileThatIsNoSettingsFileIsRefusedAtOnceAndLeftAsItIs) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string reason;
    };
    // The comma expression in the two size cases first creates an empty file and then yields its
    // path, because resize_file needs a file that exists. One case lies a single byte past the
    // limit, the other far beyond it.
    const Case cases[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"folder", [](const std::string& p) { fs::create_directory(p); },
         "it is not a regular file"},
        {"one byte over 1 MiB",
         [](const std::string& p) { fs::resize_file((std::ofstream(p), p), 1024 * 1024 + 1); },
         "it is larger than 1 MiB"},
        {"100 MB",
         [](const std::string& p) { fs::resize_file((std::ofstream(p), p), 100'000'000); },
         "it is larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(fs::path(path_).parent_path());
        c.make(path_);
        // symlink_status looks at the path itself without opening it, so it cannot block on the
        // FIFO. The size is asked only of a regular file, since file_size throws for other kinds.
        const auto kind = fs::symlink_status(path_).type();
        const auto size = kind == fs::file_type::regular ? fs::file_size(path_) : 0;

        // One clock covers the read and the save together. A plain open of a FIFO for reading
        // waits until somebody opens it for writing, which nobody does here, and loading 100 MB
        // before checking the size could also use up the time allowed.
        const auto start = std::chrono::steady_clock::now();
        const auto read = vesk::read_settings(path_);
        const std::string saved = save_failure(path_, {"http://127.0.0.1:2222", "newsecret"});
        const auto took = std::chrono::steady_clock::now() - start;

        EXPECT_LT(took, std::chrono::milliseconds(100));
        EXPECT_EQ(read.problem, "The settings file " + path_ + " cannot be used: " + c.reason +
                                    ". Until it is mended no query is sent; Ctrl+, opens the "
                                    "settings");
        EXPECT_EQ(saved, "The settings could not be saved to " + path_ + ": " + c.reason +
                             ". The settings file is left as it was.");
        EXPECT_EQ(fs::symlink_status(path_).type(), kind);
        if (kind == fs::file_type::regular) {
            EXPECT_EQ(fs::file_size(path_), size);
        }
        // Clears the path for the next case, as mkfifo and create_directory need it free.
        // remove_all copes with a folder as well as with a file.
        fs::remove_all(path_);
    }
}

TEST_F(SettingsFile, FileOfExactlyTheLimitIsRead) {
    std::string text = "[Query]\nQueryKey=0123456789abcdef\n# ";
    // Fills the comment line up to the limit. The text so far has 36 bytes, so 1048576 - 36 - 1 =
    // 1048539 letters and the newline make exactly 1 MiB, the largest size still accepted.
    text += std::string(1024 * 1024 - text.size() - 1, 'x') + "\n";
    ASSERT_EQ(text.size(), 1024u * 1024u);
    write(text);
    const auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.values.QueryKey, "0123456789abcdef");
}

TEST_F(SettingsFile, ByteOrderMarkIsAcceptedAndSavingKeepsTheOtherGroups) {
    // The first three bytes are the UTF-8 byte order mark. Taken as text they would stand before
    // the bracket, and the first line would no longer be a group line.
    write("\xEF\xBB\xBF[Query]\nQueryKey=0123456789abcdef\n[Later]\nPhone=1\n");
    const auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.values.QueryKey, "0123456789abcdef");

    vesk::save_settings(path_, {"http://127.0.0.1:8123", "fedcba9876543210"});
    EXPECT_EQ(vesk::read_settings(path_).values.QueryKey, "fedcba9876543210");
    EXPECT_NE(contents().find("[Later]\nPhone=1"), std::string::npos) << contents();
}

// /home a link to /var/home (as on Fedora Silverblue) and ~/.config a link to another disk:
// the settings are saved and read through both.
TEST_F(SettingsFile, LinkedFoldersAboveTheFileAreFollowed) {
    const fs::path root = dir_.path();
    fs::create_directories(root / "var" / "home" / "user");
    fs::create_directories(root / "disk" / "config");
    fs::create_symlink(root / "var" / "home", root / "home");
    fs::create_symlink(root / "disk" / "config", root / "var" / "home" / "user" / ".config");
    const fs::path path = root / "home" / "user" / ".config" / "vesk" / "settings.ini";
    // The vesk folder exists nowhere yet, so the save has to create it behind both links. The path
    // leads through home to var/home/user and through .config to disk/config, where the next check
    // expects the real file.
    vesk::save_settings(path.string(), {"http://127.0.0.1:8123", "through links"});
    EXPECT_TRUE(fs::is_regular_file(root / "disk" / "config" / "vesk" / "settings.ini"));
    const auto read = vesk::read_settings(path.string());
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.values.QueryKey, "through links");
}

TEST_F(SettingsFile, SavingThroughASymbolicLinkChangesItsTargetAndKeepsTheLink) {
    const fs::path real = dir_.path() / "dotfiles" / "vesk.ini";
    fs::create_directories(real.parent_path());
    std::ofstream(real) << "[Query]\nQueryKey=old\n[Other]\nkeep=1\n";
    fs::create_directories(fs::path(path_).parent_path());
    // The link's target is relative, so it counts from the folder that holds the link and not from
    // the working directory of the process.
    fs::create_symlink("../dotfiles/vesk.ini", path_);

    vesk::save_settings(path_, {"http://127.0.0.1:8123", "new"});
    // Renaming a new file onto path_ itself would replace the link with a regular file and leave
    // the old target unchanged. The save has to resolve the link first and replace what it points
    // to.
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(fs::read_symlink(path_), "../dotfiles/vesk.ini");
    const auto read = vesk::read_settings(real.string());
    EXPECT_EQ(read.values.QueryKey, "new");
    EXPECT_NE(read_file(real).find("keep=1"), std::string::npos);
    // Looks in the target's folder for a temporary file left behind by the save.
    EXPECT_EQ(names_in(real.parent_path()), std::set<std::string>{"vesk.ini"});

    // A link whose target is not there yet gets it.
    const fs::path later = dir_.path() / "later.ini";
    fs::remove(path_);
    fs::create_symlink(later, path_);
    vesk::save_settings(path_, {"http://127.0.0.1:8123", "first"});
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(vesk::read_settings(later.string()).values.QueryKey, "first");
}

// A link to nowhere was meant to lead to settings: taken for none, the query went to the
// built-in address. Saving gives the link its target, as above.
TEST_F(SettingsFile, LinkToNowhereIsAProblemUntilSavingGivesItItsTarget) {
    fs::create_directories(fs::path(path_).parent_path());
    const fs::path target = dir_.path() / "moved" / "vesk.ini";
    // Even the folder of the target is missing, so the save further down has to create moved/ as
    // well as the file.
    fs::create_symlink(target, path_);
    const auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.problem, "The settings file " + path_ +
                                " cannot be used: it is a symbolic link to a file that does not "
                                "exist. Until it is mended no query is sent; Ctrl+, opens the "
                                "settings");
    vesk::save_settings(path_, {"http://127.0.0.1:8123", "new"});
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(vesk::read_settings(path_).problem, "");
    EXPECT_EQ(vesk::read_settings(target.string()).values.QueryKey, "new");
}

// A core file or another process of the user could read a key out of the program's memory:
// once it holds one it is undumpable, unless VESK_CORE_DUMPS=1 asks for core files.
TEST_F(SettingsFile, HoldingAKeyMakesTheProcessUndumpableUnlessCoreDumpsAreAskedFor) {
    write("[Query]\nQueryKey=0123456789abcdef\n[Current]\nKey=k3y\n");
    // Reads the settings in a forked child and returns its dumpable flag. The flag belongs to the
    // process, so reading here would change the test process itself and hide what later reads do.
    // nullptr leaves VESK_CORE_DUMPS as the child inherited it.
    const auto dumpable_after_reading = [&](const char* core_dumps) {
        const pid_t child = fork();
        if (child == 0) {
            if (core_dumps) setenv("VESK_CORE_DUMPS", core_dumps, 1);
            // As a fresh process is, whatever this test process read before.
            prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
            vesk::read_settings(path_);
            // The flag travels as the exit status. _exit ends the child without running the
            // destructors and exit handlers it shares with the parent, such as the fixture's.
            _exit(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child that was killed gives -1, which equals neither expected flag, so a crash cannot
        // pass for "undumpable".
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(dumpable_after_reading(nullptr), 0);
    EXPECT_EQ(dumpable_after_reading("1"), 1);
}

TEST_F(SettingsFile, KeyOfAnyLengthIsSavedAndReadWhole) {
    // Long enough to show a fixed-size buffer or a line limit on either path, yet well below the 1
    // MiB allowed for the file.
    const std::string key(200000, 'k');
    vesk::save_settings(path_, {"http://127.0.0.1:8123", key});
    EXPECT_EQ(vesk::read_settings(path_).values.QueryKey, key);
}

TEST_F(SettingsFile, SavingOverAnUnparsableFileKeepsItsBytesBesideTheNewFile) {
    const std::string broken = "[Query]\nQueryKey 0123456789abcdef\n[Other]\nkeep=1\n";
    write(broken);
    // unreadable_text must be set for a file that does not parse. The test makes sure of that
    // first, so that the save below really starts from such a file.
    ASSERT_TRUE(vesk::read_settings(path_).unreadable_text);
    vesk::save_settings(path_, {"http://127.0.0.1:8123", "new"});
    const auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.values.QueryKey, "new");
    EXPECT_EQ(read_file(path_ + ".broken"), broken);
    struct stat info {};
    ASSERT_EQ(stat((path_ + ".broken").c_str(), &info), 0);
    // The copy still holds the old key, so it needs the same owner-only permissions as the
    // settings file.
    EXPECT_EQ(info.st_mode & 0777, 0600);
}

// GLib keeps what it read before the line at fault, so a large file with one bad line near its
// end was saved larger than the limit and refused from then on. The new file holds the
// dialog's values and the groups and keys that parse, and stays under the limit.
TEST_F(SettingsFile, SavingOverAnUnparsableFileKeepsWhatParsesUnderTheLimit) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> kept;     // lines of the new file
        std::vector<std::string> dropped;  // text found in none of its lines
    };
    std::string big = "[Query]\nQueryKey=old\n[Notes]\n";
    // Stops at the first line that reaches 989000 bytes, which leaves nearly 60 KB up to the limit
    // of 1048576. The file is therefore read and fails by its bad line, not by its size.
    for (int i = 0; big.size() < 989'000; ++i)
        big += "note" + std::to_string(i) + "=" + std::string(40, 'n') + "\n";
    big += "this line is at fault\n[Other]\nkeep=1\n";
    // What survives is written out anew: "  spaced = 2" becomes "spaced=2" and comments go. Keys
    // below a broken group line are lost, since their group is unknown. The last text has 1048564
    // bytes, 12 below the limit, so it can be read, but together with the dialog's values its note
    // would pass 1 MiB; then the note is dropped and the dialog's values stay.
    const Case cases[] = {
        {"one bad line",
         "# mine\n[Query]\nQueryKey 0123456789abcdef\n[Other]\nkeep=1\n  spaced = 2\n",
         {"[Other]", "keep=1", "spaced=2", "QueryKey=new"},
         {"0123456789abcdef", "# mine"}},
        {"keys of a group whose line is at fault",
         "[Other\nlost=1\n[Kept]\nkept=1\nlost\n",
         {"[Kept]", "kept=1"},
         {"lost"}},
        {"key before any group",
         "early=1\n[Query]\nQueryBaseAddress=http://h\n",
         {"QueryBaseAddress=http://127.0.0.1:8123"},
         {"early"}},
        {"989 KB with a bad line near the end",
         big,
         {"note0=" + std::string(40, 'n'), "keep=1"},
         {"at fault"}},
        {"what parses and the dialog's values over 1 MiB",
         "[Notes]\nnote=" + std::string(1024 * 1024 - 30, 'n') + "\nbad\n",
         {"QueryKey=new"},
         {"note="}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        ASSERT_TRUE(vesk::read_settings(path_).unreadable_text);
        vesk::save_settings(path_, {"http://127.0.0.1:8123", "new"});
        const auto read = vesk::read_settings(path_);
        EXPECT_EQ(read.problem, "");
        EXPECT_EQ(read.values.QueryKey, "new");
        EXPECT_LE(contents().size(), 1024u * 1024u);
        // A .broken file from the case before is still there, so from the second case on this also
        // shows that a new copy replaces the older one.
        EXPECT_EQ(read_file(path_ + ".broken"), c.text);
        // The newline in front lets the search below match whole lines, the first one included.
        // Without line ends on both sides, "kept=1" would also be found inside a longer line.
        const std::string lines = "\n" + contents();
        for (const auto& line : c.kept)
            EXPECT_NE(lines.find("\n" + line + "\n"), std::string::npos) << line;
        for (const auto& text : c.dropped) EXPECT_EQ(lines.find(text), std::string::npos) << text;
    }
}

// A file that parses is kept whole, so one that would grow past the limit is not saved.
TEST_F(SettingsFile, SaveThatWouldPassTheLimitIsRefusedAndKeepsTheOldFile) {
    // The text has 8 + 5 + 1048536 + 1 = 1048550 bytes, 26 below the limit. The line with the new
    // address alone is longer than that, so the save must be refused.
    const std::string text = "[Notes]\nnote=" + std::string(1024 * 1024 - 40, 'n') + "\n";
    write(text);
    EXPECT_EQ(save_failure(path_, {"http://127.0.0.1:8123", "new"}),
              "The settings could not be saved to " + path_ +
                  ": the settings would be larger than 1 MiB. The settings file is left as it "
                  "was.");
    EXPECT_EQ(contents(), text);
}

TEST_F(SettingsFile, SaveThatCannotWriteSaysSoAndKeepsOldFile) {
    // A file where the settings folder should be: no write can succeed, even as root.
    const std::string blocked = (dir_.path() / "not-a-folder").string();
    std::ofstream(blocked) << "x";
    const std::string path = blocked + "/settings.ini";
    try {
        vesk::save_settings(path, {"http://h", "secretkey0000000"});
        FAIL() << "saving into a file as folder succeeded";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        // rfind with position 0 can match only at the very start, so this tests for a prefix. The
        // reason that follows is left open here.
        EXPECT_EQ(message.rfind("The settings could not be saved", 0), 0u) << message;
        EXPECT_EQ(message.find("secretkey"), std::string::npos) << message;
    }
}

TEST_F(SettingsFile, SaveKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
    // Long keys of different lengths, so that a file cut short cannot pass for either.
    const vesk::QuerySettings first{"http://127.0.0.1:1111", std::string(50000, 'a')};
    const vesk::QuerySettings second{"http://127.0.0.1:2222", std::string(70000, 'b')};
    // Puts a complete file in place before the first round, so that there is an old file to fall
    // back on from the start.
    vesk::save_settings(path_, first);

    // A fixed seed repeats the same series of delays in each run. Where the kill lands within a
    // save still depends on how the processes are scheduled, hence the many rounds.
    std::mt19937 random(20240531);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    for (int round = 0; round < 40; ++round) {
        // The child uses this pipe to say that its first save is done. The delay then counts from
        // a time when saves follow one another, not from the start of the process.
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(started[0]);
            for (int i = 0; i < 100000; ++i) {
                // Alternates the two contents, beginning with second, so that successive saves
                // differ and a mixture of old and new would be noticed.
                vesk::save_settings(path_, i % 2 ? first : second);
                // The :: is needed because the fixture's own write() hides the system call inside
                // this class.
                if (i == 0 && ::write(started[1], "s", 1) != 1) _exit(1);
            }
            _exit(0);
        }
        // The parent has to close its copy of the writing end. Otherwise the read below would wait
        // forever if the child died before sending its byte, instead of returning 0.
        close(started[1]);
        char byte;
        ASSERT_EQ(read(started[0], &byte, 1), 1) << "the saving child never saved";
        close(started[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // A child that ended by itself was not stopped in the middle of saving, so the round would
        // prove nothing. That counts as a failure and is not passed over.
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended on its own";

        // This variable hides the system call read from here to the end of the round, so the pipe
        // has to be read before it.
        const auto read = vesk::read_settings(path_);
        ASSERT_EQ(read.problem, "") << "round " << round;
        // Address and key must come from the same settings: the new address with the old key is a
        // torn file too, even though it parses.
        const bool is_first = read.values.QueryBaseAddress == first.QueryBaseAddress &&
                              read.values.QueryKey == first.QueryKey;
        const bool is_second = read.values.QueryBaseAddress == second.QueryBaseAddress &&
                               read.values.QueryKey == second.QueryKey;
        ASSERT_TRUE(is_first || is_second)
            << "round " << round << ": " << read.values.QueryBaseAddress << ", key of "
            << read.values.QueryKey.size() << " bytes";
    }
}

TEST_F(SettingsFile, SaveOnAReadOnlyDiskSaysSoAndKeepsTheOldFile) {
    const std::string old_text = "[Query]\nQueryBaseAddress=http://127.0.0.1:1111\nQueryKey=old\n";
    write(old_text);
    const std::string folder = fs::path(path_).parent_path().string();
    const auto outcome = run_with_private_mounts([&] {
        // Read-only even for root: a read-only bind mount of the settings folder.
        mount_or_skip(folder.c_str(), folder, nullptr, MS_BIND, nullptr);
        // Two steps, because Linux ignores the read-only flag when a bind mount is first made;
        // only the remount applies it.
        mount_or_skip(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
        return save_failure(path_, {"http://127.0.0.1:2222", "newsecret0000000"});
    });
    // Where such mounts cannot be made the test is skipped with the reason, as nothing was saved
    // that could be judged.
    if (outcome.skipped) GTEST_SKIP() << outcome.text;
    EXPECT_EQ(outcome.text, "The settings could not be saved to " + path_ +
                                ": the disk is read-only. The settings file is left as it was.");
    EXPECT_EQ(contents(), old_text);
    EXPECT_EQ(names_in(folder), std::set<std::string>{"settings.ini"});
}

TEST_F(SettingsFile, SaveOnAFullDiskSaysSoAndKeepsTheOldFileWithNothingLeftBehind) {
    const std::string old_text = "[Query]\nQueryBaseAddress=http://127.0.0.1:1111\nQueryKey=old\n";
    const std::string folder = fs::path(path_).parent_path().string();
    fs::create_directories(folder);
    const auto outcome = run_with_private_mounts([&] {
        mount_or_skip("tmpfs", folder, "tmpfs", 0, "size=16k,mode=0700");
        // The old file is written after the mount, since the empty tmpfs covers whatever the
        // folder held before, and before fill_up, while there is still room for it.
        std::ofstream(path_, std::ios::binary) << old_text;
        fill_up(folder + "/filler");
        std::string report = save_failure(path_, {"http://127.0.0.1:2222", "newsecret0000000"});
        // The file and the folder are looked at while the tmpfs is still mounted. Everything goes
        // into one string with NUL between the parts, a byte that neither a file name nor this
        // text contains.
        report += '\0' + read_file(path_);
        for (const auto& name : names_in(folder)) report += '\0' + name;
        return report;
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.text;
    std::vector<std::string> fields;
    std::stringstream parts(outcome.text);
    for (std::string field; std::getline(parts, field, '\0');) fields.push_back(field);
    // Four parts: the message, the old text and two names. A temporary file left by the save would
    // add a fifth.
    ASSERT_EQ(fields.size(), 4u) << outcome.text;
    EXPECT_EQ(fields[0], "The settings could not be saved to " + path_ +
                             ": the disk is full. The settings file is left as it was.");
    EXPECT_EQ(fields[1], old_text);
    EXPECT_EQ(fields[2], "filler");
    EXPECT_EQ(fields[3], "settings.ini");
}

}  // namespace

// Turns the strings of the file into typed options. Switches ignore letter case and take yes and 1
// as well; a word not understood, such as "on", gives the default. Minutes from 0 to 29 are raised
// to 30, while negative, huge or non-numeric ones fall back to 120 and are not moved to the
// nearest bound.
TEST(ParcelOptions, SwitchesAndTheIntervalReadAsTheyMayBeWrittenNeverUnderHalfAnHour) {
    struct Case {
        const char* remember;
        const char* watch;
        const char* minutes;
        vesk::ParcelOptions options;
    } cases[] = {
        {"true", "false", "120", {true, false, 120}},
        {"FALSE", "Yes", "45", {false, true, 45}},
        {"0", "1", "30", {false, true, 30}},
        {"", "", "", {true, false, 120}},  // empty: the defaults
        {"maybe", "on", "two hours", {true, false, 120}},
        {"true", "true", "29", {true, true, 30}},  // the service's rule is the floor
        {"true", "true", "0", {true, true, 30}},
        {"true", "true", "-60", {true, true, 120}},
        {"true", "true", "99999999", {true, true, 120}},
        {"true", "true", "10080", {true, true, 10080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.remember) + "/" + c.watch + "/" + c.minutes);
        const auto options = vesk::parcel_options({c.remember, c.watch, c.minutes});
        EXPECT_EQ(options.remember, c.options.remember);
        EXPECT_EQ(options.watch, c.options.watch);
        EXPECT_EQ(options.watch_minutes, c.options.watch_minutes);
    }
}

TEST_F(SettingsFile, ParcelSettingsAreSavedOnlyWhenTheyLeaveTheirDefaults) {
    vesk::QuerySettings values{"http://127.0.0.1:1111", "key"};
    vesk::save_settings(path_, values);
    EXPECT_EQ(contents().find("[Parcels]"), std::string::npos) << contents();
    // Remember is left at its default on purpose, to show that a setting is left out by itself and
    // not only together with its whole group.
    values.Parcels.Watch = "true";
    values.Parcels.WatchMinutes = "45";
    vesk::save_settings(path_, values);
    const auto read = vesk::read_settings(path_);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.values.Parcels.Remember, "true");
    EXPECT_EQ(read.values.Parcels.Watch, "true");
    EXPECT_EQ(read.values.Parcels.WatchMinutes, "45");
    // Searches for the group line and both keys as one piece of text, so a Remember line between
    // them would fail the test. The "true" read back for it above is therefore the default, not
    // something stored.
    EXPECT_NE(contents().find("[Parcels]\nWatch=true\nWatchMinutes=45\n"), std::string::npos)
        << contents();
}
