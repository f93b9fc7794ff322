#include "base/parcel_state.h"

#include <string>

#include "base/digits.h"

namespace vesk {

std::optional<unsigned> state_number(std::string_view state) {
    if (state.size() > 4 || !is_all_digits(state)) return std::nullopt;
    return static_cast<unsigned>(std::stoul(std::string(state)));
}

bool is_main_state(unsigned code) {
    return code <= 7 || (code >= 10 && code <= 14);
}

std::optional<unsigned> main_state(std::string_view state) {
    const auto code = state_number(state);
    if (!code) return std::nullopt;
    if (is_main_state(*code)) return *code;
    // The three-digit states are stages of the state of their first digit; the four-digit
    // 1001 到达派件城市, 1002 干线 and 1003 转递 are stages of 0 在途, not of customs (10),
    // and the others of the state of their first two digits (1101 is of 11 清关中).
    if (*code >= 1000 && *code <= 1099) return 0u;
    const unsigned main = *code / 100;
    if (*code < 100 || !is_main_state(main)) return std::nullopt;
    return main;
}

}  // namespace vesk
