#pragma once
// The encodings of the program's byte strings and the conversions between them, through
// GLib's iconv.

#include <optional>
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

/// A web page's `bytes` as UTF-8 when they are GB18030 (of which GBK and GB2312 are parts),
/// as the classic answers of some couriers come: when its `content_type` names one of those
/// as its charset, or else when they are not valid UTF-8 but decode whole as GB18030; nothing
/// when they are valid UTF-8 and named as nothing else (they stay byte for byte) or do not
/// decode.
std::optional<std::string> page_from_gb18030(std::string_view bytes,
                                             std::string_view content_type = {});

/// `text` (UTF-8) in `encoding`. Throws std::runtime_error when `text` is not valid UTF-8,
/// or naming the first character that the encoding cannot hold.
std::string encode_text(std::string_view text, TextEncoding encoding);

}  // namespace vesk
