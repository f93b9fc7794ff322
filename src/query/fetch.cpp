#include "query/fetch.h"

#include <glib.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "query/answer_reader.h"

namespace vesk {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using Clock = asio::steady_timer::clock_type;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

bool is_gbk_lead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
bool is_gbk_trail(unsigned char c) {
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// The address without "#" and after, its backslashes turned into slashes. In GBK a backslash
// that is the second byte of a character belongs to that character and stays; in UTF-8 every
// byte of a multi-byte character is 0x80 or above, so no backslash is part of one.
std::string without_fragment_and_backslashes(const std::string& address, TextEncoding encoding) {
    std::string text = address.substr(0, address.find('#'));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (encoding == TextEncoding::Gbk && is_gbk_lead(c) && i + 1 < text.size() &&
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
                                  g_ascii_isxdigit(target[i + 1]) &&
                                  g_ascii_isxdigit(target[i + 2]);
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

// What a refused certificate means to the user; OpenSSL's own words name the rarer problems.
std::string certificate_message(long verify_result) {
    const std::string reason = X509_verify_cert_error_string(verify_result);
    switch (verify_result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return messages::kCertificateExpired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return messages::kCertificateNotYetValid;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return messages::kCertificateForAnotherHost;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
            return messages::certificate_untrusted(reason);
        default:
            return messages::certificate_refused(reason);
    }
}

// A handshake that failed for another reason than the certificate.
std::string handshake_message(const error_code& ec) {
    if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
        return messages::kHandshakeClosed;
    }
    if (ec.category() == asio::error::get_ssl_category()) {
        const char* reason = ERR_reason_error_string(static_cast<unsigned long>(ec.value()));
        return messages::secure_connection_failed(reason != nullptr ? std::string(reason)
                                                                    : ec.message());
    }
    return socket_error_message(ec);
}

// TLS 1.2 or later, the peer's certificate checked against the system's CA store (and, for
// tests only, one more CA file).
ssl::context make_tls_context(const FetchTrust& trust) {
    ssl::context context(ssl::context::tls_client);
    if (SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION) != 1) {
        fail(messages::kNoTls12);
    }
    context.set_verify_mode(ssl::verify_peer);
    error_code ec;
    context.set_default_verify_paths(ec);
    if (ec) fail(messages::certificate_store_unreadable(ec.message()));
    if (!trust.extra_ca_file.empty()) {
        context.load_verify_file(trust.extra_ca_file, ec);
        if (ec) fail(messages::ca_file_unreadable(trust.extra_ca_file));
    }
    return context;
}

bool is_ip_literal(const std::string& host) {
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// One request and its answer on a connection of its own.
class Exchange {
  public:
    Exchange(asio::io_context& io, RequestAddress address, std::string request,
             const FetchLimits& limits, const FetchTrust& trust)
        : io_(io),
          address_(std::move(address)),
          request_(std::move(request)),
          limits_(limits),
          trust_(trust) {}

    ~Exchange() {
        if (lookup_) {
            std::lock_guard lock(lookup_->mutex);
            lookup_->io = nullptr;
        }
    }

    asio::awaitable<std::string> run() {
        // Reading the system's CA store is work here, not a wait for the service, so it comes
        // before the clock of the connect limit starts.
        if (address_.tls) tls_context_.emplace(make_tls_context(trust_));
        // One limit covers look-up, connect and the TLS handshake together.
        const auto deadline = Clock::now() + limits_.connect;
        const auto endpoints = co_await look_up(deadline);
        const std::string& request = request_;
        if (!address_.tls) {
            auto& stream = plain_.emplace(io_);
            co_await connect(stream, endpoints, deadline);
            StreamExchange<beast::tcp_stream> exchange(
                stream, limits_, [&stream](Clock::time_point t) { stream.expires_at(t); });
            std::string body = co_await exchange.run(request);
            content_type_ = exchange.content_type();
            co_return body;
        }
        auto& stream = tls_.emplace(io_, *tls_context_);
        auto& tcp_layer = beast::get_lowest_layer(stream);
        co_await connect(tcp_layer, endpoints, deadline);
        co_await handshake(stream, deadline);
        StreamExchange<TlsStream> exchange(
            stream, limits_, [&tcp_layer](Clock::time_point t) { tcp_layer.expires_at(t); });
        std::string body = co_await exchange.run(request);
        content_type_ = exchange.content_type();
        co_return body;
    }

    // The answer's Content-Type, once run has returned its body.
    const std::string& content_type() const { return content_type_; }

  private:
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;

    // Tries the addresses in turn, each on a socket that no child process inherits: the
    // window starts the web view's processes while a query may be under way, and a socket
    // they held would outlive the query (a press of OK that replaces it would not end it).
    asio::awaitable<void> connect(beast::tcp_stream& stream, const std::vector<tcp::endpoint>& to,
                                  Clock::time_point deadline) {
        stream.expires_at(deadline);
        error_code ec = asio::error::host_not_found;
        for (const auto& endpoint : to) {
            error_code ignored;
            stream.socket().close(ignored);
            const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC,
                                    endpoint.protocol().protocol());
            if (fd < 0)
                fail(socket_error_message(error_code(errno, boost::system::system_category())));
            stream.socket().assign(endpoint.protocol(), fd);
            std::tie(ec) = co_await stream.async_connect(endpoint, use_tuple);
            if (!ec || ec == beast::error::timeout) break;
        }
        if (ec) fail(socket_error_message(ec));
    }

    // Nothing of the request goes out before the certificate and the host name have passed.
    asio::awaitable<void> handshake(TlsStream& stream, Clock::time_point deadline) {
        SSL* session = stream.native_handle();
        const std::string& host = address_.host;
        if (is_ip_literal(host)) {
            // No SNI for an address; the certificate must name the address itself.
            if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), host.c_str()) != 1) {
                fail(messages::kHostCheckFailed);
            }
        } else {
            SSL_set_hostflags(session, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            if (SSL_set_tlsext_host_name(session, host.c_str()) != 1 ||
                SSL_set1_host(session, host.c_str()) != 1) {
                fail(messages::kHostCheckFailed);
            }
        }
        beast::get_lowest_layer(stream).expires_at(deadline);
        auto [ec] = co_await stream.async_handshake(ssl::stream_base::client, use_tuple);
        if (!ec) co_return;
        const long verify_result = SSL_get_verify_result(session);
        if (verify_result != X509_V_OK) fail(certificate_message(verify_result));
        fail(handshake_message(ec));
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

    asio::io_context& io_;
    const RequestAddress address_;
    const std::string request_;
    const FetchLimits limits_;
    const FetchTrust trust_;
    // The context is declared before the stream that uses it, so that it outlives it.
    std::optional<ssl::context> tls_context_;
    std::optional<TlsStream> tls_;
    std::optional<beast::tcp_stream> plain_;
    std::shared_ptr<NameLookup> lookup_;
    std::string content_type_;  // of the answer, once run has returned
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
    return messages::kQueryCancelled;
}

RequestAddress parse_request_address(const std::string& address, TextEncoding encoding) {
    const std::string text = without_fragment_and_backslashes(address, encoding);
    // The service's address ends where the path or the query begins.
    const std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string::npos) fail(messages::kBadQueryAddress);
    const std::string_view all(text);
    const std::size_t base_end = std::min(all.find_first_of("/?", scheme_end + 3), all.size());
    auto service = parse_service_address(all.substr(0, base_end));
    if (service.problem != ServiceAddressProblem::none) fail(messages::kBadQueryAddress);
    RequestAddress result{std::move(service.address), {}};
    const std::string_view path = all.substr(base_end);
    result.target =
        request_line_safe(path.starts_with('/') ? std::string(path) : "/" + std::string(path));
    return result;
}

