#pragma once
// Names of the cases of a parameterised test, made from the words that describe each row.

#include <cctype>
#include <string>
#include <string_view>

namespace vesk::test {

/// `description` as a test name: each word capitalised, everything but letters and digits
/// dropped ("close after 100" gives "CloseAfter100").
inline std::string case_name(std::string_view description) {
    std::string name;
    bool word_start = true;
    for (const char c : description) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            word_start = false;
        } else {
            word_start = true;
        }
    }
    return name;
}

}  // namespace vesk::test
