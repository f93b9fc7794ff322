// FetchQueryResult over TLS, against the scripted server speaking TLS on 127.0.0.1 with
// certificates from a CA that each test makes; the client trusts that CA through FetchTrust.

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "query/fetch.h"
#include "support/expected_request.h"
#include "support/scripted_server.h"
#include "support/test_ca.h"

namespace {

using namespace std::chrono_literals;
using vesk::test::ScriptedServer;
using vesk::test::TestCa;
using Chunk = ScriptedServer::Chunk;
using End = ScriptedServer::End;

// In "no answer" the service is silent, so read_idle ends the call at 1000 ms, before
// answer_total. In "a byte every 300 ms" each gap stays under read_idle, so only answer_total can
// end it, at 2000 ms. Keep read_idle between the two, or these cases swap messages.
const vesk::FetchLimits kLimits{
    .connect = 1000ms, .read_idle = 1000ms, .failure_wait = 150ms, .answer_total = 2000ms};

// Folds body and error into one string with a prefix, so that a table row needs a single expected
// value and an error text can't pass for a body. Only std::runtime_error is turned into text; an
// exception of another type leaves the function and fails the test.
std::string outcome_of(const std::string& address, const vesk::FetchTrust& trust,
                       const vesk::FetchLimits& limits = kLimits) {
    try {
        return "body: " +
               FetchQueryResult(address, vesk::TextEncoding::Gbk, limits, nullptr, trust);
    } catch (const std::runtime_error& e) {
        return std::string("error: ") + e.what();
    }
}

// The request of the queries below, to the service at `host_field`.
std::string expected_request(const std::string& host_field) {
    // The tests ask for "nu=A 1", in one case with "#top" behind it. The space must go out as %20
    // and the fragment must not go out at all.
    return vesk::test::expected_request("/api?id=KEY&nu=A%201", host_field);
}

TEST(Https, SendsTheWholeRequestOverTlsToAVerifiedServiceAndReadsEachFraming) {
    TestCa ca;
    const auto certificate = ca.issue({"localhost", "127.0.0.1"});
    const vesk::FetchTrust trust{ca.certificate_file()};
    struct Case {
        const char* what;
        std::vector<Chunk> answer;
        End end;
        std::string outcome;
    };
    // Where an answer ends with End::stall the connection stays open, so a body comes back in time
    // only if the client stops by the framing: after 5 bytes, or at the zero chunk. The chunked
    // case splits one chunk of 5 into "hel" and "lo" over two writes.
    const Case cases[] = {
        {"content length",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
         End::stall,
         "body: hello"},
        {"up to close_notify",
         {"HTTP/1.0 200 OK\r\n\r\n<b>\xC4\xE3</b>"},
         End::close,
         "body: <b>\xC4\xE3</b>"},
        // Services often end the connection without close_notify; the framing still tells a
        // whole answer from a cut one.
        {"up to a close without close_notify",
         {"HTTP/1.0 200 OK\r\n\r\nhello"},
         End::close_without_notify,
         "body: hello"},
        {"content length cut short by a close without close_notify",
         {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"},
         End::close_without_notify,
         "body: hello"},
        {"chunked over two writes",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n0\r\n\r\n"},
         End::stall,
         "body: hello"},
        {"404",
         {"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"},
         End::stall,
         "error: HTTP/1.1 404 Not Found"},
        {"no answer", {}, End::stall, "error: Read Timeout"},
        {"a byte every 300 ms",
         {"HTTP/1.0 200 OK\r\n\r\n", {"x", 300ms}},
         End::repeat,
         "error: The service's answer took too long."},
        {"reset",
         {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhel"},
         End::reset,
         "error: Socket Error # 10054\nConnection reset by peer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.answer, c.end, certificate);
        EXPECT_EQ(outcome_of(server.base_address() + "/api?id=KEY&nu=A 1#top", trust), c.outcome);
        // A refused or broken answer must not lead to a second connection either. ASSERT, because
        // the next lines index the first entry.
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0],
                  expected_request("127.0.0.1:" + std::to_string(server.port())));
        // An address is no host name: nothing for SNI.
        EXPECT_EQ(server.server_names()[0], "");
    }
}

// "127.0.1" is a host name to the program: no address literal, so it goes out by SNI and is
// checked as a name against the certificate. The system's resolver reads it as 127.0.0.1 by
// itself, without the hosts file or a name server; "localhost" may also lead to ::1 (as on a
// stock Debian), where no test server listens.
constexpr char kLoopbackName[] = "127.0.1";

TEST(Https, SendsTheHostNameBySniAndChecksItAgainstTheCertificate) {
    TestCa ca;
    const vesk::FetchTrust trust{ca.certificate_file()};
    struct Case {
        const char* what;
        std::vector<std::string> names;  // in the certificate
        std::string outcome;
    };
    const Case cases[] = {
        {"the name itself", {"service.example", kLoopbackName}, "body: ok"},
        {"a wildcard for its first label", {"*.0.1"}, "body: ok"},
        {"a wildcard for part of its first label",
         {"12*.0.1"},
         "error: The service's certificate is for another host name."},
        {"another name and the address it leads to",
         {"service.example", "127.0.0.1"},
         "error: The service's certificate is for another host name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, End::stall,
                              ca.issue(c.names));
        // The inner parentheses make a std::string first; a char array plus a literal would not
        // compile. The port belongs in the Host field, but not in the SNI name checked below.
        const std::string host = kLoopbackName + (":" + std::to_string(server.port()));
        EXPECT_EQ(outcome_of("https://" + host + "/api?id=KEY&nu=A 1", trust), c.outcome);
        const bool accepted = c.outcome == "body: ok";
        // A refusing client returns without waiting for the server, so the server's record is read
        // only once the connection has ended. An accepted call has its answer, which the server
        // sends after the request.
        if (!accepted) {
            ASSERT_TRUE(server.wait_for_ended(1, 5s));
        }
        // Holds for refused certificates too: SNI travels in the client's first handshake message,
        // before it sees any certificate.
        EXPECT_EQ(server.server_names()[0], kLoopbackName);
        EXPECT_EQ(server.requests()[0], accepted ? expected_request(host) : "");
    }
}

TEST(Https, RefusesABadCertificateWithItsReasonAndSendsNothing) {
    TestCa ca;
    TestCa unknown_ca("unknown CA");
    // Holds the first CA only, so whatever unknown_ca issues has no trusted root.
    const vesk::FetchTrust trust{ca.certificate_file()};
    const std::vector<std::string> here = {"localhost", "127.0.0.1"};
    auto old_protocol = ca.issue(here);
    // The certificate itself is good; only the protocol version can make this handshake fail.
    old_protocol.max_version = TLS1_1_VERSION;
    struct Case {
        const char* what;
        ScriptedServer::Tls certificate;
        std::string outcome;
    };
    // The times are offsets from now: -48h to -24h ended a day ago. The two unknown CA cases
    // differ in what the server sends: with the leaf alone no issuer is found, with the whole
    // chain the root is found but not trusted. Sending a CA along must not make it trusted.
    const Case cases[] = {
        {"expired", ca.issue(here, -48h, -24h), "error: The service's certificate has expired."},
        {"not valid yet", ca.issue(here, 24h, 48h),
         "error: The service's certificate is not valid yet."},
        {"for another host", ca.issue({"service.example", "127.0.0.2"}),
         "error: The service's certificate is for another host name."},
        {"from an unknown CA", unknown_ca.issue(here, -1h, 24h, TestCa::Chain::leaf_only),
         "error: The service's certificate is not trusted (unable to get local issuer "
         "certificate)."},
        {"from an unknown CA that comes with it", unknown_ca.issue(here),
         "error: The service's certificate is not trusted (self-signed certificate in "
         "certificate chain)."},
        {"TLS 1.1 at most", old_protocol,
         "error: The secure connection to the service failed (tlsv1 alert protocol version)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A good answer stands ready, so a client that wrongly accepted the certificate would show
        // up as "body: ok".
        ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, End::stall,
                              c.certificate);
        EXPECT_EQ(outcome_of(server.base_address() + "/api?id=KEY&nu=1", trust), c.outcome);
        // Only after the connection has ended can no more request bytes arrive, so the emptiness
        // check below is final.
        ASSERT_TRUE(server.wait_for_ended(1, 5s));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0], "") << "request bytes reached the server";
    }
}