namespace {

namespace http = beast::http;

// The request's bytes as Beast's serializer writes them: the start line, then the fields in
// the order they were set, then the body. Nothing is added: no field is filled in for us.
template <class Body>
std::string serialized(const http::request<Body>& request) {
    std::ostringstream bytes;
    bytes << request;
    return std::move(bytes).str();
}

// The header fields of the current query's requests. The service's answers are JSON, and
// one request per connection keeps the answer's end at the connection's close as well.
template <class Body>
http::request<Body> http11_request(http::verb method, const RequestAddress& address) {
    http::request<Body> request(method, address.target, 11);
    request.set(http::field::host, address.host_field);
    request.set(http::field::connection, "close");
    request.set(http::field::accept, "application/json");
    request.set(http::field::user_agent, "vesk/1.0");
    return request;
}

}  // namespace

std::string build_request(const RequestAddress& address) {
    // The classic service has always been sent these fields, in this order, over HTTP/1.0.
    http::request<http::empty_body> request(http::verb::post, address.target, 10);
    request.set(http::field::connection, "keep-alive");
    request.set(http::field::content_type, "application/x-www-form-urlencoded");
    request.set(http::field::content_length, "0");
    request.set(http::field::host, address.host_field);
    request.set(http::field::accept, "text/html, */*");
    request.set(http::field::user_agent, "Mozilla/3.0 (compatible; Indy Library)");
    return serialized(request);
}

