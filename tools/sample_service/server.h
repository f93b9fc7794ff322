#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "sample_service/current_service.h"

namespace vesk::sample_service {

/// The sample tracking service on 127.0.0.1: accepts connections on its io_context and
/// answers each request with answer_request. Runs only while the io_context runs.
class SampleService {
  public:
    /// A service that will run on `io`; `key` empty accepts any id of the classic query. The
    /// current interface accepts `account` only.
    SampleService(boost::asio::io_context& io, std::string key,
                  CurrentAccount account = {std::string(kDemoCustomer), std::string(kDemoKey)});

    /// Listens on 127.0.0.1:`port` (0: a free port the system picks) and starts accepting.
    /// Throws boost::system::system_error when the port cannot be had.
    void listen(unsigned short port);

    /// The port it listens on.
    unsigned short port() const;

    /// "http://127.0.0.1:PORT", the base address clients are given.
    std::string base_address() const;

  private:
    void accept_next();

    boost::asio::ip::tcp::acceptor acceptor_;
    std::string key_;
    CurrentAccount account_;
};

}  // namespace vesk::sample_service
