/*
 * Turns the raw bytes of com.txt into a packed list of entries and answers lookups on that list.
 * The whole-file, prefix and first-entry functions all run the same parser with different flags,
 * and it builds the entries inside the buffer it is given. Entries stay in the file's own encoding
 * and are decoded one at a time when a lookup needs text, so a list's encoding must travel with
 * its entries. Reading from disk fills the caller's list before any error is thrown.
 */
#include "courier/courier_list.h"

#include <glib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "base/messages.h"
#include "base/small_file.h"

namespace vesk {
namespace {

constexpr char kCtrlZ = '\x1A';

bool all_utf8(const CourierEntries& entries) {
    for (const std::string_view entry : entries)
        if (!g_utf8_validate(entry.data(), static_cast<gssize>(entry.size()), nullptr))
            return false;
    return true;
}

}  // namespace

// Splits the bytes by the line rules, moving each entry's bytes down over what the rules
// drop (line ends, lone CRs, the rest of a line after Ctrl+Z or NUL), so that the entries
// end up back to back in the buffer that held the file.
class CourierParser {
  public:
    // `whole_file` decides whether a last line without a line end counts as an entry; `most` stops
    // the outer loop after that many entries.
    static CourierList parse(std::string&& owned, bool whole_file, std::size_t most = SIZE_MAX) {
        CourierList list;
        CourierEntries& entries = list.entries;
        entries.bytes_ = std::move(owned);
        std::string& bytes = entries.bytes_;
        const bool marked_utf8 = std::string_view(bytes).starts_with(kUtf8Bom);
        std::size_t pos = marked_utf8 ? kUtf8Bom.size() : 0;
        std::size_t out = 0;  // where the next entry's bytes go
        // Ctrl+Z is tested here only where a line starts; inside a line the inner loop meets it
        // first and ends just that entry.
        while (pos < bytes.size() && bytes[pos] != kCtrlZ && entries.size() < most) {
            const std::size_t entry_start = out;
            bool line_ended = false;
            std::size_t nul = std::string::npos;
            while (pos < bytes.size()) {
                const std::size_t stop = bytes.find_first_of(std::string_view("\n\r\x1A", 3), pos);
                const std::size_t piece = (stop == std::string::npos ? bytes.size() : stop) - pos;
                // Source and target may overlap, hence memmove. For "ab\rc\n", "ab" stays in
                // place, then "c" moves from offset 3 to 2 and the entry ends at 3.
                if (out != pos) std::memmove(&bytes[out], &bytes[pos], piece);  // out < pos
                out += piece;
                if (stop == std::string::npos) {
                    pos = bytes.size();
                    break;
                }
                pos = stop + 1;
                if (bytes[stop] == '\n') {
                    line_ended = true;
                    break;
                }
                if (bytes[stop] == kCtrlZ) {
                    // The entry ends here; the rest of its line is not read.
                    const std::size_t lf = bytes.find('\n', pos);
                    line_ended = lf != std::string::npos;
                    pos = line_ended ? lf + 1 : bytes.size();
                    break;
                }
                // A CR that is the very last byte does not end the line: a whole file still keeps
                // the entry without it, while a prefix drops the entry, as its LF may not have
                // been read yet.
                if (pos < bytes.size() && bytes[pos] == '\n') {
                    ++pos;
                    line_ended = true;
                    break;
                }
                // A lone CR is dropped and the line goes on.
            }
            // Going back to the entry's start discards the bytes already moved for the unfinished
            // line.
            if (!line_ended && !whole_file) {
                out = entry_start;
                break;
            }
            // The search waits until the line is joined, so a NUL also cuts off pieces that
            // followed a lone CR. With "ab\0cd\nef" `out` falls from 5 to 2, the next entry is
            // written from there, and the ends are 2 and 4.
            nul = std::string_view(bytes).substr(entry_start, out - entry_start).find('\0');
            if (nul != std::string::npos) out = entry_start + nul;
            // Ends are stored in 32 bits; a larger offset would wrap in the cast and break the
            // ascending order that operator[] relies on.
            if (out > UINT32_MAX) throw std::length_error("The courier list is larger than 4 GiB");
            entries.ends_.push_back(static_cast<std::uint32_t>(out));
        }
        bytes.resize(out);
        entries.shrink_to_fit();
        // Only the kept entries are tested, so bytes dropped after Ctrl+Z or NUL have no say. With
        // no entries the test passes, so an empty file gives UTF-8, while a missing one keeps the
        // GBK default.
        list.encoding = marked_utf8 || all_utf8(entries) ? TextEncoding::Utf8 : TextEncoding::Gbk;
        return list;
    }
};

namespace {

[[noreturn]] void throw_file_error(int error) {
    switch (error) {
        case ENOENT:
            throw std::runtime_error(messages::kFileNotFound);
        case EACCES:
        case EPERM:
            throw std::runtime_error(messages::kFileAccessDenied);
        default:
            throw std::runtime_error(messages::io_error(error));
    }
}

}  // namespace

CourierEntries::CourierEntries(std::initializer_list<std::string_view> texts) {
    for (const std::string_view text : texts) push_back(text);
}

void CourierEntries::push_back(std::string_view text) {
    // Checked before anything is appended, so this throw leaves the list as it was.
    if (bytes_.size() + text.size() > UINT32_MAX)
        throw std::length_error("The courier list is larger than 4 GiB");
    bytes_ += text;
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

void CourierEntries::shrink_to_fit() {
    bytes_.shrink_to_fit();
    ends_.shrink_to_fit();
}

bool operator==(const CourierEntries& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Entries a and b print as {"a", "b"}; quotes inside an entry are not escaped.
void PrintTo(const CourierEntries& entries, std::ostream* out) {
    *out << "{";
    for (std::size_t i = 0; i < entries.size(); ++i)
        *out << (i ? ", \"" : "\"") << entries[i] << "\"";
    *out << "}";
}

CourierList parse_courier_list(std::string_view bytes) {
    // The parser rewrites its buffer in place, so a view's bytes are copied first.
    return CourierParser::parse(std::string(bytes), true);
}

CourierList parse_courier_list(std::string&& bytes) {
    return CourierParser::parse(std::move(bytes), true);
}

CourierList parse_courier_list_prefix(std::string_view bytes) {
    return CourierParser::parse(std::string(bytes), false);
}

// The encoding test sees just this one entry, so a GBK file whose first line is plain ASCII is
// reported as UTF-8 here.
CourierList first_courier_entry(std::string_view bytes, bool whole_file) {
    return CourierParser::parse(std::string(bytes), whole_file, 1);
}

std::filesystem::path executable_directory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw_file_error(error.value());
    return executable.parent_path();
}

void read_courier_file(const std::filesystem::path& directory, CourierList& list) {
    // Cleared first, so that no exit, by return or by exception, leaves entries of an earlier
    // read.
    list = CourierList{};
    SmallFile file = read_small_file((directory / "com.txt").string());
    switch (file.status) {
        case SmallFile::Status::read:
            list = parse_courier_list(std::move(file.bytes));
            return;
        case SmallFile::Status::missing:
        case SmallFile::Status::dangling_link:
        case SmallFile::Status::directory:
            return;
        case SmallFile::Status::not_regular:
            // A FIFO or a device is no list: it may never end.
            throw_file_error(EACCES);
        case SmallFile::Status::read_failed:
            // The list must be filled before the throw, so that a caller who catches the error
            // still has the entries read so far.
            list = parse_courier_list_prefix(file.bytes);
            throw_file_error(file.error);
        case SmallFile::Status::too_large:
        case SmallFile::Status::open_failed:
            break;
    }
    throw_file_error(file.error);
}

std::string entry_display_text(const CourierList& list, std::string_view entry) {
    return decode_text(entry, list.encoding);
}

// Decodes entries in file order until one matches, so the cost grows with the list. An entry
// without a bar, or whose name is blank, is passed over and the search goes on.
std::string courier_name_in(const CourierList& list, std::string_view code) {
    for (const std::string_view entry : list.entries) {
        std::string text = entry_display_text(list, entry);
        const auto bar = text.find('|');
        if (bar == std::string::npos) continue;
        // Overwriting the bar splits the buffer into two C strings that can be trimmed separately:
        // "圆通速递 | yuantong" gives "圆通速递" and "yuantong". Only the first bar splits, so "a|b|c" has
        // the code "b|c".
        text[bar] = '\0';
        // The blanks around either part are not the courier's (g_strstrip trims in place).
        const std::string name = g_strstrip(text.data());
        const std::string listed = g_strstrip(text.data() + bar + 1);
        // Only ASCII letters are compared without case, whatever the locale; other bytes must be
        // equal. `code` itself is not trimmed.
        if (!name.empty() && g_ascii_strcasecmp(listed.c_str(), std::string(code).c_str()) == 0)
            return name;
    }
    return {};
}

std::string to_list_encoding(const CourierList& list, std::string_view text) {
    return encode_text(text, list.encoding);
}

// An entry with undecodable bytes is displayed with U+FFFD and could not be encoded back to what
// the file holds, so entries are compared as displayed and the match's original bytes are
// returned. When several look the same, the first in file order wins.
std::string query_bytes(const CourierList& list, std::string_view text) {
    for (const std::string_view entry : list.entries)
        if (entry_display_text(list, entry) == text) return std::string(entry);
    return to_list_encoding(list, text);
}

}  // namespace vesk
