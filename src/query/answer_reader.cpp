/*
 * Turns connection and parser errors into the user's messages and picks apart single header lines
 * for StreamExchange. Its read_head passes each line without its line end, the first to
 * status_code_of and later ones to the two field tests. The functions keep no state between calls,
 * so progress through an answer lives in the caller.
 */
#include "query/answer_reader.h"

#include <glib.h>

#include <boost/asio/error.hpp>
#include <boost/beast/core/string.hpp>

namespace vesk {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// Users know the socket failures by their Windows Sockets numbers and texts, so the usual ones
// keep those; any other keeps this system's own number and text.
std::string socket_error_message(const error_code& ec) {
    struct Known {
        error_code code;
        int number;
        const char* description;
    };
    // Error codes are equal only when value and category both match, so Beast's own timeout needs
    // a row beside asio's timed_out.
    static const Known known[] = {
        {asio::error::host_not_found, 11001, "Host not found."},
        {asio::error::connection_refused, 10061, "Connection refused."},
        {asio::error::timed_out, 10060, "Connection timed out."},
        {boost::beast::error::timeout, 10060, "Connection timed out."},
        {asio::error::connection_reset, 10054, "Connection reset by peer."},
        {asio::error::network_unreachable, 10051, "Network is unreachable."},
        {asio::error::host_unreachable, 10065, "No route to host."},
    };
    for (const auto& k : known) {
        if (ec == k.code) return messages::socket_error(k.number, k.description);
    }
    return messages::socket_error(ec.value(), ec.message());
}

std::string answer_error_message(const error_code& ec) {
    if (ec == http::error::body_limit) return messages::kAnswerTooLarge;
    if (ec == http::error::header_limit) return messages::kHeaderTooLarge;
    return messages::invalid_answer(ec.message());
}

int status_code_of(std::string_view line) {
    const std::size_t space = line.find(' ');
    // Three digits must fit after the first space: "HTTP/1.1 200" has it at 8 and just the 12
    // bytes needed. npos + 4 would wrap to 3, hence the separate test for no space.
    if (!line.starts_with("HTTP/") || space == std::string_view::npos || line.size() < space + 4) {
        return -1;
    }
    const std::string_view code = line.substr(space + 1, 3);
    for (char c : code) {
        if (!g_ascii_isdigit(c)) return -1;
    }
    // "HTTP/1.1 2000" is refused here, while a line ending right after the code passes; read_head
    // then adds the blank the parser wants.
    if (line.size() > space + 4 && line[space + 4] != ' ') return -1;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

std::optional<std::string> content_type_of_field(std::string_view line) {
    constexpr std::string_view kName = "content-type";
    if (line.size() < kName.size() || !boost::beast::iequals(line.substr(0, kName.size()), kName))
        return std::nullopt;
    line.remove_prefix(kName.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Only the start has matched so far: "Content-Type-Extra: x" leaves "-Extra: x" and is
    // refused.
    if (!line.starts_with(':')) return std::nullopt;
    line.remove_prefix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return std::string(line);
}

bool is_location_field(std::string_view line) {
    constexpr std::string_view kName = "location";
    if (line.size() < kName.size() || !boost::beast::iequals(line.substr(0, kName.size()), kName))
        return false;
    line.remove_prefix(kName.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // The value is not looked at, so even an empty Location makes the answer a failure.
    return line.starts_with(':');
}

}  // namespace vesk
