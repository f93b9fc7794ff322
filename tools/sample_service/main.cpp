// vesk-sample-service: a stand-in for the parcel-tracking query service, on 127.0.0.1,
// with a few made-up parcels, so that vesk can be tried and tested without a service key.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "sample_service/server.h"

namespace {

// Turns the command line into a port, a classic key and an account, then runs a SampleService on
// one io_context until SIGINT or SIGTERM stops it. Everything happens on the main thread: listen()
// only queues the first accept, and connections are answered inside io.run(). The exit status is 2
// for a bad argument, 1 when listening fails and 0 after --help or a signal.
constexpr std::string_view kUsage =
    "usage: vesk-sample-service [--port N] [--key KEY] [--customer CODE] [--current-key KEY]\n"
    "  --port N             listen on 127.0.0.1:N (default: a free port the system picks)\n"
    "  --key KEY            answer only classic queries whose id is KEY (default: any id)\n"
    "  --customer CODE      the current interface's customer code (default VESKDEMO2026)\n"
    "  --current-key KEY    the current interface's key (default Vd7kQ2xNp4Lr8sTz)\n"
    "Prints its base address (http://127.0.0.1:PORT) as the first line; stops on SIGTERM or "
    "SIGINT.\n";

int usage_error(const std::string& message) {
    std::cerr << "vesk-sample-service: " << message << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    unsigned short port = 0;
    std::string key;
    // The third member, moving_queries, keeps its default initializer, so the count starts at 0
    // and the copies made for each connection share it.
    vesk::sample_service::CurrentAccount account{std::string(vesk::sample_service::kDemoCustomer),
                                                 std::string(vesk::sample_service::kDemoKey)};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        const bool takes_value =
            arg == "--port" || arg == "--key" || arg == "--customer" || arg == "--current-key";
        // Guards each argv[++i] below. The next word is taken as the value whatever it looks like,
        // so "--key --help" sets the key to "--help".
        if (takes_value && i + 1 == argc) {
            return usage_error(std::string(arg) + " needs a value");
        }
        if (arg == "--port") {
            const std::string value = argv[++i];
            char* end = nullptr;
            const long number = std::strtol(value.c_str(), &end, 10);
            // The empty test is needed because strtol turns "" into 0 with *end at '\0', which
            // would pass as port 0; "80x" stops at 'x' and is refused.
            if (value.empty() || *end != '\0' || number < 0 || number > 65535) {
                return usage_error("not a port number: " + value);
            }
            port = static_cast<unsigned short>(number);
        } else if (arg == "--key") {
            key = argv[++i];
        } else if (arg == "--customer") {
            account.customer = argv[++i];
        } else if (arg == "--current-key") {
            account.key = argv[++i];
        } else {
            return usage_error("unknown argument: " + std::string(arg));
        }
    }

    boost::asio::io_context io;
    // Set up before the address is printed, so a signal sent right after reading it counts.
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });

    // Declared after io, so its acceptor is destroyed before the context it uses.
    vesk::sample_service::SampleService service(io, key, account);
    try {
        service.listen(port);
    } catch (const std::exception& e) {
        std::cerr << "vesk-sample-service: cannot listen on 127.0.0.1:" << port << ": " << e.what()
                  << "\n";
        return 1;
    }
    // std::endl flushes, so a reader on a pipe gets the address before io.run() blocks; with port
    // 0 it shows the port actually bound.
    std::cout << service.base_address() << std::endl;
    io.run();
    return 0;
}
