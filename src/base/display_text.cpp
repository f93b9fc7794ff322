#include "base/display_text.h"

#include <glib.h>

#include "base/text_encoding.h"

namespace vesk {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// Valid UTF-8 for `raw`, before any other rule.
std::string decode(std::string_view raw) {
    // GLib's UTF-8 functions stop at a NUL; it is a control character like SOH, and shown
    // as one.
    std::string bytes(raw);
    for (char& c : bytes)
        if (c == '\0') c = '\x01';
    const auto size = static_cast<gssize>(bytes.size());
    if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) return bytes;
    gsize written = 0;
    if (gchar* gbk = g_convert(bytes.data(), size, "UTF-8", "GBK", nullptr, &written, nullptr)) {
        std::string text(gbk, written);
        g_free(gbk);
        // GBK maps no byte to an invalid character, but a converter may pass odd ones on.
        if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
    }
    gchar* valid = g_utf8_make_valid(bytes.data(), size);
    std::string text(valid);
    g_free(valid);
    return text;
}

}  // namespace

bool is_bidi_control(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

std::string display_text(std::string_view bytes) {
    const std::string text = decode(bytes);
    std::string shown;
    shown.reserve(text.size());
    std::size_t chars = 0;
    std::size_t lines = 1;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (is_bidi_control(c)) continue;
        if (chars == kDisplayTextMaxChars || (c == '\n' && lines == kDisplayTextMaxLines)) {
            shown += kEllipsis;
            break;
        }
        ++chars;
        if (c == '\n') ++lines;
        if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c < 0xA0))
            shown += kReplacement;
        else
            shown.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
    return shown;
}

}  // namespace vesk
