/*
 * Follows a courier list from com.txt to the screen and to the query. The file's bytes are split
 * into entries, one encoding is chosen for the whole list, and entries stay as raw bytes until
 * they are decoded for showing. Text going the other way is matched to a listed entry or encoded
 * as the list is. Parsing tests pass byte strings directly, while reading tests build a file,
 * link, folder or FIFO in a temporary folder. The last test runs the same parser over the list
 * that ships with the program.
 */
#include "courier/courier_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using namespace std::string_view_literals;
using vesk::CourierList;
using vesk::TextEncoding;
using Entries = std::vector<std::string>;

// "申通" and "顺丰" in GBK.
constexpr std::string_view kShentongGbk = "\xC9\xEA\xCD\xA8";
constexpr std::string_view kShunfengGbk = "\xCB\xB3\xB7\xE1";

// Joins views so that a part such as "\0"sv keeps its NUL; a plain literal would end there.
// Keeping "\x1A" as a part of its own also stops the compiler from taking following letters like
// "def" as more hex digits of the escape.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto part : parts) s += part;
    return s;
}

struct LineCase {
    const char* name;
    std::string bytes;
    Entries entries;
    TextEncoding encoding;
};

TEST(CourierListFile, LinesBecomeEntriesByTheFileRules) {
    // Byte 0x1A ends all data only as the first byte of a line; elsewhere it skips to the next
    // line break. A dropped CR still counts as a byte of the line, so "\r\x1Aq\nxyz" gives "" and
    // "xyz". A NUL ends the entry but not the scan of the line. Without a byte-order mark, one
    // kept entry that is not valid UTF-8 makes the list GBK, judged after CRs are removed; bytes
    // past the end of the data have no say.
    const LineCase cases[] = {
        {"last of two further line breaks is an empty entry",
         "申通|shentong\nEMS|ems\n\n",
         {"申通|shentong", "EMS|ems", ""},
         TextEncoding::Utf8},
        {"a lone line break is one empty entry", "\n", {""}, TextEncoding::Utf8},
        {"a final line break adds nothing", "a\nb\n", {"a", "b"}, TextEncoding::Utf8},
        {"a last line without a break counts", "a\nb", {"a", "b"}, TextEncoding::Utf8},
        {"CR LF ends a line", "a\r\nb\r\n", {"a", "b"}, TextEncoding::Utf8},
        {"a lone CR is dropped inside the line", "a\rb\r\n", {"ab"}, TextEncoding::Utf8},
        {"a CR before CR LF is dropped", "a\r\r\nb", {"a", "b"}, TextEncoding::Utf8},
        {"a CR at the very end is dropped", "a\r", {"a"}, TextEncoding::Utf8},
        {"an empty file has no entries", "", {}, TextEncoding::Utf8},
        {"Ctrl+Z alone ends the data", "\x1A", {}, TextEncoding::Utf8},
        {"Ctrl+Z at a line start ends the data",
         cat({"abc\r\n", "\x1A", "xyz\r\n"}),
         {"abc"},
         TextEncoding::Utf8},
        {"nothing after the end of the data is read, not even its bytes",
         cat({"abc\n", "\x1A", "\xFF\xFE\n"}),
         {"abc"},
         TextEncoding::Utf8},
        {"Ctrl+Z inside a line skips the rest of it",
         cat({"abc", "\x1A", "def\r\nxyz\r\n"}),
         {"abc", "xyz"},
         TextEncoding::Utf8},
        {"Ctrl+Z inside the last line", cat({"abc", "\x1A", "def"}), {"abc"}, TextEncoding::Utf8},
        {"Ctrl+Z after a lone CR is inside the line",
         cat({"\r", "\x1A", "q\nxyz"}),
         {"", "xyz"},
         TextEncoding::Utf8},
        {"an entry stops at its first NUL",
         cat({"ab", "\0"sv, "cd\nef"}),
         {"ab", "ef"},
         TextEncoding::Utf8},
        {"Ctrl+Z after a NUL still skips the rest",
         cat({"a", "\0"sv, "b", "\x1A", "c\nd"}),
         {"a", "d"},
         TextEncoding::Utf8},
        {"a byte-order mark marks UTF-8 and is not part of the entry",
         "\xEF\xBB\xBF申通|shentong\r\n",
         {"申通|shentong"},
         TextEncoding::Utf8},
        {"a byte-order mark makes even GBK bytes UTF-8",
         cat({"\xEF\xBB\xBF", kShentongGbk}),
         {std::string(kShentongGbk)},
         TextEncoding::Utf8},
        {"GBK bytes are kept as read",
         cat({kShentongGbk, "|shentong\r\n", kShunfengGbk, "|shunfeng\r\n"}),
         {cat({kShentongGbk, "|shentong"}), cat({kShunfengGbk, "|shunfeng"})},
         TextEncoding::Gbk},
        {"one GBK entry makes the whole file GBK",
         cat({"EMS|ems\n", kShunfengGbk, "|shunfeng\n"}),
         {"EMS|ems", cat({kShunfengGbk, "|shunfeng"})},
         TextEncoding::Gbk},
        {"a CR inside a UTF-8 character is dropped",
         "\xE7\x94\r\xB3\n",
         {"申"},
         TextEncoding::Utf8},
        {"lines have no length limit",
         std::string(100000, 'x') + "\ny",
         {std::string(100000, 'x'), "y"},
         TextEncoding::Utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CourierList list = vesk::parse_courier_list(c.bytes);
        EXPECT_EQ(list.entries, c.entries);
        EXPECT_EQ(list.encoding, c.encoding);
    }
}

TEST(CourierListFile, ReadingThatBrokeOffKeepsOnlyTheLinesWhoseEndWasRead) {
    // The whole-file parser turns "a\nb" into two entries, but here "b" may be only the start of a
    // longer line and is left out. In "a\nb\r" the LF may be what was cut off. The lone GBK lead
    // byte would make the list GBK if its line counted; since it does not, the list stays UTF-8.
    const LineCase cases[] = {
        {"a cut last line gives no entry", "a\nb", {"a"}, TextEncoding::Utf8},
        {"a cut CR LF may still lose its LF", "a\nb\r", {"a"}, TextEncoding::Utf8},
        {"a line cut after Ctrl+Z has not reached its end",
         cat({"a\nb", "\x1A", "c"}),
         {"a"},
         TextEncoding::Utf8},
        {"the end of the data is the end", cat({"a\n", "\x1A", "b"}), {"a"}, TextEncoding::Utf8},
        {"the cut line does not decide the encoding",
         cat({"a\n", kShunfengGbk.substr(0, 1)}),
         {"a"},
         TextEncoding::Utf8},
        {"nothing read", "", {}, TextEncoding::Utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CourierList list = vesk::parse_courier_list_prefix(c.bytes);
        EXPECT_EQ(list.entries, c.entries);
        EXPECT_EQ(list.encoding, c.encoding);
    }
}

TEST(CourierListText, EntriesAreShownDecodedWithReplacementForBadBytes) {
    struct Case {
        TextEncoding encoding;
        std::string entry;
        std::string shown;
    };
    // Only the bad byte is replaced: after 0xFF the "|x" is still read, and a lead byte with
    // nothing behind it becomes one U+FFFD.
    const Case cases[] = {
        {TextEncoding::Utf8, "申通|shentong", "申通|shentong"},
        {TextEncoding::Gbk, cat({kShentongGbk, "|shentong"}), "申通|shentong"},
        {TextEncoding::Gbk, "\x80", "€"},
        {TextEncoding::Gbk, cat({kShentongGbk.substr(0, 2), "\xFF|x"}), "申\uFFFD|x"},
        {TextEncoding::Gbk, cat({"a", kShentongGbk.substr(0, 1)}), "a\uFFFD"},
        {TextEncoding::Utf8,
         "a\xFF"
         "b",
         "a\uFFFDb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(vesk::entry_display_text(CourierList{{c.entry}, c.encoding}, c.entry), c.shown);
    }
}

// A code given on the command line is named as the list names it: the first entry of that
// code, whatever the letter case and blanks around its parts, decoded from the list's GBK.
TEST(CourierListText, ACodeIsNamedByItsFirstEntry) {
    const CourierList gbk{{"ems", cat({kShentongGbk, "|shentong"})}, TextEncoding::Gbk};
    const CourierList utf8{
        {" 圆通速递 | YuanTong ", "|zhongtong", "顺丰速运|shunfeng", "顺丰|shunfeng", "ems"},
        TextEncoding::Utf8};
    struct Case {
        // Points at the two lists above, which outlive the table.
        const CourierList* list;
        const char* code;
        const char* name;
    };
    // The result is the same empty string for an entry without a bar ("ems"), an entry with an
    // empty name ("|zhongtong") and a code that is not listed ("yunda"). For "SHUNFENG" two
    // entries fit and the earlier one gives the name.
    const Case cases[] = {
        {&gbk, "shentong", "申通"},      {&gbk, "ems", ""},        {&utf8, "yuantong", "圆通速递"},
        {&utf8, "SHUNFENG", "顺丰速运"}, {&utf8, "zhongtong", ""}, {&utf8, "yunda", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(vesk::courier_name_in(*c.list, c.code), c.name);
    }
}

TEST(CourierListText, QuerySendsListedEntriesAsReadAndTypedTextInTheListEncoding) {
    const std::string broken = cat({kShentongGbk.substr(0, 2), "\xFF|x"});
    const CourierList gbk{{cat({kShentongGbk, "|shentong"}), broken}, TextEncoding::Gbk};
    const CourierList utf8{{"申通|shentong"}, TextEncoding::Utf8};
    // A list built by default encodes typed text as GBK, whereas parsing an empty file gives a
    // UTF-8 list. The two must not be confused, although neither has entries.
    const CourierList no_file{};
    struct Case {
        const char* name;
        const CourierList& list;
        std::string text;
        std::string sent;
    };
    const Case cases[] = {
        {"a listed entry", gbk, "申通|shentong", cat({kShentongGbk, "|shentong"})},
        {"a listed entry that does not decode cleanly", gbk, "申\uFFFD|x", broken},
        {"typed text in a GBK list", gbk, "顺丰|shunfeng", cat({kShunfengGbk, "|shunfeng"})},
        {"typed text in a UTF-8 list", utf8, "顺丰|shunfeng", "顺丰|shunfeng"},
        {"typed text with no file is GBK", no_file, "顺丰|SF", cat({kShunfengGbk, "|SF"})},
        {"a tracking number", gbk, "773012345678", "773012345678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vesk::query_bytes(c.list, c.text), c.sent);
    }
}

TEST(CourierListText, CharacterThatGbkCannotHoldIsAnErrorNamingIt) {
    // The try block gives access to the message, which a bare check for the exception's type would
    // not compare.
    try {
        vesk::query_bytes(CourierList{}, "顺丰😀|x");
        // FAIL returns from the test, so the check after the handler is not reached when nothing
        // was thrown.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The character \"😀\" (U+1F600) cannot be written in GBK");
    }
    // A UTF-8 list needs no conversion, so the same character passes through as it is.
    EXPECT_EQ(vesk::query_bytes(CourierList{{}, TextEncoding::Utf8}, "😀"), "😀");
}

// Returns the error's message, or "no error", so that both outcomes compare as strings. The list
// is the caller's own, which lets a test look at what a failed reading left in it.
std::string read_error(const std::filesystem::path& directory, CourierList& list) {
    try {
        vesk::read_courier_file(directory, list);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(CourierListRead, ReadsTheFileAndIsSilentWithoutOne) {
    vesk::test::TempDir dir;
    // The stale entry shows that reading replaces the list's contents even when there is no file
    // to read.
    CourierList list{{"stale"}, TextEncoding::Utf8};
    vesk::read_courier_file(dir.path(), list);
    EXPECT_EQ(list.entries, Entries{});

    std::filesystem::create_directory(dir.path() / "com.txt");
    vesk::read_courier_file(dir.path(), list);
    EXPECT_EQ(list.entries, Entries{}) << "a directory counts as no file";
    // The name has to be free again, since create_symlink fails on a path that exists.
    std::filesystem::remove(dir.path() / "com.txt");

    std::filesystem::create_symlink("nowhere", dir.path() / "com.txt");
    vesk::read_courier_file(dir.path(), list);
    EXPECT_EQ(list.entries, Entries{}) << "a link to nothing counts as no file";
    std::filesystem::remove(dir.path() / "com.txt");

    dir.write("com.txt", cat({kShentongGbk, "|shentong\r\nEMS|ems\r\n"}));
    vesk::read_courier_file(dir.path(), list);
    EXPECT_EQ(list.entries, (Entries{cat({kShentongGbk, "|shentong"}), "EMS|ems"}));
    EXPECT_EQ(list.encoding, TextEncoding::Gbk);
}

TEST(CourierListRead, FileThatCannotBeOpenedOrReadIsAnError) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. They return
        // void, as the ASSERT in one of them requires; that ASSERT leaves only the lambda, not the
        // test.
        void (*make)(const std::filesystem::path& file);
        const char* message;
    };
    // The numbers in the messages are Linux errno values: 40 is ELOOP and 5 is EIO. A FIFO gets
    // the access-denied text instead of a number.
    const Case cases[] = {
        {"a link loop cannot be opened",
         [](const std::filesystem::path& file) {
             // The relative target is resolved in the link's own folder, so the link points at
             // itself.
             std::filesystem::create_symlink("com.txt", file);
         },
         "I/O error 40"},
        // Opening it works, even for root; reading address 0 of one's own memory does not.
        {"a file whose reading fails",
         [](const std::filesystem::path& file) {
             std::filesystem::create_symlink("/proc/self/mem", file);
         },
         "I/O error 5"},
        {"a FIFO is refused at once instead of waiting for a writer",
         [](const std::filesystem::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
         "File access denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, because each one creates its own com.txt.
        vesk::test::TempDir dir;
        c.make(dir.path() / "com.txt");
        CourierList list{{"stale"}, TextEncoding::Utf8};
        EXPECT_EQ(read_error(dir.path(), list), c.message);
        // The list must be empty after the error too, so that a caller who catches it does not go
        // on with old entries.
        EXPECT_EQ(list.entries, Entries{});
    }
}

TEST(CourierListRead, FileWithoutReadPermissionIsAccessDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from reading";
    vesk::test::TempDir dir;
    dir.write("com.txt", "EMS|ems\n");
    // The file still exists, so this must be reported as denied and not pass silently like a file
    // that is absent.
    std::filesystem::permissions(dir.path() / "com.txt", std::filesystem::perms::none);
    CourierList list;
    EXPECT_EQ(read_error(dir.path(), list), "File access denied");
}

// A folder of that name is no list, whether or not it may be read.
TEST(CourierListRead, FolderWithoutReadPermissionIsNoList) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from reading";
    vesk::test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "com.txt");
    std::filesystem::permissions(dir.path() / "com.txt", std::filesystem::perms::none);
    CourierList list;
    // The same lack of permission that is an error for a file is none here, so the kind of the
    // path has to be found without opening it for reading.
    EXPECT_EQ(read_error(dir.path(), list), "no error");
    EXPECT_TRUE(list.entries.empty());
    // Removing a tree has to open its folders to list them, so the permissions come back before
    // the temporary folder ends.
    std::filesystem::permissions(dir.path() / "com.txt", std::filesystem::perms::owner_all);
}

TEST(CourierListRead, ExecutableDirectoryHoldsThisProgram) {
    const auto directory = vesk::executable_directory();
    EXPECT_TRUE(directory.is_absolute());
    // Depends on the test program's file name; renaming the build target means changing it here.
    EXPECT_TRUE(std::filesystem::is_regular_file(directory / "vesk_core_tests"));
}

TEST(CourierListShipped, EveryLineIsNameBarLowercaseCodeInUtf8) {
    // The path comes from the build as a macro. Binary mode keeps the bytes as they are in the
    // file.
    std::ifstream file(VESK_SHIPPED_COURIER_LIST, std::ios::binary);
    ASSERT_TRUE(file) << VESK_SHIPPED_COURIER_LIST;
    // istreambuf_iterator does not skip blanks or line breaks, and {} stands for the end of the
    // stream.
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // A mark would make the parser answer UTF-8 whatever the bytes are. Without one, the encoding
    // check below shows that the entries really are valid UTF-8.
    EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    const CourierList list = vesk::parse_courier_list(bytes);
    EXPECT_EQ(list.encoding, TextEncoding::Utf8);
    // An ASSERT, because front() on an empty list is undefined. The number is a lower bound, so
    // the list may grow freely.
    ASSERT_GE(list.entries.size(), 15u);
    EXPECT_EQ(list.entries.front(), "申通|shentong");
    for (const auto& entry : list.entries) {
        SCOPED_TRACE(entry);
        const auto bar = entry.find('|');
        // Must stop here when there is no bar: npos + 1 wraps to 0 and the whole entry would be
        // taken as the code.
        ASSERT_NE(bar, std::string::npos);
        EXPECT_GT(bar, 0u);
        const std::string code(entry.substr(bar + 1));
        EXPECT_FALSE(code.empty());
        // The permitted set also rules out blanks, capitals and a second bar, since the code runs
        // from the first bar to the end of the entry.
        EXPECT_EQ(code.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"),
                  std::string::npos);
    }
}

}  // namespace
