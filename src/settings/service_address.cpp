#include "settings/service_address.h"

#include <glib.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <memory>

#include "base/digits.h"
#include "base/messages.h"

namespace vesk {
namespace {

// A name the resolver can look up as it is: no escapes, nothing a DNS label cannot hold, and
// no empty or option-like start.
bool is_host_name(std::string_view host) {
    if (host.empty() || host.front() == '.' || host.front() == '-') return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_';
    });
}

// 127.0.0.0/8 or ::1; a name is none, whatever it resolves to.
bool is_loopback(const std::string& host) {
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(host, error);
    return !error && address.is_loopback();
}

ParsedServiceAddress with_problem(ServiceAddressProblem problem) {
    ParsedServiceAddress parsed;
    parsed.problem = problem;
    return parsed;
}

}  // namespace

ParsedServiceAddress parse_service_address(std::string_view base) {
    const auto form = with_problem(ServiceAddressProblem::form);
    // GLib would read the text only up to a NUL in it.
    if (base.find('\0') != std::string_view::npos) return form;
    const std::string text(base);
    const std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string::npos) return form;
    // Nothing may follow the host and port, so what GLib reads as the authority is all of
    // this, as written: GLib gives the host with its escapes undone.
    const std::string_view authority = std::string_view(text).substr(scheme_end + 3);
    if (authority.find('%') != std::string_view::npos || authority.ends_with(':')) return form;

    GError* error = nullptr;
    GUri* uri =
        g_uri_parse(text.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), &error);
    if (!uri) {
        // A port of digits that GLib refuses is out of range; any other is no port at all.
        const bool bad_port = g_error_matches(error, G_URI_ERROR, G_URI_ERROR_BAD_PORT);
        g_error_free(error);
        const std::size_t host_end =
            authority.starts_with('[') ? authority.find(']') + 1 : authority.find(':');
        const std::string_view port = authority.substr(std::min(host_end, authority.size()));
        return bad_port && port.starts_with(':') && is_all_digits(port.substr(1))
                   ? with_problem(ServiceAddressProblem::port)
                   : form;
    }
    const std::unique_ptr<GUri, decltype(&g_uri_unref)> owned(uri, g_uri_unref);

    ServiceAddress address;
    // GLib gives the scheme in lower case.
    const std::string_view scheme = g_uri_get_scheme(uri);
    if (scheme == "https") {
        address.tls = true;
        address.port = 443;
    } else if (scheme != "http") {
        return form;
    }
    const char* host = g_uri_get_host(uri);
    if (!host || g_uri_get_userinfo(uri) || *g_uri_get_path(uri) || g_uri_get_query(uri) ||
        g_uri_get_fragment(uri))
        return form;
    address.host = host;
    // Only an IPv6 address holds a ":", and GLib has checked it; it is written in brackets.
    const bool ipv6 = address.host.find(':') != std::string::npos;
    if (!ipv6 && !is_host_name(address.host)) return form;
    address.host_field = ipv6 ? "[" + address.host + "]" : address.host;

    const std::uint16_t default_port = address.port;
    if (const int port = g_uri_get_port(uri); port != -1) {
        if (port == 0) return with_problem(ServiceAddressProblem::port);
        address.port = static_cast<std::uint16_t>(port);
    }
    if (address.port != default_port) address.host_field += ":" + std::to_string(address.port);
    return {std::move(address), ServiceAddressProblem::none};
}

std::string base_address_problem(std::string_view address) {
    switch (parse_service_address(address).problem) {
        case ServiceAddressProblem::none:
            return {};
        case ServiceAddressProblem::port:
            return messages::kServicePort;
        case ServiceAddressProblem::form:
            break;
    }
    return messages::kServiceAddressForm;
}

std::string key_address_problem(std::string_view address) {
    if (std::string problem = base_address_problem(address); !problem.empty()) return problem;
    const auto parsed = parse_service_address(address);
    if (parsed.address.tls || is_loopback(parsed.address.host)) return {};
    return bilingual(messages::kKeyAddressNotHttps);
}

}  // namespace vesk
