#include "query/fetch.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vesk {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using Clock = asio::steady_timer::clock_type;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// No real answer comes near this; a hostile service could send header lines without end.
constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;
constexpr std::size_t kReadSize = 16384;

constexpr const char* kBadAddress =
    "The query address is not of the form http://host/... or http://host:port/...";
constexpr const char* kClosedGracefully = "Connection Closed Gracefully.";
constexpr const char* kUndefinedSituation = "Undefined situation";
constexpr const char* kMaxLineExceeded = "Max line length exceeded.";
constexpr const char* kReadTimeout = "Read Timeout";
constexpr const char* kAnswerTooLarge = "Answer larger than 16 MiB.";
constexpr const char* kHeaderTooLarge = "Answer header larger than 1 MiB.";
constexpr const char* kBadStatusLine = "Invalid answer from the service (bad status line).";

[[noreturn]] void fail(const std::string& message) {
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
    static const Known known[] = {
        {asio::error::host_not_found, 11001, "Host not found."},
        {asio::error::connection_refused, 10061, "Connection refused."},
        {asio::error::timed_out, 10060, "Connection timed out."},
        {beast::error::timeout, 10060, "Connection timed out."},
        {asio::error::connection_reset, 10054, "Connection reset by peer."},
        {asio::error::network_unreachable, 10051, "Network is unreachable."},
        {asio::error::host_unreachable, 10065, "No route to host."},
    };
    for (const auto& k : known) {
        if (ec == k.code)
            return "Socket Error # " + std::to_string(k.number) + "\n" + k.description;
    }
    return "Socket Error # " + std::to_string(ec.value()) + "\n" + ec.message();
}

// Faults in the framing of a success answer.
std::string answer_error_message(const error_code& ec) {
    if (ec == http::error::body_limit) return kAnswerTooLarge;
    if (ec == http::error::header_limit) return kHeaderTooLarge;
    return "Invalid answer from the service (" + ec.message() + ").";
}

bool is_gbk_lead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
bool is_gbk_trail(unsigned char c) {
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

// The address without "#" and after, its backslashes turned into slashes. A backslash that is
// the second byte of a GBK character belongs to that character and stays.
std::string without_fragment_and_backslashes(const std::string& address) {
    std::string text = address.substr(0, address.find('#'));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_gbk_lead(c) && i + 1 < text.size() &&
            is_gbk_trail(static_cast<unsigned char>(text[i + 1]))) {
            ++i;
        } else if (c == '\\') {
            text[i] = '/';
        }
    }
    return text;
}

// Percent-encodes the bytes a request line cannot carry; a "%" that already starts an escape
// stays as it is, so the service sees the address it was meant to see.
std::string request_line_safe(std::string_view target) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        const auto c = static_cast<unsigned char>(target[i]);
        const bool escape_start = c == '%' && i + 2 < target.size() &&
                                  is_hex_digit(target[i + 1]) && is_hex_digit(target[i + 2]);
        if (c > 0x20 && c < 0x7F && (c != '%' || escape_start)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

bool is_host_name(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        const bool ok =
            is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'z') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool is_ipv6_literal(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        if (!is_hex_digit(c) && c != ':' && c != '.') return false;
    }
    return true;
}

