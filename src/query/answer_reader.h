#pragma once
// The request of a query and the reading of its answer over a connected stream: plain TCP,
// TLS, or an in-memory stream in the fuzz test. Only connecting differs between them, so the
// answer has this one reader.

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/messages.h"
#include "query/fetch.h"

namespace vesk {

/// Throws std::runtime_error with the user's message.
[[noreturn]] void fail(const std::string& message);

/// "Socket Error # N", a line break and the description of a failure of the connection.
std::string socket_error_message(const boost::system::error_code& ec);

/// The user's message for a fault in the framing of an answer found by the HTTP parser.
std::string answer_error_message(const boost::system::error_code& ec);

/// The status code of a status line ("HTTP/1.1 200 OK" gives 200); -1 for anything else.
int status_code_of(std::string_view line);

/// Whether a header line is a Location field.
bool is_location_field(std::string_view line);

/// The value of a header line that is a Content-Type field, without the blanks around it;
/// nothing for another line.
std::optional<std::string> content_type_of_field(std::string_view line);

/// What the status line and header fields of one answer say.
struct AnswerHead {
    std::string status_line;  // exactly as received, without its line end
    int status = -1;
    bool has_location = false;
    std::string content_type;  // the Content-Type field's value; empty without one

    bool interim() const { return status >= 100 && status <= 199 && status != 101; }
    // Redirects are not followed: an answer with Location fails whatever its status.
    bool failure() const { return status < 200 || status > 299 || has_location; }
};

/// Sends the request of a query over a connected stream and reads its answer, within the time
/// and size limits. `expire_at` bounds the stream's next operation (a stream without time
/// limits passes a function that does nothing).
template <class Stream>
class StreamExchange {
  public:
    using Clock = boost::asio::steady_timer::clock_type;

    StreamExchange(Stream& stream, const FetchLimits& limits,
                   std::function<void(Clock::time_point)> expire_at)
        : stream_(stream), limits_(limits), expire_at_(std::move(expire_at)) {}

    /// The success answer's Content-Type, once run has returned its body; may be empty.
    const std::string& content_type() const { return content_type_; }

    /// Sends `request` and returns the body of a success answer; throws std::runtime_error
    /// with the user's message for any other outcome.
    boost::asio::awaitable<std::string> run(const std::string& request) {
        namespace asio = boost::asio;
        expire_at_(Clock::now() + limits_.read_idle);
        auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(request), kUseTuple);
        if (ec) fail(socket_error_message(ec));
        // However steadily it trickles in, the answer has this long as a whole.
        answer_deadline_ = Clock::now() + limits_.answer_total;

        const AnswerHead head = co_await read_head();
        content_type_ = head.content_type;
        if (head.failure()) {
            co_await discard_failure_body();
            fail(head.status_line);
        }
        co_return co_await read_success_body();
    }

  private:
    static constexpr auto kUseTuple = boost::asio::as_tuple(boost::asio::use_awaitable);
    static constexpr std::size_t kReadSize = 16384;
    using error_code = boost::system::error_code;

    // Appends what arrives within `wait` to in_; the error is the caller's to judge. A TLS
    // close without close_notify counts as a close: services do that, and the framing still
    // tells a whole answer from a cut one.
    boost::asio::awaitable<error_code> read_more(std::chrono::milliseconds wait) {
        namespace asio = boost::asio;
        const auto idle_deadline = Clock::now() + wait;
        waiting_for_total_ = answer_deadline_ <= idle_deadline;
        expire_at_(waiting_for_total_ ? answer_deadline_ : idle_deadline);
        auto [ec, n] = co_await stream_.async_read_some(asio::buffer(read_buffer_), kUseTuple);
        in_.append(read_buffer_.data(), n);
        if (ec == asio::ssl::error::stream_truncated) ec = asio::error::eof;
        co_return ec;
    }

    // The message for a wait that ran out, `idle_message` when it was the wait for one byte.
    const char* timeout_message(const char* idle_message) const {
        return waiting_for_total_ ? messages::kAnswerTooLong : idle_message;
    }

