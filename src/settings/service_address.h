#pragma once
// The service's base address (scheme, host and port), read the same way wherever it is
// checked: in the settings and when a query goes out.

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

/// Where a service address points.
struct ServiceAddress {
    bool tls = false;         // https: the request goes over TLS
    std::string host;         // as connected to: a name or an address, without brackets
    std::uint16_t port = 80;  // 80 for http, 443 for https unless the address gives one
    std::string host_field;   // the Host header's value
};

/// What is wrong with a service address, if anything.
enum class ServiceAddressProblem {
    none,
    form,  // not http://host[:port] or https://host[:port] with nothing after
    port,  // a port of digits outside 1 to 65535
};

/// A service address as read by parse_service_address.
struct ParsedServiceAddress {
    ServiceAddress address;  // meaningful only when there is no problem
    ServiceAddressProblem problem = ServiceAddressProblem::none;
};

/// Reads `base`: "http://" or "https://" (in any case), a host name (letters, digits, "-",
/// "." and "_", not starting with "." or "-"), an IPv4 address or a bracketed IPv6 address,
/// and an optional ":port"; nothing may follow, not even "/".
ParsedServiceAddress parse_service_address(std::string_view base);

/// Why `address` cannot be a base address (it must be http://host, http://host:port,
/// https://host or https://host:port, with no path and no trailing slash); empty when it can.
std::string base_address_problem(std::string_view address);

/// Why `address` cannot be where a request goes that carries the key (the recognition) or is
/// signed with it (the query): base_address_problem's reasons, or http:// to any host but a
/// loopback address (127.0.0.0/8, ::1), over which the key or its signature would go out in
/// the clear. Empty when it can.
std::string key_address_problem(std::string_view address);

}  // namespace vesk
