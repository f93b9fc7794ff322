#include "sample_service/server.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>

#include "sample_service/answer.h"

namespace vesk::sample_service {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A kept-alive connection that stays silent this long is dropped, so idle clients cannot
// pile up; writing one small answer never takes this long on loopback.
constexpr std::chrono::seconds kIdleLimit{30};

// One client connection: read a request, answer it, and read the next one while the
// client keeps the connection alive.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, std::string key, CurrentAccount account)
        : stream_(std::move(socket)), key_(std::move(key)), account_(std::move(account)) {}

    void start() { read_request(); }

  private:
    void read_request() {
        request_ = {};
        stream_.expires_after(kIdleLimit);
        http::async_read(stream_, buffer_, request_,
                         beast::bind_front_handler(&Session::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, std::size_t) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == asio::error::operation_aborted) {
            close();
            return;
        }
        if (ec) {
            // A request that does not parse gets a plain refusal, and the connection ends.
            write_answer({400, "text/plain; charset=utf-8", "Bad Request\n"}, false);
            return;
        }
        write_answer(answer_request(request_.method_string(), request_.target(), request_.body(),
                                    key_, account_),
                     request_.keep_alive());
    }

    void write_answer(Answer answer, bool keep_alive) {
        keep_alive_ = keep_alive;
        response_ = {};
        response_.version(11);
        response_.result(answer.status);
        response_.set(http::field::server, "vesk-sample-service");
        response_.set(http::field::content_type, answer.content_type);
        // Said outright for both versions: an HTTP/1.0 client only keeps the connection
        // when the answer says keep-alive, an HTTP/1.1 one only drops it on close.
        response_.set(http::field::connection, keep_alive ? "keep-alive" : "close");
        response_.body() = std::move(answer.body);
        response_.prepare_payload();
        stream_.expires_after(kIdleLimit);
        http::async_write(stream_, response_,
                          beast::bind_front_handler(&Session::on_write, shared_from_this()));
    }

    void on_write(beast::error_code ec, std::size_t) {
        if (ec || !keep_alive_) {
            close();
            return;
        }
        read_request();
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    http::response<http::string_body> response_;
    bool keep_alive_ = false;
    std::string key_;
    CurrentAccount account_;
};

}  // namespace

SampleService::SampleService(asio::io_context& io, std::string key, CurrentAccount account)
    : acceptor_(io), key_(std::move(key)), account_(std::move(account)) {}

void SampleService::listen(unsigned short port) {
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    accept_next();
}

unsigned short SampleService::port() const {
    return acceptor_.local_endpoint().port();
}

std::string SampleService::base_address() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

void SampleService::accept_next() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) std::make_shared<Session>(std::move(socket), key_, account_)->start();
        accept_next();
    });
}

}  // namespace vesk::sample_service