std::optional<std::uint16_t> port_number(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// "HTTP/1.1 200 OK" -> 200; -1 when the line is no status line.
int status_code_of(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (!line.starts_with("HTTP/") || space == std::string_view::npos || line.size() < space + 4) {
        return -1;
    }
    const std::string_view code = line.substr(space + 1, 3);
    for (char c : code) {
        if (!is_digit(c)) return -1;
    }
    if (line.size() > space + 4 && line[space + 4] != ' ') return -1;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

bool is_location_field(std::string_view line) {
    constexpr std::string_view kName = "location";
    if (!starts_with_ignoring_case(line, kName)) return false;
    line.remove_prefix(kName.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line.starts_with(':');
}

// What the status line and header fields of one answer say.
struct AnswerHead {
    std::string status_line;  // exactly as received, without its line end
    int status = -1;
    bool has_location = false;

    bool interim() const { return status >= 100 && status <= 199 && status != 101; }
    // Redirects are not followed: an answer with Location fails whatever its status.
    bool failure() const { return status < 200 || status > 299 || has_location; }
};

// A name look-up. getaddrinfo cannot be interrupted, and asio's resolver joins its look-up
// thread when the io_context goes, so a hanging look-up would hold up both the time limit and
// a cancel. The look-up therefore runs on a thread that nobody waits for; when its answer comes
// too late, `io` is null and the answer is dropped.
struct NameLookup {
    std::mutex mutex;
    asio::io_context* io = nullptr;  // guarded by mutex

    // Used on the io_context's thread only.
    bool done = false;
    std::vector<tcp::endpoint> endpoints;  // empty: the name was not found
    asio::steady_timer* wake = nullptr;
};

std::vector<tcp::endpoint> look_up_now(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::vector<tcp::endpoint> endpoints;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) {
        return endpoints;
    }
    for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        tcp::endpoint endpoint;
        if ((ai->ai_family == AF_INET || ai->ai_family == AF_INET6) &&
            ai->ai_addrlen <= endpoint.capacity()) {
            std::memcpy(endpoint.data(), ai->ai_addr, ai->ai_addrlen);
            endpoint.resize(ai->ai_addrlen);
            endpoints.push_back(endpoint);
        }
    }
    freeaddrinfo(list);
    return endpoints;
}

void look_up_in_background(std::shared_ptr<NameLookup> lookup, std::string host,
                           std::uint16_t port) {
    auto endpoints = look_up_now(host, port);
    std::lock_guard lock(lookup->mutex);
    if (lookup->io == nullptr) return;
    asio::post(*lookup->io, [lookup, endpoints = std::move(endpoints)]() mutable {
        lookup->endpoints = std::move(endpoints);
        lookup->done = true;
        if (lookup->wake != nullptr) lookup->wake->cancel();
    });
}

// One request and its answer on a connection of its own.
class Exchange {
  public:
    Exchange(asio::io_context& io, RequestAddress address, const FetchLimits& limits)
        : io_(io), address_(std::move(address)), limits_(limits), stream_(io) {}

    ~Exchange() {
        if (lookup_) {
            std::lock_guard lock(lookup_->mutex);
            lookup_->io = nullptr;
        }
    }

    asio::awaitable<std::string> run() {
        co_await connect();
        co_await send();
        const AnswerHead head = co_await read_head();
        if (head.failure()) {
            co_await discard_failure_body();
            fail(head.status_line);
        }
        co_return co_await read_success_body();
    }

  private:
    asio::awaitable<void> connect() {
        // The limit covers look-up and connect together.
        const auto deadline = Clock::now() + limits_.connect;
        const auto endpoints = co_await look_up(deadline);
        stream_.expires_at(deadline);
        auto [ec, endpoint] = co_await stream_.async_connect(endpoints, use_tuple);
        if (ec) fail(socket_error_message(ec));
    }

    asio::awaitable<std::vector<tcp::endpoint>> look_up(Clock::time_point deadline) {
        error_code ec;
        const auto literal = asio::ip::make_address(address_.host, ec);
        if (!ec) co_return std::vector{tcp::endpoint(literal, address_.port)};

        lookup_ = std::make_shared<NameLookup>();
        lookup_->io = &io_;
        asio::steady_timer wake(io_, deadline);
        lookup_->wake = &wake;
        std::thread(look_up_in_background, lookup_, address_.host, address_.port).detach();
        co_await wake.async_wait(use_tuple);
        lookup_->wake = nullptr;
        if (!lookup_->done) fail(socket_error_message(asio::error::timed_out));
        if (lookup_->endpoints.empty()) fail(socket_error_message(asio::error::host_not_found));
        co_return std::move(lookup_->endpoints);
    }

    asio::awaitable<void> send() {
        // Written by hand: the service gets exactly these bytes in exactly this order.
        const std::string request = build_request(address_);
        stream_.expires_after(limits_.read_idle);
        auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(request), use_tuple);
        if (ec) fail(socket_error_message(ec));
    }

    // Appends what arrives within `wait` to in_; the error is the caller's to judge.
    asio::awaitable<error_code> read_more(std::chrono::milliseconds wait) {
        const std::size_t old_size = in_.size();
        in_.resize(old_size + kReadSize);
        stream_.expires_after(wait);
        auto [ec, n] = co_await stream_.async_read_some(
            asio::buffer(in_.data() + old_size, kReadSize), use_tuple);
        in_.resize(old_size + n);
        co_return ec;
    }

    // Reads status line and header fields line by line, skipping interim answers, and leaves the
    // final answer's bytes at the start of in_. The parser has no limit per line, hence this scan.
    // The parser also refuses a bare LF as line end and a status line without reason, which
    // services do send, so the header it gets is rewritten with CR LF and a reason.
    asio::awaitable<AnswerHead> read_head() {
        for (;;) {
            AnswerHead head;
            bool have_status = false;
            std::size_t line_start = 0;
            std::string parser_head;
            for (;;) {
                const std::size_t lf = in_.find('\n', line_start);
                if (lf == std::string::npos) {
                    std::size_t partial = in_.size() - line_start;
                    if (partial > 0 && in_.back() == '\r') --partial;
                    if (partial > limits_.max_line) fail(kMaxLineExceeded);
                    const error_code ec = co_await read_more(limits_.read_idle);
                    if (ec == asio::error::eof) fail(cut_off_message(head, have_status));
                    if (ec == beast::error::timeout) fail(kReadTimeout);
                    if (ec) fail(socket_error_message(ec));
                    continue;
                }
                std::string_view line(in_.data() + line_start, lf - line_start);
                if (line.ends_with('\r')) line.remove_suffix(1);
                if (line.size() > limits_.max_line) fail(kMaxLineExceeded);
                line_start = lf + 1;
                header_bytes_ += line.size() + 2;
                if (header_bytes_ > kMaxHeaderBytes) fail(kHeaderTooLarge);
                if (!have_status) {
                    head.status_line = line;
                    head.status = status_code_of(line);
                    if (head.status < 0) fail(kBadStatusLine);
                    have_status = true;
                    parser_head += line;
                    if (line.size() == line.find(' ') + 4) parser_head += " ";
                } else {
                    if (is_location_field(line)) head.has_location = true;
                    parser_head += line;
                }
                parser_head += "\r\n";
                if (have_status && line.empty()) break;
            }
            if (!head.interim()) {
                in_.replace(0, line_start, parser_head);
                co_return head;
            }
            in_.erase(0, line_start);
        }
    }

    std::string cut_off_message(const AnswerHead& head, bool have_status) const {
        if (in_.empty()) return kClosedGracefully;
        if (have_status && head.failure()) return head.status_line;
        return kUndefinedSituation;
    }

    // Feeds in_ to the parser and drops what it took; returns the message of a fault in the
    // framing, if any. Bytes it leaves can only be a chunk size or trailer line still without
    // its end, so those fall under the line limit too.
    template <class Parser>
    std::optional<std::string> feed(Parser& parser) {
        std::size_t used = 0;
        error_code ec;
        while (used < in_.size() && !parser.is_done()) {
            used += parser.put(asio::buffer(in_.data() + used, in_.size() - used), ec);
            if (ec == http::error::need_more) {
                ec = {};
                break;
            }
            if (ec) return answer_error_message(ec);
        }
        in_.erase(0, used);
        if (!parser.is_done() && in_.size() > limits_.max_line + 2) return kMaxLineExceeded;
        return std::nullopt;
    }

    template <class Parser>
    void limit_header(Parser& parser) {
        parser.eager(true);
        parser.header_limit(static_cast<std::uint32_t>(2 * kMaxHeaderBytes));
    }

    asio::awaitable<std::string> read_success_body() {
        http::response_parser<http::string_body> parser;
        limit_header(parser);
        parser.body_limit(limits_.body_cap);
        if (auto fault = feed(parser)) fail(*fault);
        while (!parser.is_done()) {
            error_code ec = co_await read_more(limits_.read_idle);
            if (ec == asio::error::eof) {
                parser.put_eof(ec);
                if (!ec) break;
                // A Content-Length body cut short still counts; a cut chunked one does not.
                if (ec == http::error::partial_message && !parser.chunked()) break;
                if (ec == http::error::partial_message) fail(kClosedGracefully);
                fail(answer_error_message(ec));
            }
            if (ec == beast::error::timeout) fail(kReadTimeout);
            if (ec) fail(socket_error_message(ec));
            if (auto fault = feed(parser)) fail(*fault);
        }
        co_return std::move(parser.get().body());
    }

    // The failure body is read only to its end and never kept; whatever ends it early (a close,
    // a reset, a framing fault, more bytes than a success answer may have), the status line is
    // still the message. Only a wait that runs out has a message of its own.
    asio::awaitable<void> discard_failure_body() {
        http::response_parser<http::string_body> parser;
        limit_header(parser);
        parser.body_limit(limits_.body_cap);
        for (;;) {
            if (feed(parser)) co_return;
            parser.get().body().clear();
            if (parser.is_done()) co_return;
            const error_code ec = co_await read_more(limits_.failure_wait);
            if (ec == beast::error::timeout) fail(kReadTimeout);
            if (ec) co_return;
        }
    }

    asio::io_context& io_;
    const RequestAddress address_;
    const FetchLimits limits_;
    beast::tcp_stream stream_;
    std::string in_;  // received and not yet taken
    std::size_t header_bytes_ = 0;
    std::shared_ptr<NameLookup> lookup_;
};

}  // namespace