std::string build_form_request(const RequestAddress& address, std::string_view form) {
    auto request = http11_request<http::string_body>(http::verb::post, address);
    request.set(http::field::content_type, "application/x-www-form-urlencoded");
    request.body() = form;
    request.prepare_payload();
    return serialized(request);
}

std::string build_get_request(const RequestAddress& address) {
    return serialized(http11_request<http::empty_body>(http::verb::get, address));
}

namespace {

// Setting up an io_context (its epoll, event and timer descriptors) takes about as many system
// calls as the rest of an exchange with a service nearby, so the last one is kept for the next
// exchange, on whichever thread that runs. Only one whose exchange ended with its answer is
// kept: a cancelled one still holds the operations of its exchange, which would resume in the
// next run, and after a failure a late name look-up may still post into it.
class KeptContext {
  public:
    std::unique_ptr<asio::io_context> take() {
        std::unique_ptr<asio::io_context> io;
        {
            std::lock_guard lock(mutex_);
            io = std::move(kept_);
        }
        if (!io) return std::make_unique<asio::io_context>(1);
        io->restart();  // a run that ran out of work leaves it stopped
        return io;
    }

    void keep(std::unique_ptr<asio::io_context> io) {
        std::lock_guard lock(mutex_);
        kept_ = std::move(io);
    }

  private:
    std::mutex mutex_;
    std::unique_ptr<asio::io_context> kept_;
};

KeptContext& kept_context() {
    static KeptContext kept;
    return kept;
}

// One exchange on `io`; the answer, or the exception that ended it.
std::optional<std::string> exchange_on(asio::io_context& io, RequestAddress address,
                                       std::string request, const FetchLimits& limits,
                                       FetchCancel* cancel, const FetchTrust& trust,
                                       std::exception_ptr& failure, std::string* content_type) {
    FetchCancelScope scope(cancel, io);
    Exchange exchange(io, std::move(address), std::move(request), limits, trust);
    std::optional<std::string> body;
    asio::co_spawn(io, exchange.run(), [&](std::exception_ptr e, std::string result) {
        failure = e;
        if (!e) body = std::move(result);
        if (!e && content_type) *content_type = exchange.content_type();
    });
    io.run();
    if (scope.cancelled()) {
        failure = std::make_exception_ptr(FetchCancelled{});
        body.reset();
    } else if (!failure && !body) {
        failure = std::make_exception_ptr(std::logic_error(messages::kNoAnswer));
    }
    return body;
}

}  // namespace

std::string fetch_answer(const std::string& address, TextEncoding encoding,
                         const RequestBuilder& make_request, const FetchLimits& limits,
                         FetchCancel* cancel, const FetchTrust& trust, std::string* content_type) {
    RequestAddress request_address = parse_request_address(address, encoding);
    std::string request = make_request(request_address);

    // The connection and everything else of the exchange is gone when exchange_on returns;
    // only then may the io_context serve another exchange.
    std::unique_ptr<asio::io_context> io = kept_context().take();
    std::exception_ptr failure;
    std::optional<std::string> body =
        exchange_on(*io, std::move(request_address), std::move(request), limits, cancel, trust,
                    failure, content_type);
    if (failure) std::rethrow_exception(failure);
    kept_context().keep(std::move(io));
    return std::move(*body);
}

}  // namespace vesk

std::string FetchQueryResult(const std::string& address, vesk::TextEncoding encoding,
                             const vesk::FetchLimits& limits, vesk::FetchCancel* cancel,
                             const vesk::FetchTrust& trust, std::string* content_type) {
    return vesk::fetch_answer(address, encoding, vesk::build_request, limits, cancel, trust,
                              content_type);
}