// The CA is made for this test, so the system store can't know it.
TEST(Https, TrustsOnlyTheSystemStoreWithoutATestCa) {
    TestCa ca;
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, End::stall,
                          ca.issue({"127.0.0.1"}, -1h, 24h, TestCa::Chain::leaf_only));
    EXPECT_EQ(outcome_of(server.base_address() + "/api?nu=1", {}),
              "error: The service's certificate is not trusted (unable to get local issuer "
              "certificate).");
}

TEST(Https, TheConnectLimitCoversAHandshakeThatNeverEnds) {
    // A plain server waits for a request header, which a TLS client never sends in clear.
    ScriptedServer silent({}, End::stall);
    const std::string address = "https://127.0.0.1:" + std::to_string(silent.port()) + "/api";
    // TCP connects at once and only the handshake hangs. With read_idle at 60 s, the connect
    // message shows that the 300 ms limit was the one that ended the call.
    vesk::FetchLimits limits = kLimits;
    limits.connect = 300ms;
    limits.read_idle = 60s;
    EXPECT_EQ(outcome_of(address, {}, limits),
              "error: Socket Error # 10060\nConnection timed out.");
}

TEST(Https, CancelFromAnotherThreadEndsAWaitingCall) {
    TestCa ca;
    ScriptedServer server({}, End::stall, ca.issue({"127.0.0.1"}));
    vesk::FetchLimits patient = kLimits;
    // Both limits lie far beyond the test's own waits, so that only the cancel can end the call in
    // time.
    patient.read_idle = 60s;
    patient.answer_total = 60s;
    vesk::FetchCancel cancel;
    bool closed_after_cancel = false;
    std::thread canceller([&] {
        // Waiting for the request puts the cancel after the handshake, while the call waits for
        // its answer. If no request comes, nothing is cancelled and the EXPECT_THROW below fails.
        if (!server.wait_for_requests(1, 10s)) return;
        cancel.cancel();
        closed_after_cancel = server.wait_for_ended(1, 5s);
    });
    // Calls the function directly, since outcome_of passes no cancel object. EXPECT rather than
    // ASSERT: an early return would destroy a thread not yet joined, which terminates the program.
    EXPECT_THROW(FetchQueryResult(server.base_address() + "/api?nu=1", vesk::TextEncoding::Gbk,
                                  patient, &cancel, {ca.certificate_file()}),
                 vesk::FetchCancelled);
    // The flag is a plain bool written by the other thread; the join must come before it is read.
    canceller.join();
    EXPECT_TRUE(closed_after_cancel) << "the connection stayed open after the cancel";
}

}  // namespace