    // Reads status line and header fields line by line, skipping interim answers, and leaves the
    // final answer's bytes at the start of in_. The parser has no limit per line, hence this scan.
    // The parser also refuses a bare LF as line end and a status line without reason, which
    // services do send, so the header it gets is rewritten with CR LF and a reason.
    boost::asio::awaitable<AnswerHead> read_head() {
        namespace asio = boost::asio;
        using namespace messages;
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
                    if (ec == boost::beast::error::timeout) fail(timeout_message(kReadTimeout));
                    if (ec) fail(socket_error_message(ec));
                    continue;
                }
                std::string_view line(in_.data() + line_start, lf - line_start);
                if (line.ends_with('\r')) line.remove_suffix(1);
                if (line.size() > limits_.max_line) fail(kMaxLineExceeded);
                line_start = lf + 1;
                header_bytes_ += line.size() + 2;
                if (header_bytes_ > limits_.header_cap) fail(kHeaderTooLarge);
                if (!have_status) {
                    head.status_line = line;
                    head.status = status_code_of(line);
                    if (head.status < 0) fail(kBadStatusLine);
                    have_status = true;
                    parser_head += line;
                    if (line.size() == line.find(' ') + 4) parser_head += " ";
                } else {
                    if (is_location_field(line)) head.has_location = true;
                    if (auto type = content_type_of_field(line)) head.content_type = *type;
                    parser_head += line;
                }
                parser_head += "\r\n";
                if (have_status && line.empty()) break;
            }
            if (!head.interim()) {
                in_.replace(0, line_start, parser_head);
                head_size_ = parser_head.size();
                co_return head;
            }
            in_.erase(0, line_start);
        }
    }

    std::string cut_off_message(const AnswerHead& head, bool have_status) const {
        using namespace messages;
        if (in_.empty()) return kClosedGracefully;
        if (have_status && head.failure()) return head.status_line;
        return kUndefinedSituation;
    }

    // Feeds in_ to the parser and drops what it took; returns the message of a fault in the
    // framing, if any. Bytes it leaves can only be a chunk size or trailer line still without
    // its end, so those fall under the line limit too.
    template <class Parser>
    std::optional<std::string> feed(Parser& parser) {
        namespace asio = boost::asio;
        namespace http = boost::beast::http;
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
        if (!parser.is_done() && in_.size() > limits_.max_line + 2) {
            return messages::kMaxLineExceeded;
        }
        return std::nullopt;
    }

    using Parser = boost::beast::http::response_parser<boost::beast::http::string_body>;

    void set_up(Parser& parser) const {
        parser.eager(true);
        // The rewritten header is never longer than twice what read_head let through.
        parser.header_limit(static_cast<std::uint32_t>(2 * limits_.header_cap));
        parser.body_limit(limits_.body_cap);
    }

    boost::asio::awaitable<std::string> read_success_body() {
        namespace asio = boost::asio;
        namespace http = boost::beast::http;
        using namespace messages;
        Parser parser;
        set_up(parser);
        // The header alone first. With a Content-Length the body makes room for that many
        // bytes itself, and the answer is then never copied to fit. Without one, room for the
        // largest body at once: a body that grows by doubling could take twice the cap and
        // more while it moves. Pages that no byte reaches are never touched.
        error_code header_ec;
        in_.erase(0, parser.put(asio::buffer(in_.data(), head_size_), header_ec));
        if (header_ec && header_ec != http::error::need_more) fail(answer_error_message(header_ec));
        if (!parser.content_length()) parser.get().body().reserve(limits_.body_cap);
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
            if (ec == boost::beast::error::timeout) fail(timeout_message(kReadTimeout));
            if (ec) fail(socket_error_message(ec));
            if (auto fault = feed(parser)) fail(*fault);
        }
        std::string body = std::move(parser.get().body());
        body.shrink_to_fit();
        co_return body;
    }

    // The failure body is read only to its end and never kept; whatever ends it early (a close,
    // a reset, a framing fault, more bytes than a success answer may have), the status line is
    // still the message. Only a wait that runs out has a message of its own.
    boost::asio::awaitable<void> discard_failure_body() {
        Parser parser;
        set_up(parser);
        for (;;) {
            if (feed(parser)) co_return;
            parser.get().body().clear();
            if (parser.is_done()) co_return;
            const error_code ec = co_await read_more(limits_.failure_wait);
            if (ec == boost::beast::error::timeout) {
                fail(timeout_message(messages::kReadTimeout));
            }
            if (ec) co_return;
        }
    }

    Stream& stream_;
    const FetchLimits limits_;
    const std::function<void(Clock::time_point)> expire_at_;
    std::array<char, kReadSize> read_buffer_;
    std::string in_;  // received and not yet taken
    std::size_t header_bytes_ = 0;
    std::size_t head_size_ = 0;  // the rewritten header of the final answer at the start of in_
    Clock::time_point answer_deadline_ = Clock::time_point::max();
    bool waiting_for_total_ = false;  // the wait under way ends at answer_deadline_
    std::string content_type_;
};

}  // namespace vesk
