#pragma once
// A stand-in for the tracking service: an HTTP peer on 127.0.0.1 that plays back a fixed answer
// and records every byte it receives.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::test {

class ScriptedServer {
  public:
    /// Bytes sent in one write, then a pause before the next write (or the end).
    struct Chunk {
        Chunk(const char* bytes) : bytes(bytes) {}
        Chunk(std::string bytes, std::chrono::milliseconds pause_after = {})
            : bytes(std::move(bytes)), pause_after(pause_after) {}
        std::string bytes;
        std::chrono::milliseconds pause_after{0};
    };

    /// What the server does after the last chunk.
    enum class End {
        close,                 // an orderly close (TLS: close_notify, then FIN)
        close_without_notify,  // TLS: FIN with no close_notify before it (plain: as close)
        reset,                 // an abortive close (RST)
        stall,                 // keeps the connection open and silent until the client leaves
        repeat,  // sends the last chunk (and its pause) again and again until the client leaves
    };

    /// Makes the server speak TLS with this certificate (chain, PEM) and key (PEM).
    struct Tls {
        std::string certificate_chain_file;
        std::string private_key_file;
        int max_version = 0;  // e.g. TLS1_1_VERSION; 0 leaves OpenSSL's range
    };

    /// Listens on 127.0.0.1, port 0. On every connection (after the TLS handshake when `tls`
    /// is given), once the request's header has arrived (an empty line), sends `answer` and then
    /// ends as `end` says. `ScriptedServer({}, End::stall)` never answers.
    explicit ScriptedServer(std::vector<Chunk> answer, End end = End::close,
                            std::optional<Tls> tls = std::nullopt);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    /// The port it listens on.
    std::uint16_t port() const;
    /// "http://127.0.0.1:PORT" ("https://..." with TLS), to which a path and query are added.
    std::string base_address() const;
    /// Every byte received (with TLS: after decryption), one string per connection, in the
    /// order of acceptance; a connection whose TLS handshake failed has an empty string.
    std::vector<std::string> requests() const;
    /// With TLS: the host name each connection's client sent by SNI, empty when it sent none.
    std::vector<std::string> server_names() const;
    /// Waits until `count` connections have brought a whole request header; false after `limit`.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;
    /// Waits until `count` connections have ended (closed by either side); false after `limit`.
    bool wait_for_ended(std::size_t count, std::chrono::milliseconds limit) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint16_t port_ = 0;
    bool tls_ = false;
};

/// A port on 127.0.0.1 on which nothing listens, so a connect there is refused, held for
/// the test process's life.
std::uint16_t refused_port();

/// A listener on 127.0.0.1 whose queue is full and never taken from, so a connect to it neither
/// completes nor fails: a service that does not respond at all.
class FullListener {
  public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    /// "http://127.0.0.1:PORT".
    std::string base_address() const;

  private:
    struct Sockets;
    std::unique_ptr<Sockets> sockets_;
};

}  // namespace vesk::test
