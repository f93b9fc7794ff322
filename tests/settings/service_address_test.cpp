// The service's address, as the settings check and the request code both read it.
#include "settings/service_address.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "query/fetch.h"
#include "settings/settings.h"

namespace {

// The expected outcome of one base address, from which the test derives both the settings message
// and what the request code must do. Only the settings tell form from port; the request code
// answers both with kBadQueryAddress.
enum class Verdict {
    ok,
    form,        // refused everywhere
    port,        // refused everywhere, with the port's own message in the settings
    after_host,  // refused as a base address; in a query address it starts the target
};

// One row of the table. base is a string_view with its own length so that a row can hold a NUL
// byte: the row of length 20 goes on past the NUL to ".example". expected is compared only for
// Verdict::ok, so the refused rows leave it at its default.
struct AddressCase {
    std::string_view base;
    Verdict verdict;
    vesk::ServiceAddress expected{};
};

constexpr char kFormProblem[] =
    "The service address must be http://host or http://host:port (or https://host or "
    "https://host:port), with no path and no trailing slash";
constexpr char kPortProblem[] = "The port of the service address must be 1 to 65535";
constexpr char kBadQueryAddress[] =
    "The query address is not of the form http://host/..., http://host:port/..., "
    "https://host/... or https://host:port/...";

const AddressCase kAddresses[] = {
    {"http://api.kuaidi100.com",
     Verdict::ok,
     {false, "api.kuaidi100.com", 80, "api.kuaidi100.com"}},
    {"http://127.0.0.1:8123", Verdict::ok, {false, "127.0.0.1", 8123, "127.0.0.1:8123"}},
    {"http://h:1", Verdict::ok, {false, "h", 1, "h:1"}},
    {"http://host-name:65535", Verdict::ok, {false, "host-name", 65535, "host-name:65535"}},
    {"http://Example.COM:80", Verdict::ok, {false, "Example.COM", 80, "Example.COM"}},
    {"http://under_score.example",
     Verdict::ok,
     {false, "under_score.example", 80, "under_score.example"}},
    // The scheme is the same in any case.
    {"HTTP://example.com", Verdict::ok, {false, "example.com", 80, "example.com"}},
    {"HTTPS://example.com:443", Verdict::ok, {true, "example.com", 443, "example.com"}},
    // The Host field names the port unless it is the scheme's own.
    {"https://api.kuaidi100.com",
     Verdict::ok,
     {true, "api.kuaidi100.com", 443, "api.kuaidi100.com"}},
    {"https://example.com:80", Verdict::ok, {true, "example.com", 80, "example.com:80"}},
    {"http://example.com:443", Verdict::ok, {false, "example.com", 443, "example.com:443"}},
    {"https://127.0.0.1:8443", Verdict::ok, {true, "127.0.0.1", 8443, "127.0.0.1:8443"}},
    {"http://[::1]:8080", Verdict::ok, {false, "::1", 8080, "[::1]:8080"}},

    {"", Verdict::form},
    {"api.kuaidi100.com", Verdict::form},
    {"ftp://host", Verdict::form},
    {"httpss://host", Verdict::form},
    {"https:/host", Verdict::form},
    {"https//host", Verdict::form},
    {"http://", Verdict::form},
    {"https://", Verdict::form},
    {"http://host:", Verdict::form},
    {"https://host:", Verdict::form},
    {"http://host:80a", Verdict::form},
    {"http://host:80:80", Verdict::form},
    {"http://user@host", Verdict::form},
    {"http://ho st", Verdict::form},
    {"http://.host", Verdict::form},
    {"http://-host", Verdict::form},
    {"http://ho%73t", Verdict::form},
    {"http://h\xC3\xBCst", Verdict::form},
    {"http://[::1", Verdict::form},
    {"http://[v1.x]", Verdict::form},
    {std::string_view("http://host\0.example", 20), Verdict::form},
    {"http://host:0", Verdict::port},
    {"https://host:0", Verdict::port},
    {"http://host:65536", Verdict::port},
    {"http://host:99999999999", Verdict::port},
    {"http://host/", Verdict::after_host},
    {"https://host/", Verdict::after_host},
    {"http://host/api", Verdict::after_host},
    {"http://host?x=1", Verdict::after_host},
    {"http://host#f", Verdict::after_host},
};

// Maps a verdict to the exact text base_address_problem must return, where the empty string means
// accepted. form and after_host share the default branch, since the settings describe both as a
// wrong form.
std::string settings_problem(Verdict verdict) {
    switch (verdict) {
        case Verdict::ok:
            return "";
        case Verdict::port:
            return kPortProblem;
        default:
            return kFormProblem;
    }
}

// The settings check and the request code agree on every address: what the one accepts, the
// other sends to the same host and port.
TEST(ServiceAddress, SettingsAndRequestsReadEachAddressAlike) {
    for (const auto& c : kAddresses) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(vesk::base_address_problem(c.base), settings_problem(c.verdict));
        if (c.verdict == Verdict::after_host) continue;

        // The request code reads a whole query address, so the base gets a path and a query, which
        // must come back unchanged as the target.
        const std::string query_address = std::string(c.base) + "/api?nu=1";
        if (c.verdict != Verdict::ok) {
            try {
                vesk::parse_request_address(query_address, vesk::TextEncoding::Gbk);
                // ADD_FAILURE records the failure and lets the loop go on to the remaining
                // addresses, where FAIL would leave the test.
                ADD_FAILURE() << "the request code accepted it";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), kBadQueryAddress);
            }
            continue;
        }
        const auto parsed = vesk::parse_service_address(c.base);
        // An assertion that ends the test, because the address is compared below only on the
        // ground that parsing reported no problem.
        ASSERT_EQ(parsed.problem, vesk::ServiceAddressProblem::none);
        const vesk::RequestAddress request =
            vesk::parse_request_address(query_address, vesk::TextEncoding::Gbk);
        // Runs the same four comparisons on the result of either parser. The cast gives both
        // pointers one type, without which the braced list would have no common element type to
        // loop over.
        for (const vesk::ServiceAddress* a :
             {&parsed.address, static_cast<const vesk::ServiceAddress*>(&request)}) {
            EXPECT_EQ(a->tls, c.expected.tls);
            EXPECT_EQ(a->host, c.expected.host);
            EXPECT_EQ(a->port, c.expected.port);
            EXPECT_EQ(a->host_field, c.expected.host_field);
        }
        EXPECT_EQ(request.target, "/api?nu=1");
    }
}

}  // namespace
