/*
 * Splits a vesk: link into the part before the question mark, kept undecoded, and a map of decoded
 * parameters. One malformed parameter discards the whole link, so a caller never gets half of one.
 */
#include "shell/own_link.h"

#include <glib.h>

namespace vesk {
namespace {

// `text` with its %XX escapes decoded; nothing when one is not well-formed or stands for NUL.
std::optional<std::string> decoded(std::string_view text) {
    // A name alone, as in "vesk:events?all", passes a view with a null pointer here. GLib answers
    // null for that, which would read as malformed.
    if (text.empty()) return std::string();
    gchar* plain = g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr);
    if (!plain) return std::nullopt;
    std::string result(plain);
    g_free(plain);
    return result;
}

}  // namespace

std::optional<OwnLink> read_own_link(std::string_view uri) {
    constexpr std::string_view kScheme = "vesk:";
    if (uri.size() < kScheme.size() ||
        g_ascii_strncasecmp(uri.data(), kScheme.data(), kScheme.size()) != 0)
        return std::nullopt;
    const std::string_view rest = uri.substr(kScheme.size());
    const auto question = rest.find('?');
    OwnLink link{std::string(rest.substr(0, question)), {}};
    if (link.what.empty()) return std::nullopt;
    if (question == std::string_view::npos) return link;
    std::string_view query = rest.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view param = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto equals = param.find('=');
        const auto name = decoded(param.substr(0, equals));
        const auto value = decoded(equals == std::string_view::npos ? std::string_view()
                                                                    : param.substr(equals + 1));
        // An empty piece has an empty name, so "a=1&&b=2" is refused, while a final & merely ends
        // the loop.
        if (!name || !value || name->empty()) return std::nullopt;
        // The first of two equal names stays: "a=1&a=2" gives 1.
        link.params.emplace(*name, *value);
    }
    return link;
}

}  // namespace vesk
