/*
 * Runs a local server on a thread of its own that records what each client sends and plays back a
 * fixed answer, and also offers two addresses where connecting cannot succeed. For each
 * connection, accept_all starts serve, which does the TLS handshake if there is one and hands over
 * to converse; that reads until the client leaves and calls play once the header is complete. The
 * server's thread and the test's threads share the records and counters under one mutex, and the
 * waiting methods sleep on a condition variable until a counter is high enough.
 */
#include "support/scripted_server.h"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vesk::test {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
// Makes each awaited operation return its error code as a value instead of throwing, so a client
// that leaves is an ordinary result here.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct ScriptedServer::State {
    State(std::vector<Chunk> answer_in, End end_in) : answer(std::move(answer_in)), end(end_in) {}

    asio::awaitable<void> accept_all() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
            if (ec) co_return;
            std::size_t index;
            {
                // Both lists grow together under the lock, so one index stands for the connection
                // in each of them, in order of acceptance. The entry exists from then on, and
                // stays an empty string if the client sends nothing.
                std::lock_guard lock(mutex);
                index = received.size();
                received.emplace_back();
                server_names.emplace_back();
            }
            asio::co_spawn(io, serve(std::move(socket), index), asio::detached);
        }
    }

    asio::awaitable<void> serve(tcp::socket socket, std::size_t index) {
        if (tls_context) {
            ssl::stream<tcp::socket> stream(std::move(socket), *tls_context);
            auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, use_tuple);
            // Looked up even after a failed handshake, so a name the client sent before refusing
            // the certificate can still be recorded.
            if (const char* name =
                    SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name)) {
                std::lock_guard lock(mutex);
                server_names[index] = name;
            }
            // A refused handshake ends the connection before any request byte.
            if (!ec) co_await converse(stream, stream.next_layer(), index);
        } else {
            co_await converse(socket, socket, index);
        }
        {
            // Counted for failed handshakes too: with two connections, one of which fails its
            // handshake, ended reaches 2 while complete_requests reaches at most 1.
            std::lock_guard lock(mutex);
            ++ended;
        }
        changed.notify_all();
    }

    // Records everything the client sends until it leaves; the answer is played once the
    // request's header is complete.
    template <class Stream>
    asio::awaitable<void> converse(Stream& stream, tcp::socket& socket, std::size_t index) {
        // Limits each connection to one answer: a second request on it is still recorded, but
        // raises no counter and gets no reply.
        bool answered = false;
        char data[16384];
        for (;;) {
            auto [ec, n] = co_await stream.async_read_some(asio::buffer(data), use_tuple);
            bool start_answer = false;
            {
                std::lock_guard lock(mutex);
                received[index].append(data, n);
                // The search covers everything received so far, as the blank line may be split
                // between reads: "\r\n\r" in one and "\n" in the next still match.
                start_answer = !answered && received[index].find("\r\n\r\n") != std::string::npos;
                if (start_answer) ++complete_requests;
            }
            changed.notify_all();
            if (ec) break;
            if (start_answer) {
                answered = true;
                // Nothing is read while the answer plays; what the client sends meanwhile is
                // recorded only if play returns true and the loop reads again.
                if (!co_await play(stream, socket)) break;
            }
        }
        boost::system::error_code ignored;
        socket.close(ignored);
    }

    // Plays the answer and its end; false when the connection is over.
    template <class Stream>
    asio::awaitable<bool> play(Stream& stream, tcp::socket& socket) {
        asio::steady_timer timer(io);
        auto send = [&](const Chunk& chunk) -> asio::awaitable<bool> {
            if (!chunk.bytes.empty()) {
                auto [ec, n] =
                    co_await asio::async_write(stream, asio::buffer(chunk.bytes), use_tuple);
                if (ec) co_return false;
            }
            // The pause follows the bytes, so a chunk without bytes is a pure delay.
            if (chunk.pause_after.count() > 0) {
                timer.expires_after(chunk.pause_after);
                co_await timer.async_wait(use_tuple);
            }
            co_return true;
        };
        for (const Chunk& chunk : answer) {
            if (!co_await send(chunk)) co_return false;
        }
        boost::system::error_code ignored;
        switch (end) {
            case End::close:
                // Chosen at compile time, because only the TLS stream has async_shutdown; a plain
                // socket goes on to the half-close below.
                if constexpr (!std::is_same_v<Stream, tcp::socket>) {
                    // close_notify; this waits for the client's own, or for it to leave.
                    co_await stream.async_shutdown(use_tuple);
                    co_return false;
                }
                // Half-close only: the reader still sees the client leave, and no unread
                // bytes turn the close into a reset.
                socket.shutdown(tcp::socket::shutdown_send, ignored);
                co_return true;
            case End::close_without_notify:
                socket.shutdown(tcp::socket::shutdown_send, ignored);
                co_return true;
            case End::reset:
                // Lingering for zero seconds makes the close send a reset instead of an orderly
                // end.
                socket.set_option(asio::socket_base::linger(true, 0), ignored);
                socket.close(ignored);
                co_return false;
            case End::stall:
                // Sends nothing more but keeps the connection open: converse goes on reading until
                // the client leaves.
                co_return true;
            case End::repeat:
                // Plays the last chunk over and over until a write fails. With an empty answer
                // there is nothing to repeat, and this acts like a stall.
                while (!answer.empty()) {
                    if (!co_await send(answer.back())) co_return false;
                }
                co_return true;
        }
        co_return true;
    }

    // `done` is called with the mutex held, so it may read the guarded fields but must not lock
    // again. Returns false if it still doesn't hold when the limit passes.
    template <class Done>
    bool wait(std::chrono::milliseconds limit, Done done) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, done);
    }

    const std::vector<Chunk> answer;
    const End end;
    // Declared before the io_context, so that it outlives every stream that uses it.
    std::optional<ssl::context> tls_context;
    // Must come before the acceptor, which is built from it and has to be destroyed first.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> received;      // guarded by mutex
    std::vector<std::string> server_names;  // guarded by mutex
    std::size_t complete_requests = 0;      // guarded by mutex
    std::size_t ended = 0;                  // guarded by mutex
};

