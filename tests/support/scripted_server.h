#pragma once
// A stand-in for the tracking service: an HTTP peer on 127.0.0.1 that plays back a fixed answer
// and records every byte it receives.

#include <chrono>
#include <cstdint>
#include <memory>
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
        close,  // an orderly close (FIN)
        reset,  // an abortive close (RST)
        stall,  // keeps the connection open and silent until the client leaves
    };

    /// Listens on 127.0.0.1, port 0. On every connection, once the request's header has arrived
    /// (an empty line), sends `answer` and then ends as `end` says. `ScriptedServer({},
    /// End::stall)` never answers.
    explicit ScriptedServer(std::vector<Chunk> answer, End end = End::close);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    /// The port it listens on.
    std::uint16_t port() const;
    /// "http://127.0.0.1:PORT", to which a path and query are added.
    std::string base_address() const;
    /// Every byte received, one string per connection, in the order of acceptance.
    std::vector<std::string> requests() const;
    /// Waits until `count` connections have brought a whole request header; false after `limit`.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;
    /// Waits until `count` connections have ended (closed by either side); false after `limit`.
    bool wait_for_ended(std::size_t count, std::chrono::milliseconds limit) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint16_t port_ = 0;
};

/// A port on 127.0.0.1 on which nothing listens, so a connect there is refused.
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
