#pragma once
// Links of the program's own pages ("vesk:courier?code=yunda", "vesk:events?all"), read back
// when the user clicks one.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

/// What a link of the program's own pages asks for.
struct OwnLink {
    std::string what;                           // "courier", "events", "parcel"...
    std::map<std::string, std::string> params;  // decoded; a name alone has an empty value
    bool operator==(const OwnLink&) const = default;
};

/// Reads `uri` ("vesk:WHAT" or "vesk:WHAT?NAME=VALUE&..."). Nothing when it is not a link of
/// the scheme vesk:, names nothing, or its parameters are not well-formed percent-encoding.
std::optional<OwnLink> read_own_link(std::string_view uri);

}  // namespace vesk
