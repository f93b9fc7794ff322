#pragma once

namespace vesk {

/// The encodings the program's byte strings (the courier list, and the query made from it)
/// can be in.
enum class TextEncoding { Utf8, Gbk };

}  // namespace vesk
