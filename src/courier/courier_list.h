#pragma once
// The courier list com.txt: its line rules, its encoding, and the bytes a query sends.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_encoding.h"

namespace vesk {

/// Texts packed back to back in one buffer, each known by where it ends: a list of a million
/// courier entries takes their bytes and 4 bytes per entry, not a string object apiece.
class CourierEntries {
  public:
    CourierEntries() = default;
    CourierEntries(std::initializer_list<std::string_view> texts);

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t i) const {
        const std::uint32_t from = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(from, ends_[i] - from);
    }
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[size() - 1]; }
    /// Adds `text` at the end. Throws std::length_error past 4 GiB of bytes in all.
    void push_back(std::string_view text);
    /// Gives back the room reserved beyond what the texts take.
    void shrink_to_fit();
    /// The bytes it holds, texts and their ends, for the memory figures.
    std::size_t memory_bytes() const { return bytes_.capacity() + ends_.capacity() * 4; }

    class const_iterator {
      public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        const_iterator(const CourierEntries* list, std::size_t i) : list_(list), i_(i) {}
        std::string_view operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator&) const = default;

      private:
        const CourierEntries* list_;
        std::size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const CourierEntries& a, const std::vector<std::string>& b);
    friend void PrintTo(const CourierEntries& entries, std::ostream* out);

  private:
    friend class CourierParser;
    std::string bytes_;
    std::vector<std::uint32_t> ends_;
};

/// The courier entries of a com.txt file, as bytes, in file order, and the file's encoding.
/// An empty list stands for "no file", whose texts are GBK like the rest of the program's.
struct CourierList {
    CourierEntries entries;
    TextEncoding encoding = TextEncoding::Gbk;
};

/// Splits com.txt's bytes into entries: LF or CR LF ends a line, a lone CR is dropped,
/// Ctrl+Z at a line start ends the data and inside a line ends the entry (the rest of the
/// line is skipped), an entry stops at its first NUL, and a final line break adds nothing.
/// A leading UTF-8 byte-order mark, or entries that are all valid UTF-8, make the list
/// UTF-8; anything else is GBK.
CourierList parse_courier_list(std::string_view bytes);

/// As parse_courier_list, taking the bytes over: the entries are packed in their own buffer.
CourierList parse_courier_list(std::string&& bytes);

/// As parse_courier_list, for the bytes read before reading broke off: a last line whose
/// end was not read yet gives no entry.
CourierList parse_courier_list_prefix(std::string_view bytes);

/// The first entry of `bytes`, the start of com.txt (the whole file when `whole_file`), and
/// the encoding that entry alone suggests, for showing it before the whole list is read;
/// empty when the bytes hold no whole entry. The whole list may turn out GBK where this
/// says UTF-8.
CourierList first_courier_entry(std::string_view bytes, bool whole_file);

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

/// The name (UTF-8) of the first entry of `list` whose code ("圆通速递|yuantong") is `code`,
/// letter case aside; empty when no entry names one.
std::string courier_name_in(const CourierList& list, std::string_view code);

/// `text` (UTF-8) in the list's encoding. Throws std::runtime_error naming the first
/// character that the encoding cannot hold.
std::string to_list_encoding(const CourierList& list, std::string_view text);

/// The bytes a query sends for the combo box text `text` (UTF-8): the entry's own bytes
/// when `text` is an entry as displayed, otherwise to_list_encoding(list, text).
std::string query_bytes(const CourierList& list, std::string_view text);

}  // namespace vesk
