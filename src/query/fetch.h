#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/text_encoding.h"
#include "settings/service_address.h"

namespace vesk {

/// Time and size limits of one exchange; tests inject short ones.
struct FetchLimits {
    std::chrono::milliseconds connect{15000};       // name look-up + connect + TLS handshake
    std::chrono::milliseconds read_idle{30000};     // success answer: longest wait for a byte
    std::chrono::milliseconds failure_wait{2000};   // failure answer body: each wait
    std::chrono::milliseconds answer_total{60000};  // the whole answer, however it trickles
    std::size_t body_cap = 16 * 1024 * 1024;        // "Answer larger than 16 MiB."
    std::size_t header_cap = 1024 * 1024;           // "Answer header larger than 1 MiB."
    std::size_t max_line = 16384;                   // "Max line length exceeded."
};

/// Certificates that an https exchange trusts besides the system's CA store. The program
/// itself always leaves this empty; tests name the CA of their local TLS server here.
struct FetchTrust {
    std::string extra_ca_file;  // PEM; empty: the system's CA store alone
};

/// Lets another thread stop a running FetchQueryResult at once (thread-safe, reusable only once).
class FetchCancel {
  public:
    /// Stops the call that uses this object, or the next one before it sends anything.
    void cancel();
    /// Whether cancel() has been called.
    bool cancelled() const;

  private:
    friend class FetchCancelScope;
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::function<void()> stop_;  // set while a call runs
};

/// Thrown instead of a result when the exchange was cancelled through FetchCancel.
struct FetchCancelled : std::exception {
    const char* what() const noexcept override;
};

/// Where a query address sends its request: the service it names, and the request target.
struct RequestAddress : ServiceAddress {
    std::string target;  // ready for the request line
};

/// Splits a query address (http://host[:port]/... or https://host[:port]/...) into where it
/// goes and the request target; throws std::runtime_error with the user's message when it is
/// not such an address. `encoding` is that of the address's bytes: in GBK a backslash can be
/// the second byte of a character, which stays, while every other backslash becomes "/".
RequestAddress parse_request_address(const std::string& address, TextEncoding encoding);

/// The request bytes that FetchQueryResult sends for a query address.
std::string build_request(const RequestAddress& address);

/// The request bytes of a form POST to `address` (HTTP/1.1, Connection: close) whose body is
/// `form`, already encoded as application/x-www-form-urlencoded.
std::string build_form_request(const RequestAddress& address, std::string_view form);

/// The request bytes of a GET of `address` (HTTP/1.1, Connection: close).
std::string build_get_request(const RequestAddress& address);

/// Builds the request bytes for where an address goes.
using RequestBuilder = std::function<std::string(const RequestAddress&)>;

/// As FetchQueryResult, with the request that `make_request` builds for `address` (its bytes
/// in `encoding`): the same connection, time and size limits, cancel and certificate checks.
std::string fetch_answer(const std::string& address, TextEncoding encoding,
                         const RequestBuilder& make_request, const FetchLimits& limits = {},
                         FetchCancel* cancel = nullptr, const FetchTrust& trust = {},
                         std::string* content_type = nullptr);

}  // namespace vesk

/// Sends the one POST of a query to `address` (http[s]://host[:port]/api?..., its bytes in
/// `encoding`) and returns the answer body's bytes unchanged; https verifies the service's
/// certificate and host name before anything is sent. Throws std::runtime_error whose what()
/// is the user's message on failure. The answer's Content-Type goes to `content_type`, when
/// given (empty when the answer has none).
std::string FetchQueryResult(const std::string& address, vesk::TextEncoding encoding,
                             const vesk::FetchLimits& limits = {},
                             vesk::FetchCancel* cancel = nullptr,
                             const vesk::FetchTrust& trust = {},
                             std::string* content_type = nullptr);