// Links a FetchCancel to the io_context of the call that it may stop.
class FetchCancelScope {
  public:
    FetchCancelScope(FetchCancel* cancel, asio::io_context& io) : cancel_(cancel) {
        if (cancel_ == nullptr) return;
        std::lock_guard lock(cancel_->mutex_);
        cancel_->stop_ = [&io] { io.stop(); };
        if (cancel_->cancelled_) io.stop();
    }
    ~FetchCancelScope() {
        if (cancel_ == nullptr) return;
        std::lock_guard lock(cancel_->mutex_);
        cancel_->stop_ = nullptr;
    }
    FetchCancelScope(const FetchCancelScope&) = delete;
    FetchCancelScope& operator=(const FetchCancelScope&) = delete;

    bool cancelled() const { return cancel_ != nullptr && cancel_->cancelled(); }

  private:
    FetchCancel* cancel_;
};

void FetchCancel::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (stop_) stop_();
}

bool FetchCancel::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

const char* FetchCancelled::what() const noexcept {
    return "Query cancelled";
}

RequestAddress parse_request_address(const std::string& address) {
    const std::string text = without_fragment_and_backslashes(address);
    constexpr std::string_view kScheme = "http://";
    if (!starts_with_ignoring_case(text, kScheme)) fail(kBadAddress);
    const std::string_view all(text);
    const std::size_t authority_end = std::min(all.find_first_of("/?", kScheme.size()), all.size());
    const std::string_view authority = all.substr(kScheme.size(), authority_end - kScheme.size());
    const std::string_view path = all.substr(authority_end);

    RequestAddress result;
    std::string_view host_as_written;
    std::string_view after_host;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) fail(kBadAddress);
        result.host = authority.substr(1, close - 1);
        if (!is_ipv6_literal(result.host)) fail(kBadAddress);
        host_as_written = authority.substr(0, close + 1);
        after_host = authority.substr(close + 1);
    } else {
        const std::size_t colon = authority.find(':');
        host_as_written = authority.substr(0, colon);
        after_host = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        result.host = host_as_written;
        if (!is_host_name(result.host)) fail(kBadAddress);
    }
    if (!after_host.empty()) {
        const auto port =
            after_host.starts_with(':') ? port_number(after_host.substr(1)) : std::nullopt;
        if (!port) fail(kBadAddress);
        result.port = *port;
    }
    result.host_field = std::string(host_as_written);
    if (result.port != 80) result.host_field += ":" + std::to_string(result.port);
    std::string target = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    result.target = request_line_safe(target);
    return result;
}

std::string build_request(const RequestAddress& address) {
    return "POST " + address.target +
           " HTTP/1.0\r\n"
           "Connection: keep-alive\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: 0\r\n"
           "Host: " +
           address.host_field +
           "\r\n"
           "Accept: text/html, */*\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
           "\r\n";
}

}  // namespace vesk

std::string FetchQueryResult(const std::string& address, const vesk::FetchLimits& limits,
                             vesk::FetchCancel* cancel) {
    namespace asio = boost::asio;
    const vesk::RequestAddress request_address = vesk::parse_request_address(address);

    // Everything of the exchange lives in this call; the io_context is declared first so that
    // it outlives the connection.
    asio::io_context io(1);
    vesk::FetchCancelScope scope(cancel, io);
    vesk::Exchange exchange(io, request_address, limits);
    std::optional<std::string> body;
    std::exception_ptr failure;
    asio::co_spawn(io, exchange.run(), [&](std::exception_ptr e, std::string result) {
        failure = e;
        if (!e) body = std::move(result);
    });
    io.run();
    if (scope.cancelled()) throw vesk::FetchCancelled{};
    if (failure) std::rethrow_exception(failure);
    if (!body) throw std::logic_error("The query ended without an answer.");
    return std::move(*body);
}
