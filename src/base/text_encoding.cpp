/*
 * Converts byte strings between UTF-8 and the GB encodings. Decoding and encoding by
 * `TextEncoding` share one iconv loop, which stops at the first sequence it cannot convert and
 * leaves the input there; decoding then puts in U+FFFD and goes on, while encoding throws and
 * names the character. Whole pages take a separate path through `g_convert`, where a single bad
 * sequence rejects the page.
 */
#include "base/text_encoding.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "base/messages.h"

namespace vesk {
namespace {

// One character set conversion through GLib's iconv.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(g_iconv_open(to, from)) {
        // A throw here skips the destructor, so `g_iconv_close` never gets the invalid handle.
        if (cd_ == reinterpret_cast<GIConv>(-1))
            throw std::runtime_error(messages::no_converter(from, to));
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
            // Read before `append`, whose allocation may change errno.
            const int error = errno;
            output.append(buffer, out - buffer);
            input.remove_prefix(input.size() - in_left);
            // E2BIG only means that `buffer` is full: what fitted is already in `output`, and the
            // loop goes on with the rest.
            if (result == static_cast<gsize>(-1) && error != E2BIG) {
                // Puts the descriptor back in its initial state, so that the caller can convert
                // again from a later byte.
                g_iconv(cd_, nullptr, nullptr, nullptr, nullptr);
                return error;
            }
        }
        return 0;
    }

  private:
    GIConv cd_;
};

// With an explicit length, a NUL byte inside `text` also counts as invalid.
bool is_utf8(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Whether a Content-Type's charset parameter names GBK, GB2312 or GB18030.
bool names_gb_charset(std::string_view content_type) {
    // A default-constructed view has a null data pointer, which `g_ascii_strdown` answers with
    // null.
    if (content_type.empty()) return false;
    gchar* lower = g_ascii_strdown(content_type.data(), static_cast<gssize>(content_type.size()));
    const std::string type(lower);
    g_free(lower);
    const auto at = type.find("charset=");
    if (at == std::string::npos) return false;
    std::string charset = type.substr(at + 8);
    // `text/html; charset="GB2312"; x` gives `"gb2312"` here, and gb2312 once the quotes are off.
    charset = charset.substr(0, charset.find_first_of("; \t"));
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
        charset = charset.substr(1, charset.size() - 2);
    return charset == "gbk" || charset == "gb2312" || charset == "gb18030";
}

}  // namespace

const char* encoding_name(TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? "UTF-8" : "GBK";
}

std::string decode_text(std::string_view bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8) {
        gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
        std::string text(valid);
        g_free(valid);
        return text;
    }
    Converter converter("UTF-8", encoding_name(encoding));
    std::string text;
    while (const int error = converter.convert(bytes, text)) {
        text += kReplacement;
        if (error != EILSEQ) break;  // a character cut off at the end
        // Skipping one byte guarantees progress: in GBK, 41 FF 42 becomes A, U+FFFD, B.
        bytes.remove_prefix(1);
    }
    return text;
}

std::optional<std::string> page_from_gb18030(std::string_view bytes,
                                             std::string_view content_type) {
    if (is_utf8(bytes) && !names_gb_charset(content_type)) return std::nullopt;
    gsize written = 0;
    GError* error = nullptr;
    gchar* text = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "GB18030",
                            nullptr, &written, &error);
    if (text == nullptr) {
        g_error_free(error);
        return std::nullopt;
    }
    // The length is passed because the page may hold NUL bytes.
    std::string page(text, written);
    g_free(text);
    return page;
}

std::string encode_text(std::string_view text, TextEncoding encoding) {
    if (!is_utf8(text)) throw std::runtime_error(messages::kNotUtf8);
    if (encoding == TextEncoding::Utf8) return std::string(text);
    Converter converter(encoding_name(encoding), "UTF-8");
    std::string bytes;
    if (converter.convert(text, bytes) == 0) return bytes;
    // `convert` has moved `text` up to the character that failed, and the check above ensures it
    // is a complete one.
    const gunichar c = g_utf8_get_char(text.data());
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    const std::string_view character =
        text.substr(0, static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data()));
    throw std::runtime_error(messages::not_in_encoding(character, code, encoding_name(encoding)));
}

}  // namespace vesk
