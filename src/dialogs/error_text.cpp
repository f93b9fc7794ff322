#include "dialogs/error_text.h"

namespace vesk {

std::string error_box_text(std::string_view message) {
    std::string text(message);
    // The last byte of a UTF-8 multi-byte character is 0x80 or above, so every
    // non-ASCII character counts as "after the full stop".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

}  // namespace vesk
