#pragma once
// A server of the benchmark's own on 127.0.0.1 that gives every request the same answer.

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vesk::bench {

/// Answers each request with "200 OK" and the body last given to set_body(), of
/// `content_type` (HTML unless said otherwise).
class AnswerServer {
  public:
    explicit AnswerServer(const std::string& body, std::string content_type = "text/html")
        : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          content_type_(std::move(content_type)) {
        set_body(body);
        thread_ = std::thread([this] { serve(); });
    }
    ~AnswerServer() {
        // Wakes the blocking accept, which closing alone does not.
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        thread_.join();
    }
    AnswerServer(const AnswerServer&) = delete;
    AnswerServer& operator=(const AnswerServer&) = delete;

    void set_body(const std::string& body) {
        std::lock_guard lock(mutex_);
        answer_ = "HTTP/1.1 200 OK\r\nContent-Type: " + content_type_ +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    /// Requests whose path starts with `path` get `body` of `content_type` instead.
    void set_body_for(const std::string& path, const std::string& body,
                      const std::string& content_type) {
        std::lock_guard lock(mutex_);
        by_path_.emplace_back(path, "HTTP/1.1 200 OK\r\nContent-Type: " + content_type +
                                        "\r\nContent-Length: " + std::to_string(body.size()) +
                                        "\r\n\r\n" + body);
    }
    std::string base_address() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    }

  private:
    void serve() {
        for (;;) {
            boost::system::error_code ec;
            boost::asio::ip::tcp::socket socket(io_);
            acceptor_.accept(socket, ec);
            if (ec) return;
            boost::asio::streambuf request;
            boost::asio::read_until(socket, request, "\r\n\r\n", ec);
            // "METHOD PATH HTTP/1.1": the path from after the first blank.
            const std::string head(boost::asio::buffers_begin(request.data()),
                                   boost::asio::buffers_end(request.data()));
            const std::string path = head.substr(std::min(head.find(' ') + 1, head.size()));
            std::string answer;
            {
                std::lock_guard lock(mutex_);
                answer = answer_;
                for (const auto& [prefix, own] : by_path_)
                    if (path.rfind(prefix, 0) == 0) answer = own;
            }
            if (!ec) boost::asio::write(socket, boost::asio::buffer(answer), ec);
        }
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::string content_type_;
    std::mutex mutex_;
    std::string answer_;
    std::vector<std::pair<std::string, std::string>> by_path_;
    std::thread thread_;
};

}  // namespace vesk::bench
