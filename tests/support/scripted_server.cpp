#include "support/scripted_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vesk::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct ScriptedServer::State {
    State(std::vector<Chunk> answer_in, End end_in) : answer(std::move(answer_in)), end(end_in) {}

    asio::awaitable<void> accept_all() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
            if (ec) co_return;
            std::size_t index;
            {
                std::lock_guard lock(mutex);
                index = received.size();
                received.emplace_back();
            }
            asio::co_spawn(io, serve(std::make_shared<tcp::socket>(std::move(socket)), index),
                           asio::detached);
        }
    }

    // Records everything the client sends until it leaves; the answer starts once the
    // request's header is complete.
    asio::awaitable<void> serve(std::shared_ptr<tcp::socket> socket, std::size_t index) {
        bool answering = false;
        char data[16384];
        for (;;) {
            auto [ec, n] = co_await socket->async_read_some(asio::buffer(data), use_tuple);
            bool header_complete = false;
            {
                std::lock_guard lock(mutex);
                received[index].append(data, n);
                header_complete = received[index].find("\r\n\r\n") != std::string::npos;
                if (header_complete && !answering) ++complete_requests;
            }
            changed.notify_all();
            if (header_complete && !answering) {
                answering = true;
                asio::co_spawn(io, play(socket), asio::detached);
            }
            if (ec) break;
        }
        socket->close();
        {
            std::lock_guard lock(mutex);
            ++ended;
        }
        changed.notify_all();
    }

    asio::awaitable<void> play(std::shared_ptr<tcp::socket> socket) {
        asio::steady_timer timer(io);
        for (const Chunk& chunk : answer) {
            if (!chunk.bytes.empty()) {
                auto [ec, n] =
                    co_await asio::async_write(*socket, asio::buffer(chunk.bytes), use_tuple);
                if (ec) co_return;
            }
            if (chunk.pause_after.count() > 0) {
                timer.expires_after(chunk.pause_after);
                co_await timer.async_wait(use_tuple);
            }
        }
        boost::system::error_code ignored;
        switch (end) {
            case End::close:
                // Half-close only: the reader still sees the client leave, and no unread
                // bytes turn the close into a reset.
                socket->shutdown(tcp::socket::shutdown_send, ignored);
                break;
            case End::reset:
                socket->set_option(asio::socket_base::linger(true, 0), ignored);
                socket->close(ignored);
                break;
            case End::stall:
                break;
        }
    }

    template <class Done>
    bool wait(std::chrono::milliseconds limit, Done done) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, done);
    }

    const std::vector<Chunk> answer;
    const End end;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> received;  // guarded by mutex
    std::size_t complete_requests = 0;  // guarded by mutex
    std::size_t ended = 0;              // guarded by mutex
};

ScriptedServer::ScriptedServer(std::vector<Chunk> answer, End end)
    : state_(std::make_unique<State>(std::move(answer), end)) {
    const tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
    state_->acceptor.open(local.protocol());
    state_->acceptor.bind(local);
    state_->acceptor.listen();
    port_ = state_->acceptor.local_endpoint().port();
    asio::co_spawn(state_->io, state_->accept_all(), asio::detached);
    state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

ScriptedServer::~ScriptedServer() {
    state_->io.stop();
    state_->thread.join();
}

std::uint16_t ScriptedServer::port() const {
    return port_;
}

std::string ScriptedServer::base_address() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

bool ScriptedServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    return state_->wait(limit, [&] { return state_->complete_requests >= count; });
}

bool ScriptedServer::wait_for_ended(std::size_t count, std::chrono::milliseconds limit) const {
    return state_->wait(limit, [&] { return state_->ended >= count; });
}

std::uint16_t refused_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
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
    sockets_->filler.connect(sockets_->acceptor.local_endpoint());
}

FullListener::~FullListener() = default;

std::string FullListener::base_address() const {
    return "http://127.0.0.1:" + std::to_string(sockets_->acceptor.local_endpoint().port());
}

}  // namespace vesk::test
