#include "shell/courier_list.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "query/file_descriptor.h"

namespace vesk {
namespace {

constexpr char kCtrlZ = '\x1A';
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

const char* iconv_name(TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? "UTF-8" : "GBK";
}

// One character set conversion through GLib's iconv.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(g_iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<GIConv>(-1))
            throw std::runtime_error(std::string("No converter from ") + from + " to " + to);
    }
    ~Converter() { g_iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `input` onto `output` until it is used up (0) or a sequence does not convert
    // (EILSEQ, or EINVAL for one cut off at the end); `input` is then left at that sequence.
    int convert(std::string_view& input, std::string& output) {
        char buffer[512];
        while (!input.empty()) {
            gchar* in = const_cast<gchar*>(input.data());
            gsize in_left = input.size();
            gchar* out = buffer;
            gsize out_left = sizeof buffer;
            const gsize result = g_iconv(cd_, &in, &in_left, &out, &out_left);
            const int error = errno;
            output.append(buffer, out - buffer);
            input.remove_prefix(input.size() - in_left);
            if (result == static_cast<gsize>(-1) && error != E2BIG) {
                g_iconv(cd_, nullptr, nullptr, nullptr, nullptr);
                return error;
            }
        }
        return 0;
    }

  private:
    GIConv cd_;
};

std::string decode_gbk(std::string_view bytes) {
    Converter converter("UTF-8", "GBK");
    std::string text;
    while (const int error = converter.convert(bytes, text)) {
        text += kReplacement;
        if (error != EILSEQ) break;  // a character cut off at the end
        bytes.remove_prefix(1);
    }
    return text;
}

std::string encode_utf8_text(std::string_view text, TextEncoding encoding) {
    Converter converter(iconv_name(encoding), "UTF-8");
    std::string bytes;
    if (converter.convert(text, bytes) == 0) return bytes;
    const gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
        throw std::runtime_error("The text is not valid UTF-8");
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    const std::string_view character =
        text.substr(0, static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data()));
    throw std::runtime_error("The character \"" + std::string(character) + "\" (" + code +
                             ") cannot be written in " + iconv_name(encoding));
}

CourierList parse(std::string_view bytes, bool whole_file) {
    CourierList list;
    const bool marked_utf8 = bytes.starts_with(kUtf8Bom);
    if (marked_utf8) bytes.remove_prefix(kUtf8Bom.size());

    std::size_t pos = 0;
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
            if (pos < bytes.size() && bytes[pos] == '\n') {
                ++pos;
                line_ended = true;
                break;
            }
            // A lone CR is dropped and the line goes on.
        }
        if (!line_ended && !whole_file) break;
        if (const std::size_t nul = entry.find('\0'); nul != std::string::npos) entry.resize(nul);
        list.entries.push_back(std::move(entry));
    }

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
            throw std::runtime_error("File not found");
        case EACCES:
        case EPERM:
            throw std::runtime_error("File access denied");
        default:
            throw std::runtime_error("I/O error " + std::to_string(error));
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
    const std::string path = (directory / "com.txt").string();
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return;
    } else if (errno == ENOENT || errno == ENOTDIR) {
        return;
    }

    // Non-blocking, so that a FIFO of that name cannot stall the start-up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw_file_error(errno);
    const FileDescriptor file(fd);
    if (::fstat(file.get(), &info) != 0) throw_file_error(errno);
    if (S_ISDIR(info.st_mode)) return;
    // A FIFO or a device is no list: it may never end.
    if (!S_ISREG(info.st_mode)) throw_file_error(EACCES);

    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            const int error = errno;
            list = parse_courier_list_prefix(bytes);
            throw_file_error(error);
        }
    }
    list = parse_courier_list(bytes);
}

std::string entry_display_text(const CourierList& list, std::string_view entry) {
    if (list.encoding == TextEncoding::Gbk) return decode_gbk(entry);
    gchar* valid = g_utf8_make_valid(entry.data(), static_cast<gssize>(entry.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

std::string to_list_encoding(const CourierList& list, std::string_view text) {
    if (list.encoding == TextEncoding::Utf8) {
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
            throw std::runtime_error("The text is not valid UTF-8");
        return std::string(text);
    }
    return encode_utf8_text(text, list.encoding);
}

std::string query_bytes(const CourierList& list, std::string_view text) {
    for (const auto& entry : list.entries)
        if (entry_display_text(list, entry) == text) return entry;
    return to_list_encoding(list, text);
}

}  // namespace vesk
