#pragma once
// The encodings of the program's byte strings and the conversions between them, through
// GLib's iconv.

#include <string>
#include <string_view>

namespace vesk {

/// The encodings the program's byte strings (the courier list, and the query made from it)
/// can be in.
enum class TextEncoding { Utf8, Gbk };

/// The byte-order mark that may open a UTF-8 file.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
/// U+FFFD, shown for bytes that do not decode.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// The name iconv knows `encoding` by ("UTF-8", "GBK").
const char* encoding_name(TextEncoding encoding);

/// `bytes` in `encoding` as valid UTF-8; every sequence that does not decode becomes U+FFFD.
std::string decode_text(std::string_view bytes, TextEncoding encoding);

/// `text` (UTF-8) in `encoding`. Throws std::runtime_error when `text` is not valid UTF-8,
/// or naming the first character that the encoding cannot hold.
std::string encode_text(std::string_view text, TextEncoding encoding);

}  // namespace vesk
