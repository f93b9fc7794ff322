#pragma once
// The request bytes the program sends for a query, as a peer receives them.

#include <string>
#include <string_view>

namespace vesk::test {

/// The whole request of a query for `target` (e.g. "/api?id=KEY&nu=1") to a service whose Host
/// field is `host_field` (e.g. "127.0.0.1:8080").
inline std::string expected_request(std::string_view target, std::string_view host_field) {
    std::string request = "POST ";
    request += target;
    request +=
        " HTTP/1.0\r\n"
        "Connection: keep-alive\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 0\r\n"
        "Host: ";
    request += host_field;
    request +=
        "\r\n"
        "Accept: text/html, */*\r\n"
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
        "\r\n";
    return request;
}

}  // namespace vesk::test
