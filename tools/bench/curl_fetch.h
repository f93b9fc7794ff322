#pragma once

#include <string>

namespace vesk::bench {

/// The program's query request made by libcurl instead: the same POST of an empty form over
/// HTTP/1.0 with the same header fields, on a fresh handle and connection. Returns the body;
/// throws std::runtime_error when the exchange fails or the status is not 2xx.
std::string curl_fetch(const std::string& address);

}  // namespace vesk::bench
