#pragma once
// The courier list com.txt: its line rules, its encoding, and the bytes a query sends.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_encoding.h"

namespace vesk {

/// The courier entries of a com.txt file, as bytes, in file order, and the file's encoding.
/// An empty list stands for "no file", whose texts are GBK like the rest of the program's.
struct CourierList {
    std::vector<std::string> entries;
    TextEncoding encoding = TextEncoding::Gbk;
};

/// Splits com.txt's bytes into entries: LF or CR LF ends a line, a lone CR is dropped,
/// Ctrl+Z at a line start ends the data and inside a line ends the entry (the rest of the
/// line is skipped), an entry stops at its first NUL, and a final line break adds nothing.
/// A leading UTF-8 byte-order mark, or entries that are all valid UTF-8, make the list
/// UTF-8; anything else is GBK.
CourierList parse_courier_list(std::string_view bytes);

/// As parse_courier_list, for the bytes read before reading broke off: a last line whose
/// end was not read yet gives no entry.
CourierList parse_courier_list_prefix(std::string_view bytes);

/// The directory holding the running executable, with symbolic links resolved, so a link
/// to the program finds the list beside the real binary. Throws std::runtime_error.
std::filesystem::path executable_directory();

/// Fills `list` from `directory`/com.txt. Leaves it empty when there is no such file or it
/// is a directory. Throws std::runtime_error("File not found", "File access denied" or
/// "I/O error N") when the file is there but cannot be opened or read; `list` then holds
/// the entries of the lines read before the failure.
void read_courier_file(const std::filesystem::path& directory, CourierList& list);

/// The text of `entry` for display (UTF-8), decoded from the list's encoding; bytes that do
/// not decode are shown as U+FFFD.
std::string entry_display_text(const CourierList& list, std::string_view entry);

/// `text` (UTF-8) in the list's encoding. Throws std::runtime_error naming the first
/// character that the encoding cannot hold.
std::string to_list_encoding(const CourierList& list, std::string_view text);

/// The bytes a query sends for the combo box text `text` (UTF-8): the entry's own bytes
/// when `text` is an entry as displayed, otherwise to_list_encoding(list, text).
std::string query_bytes(const CourierList& list, std::string_view text);

}  // namespace vesk
