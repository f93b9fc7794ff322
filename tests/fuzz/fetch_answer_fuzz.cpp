// The service's whole answer as arbitrary bytes, through the program's own request and answer
// code (StreamExchange, as FetchQueryResult runs it), over an in-memory stream that delivers
// the bytes and then the end of the connection. The first byte sets how many bytes each read
// gets, so that lines, chunk sizes and bodies arrive split at every place.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "query/answer_reader.h"
#include "query/fetch.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Stream = beast::test::stream;

// Small limits, so that short inputs reach every limit.
const vesk::FetchLimits kLimits{.body_cap = 1000, .header_cap = 1000, .max_line = 100};

[[noreturn]] void fault(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fetch_answer: %s %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr std::size_t kReadSizes[] = {1, 2, 3, 7, 16, 64, 1000, 100000};
    const std::size_t read_size = kReadSizes[data[0] % std::size(kReadSizes)];
    const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);

    asio::io_context io;
    Stream client(io);
    Stream service(io);
    client.connect(service);
    client.append(answer);
    client.close_remote();
    client.read_size(read_size);

    const vesk::RequestAddress address = vesk::parse_request_address(
        "http://127.0.0.1:8123/api?id=KEY&com=ems&nu=1&show=2&muti=1&order=asc",
        vesk::TextEncoding::Gbk);
    const std::string request = vesk::build_request(address);
    vesk::StreamExchange<Stream> exchange(client, kLimits, [](auto) {});

    std::optional<std::string> body;
    std::exception_ptr failure;
    bool finished = false;
    asio::co_spawn(io, exchange.run(request), [&](std::exception_ptr e, std::string result) {
        finished = true;
        failure = e;
        if (!e) body = std::move(result);
    });
    io.run();

    if (!finished) fault("the exchange did not finish");
    if (service.str() != request) fault("the request went out changed", std::string(service.str()));
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::runtime_error& e) {
            if (std::string_view(e.what()).empty()) fault("a failure without a message");
        } catch (const std::exception& e) {
            fault("a failure that is no std::runtime_error:", e.what());
        } catch (...) {
            fault("a failure that is no std::exception");
        }
    } else if (!body) {
        fault("neither a body nor a failure");
    } else if (body->size() > kLimits.body_cap) {
        fault("a body over the cap");
    }
    return 0;
}
