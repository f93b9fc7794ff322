#include "settings/service_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

// Boost.URL is compiled here, in this one file, rather than linked as a library.
#include <boost/url/src.hpp>

#include "base/messages.h"

namespace vesk {
namespace {

namespace urls = boost::urls;

bool is_host_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// A name the resolver can look up as it is: no escapes, nothing a DNS label cannot hold, and
// no empty or option-like start.
bool is_host_name(std::string_view host) {
    if (host.empty() || host.front() == '.' || host.front() == '-') return false;
    for (char c : host)
        if (!is_host_name_char(c)) return false;
    return true;
}

bool is_loopback(const std::string& host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

ParsedServiceAddress with_problem(ServiceAddressProblem problem) {
    ParsedServiceAddress parsed;
    parsed.problem = problem;
    return parsed;
}

}  // namespace

ParsedServiceAddress parse_service_address(std::string_view base) {
    const auto form = with_problem(ServiceAddressProblem::form);
    const auto parsed = urls::parse_uri(urls::string_view(base.data(), base.size()));
    if (!parsed) return form;
    const urls::url_view& url = *parsed;

    ServiceAddress address;
    switch (url.scheme_id()) {
        case urls::scheme::http:
            break;
        case urls::scheme::https:
            address.tls = true;
            address.port = 443;
            break;
        default:
            return form;
    }
    if (!url.has_authority() || url.has_userinfo() || !url.encoded_path().empty() ||
        url.has_query() || url.has_fragment())
        return form;

    switch (url.host_type()) {
        case urls::host_type::name:
            if (!is_host_name(url.encoded_host())) return form;
            break;
        case urls::host_type::ipv4:
        case urls::host_type::ipv6:
            break;
        default:
            return form;
    }
    address.host = url.encoded_host_address();
    address.host_field = url.encoded_host();

    const std::uint16_t default_port = address.port;
    if (url.has_port()) {
        if (url.port().empty()) return form;
        // port_number() is 0 for a value that does not fit; 0 itself is no port either.
        if (url.port_number() == 0) return with_problem(ServiceAddressProblem::port);
        address.port = url.port_number();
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
