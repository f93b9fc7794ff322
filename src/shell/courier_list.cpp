/*
 * Turns the bytes of com.txt into entries and converts text to and from the one encoding chosen
 * for the whole list. read_courier_file clears the caller's list, then maps the read status to a
 * parse, an empty list or an exception. Entries stay raw bytes; they are decoded for display and
 * when query_bytes looks for the entry a displayed text came from.
 */
#include "shell/courier_list.h"

#include <glib.h>

#include <cerrno>
#include <stdexcept>

#include "base/messages.h"
#include "base/small_file.h"

namespace vesk {
namespace {

constexpr char kCtrlZ = '\x1A';

CourierList parse(std::string_view bytes, bool whole_file) {
    CourierList list;
    const bool marked_utf8 = bytes.starts_with(kUtf8Bom);
    if (marked_utf8) bytes.remove_prefix(kUtf8Bom.size());

    std::size_t pos = 0;
    // Each pass begins at a line start, so a Ctrl+Z here ends the data, a blank line gives an
    // empty entry, and a final line break leaves no further pass.
    while (pos < bytes.size() && bytes[pos] != kCtrlZ) {
        std::string entry;
        bool line_ended = false;
        while (pos < bytes.size()) {
            const std::size_t stop = bytes.find_first_of("\n\r\x1A", pos);
            entry.append(bytes.substr(pos, stop - pos));
            if (stop == std::string_view::npos) {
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
                line_ended = lf != std::string_view::npos;
                pos = line_ended ? lf + 1 : bytes.size();
                break;
            }
            // In "a\rb\r\nc" the first CR has no LF after it, so "b" joins the same entry; the
            // second CR ends it, giving "ab" and "c".
            if (pos < bytes.size() && bytes[pos] == '\n') {
                ++pos;
                line_ended = true;
                break;
            }
            // A lone CR is dropped and the line goes on.
        }
        if (!line_ended && !whole_file) break;
        // Cut only after the line is split, so a line break behind the NUL still counts.
        if (const std::size_t nul = entry.find('\0'); nul != std::string::npos) entry.resize(nul);
        list.entries.push_back(std::move(entry));
    }

    // Checks the stored entries, so bytes dropped after a NUL or Ctrl+Z have no say. With no
    // entries the check holds: an empty file gives UTF-8, a missing one keeps the GBK default.
    bool all_utf8 = true;
    for (const auto& entry : list.entries)
        all_utf8 =
            all_utf8 && g_utf8_validate(entry.data(), static_cast<gssize>(entry.size()), nullptr);
    list.encoding = marked_utf8 || all_utf8 ? TextEncoding::Utf8 : TextEncoding::Gbk;
    return list;
}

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

CourierList parse_courier_list(std::string_view bytes) {
    return parse(bytes, true);
}

CourierList parse_courier_list_prefix(std::string_view bytes) {
    return parse(bytes, false);
}

std::filesystem::path executable_directory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw_file_error(error.value());
    return executable.parent_path();
}

void read_courier_file(const std::filesystem::path& directory, CourierList& list) {
    list = CourierList{};
    const SmallFile file = read_small_file((directory / "com.txt").string());
    switch (file.status) {
        case SmallFile::Status::read:
            list = parse_courier_list(file.bytes);
            return;
        case SmallFile::Status::missing:
        case SmallFile::Status::dangling_link:
        case SmallFile::Status::directory:
            return;
        case SmallFile::Status::not_regular:
            // A FIFO or a device is no list: it may never end.
            throw_file_error(EACCES);
        case SmallFile::Status::read_failed:
            // Assigned before the throw, so the caller keeps the lines that were complete.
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

std::string to_list_encoding(const CourierList& list, std::string_view text) {
    return encode_text(text, list.encoding);
}

// Compares decoded texts in file order, so the first of several equal displays wins. Returning the
// stored bytes matters when some did not decode: U+FFFD cannot be encoded back to them.
std::string query_bytes(const CourierList& list, std::string_view text) {
    for (const auto& entry : list.entries)
        if (entry_display_text(list, entry) == text) return entry;
    return to_list_encoding(list, text);
}

}  // namespace vesk
