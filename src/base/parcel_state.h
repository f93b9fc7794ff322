#pragma once
// The service's state codes of a parcel, read the one way both the answer reader and the
// parcel store need them.

#include <optional>
#include <string_view>

namespace vesk {

/// The number of a state code of one to four digits ("3", "301", "1002"), or nothing.
std::optional<unsigned> state_number(std::string_view state);

/// Whether `code` is one of the service's main states: 0 to 7, and 10 to 14.
bool is_main_state(unsigned code);

/// The main state of the state code `state`: a main state as it is, a finer one as the
/// service groups it (301 本人签收 is 3, 501 投柜或驿站 is 5, 1002 干线 is 0 在途); nothing for
/// a code that is neither.
std::optional<unsigned> main_state(std::string_view state);

}  // namespace vesk