ScriptedServer::ScriptedServer(std::vector<Chunk> answer, End end, std::optional<Tls> tls)
    : state_(std::make_unique<State>(std::move(answer), end)), tls_(tls.has_value()) {
    if (tls) {
        auto& context = state_->tls_context.emplace(ssl::context::tls_server);
        context.use_certificate_chain_file(tls->certificate_chain_file);
        context.use_private_key_file(tls->private_key_file, ssl::context::pem);
        if (tls->max_version != 0) {
            // Old protocol versions are refused at any security level above 0.
            SSL_CTX_set_security_level(context.native_handle(), 0);
            if (SSL_CTX_set_max_proto_version(context.native_handle(), tls->max_version) != 1) {
                throw std::runtime_error("cannot limit the TLS version");
            }
        }
    }
    // Port 0 lets the system pick a free one, so the real number can be read only after bind.
    const tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
    state_->acceptor.open(local.protocol());
    state_->acceptor.bind(local);
    state_->acceptor.listen();
    port_ = state_->acceptor.local_endpoint().port();
    asio::co_spawn(state_->io, state_->accept_all(), asio::detached);
    // Started last, when the acceptor is listening and accept_all is queued: without queued work,
    // run() would return at once.
    state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

ScriptedServer::~ScriptedServer() {
    // Stopping makes run() return even with clients still connected. The join must come before the
    // state is freed, as the thread uses it through a plain pointer.
    state_->io.stop();
    state_->thread.join();
}

std::uint16_t ScriptedServer::port() const {
    return port_;
}

std::string ScriptedServer::base_address() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port());
}

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::vector<std::string> ScriptedServer::server_names() const {
    std::lock_guard lock(state_->mutex);
    return state_->server_names;
}

bool ScriptedServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    // A count already reached returns at once, so a request that arrived before the call isn't
    // missed.
    return state_->wait(limit, [&] { return state_->complete_requests >= count; });
}

bool ScriptedServer::wait_for_ended(std::size_t count, std::chrono::milliseconds limit) const {
    return state_->wait(limit, [&] { return state_->ended >= count; });
}

std::uint16_t refused_port() {
    // Bound but never listening, and held until the tests end: a port only looked up and let
    // go could be given meanwhile to a server another test starts, whose answer then came
    // where a refusal was expected.
    static const std::uint16_t port = [] {
        static asio::io_context io;
        static tcp::socket socket(io);
        // Runs on the first call only; later calls return the same port.
        socket.open(tcp::v4());
        socket.bind(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        return socket.local_endpoint().port();
    }();
    return port;
}

struct FullListener::Sockets {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    tcp::socket filler{io};
};

FullListener::FullListener() : sockets_(std::make_unique<Sockets>()) {
    const tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
    sockets_->acceptor.open(local.protocol());
    sockets_->acceptor.bind(local);
    // A queue of length 0 holds one connection; this one fills it, and later SYNs are dropped.
    sockets_->acceptor.listen(0);
    // Succeeds although nothing ever calls accept, since the system completes the connection in
    // the queue. The filler stays open as long as the object lives, which keeps its place taken.
    sockets_->filler.connect(sockets_->acceptor.local_endpoint());
}

FullListener::~FullListener() = default;

std::string FullListener::base_address() const {
    return "http://127.0.0.1:" + std::to_string(sockets_->acceptor.local_endpoint().port());
}

}  // namespace vesk::test
