/*
 * Checks how a link of the vesk scheme is split into what it asks for and its decoded parameters,
 * and which links are turned down.
 */
#include "shell/own_link.h"

#include <gtest/gtest.h>

namespace vesk {
// GoogleTest finds this by argument-dependent lookup and prints a readable link when a comparison
// fails.
void PrintTo(const OwnLink& link, std::ostream* out) {
    *out << link.what;
    for (const auto& [name, value] : link.params) *out << ' ' << name << "=\"" << value << '"';
}
}  // namespace vesk

namespace {

TEST(OwnLink, ReadsWhatALinkAsksForWithItsDecodedParameters) {
    struct Case {
        const char* uri;
        // Holds nullopt where the link must be refused, as for a bad percent escape or a missing
        // name before the question mark.
        std::optional<vesk::OwnLink> link;
    };
    const Case cases[] = {
        {"vesk:courier?code=yunda", {{"courier", {{"code", "yunda"}}}}},
        {"vesk:events?all", {{"events", {{"all", ""}}}}},
        {"vesk:parcel", {{"parcel", {}}}},
        {"VESK:parcel?id=42&number=SF%20140", {{"parcel", {{"id", "42"}, {"number", "SF 140"}}}}},
        {"vesk:courier?name=%E9%A1%BA%E4%B8%B0", {{"courier", {{"name", "顺丰"}}}}},
        {"vesk:courier?code=%ZZ", std::nullopt},
        {"vesk:", std::nullopt},
        {"vesk:?code=yunda", std::nullopt},
        {"http://vesk:courier", std::nullopt},
        {"ves", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(vesk::read_own_link(c.uri), c.link);
    }
}

}  // namespace
