/*
 * Runs FetchQueryResult against servers that play back scripted bytes and compares the body, or
 * the text of the exception, with what each script must lead to. The request target is first
 * checked on its own through parse_request_address, which needs no server. The rows of
 * answer_cases() then drive FetchOutcome, which sets up the peer a row names and gets a single
 * comparable string from outcome_of. The remaining tests look at what the server received, or
 * cancel a call from a second thread. Several rows are sized to the 64-byte body cap and 128-byte
 * line limit in kLimits, so changing those limits means resizing the rows.
 */
#include "query/fetch.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/case_name.h"
#include "support/expected_request.h"
#include "support/scripted_server.h"

namespace {

using namespace std::chrono_literals;
using vesk::test::ScriptedServer;
using Chunk = ScriptedServer::Chunk;
using End = ScriptedServer::End;

// Short enough to keep the suite quick, far enough apart that the pauses in the scripts below
// fall clearly on one side of each limit.
const vesk::FetchLimits kLimits{
    .connect = 1000ms, .read_idle = 2000ms, .failure_wait = 150ms, .body_cap = 64, .max_line = 128};

// "body: ..." for an answer, "error: ..." for a failure, so one comparison shows both.
std::string outcome_of(const std::string& address, const vesk::FetchLimits& limits = kLimits) {
    // Only a runtime_error is turned into text. An exception of an unrelated type leaves this
    // function and fails the test, so it can't pass for an expected message.
    try {
        // The call needs no vesk:: in front, because argument-dependent lookup finds the function
        // through its vesk argument types. The prefix keeps an answer whose body happens to read
        // like an error message apart from a real failure.
        return "body: " + FetchQueryResult(address, vesk::TextEncoding::Gbk, limits);
    } catch (const std::runtime_error& e) {
        return std::string("error: ") + e.what();
    }
}

// Builds the header flood in answer_cases(): its line is 16 bytes with the line end, so 70000 of
// them make 1,120,000 bytes, past the 1,048,576 of 1 MiB. Each line stays far below the 128-byte
// line limit, so the total size is what ends that answer. Zero times gives an empty string.
std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// One address and the request target it must turn into. The encoding matters because it decides
// whether a 0x5C byte is a backslash of its own or the second half of a character.
struct TargetCase {
    const char* address;
    const char* target;
    // The default lets a row leave the encoding out, so just the rows that differ from GBK name
    // one.
    vesk::TextEncoding encoding = vesk::TextEncoding::Gbk;
};

// Where the request goes is read as the settings read the service's address (see
// settings/service_address_test.cpp); these rows are about the request target.
TEST(RequestAddress, MakesTheRequestTargetFromThePathAndQuery) {
    using vesk::TextEncoding;
    // An address without a path gets "/", also in front of a bare query. A percent sign followed
    // by two hex digits passes as it is, and otherwise it becomes %25: "%41%4g%zz%" gives
    // "%41%254g%25zz%25". Blanks, control bytes and bytes from 0x80 up are escaped, while quotes,
    // angle brackets, braces and the like go out unescaped, which the last row pins down.
    const TargetCase cases[] = {
        {"http://example.com/api?id=K&com=ems&nu=123&show=2&muti=1&order=asc",
         "/api?id=K&com=ems&nu=123&show=2&muti=1&order=asc"},
        {"http://example.com", "/"},
        {"http://example.com?a=1", "/?a=1"},
        {"http://[::1]:8080/api", "/api"},
        // Nothing from "#" on leaves the program.
        {"http://example.com/api?a=1#top?b=2", "/api?a=1"},
        {"http://example.com\\api?a=b\\c", "/api?a=b/c"},
        // GBK: a backslash that is the second byte of a character stays; the next one is a slash.
        {"http://example.com/api?nu=\xD5\x5C\x5C", "/api?nu=%D5\\/"},
        // 0x7F is no second byte, so the lead byte stands alone and the backslash turns.
        {"http://example.com/api?nu=\x81\x7F\x5C", "/api?nu=%81%7F/"},
        // Two lead-range bytes make one character; the backslash after them turns.
        {"http://example.com/api?nu=\x81\x81\x5C", "/api?nu=%81%81/"},
        // UTF-8 (申 then a backslash): no byte of a character is a backslash, so every one turns,
        // where GBK reads the last two bytes as one character.
        {"http://example.com/api?nu=\xE7\x94\xB3\x5C", "/api?nu=%E7%94%B3/", TextEncoding::Utf8},
        {"http://example.com/api?nu=\xE7\x94\xB3\x5C", "/api?nu=%E7%94%B3\\"},
        {"http://example.com/api?nu=\xD5\x5C\x5C", "/api?nu=%D5//", TextEncoding::Utf8},
        {"http://example.com/api?nu=a b\t\r\n\x7F", "/api?nu=a%20b%09%0D%0A%7F"},
        {"http://example.com/api?nu=%41%4g%zz%", "/api?nu=%41%254g%25zz%25"},
        {"http://example.com/api?nu=<b>|{}\"'^`", "/api?nu=<b>|{}\"'^`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Two rows can share an address and differ in encoding, so the trace alone does not tell
        // them apart; the expected target in the failure text does.
        EXPECT_EQ(vesk::parse_request_address(c.address, c.encoding).target, c.target);
    }
}

TEST(RequestAddress, RefusesAddressesWhoseServicePartIsNotHttpOrHttpsHostPort) {
    // In order: no scheme, one slash instead of two, an empty host, a colon with no port after it,
    // a blank inside the host, and an IPv6 bracket that is never closed.
    const char* addresses[] = {
        "example.com/api",         "https:/example.com/api",  "http:///api",
        "http://example.com:/api", "http://exa mple.com/api", "http://[::1/api",
    };
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        try {
            vesk::parse_request_address(address, vesk::TextEncoding::Gbk);
            // Reached when the parser did not throw. ADD_FAILURE records the failure and goes on,
            // so the remaining addresses are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // The same text is expected for each address, whichever part of it is malformed.
            EXPECT_STREQ(e.what(),
                         "The query address is not of the form http://host/..., "
                         "http://host:port/..., https://host/... or https://host:port/...");
        }
    }
}

TEST(FetchQueryResult, SendsExactlyTheRequestOfAQuery) {
    ScriptedServer server({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    // Puts the rewriting rules together in one address: the blank becomes %20, the first backslash
    // a slash, and the pair D5 5C stays one GBK character, sent as %D5 and a plain backslash. Byte
    // 01 becomes %01, "%zz" becomes "%25zz", "%41" is kept, C4 E3 becomes %C4%E3, and "#frag" is
    // not sent.
    const std::string address = server.base_address() +
                                "/api?id=KEY&nu=A 1\\\xD5\x5C"
                                "\x01%zz%41\xC4\xE3#frag";
    EXPECT_EQ(FetchQueryResult(address, vesk::TextEncoding::Gbk, kLimits), "ok");

    // An ASSERT, since the next check reads element 0 and must not run on an empty list.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0],
              vesk::test::expected_request("/api?id=KEY&nu=A%201/%D5\\%01%25zz%41%C4%E3",
                                           "127.0.0.1:" + std::to_string(server.port())));
}

// The answer's Content-Type comes with its body, so that the page can read the charset it
// names: the value as sent, without the blanks around it; empty without the field.
TEST(FetchQueryResult, GivesTheAnswersContentType) {
    struct Case {
        const char* header;
        const char* content_type;
    };
    // The second row has the field name in lower case, a tab before the value and two blanks after
    // it. The third is a longer name that begins with the wanted one, so a match on the prefix
    // alone would fail here.
    const Case cases[] = {
        {"Content-Type: text/html; charset=GBK\r\n", "text/html; charset=GBK"},
        {"content-type:\ttext/html;charset=gb2312  \r\n", "text/html;charset=gb2312"},
        {"Content-Typed: x\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        ScriptedServer server(
            {std::string("HTTP/1.1 200 OK\r\n") + c.header + "Content-Length: 2\r\n\r\nok"});
        // Starts with a value no row expects. The two rows without the field then show that the
        // call itself empties the string instead of leaving it alone.
        std::string content_type = "unset";
        EXPECT_EQ(FetchQueryResult(server.base_address() + "/api?nu=1", vesk::TextEncoding::Gbk,
                                   kLimits, nullptr, {}, &content_type),
                  "ok");
        EXPECT_EQ(content_type, c.content_type);
    }
}

// What the address of a row leads to. The three values after scripted stand for connections that
// fail before any answer, so those rows leave the script empty.
enum class Peer { scripted, refused_port, full_listener, invalid_name };

// One row of the outcome table. The answer and end fields are used for a scripted peer alone;
// outcome is compared with the string from outcome_of, prefix included.
struct AnswerCase {
    const char* what;
    std::vector<Chunk> answer;
    End end;
    std::string outcome;
    Peer peer = Peer::scripted;
};

// GoogleTest finds this through the type's namespace when it prints a parameter. Without it a
// failing row would be shown as the raw bytes of the struct.
void PrintTo(const AnswerCase& row, std::ostream* out) {
    *out << row.what;
}

// Each kind of answer and its outcome, one case of its own so the rows run side by side.
std::vector<AnswerCase> answer_cases() {
    // 208 characters before the line end, clearly past the 128 of max_line.
    const std::string long_line = "X-Long: " + std::string(200, 'x') + "\r\n";
    // "X-Long: " takes 8 characters, so 120 more make a line of exactly 128. The row using it
    // succeeds, which shows that the limit is inclusive and that the line end is not counted.
    const std::string longest_line = "X-Long: " + std::string(128 - 8, 'x') + "\r\n";
    // Exactly body_cap bytes, which must still pass; one more byte must fail. The chunked row gets
    // there in two steps, a chunk of hex 40, which is 64 bytes, and then a chunk of 1. The
    // expected message speaks of 16 MiB even with this small cap, as its wording does not follow
    // the limit passed in.
    const std::string hello64(64, 'h');
    // The pauses are chosen against kLimits: 400 ms within a success body is below the 2000 ms of
    // read_idle, while 600 ms within a failure body is above the 150 ms of failure_wait. An early
    // close is judged by framing: a body with a Content-Length is returned as far as it came, but
    // a chunked one is an error.
    return {
        // Success framings.
        {"content length, connection left open",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
         End::stall,
         "body: hello"},
        {"content length over two writes, pause within the read limit",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", 400ms}, "world"},
         End::stall,
         "body: helloworld"},
        {"content length cut short by a close",
         {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"},
         End::close,
         "body: hello"},
        {"chunked, split inside chunk lines",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n6\r",
          "\n world\r\n0\r\n\r\n"},
         End::stall,
         "body: hello world"},
        {"content length 0",
         {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
         End::stall,
         "body: "},
        {"up to the close, bytes unchanged",
         {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<b>\xC4\xE3</b>\r\n\n"},
         End::close,
         "body: <b>\xC4\xE3</b>\r\n\n"},
        {"100 before the answer",
         {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
         End::stall,
         "body: ok"},
        {"204", {"HTTP/1.1 204 No Content\r\n\r\n"}, End::stall, "body: "},
        {"bare LF line ends",
         {"HTTP/1.1 200 OK\nContent-Length: 3\n\nok\n"},
         End::stall,
         "body: ok\n"},
        {"status line without reason",
         {"HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok"},
         End::stall,
         "body: ok"},
        {"a header line of exactly the line limit",
         {"HTTP/1.1 200 OK\r\n" + longest_line + "Content-Length: 2\r\n\r\nok"},
         End::stall,
         "body: ok"},
        {"a body of exactly the cap",
         {"HTTP/1.0 200 OK\r\n\r\n" + hello64},
         End::close,
         "body: " + hello64},

        // Failure answers: the status line as received, after the body.
        {"302 with Location is not followed",
         {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n"},
         End::stall,
         "error: HTTP/1.1 302 Found"},
        {"200 with Location",
         {"HTTP/1.1 200 OK\r\nLocation: /elsewhere\r\nContent-Length: 2\r\n\r\nok"},
         End::stall,
         "error: HTTP/1.1 200 OK"},
        {"404 with a body",
         {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
         End::stall,
         "error: HTTP/1.1 404 Not Found"},
        {"500 with a body up to the close",
         {"HTTP/1.0 500  Server   Error\r\n\r\noops"},
         End::close,
         "error: HTTP/1.0 500  Server   Error"},
        {"404 with a body too long to keep",
         {"HTTP/1.1 404 Not Found\r\nContent-Length: 999999999999999\r\n\r\nnot found"},
         End::stall,
         "error: HTTP/1.1 404 Not Found"},
        {"failure body that stalls",
         {"HTTP/1.1 404 Not Found\r\nContent-Length: 50\r\n\r\npartial"},
         End::stall,
         "error: Read Timeout"},
        {"failure body with a pause longer than its wait",
         {{"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 10\r\n\r\nhello", 600ms}, "world"},
         End::close,
         "error: Read Timeout"},
        {"failure header cut off",
         {"HTTP/1.1 404 Not Found\r\nContent-Ty"},
         End::close,
         "error: HTTP/1.1 404 Not Found"},

        // The connection ends or stalls before the answer is whole.
        {"close before answering", {}, End::close, "error: Connection Closed Gracefully."},
        {"close after 100",
         {"HTTP/1.1 100 Continue\r\n\r\n"},
         End::close,
         "error: Connection Closed Gracefully."},
        {"success header cut off",
         {"HTTP/1.1 200 OK\r\nContent-Ty"},
         End::close,
         "error: Undefined situation"},
        {"status line cut off", {"HTTP/1.1 20"}, End::close, "error: Undefined situation"},
        {"chunked body cut off",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"},
         End::close,
         "error: Connection Closed Gracefully."},
        {"no answer at all", {}, End::stall, "error: Read Timeout"},
        {"success body that stalls",
         {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello"},
         End::stall,
         "error: Read Timeout"},
        {"reset", {}, End::reset, "error: Socket Error # 10054\nConnection reset by peer."},

        // Answers past the limits, and broken ones.
        {"over-long status line",
         {"HTTP/1.1 200 " + std::string(200, 'K') + "\r\n\r\n"},
         End::stall,
         "error: Max line length exceeded."},
        {"over-long header line",
         {"HTTP/1.1 200 OK\r\n" + long_line + "\r\nok"},
         End::close,
         "error: Max line length exceeded."},
        {"over-long header line that never ends",
         {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(300, 'x')},
         End::stall,
         "error: Max line length exceeded."},
        {"chunk size line that never ends",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;" + std::string(300, 'x')},
         End::stall,
         "error: Max line length exceeded."},
        {"endless header lines",
         {"HTTP/1.1 200 OK\r\n" + repeated("X-A: 123456789\r\n", 70000)},
         End::stall,
         "error: Answer header larger than 1 MiB."},
        {"body past the cap up to the close",
         {"HTTP/1.0 200 OK\r\n\r\n" + hello64 + "!"},
         End::close,
         "error: Answer larger than 16 MiB."},
        {"content length past the cap",
         {"HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n"},
         End::stall,
         "error: Answer larger than 16 MiB."},
        {"chunks past the cap",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + hello64 + "\r\n1\r\n!"},
         End::stall,
         "error: Answer larger than 16 MiB."},
        {"bad chunk",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
         End::stall,
         "error: Invalid answer from the service (bad chunk)."},
        {"no status line",
         {"hello\r\n\r\n"},
         End::close,
         "error: Invalid answer from the service (bad status line)."},

        // Connecting fails.
        {"refused port",
         {},
         End::close,
         "error: Socket Error # 10061\nConnection refused.",
         Peer::refused_port},
        {"no answer to the connect",
         {},
         End::close,
         "error: Socket Error # 10060\nConnection timed out.",
         Peer::full_listener},
        {"unknown name",
         {},
         End::close,
         "error: Socket Error # 11001\nHost not found.",
         Peer::invalid_name},
    };
}

// Adds nothing of its own; it ties the parameter type to the tests, so that each row becomes a
// separate test with its own result.
class FetchOutcome : public testing::TestWithParam<AnswerCase> {};

TEST_P(FetchOutcome, IsTheBodyOrTheRightMessage) {
    const AnswerCase& c = GetParam();
    switch (c.peer) {
        // The braces give the server a scope of its own. Without them the later case labels would
        // jump past its initialisation, which does not compile.
        case Peer::scripted: {
            ScriptedServer server(c.answer, c.end);
            EXPECT_EQ(outcome_of(server.base_address() + "/api?nu=1"), c.outcome);
            // Holds for failing rows too: a call that is cut off, reset or redirected must not
            // send its request to this server a second time.
            EXPECT_EQ(server.requests().size(), 1u);
            break;
        }
        case Peer::refused_port:
            EXPECT_EQ(outcome_of("http://127.0.0.1:" + std::to_string(vesk::test::refused_port()) +
                                 "/api?nu=1"),
                      c.outcome);
            break;
        case Peer::full_listener: {
            // Must outlive the call below, because the attempt has to run into the connect limit
            // of 1000 ms while the listener still exists.
            vesk::test::FullListener listener;
            EXPECT_EQ(outcome_of(listener.base_address() + "/api?nu=1"), c.outcome);
            break;
        }
        case Peer::invalid_name:
            // A first label longer than 63 bytes cannot go into a DNS query, so the look-up
            // fails inside this machine without asking any name server.
            EXPECT_EQ(outcome_of("http://" + std::string(64, 'a') + ".invalid/api?nu=1"),
                      c.outcome);
            break;
    }
}

// Test names may hold only letters, digits and underscores, so the free text of a row goes through
// case_name. GoogleTest also wants the names to be unique, so two rows need texts that still
// differ afterwards.
INSTANTIATE_TEST_SUITE_P(Answers, FetchOutcome, testing::ValuesIn(answer_cases()),
                         [](const auto& info) { return vesk::test::case_name(info.param.what); });

TEST(FetchQueryResult, OpensAFreshConnectionForEachCallAndSendsNoCookie) {
    // End::stall leaves the connection open after the answer, so the second call would find one to
    // reuse if the first had kept it.
    ScriptedServer server(
        {"HTTP/1.1 200 OK\r\nSet-Cookie: session=abc; Path=/\r\nContent-Length: 2\r\n\r\nok"},
        End::stall);
    const std::string address = server.base_address() + "/api?nu=1";
    EXPECT_EQ(FetchQueryResult(address, vesk::TextEncoding::Gbk, kLimits), "ok");
    EXPECT_EQ(FetchQueryResult(address, vesk::TextEncoding::Gbk, kLimits), "ok");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Equal requests mean that nothing from the first answer, its Set-Cookie included, changed the
    // second one.
    EXPECT_EQ(requests[1], requests[0]);
    EXPECT_EQ(requests[1].find("Cookie"), std::string::npos) << requests[1];
}

TEST(FetchQueryResult, CancelFromAnotherThreadEndsACallThatGetsNoAnswer) {
    ScriptedServer server({}, End::stall);
    // With the usual 2 s read limit a timeout could end the call before the cancel does, and the
    // test would see the wrong exception.
    vesk::FetchLimits patient = kLimits;
    patient.read_idle = 60s;
    vesk::FetchCancel cancel;
    // A plain bool is enough: the other thread writes it, and this one reads it after the join.
    bool closed_after_cancel = false;
    std::thread canceller([&] {
        // Waiting for the request makes the cancel hit a call that is already waiting for its
        // answer, not one still connecting. If no request comes, the thread gives up without
        // cancelling and the flag stays false.
        if (!server.wait_for_requests(1, 10s)) return;
        cancel.cancel();
        // Far below the read limit: only a working cancel closes the connection in time.
        closed_after_cancel = server.wait_for_ended(1, 5s);
    });
    // EXPECT and not ASSERT: returning here would destroy a thread that has not been joined, which
    // ends the whole test program.
    EXPECT_THROW(FetchQueryResult(server.base_address() + "/api?nu=1", vesk::TextEncoding::Gbk,
                                  patient, &cancel),
                 vesk::FetchCancelled);
    canceller.join();
    EXPECT_TRUE(closed_after_cancel) << "the connection stayed open after the cancel";

    // Once cancelled, it stops the call it is handed before anything is sent.
    EXPECT_THROW(FetchQueryResult(server.base_address() + "/api?nu=2", vesk::TextEncoding::Gbk,
                                  patient, &cancel),
                 vesk::FetchCancelled);

    // Nothing of the cancelled exchanges reaches the next call on this thread.
    ScriptedServer next({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, End::close);
    // Runs with the same patient limits but without the cancel object, which stays cancelled once
    // used.
    EXPECT_EQ(outcome_of(next.base_address() + "/api?nu=3", patient), "body: ok");
}

}  // namespace
