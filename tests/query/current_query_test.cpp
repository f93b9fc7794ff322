// The current query: the number as typed, the signed request on the wire, and the recognition
// before it (what its answers become: current_answer_test.cpp).
#include "query/current_query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/messages.h"
#include "page/result_page.h"
#include "query/current_answer.h"
#include "settings/service_address.h"
#include "support/scripted_server.h"

namespace {

using namespace std::chrono_literals;
using vesk::test::ScriptedServer;

// An account whose signature below was computed once, outside this program:
//   printf '%s' '<param>Ab3dEf7hKk2mN9pQVESKTEST0001' | md5sum   (then upper-cased)
constexpr char kCustomer[] = "VESKTEST0001";
// Several tests search requests and error texts for this value to show that it did not get out, so
// it has to be a string that would not turn up there by chance.
constexpr char kKey[] = "Ab3dEf7hKk2mN9pQ";
// The signature covers this text byte for byte, so field order and spacing count: phone stands
// between num and resultv2. A change here needs kSign and kParamEncoded worked out again.
constexpr char kParam[] =
    R"({"com":"shunfeng","num":"SF1402857369145","phone":"5621","resultv2":"4","show":"0",)"
    R"("order":"desc"})";
// The signature depends on courier, number and phone together, so one match in a recorded request
// shows that shunfeng, SF1402857369145 and 5621 were all used. The recognition tests below rely on
// that.
constexpr char kSign[] = "3D9CAADE973A07381457A4F8DB4E1081";
// The same param percent-encoded as a form value (by Python's urllib.parse.quote, safe='').
constexpr char kParamEncoded[] =
    "%7B%22com%22%3A%22shunfeng%22%2C%22num%22%3A%22SF1402857369145%22%2C%22phone%22%3A%225621"
    "%22%2C%22resultv2%22%3A%224%22%2C%22show%22%3A%220%22%2C%22order%22%3A%22desc%22%7D";

// Content-Length counts bytes, and body.size() gives bytes: a Chinese character in these UTF-8
// bodies adds three, not one. A count of characters would cut the answer short.
std::string http_ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The newest event comes first. Its time is the one expected in the page summary, and state "3" is
// what the phone tests read back from a parsed answer.
constexpr char kDelivered[] =
    R"({"message":"ok","nu":"SF1402857369145","ischeck":"1","com":"shunfeng","status":"200",)"
    R"("state":"3","data":[{"time":"2024-05-17 11:18:27","ftime":"2024-05-17 11:18:27",)"
    R"("context":"【上海市】快件已签收"},{"time":"2024-05-16 17:45:19",)"
    R"("ftime":"2024-05-16 17:45:19","context":"【深圳市】顺丰速运 已收取快件"}]})";

// Both addresses start out at the same base. Tests that must tell recognition from query overwrite
// RecognitionAddress with a second server. The phone is the one in kParam, so a shunfeng query
// made from these settings gives kSign.
vesk::CurrentSettings account(const std::string& base) {
    vesk::CurrentSettings settings;
    settings.Address = base;
    settings.RecognitionAddress = base;
    settings.Customer = kCustomer;
    settings.Key = kKey;
    settings.Phone = "5621";
    return settings;
}

TEST(CurrentQueryRequest, IsASignedFormPostAndTheKeyNeverLeaves) {
    // Param and signature are checked on their own first, so a mismatch in the full request
    // further down can be traced to the building of the text, the signing or the sending.
    EXPECT_EQ(vesk::current_query_param("shunfeng", "SF1402857369145", "5621"), kParam);
    EXPECT_EQ(vesk::current_query_sign(kParam, kKey, kCustomer), kSign);
    // Without a phone the field is left out, not sent empty.
    EXPECT_EQ(
        vesk::current_query_param("shentong", "773248605012", ""),
        R"({"com":"shentong","num":"773248605012","resultv2":"4","show":"0","order":"desc"})");

    ScriptedServer server({http_ok(kDelivered)});
    vesk::FetchCancel cancel;
    // The courier entry is "name|code", and the code after the bar becomes com. The number is
    // typed with a space and hyphens on purpose: it must be cleaned to SF1402857369145 before
    // signing, or the signature would not be kSign.
    const auto query = vesk::make_current_query(account(server.base_address()), "顺丰|shunfeng",
                                                "SF 1402-8573-69145");
    const auto outcome = vesk::result_page(vesk::run_current_query(query, {}, cancel));
    EXPECT_EQ(outcome.summary, "已签收 2024-05-17 11:18:27");

    // ASSERT rather than EXPECT, because the lines below index element 0 and would read past the
    // end of an empty list.
    ASSERT_EQ(server.requests().size(), 1u);
    // The signature is made over the raw param, while the body carries the percent-encoded one.
    // Signing the encoded text would give another value.
    const std::string body =
        std::string("customer=") + kCustomer + "&sign=" + kSign + "&param=" + kParamEncoded;
    // The whole request is compared, so an added header, a changed order or a wrong length fails
    // here. Host and Content-Length are computed because the port and the body size are not fixed
    // in the text.
    EXPECT_EQ(server.requests()[0],
              "POST /poll/query.do HTTP/1.1\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(server.port()) +
                  "\r\n"
                  "Connection: close\r\n"
                  "Accept: application/json\r\n"
                  "User-Agent: vesk/1.0\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
    // The equality above is not fatal and its expected text may be edited later. This check holds
    // by itself: the key goes into the signature and must not appear in the request.
    EXPECT_EQ(server.requests()[0].find(kKey), std::string::npos);
}

TEST(CurrentQueryRequest, FormValuesArePercentEncodedAsUtf8) {
    // Letters, digits and the four signs - . _ ~ pass through unchanged.
    EXPECT_EQ(vesk::form_encoded("aZ09-._~"), "aZ09-._~");
    // A space becomes %20 and a real plus becomes %2B. A plus left as it is would be read as a
    // space by a form decoder, and a bare & or = would split the value into other fields.
    EXPECT_EQ(vesk::form_encoded("a b+c&d=e%"), "a%20b%2Bc%26d%3De%25");
    // Each UTF-8 byte is encoded separately with upper-case hex digits, so two characters of three
    // bytes each give six escapes.
    EXPECT_EQ(vesk::form_encoded("顺丰"), "%E9%A1%BA%E4%B8%B0");
    // The length 4 is given because construction from a plain C string would stop at the first
    // zero byte. Zero bytes inside and at the end must both come out as %00.
    EXPECT_EQ(vesk::form_encoded(std::string("a\0b\0", 4)), "a%00b%00");
}

TEST(CurrentQueryRequest, EmptyCourierIsRecognisedFirstAndThePageSaysSo) {
    // shunfeng is named twice, first and last. The first entry is the one queried, and the repeat
    // must not come back on the page as an alternative to itself.
    ScriptedServer recognition(
        {http_ok(R"([{"comCode":"shunfeng","name":"顺丰速运","lengthPre":15},)"
                 R"({"comCode":"shunfengkuaiyun","name":"顺丰快运","lengthPre":15},)"
                 R"({"comCode":"shunfeng","name":"顺丰速运","lengthPre":15}])")});
    // A server of its own for the query keeps its requests apart from those of the recognition, so
    // each exchange can be counted and examined separately.
    ScriptedServer service({http_ok(kDelivered)});
    auto settings = account(service.base_address());
    settings.RecognitionAddress = recognition.base_address();
    vesk::FetchCancel cancel;
    // An entry of blanks counts as no courier and starts the recognition, as the empty entry and
    // 自动识别 do in the tests below.
    const auto outcome = vesk::result_page(vesk::run_current_query(
        vesk::make_current_query(settings, "  ", "SF1402857369145"), {}, cancel));

    ASSERT_EQ(recognition.requests().size(), 1u);
    const std::string asked = recognition.requests()[0];
    // Only the head is compared, up to and including the blank line that ends it. Were that blank
    // line absent, npos + 4 would wrap round to 3 and the comparison would fail on a
    // three-character string.
    EXPECT_EQ(asked.substr(0, asked.find("\r\n\r\n") + 4),
              "GET /autonumber/auto?num=SF1402857369145&key=Ab3dEf7hKk2mN9pQ HTTP/1.1\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(recognition.port()) +
                  "\r\n"
                  "Connection: close\r\n"
                  "Accept: application/json\r\n"
                  "User-Agent: vesk/1.0\r\n"
                  "\r\n");
    // The first courier is queried: the signature is the one of the fixed vector.
    ASSERT_EQ(service.requests().size(), 1u);
    // The & on both sides makes the match cover the complete field, not a part of a longer value.
    EXPECT_NE(service.requests()[0].find(std::string("&sign=") + kSign + "&"), std::string::npos);
    EXPECT_NE(outcome.page.find("快递公司由单号自动识别：<bdi>顺丰速运 shunfeng</bdi>"),
              std::string::npos);
    // The other courier it named, once, as a link that queries the number with it.
    EXPECT_NE(
        outcome.page.find("也可能是：<a href=\"vesk:courier?code=shunfengkuaiyun&amp;"
                          "name=%E9%A1%BA%E4%B8%B0%E5%BF%AB%E8%BF%90&amp;"
                          "number=SF1402857369145\"><bdi>顺丰快运 shunfengkuaiyun</bdi></a>（"),
        std::string::npos)
        << outcome.page;
    // The trailing & matters: without it the search would also hit the wanted link for
    // shunfengkuaiyun, whose code begins with the same letters.
    EXPECT_EQ(outcome.page.find("vesk:courier?code=shunfeng&"), std::string::npos);
}

TEST(CurrentQueryRequest, ARefusalAfterTheRecognitionNamesTheGuessAndTheOthers) {
    // Two candidates are needed: the first is queried and refused, and the second must then be
    // offered in the message by name and code.
    ScriptedServer recognition({http_ok(R"([{"comCode":"tiantian","name":"天天快递"},)"
                                        R"({"comCode":"huitongkuaidi","name":"百世快递"}])")});
    ScriptedServer service(
        {http_ok(R"({"result":false,"returnCode":"500","message":"查询无结果，请隔段时间再查"})")});
    auto settings = account(service.base_address());
    settings.RecognitionAddress = recognition.base_address();
    vesk::FetchCancel cancel;
    try {
        // The entry 自动识别 asks for recognition just as an empty one does. The phone from account()
        // is still set, so the query is not held back for want of one.
        vesk::run_current_query(vesk::make_current_query(settings, "自动识别", "820461739502"), {},
                                cancel);
        ADD_FAILURE() << "no error";
    } catch (const vesk::ServiceRefusal& e) {
        EXPECT_EQ(e.code(), "500");
        // The service's own words and code come first, then a second line saying that the courier
        // was a guess and what else it might be. The text is compared whole, so a change of
        // wording must be made here too.
        EXPECT_EQ(
            std::string(e.what()),
            "查询无结果，请隔段时间再查 (returnCode 500)\n"
            "快递公司是由单号自动识别的：天天快递 tiantian，可能不对，可在“公司”中选择另一家后"
            "再查（也可能是：百世快递 huitongkuaidi）。(The courier was recognised from the "
            "number and may be wrong: choose another in 公司 and press OK.)");
    }
    // One request only: after a refusal the second candidate is left for the user to choose and is
    // not tried automatically.
    EXPECT_EQ(service.requests().size(), 1u);
}

// A refusal of the account is the account's whichever courier was asked, guessed or chosen:
// it names the settings to check, and neither the courier nor another one to try.
TEST(CurrentQueryRequest, AnAccountsRefusalSpeaksOfTheAccountOnly) {
    // The text starts with a line break because it is appended directly to the service's message
    // and its returnCode.
    const std::string account_words =
        "\n这是查询账户的问题，与快递公司无关：请检查设置中实时查询接口的 Customer 和 Key，"
        "以及账户是否到期、余额是否用完。(The service refused the account, not the courier: "
        "check Customer and Key of the current interface in the settings, and whether the "
        "account has expired or run out of balance.)";
    // message is a std::string because it is joined with account_words at run time. The other two
    // point at literals, which outlive the table.
    struct Case {
        const char* courier;
        const char* answer;
        std::string message;
    };
    // The cases vary more than the code: returnCode arrives as a string or as a number, the
    // message may be absent and is then replaced by a general sentence, and the courier is guessed
    // or chosen. The words about the account are the same each time.
    const Case cases[] = {
        {"自动识别", R"({"result":false,"returnCode":"601","message":"POLL:KEY已过期"})",
         "POLL:KEY已过期 (returnCode 601)" + account_words},
        {"自动识别", R"({"result":false,"returnCode":503,"message":"验证签名失败"})",
         "验证签名失败 (returnCode 503)" + account_words},
        {"tiantian", R"({"result":false,"returnCode":"601"})",
         "查询服务拒绝了这次查询 (The service refused the query) (returnCode 601)" + account_words},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ScriptedServer recognition({http_ok(R"([{"comCode":"tiantian","name":"天天快递"},)"
                                            R"({"comCode":"huitongkuaidi","name":"百世快递"}])")});
        ScriptedServer service({http_ok(c.answer)});
        auto settings = account(service.base_address());
        settings.RecognitionAddress = recognition.base_address();
        vesk::FetchCancel cancel;
        try {
            vesk::run_current_query(vesk::make_current_query(settings, c.courier, "820461739502"),
                                    {}, cancel);
            ADD_FAILURE() << "no error";
        } catch (const vesk::RecognisedCourierRefused& e) {
            ADD_FAILURE() << "blamed on the courier: " << e.what();
        } catch (const vesk::ServiceRefusal& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// 顺丰 and 中通 answer only a query that names the phone; any courier may refuse one for it
// (408). Rather than send a query that would be refused, or give up after a refusal, the
// query asks for the parcel's phone, once.
TEST(CurrentQueryPhone, IsAskedForInsteadOfAQueryTheCourierWouldRefuse) {
    // The same 408 answer is used with no phone, with the settings' phone and with the parcel's
    // own phone. Whose phone was sent decides what follows.
    const std::string refused =
        R"({"result":false,"returnCode":"408","message":"手机号码校验失败"})";
    // asked means PhoneNeeded before anything was sent, and asked_after_refusal means PhoneNeeded
    // once the service had answered 408. refusal is a ServiceRefusal passed on to the caller, and
    // answer is a normal result.
    enum Expect { asked, asked_after_refusal, refusal, answer };
    // phone_for_parcel tells that the phone was given for this parcel and does not come from the
    // settings. sent is the number of requests the service must have seen by the end.
    struct Case {
        const char* name;
        const char* entry;
        const char* phone;
        bool phone_for_parcel;
        std::string service_answer;
        Expect expect;
        std::size_t sent;
    };
    // The last two cases differ in whose phone was refused. With 5621 from the settings, the
    // parcel may have another phone, so the query asks. With 1111 given for the parcel, asking
    // again could go on without end, so the refusal stands.
    const Case cases[] = {
        {"顺丰 without a phone", "顺丰|shunfeng", "", false, kDelivered, asked, 0},
        {"顺丰快运 without a phone", "顺丰快运|shunfengkuaiyun", "", false, kDelivered, asked, 0},
        {"中通 without a phone", "中通|zhongtong", "", false, kDelivered, asked, 0},
        {"顺丰 with the settings' phone", "顺丰|shunfeng", "5621", false, kDelivered, answer, 1},
        {"a courier that needs none", "申通|shentong", "", false, kDelivered, answer, 1},
        {"refused for the phone", "申通|shentong", "", false, refused, asked_after_refusal, 1},
        {"refused with the settings' phone", "顺丰|shunfeng", "5621", false, refused,
         asked_after_refusal, 1},
        {"refused with the parcel's phone", "顺丰|shunfeng", "1111", true, refused, refusal, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer service({http_ok(c.service_answer)});
        auto settings = account(service.base_address());
        settings.Phone = c.phone;
        auto query = vesk::make_current_query(settings, c.entry, "SF1402857369145");
        // The flag is set on the finished query, since make_current_query takes only settings,
        // courier and number.
        query.phone_for_parcel = c.phone_for_parcel;
        vesk::FetchCancel cancel;
        try {
            const auto result = vesk::run_current_query(query, {}, cancel);
            // Every way out of the try block checks c.expect for itself, so a case that ends in
            // the wrong branch fails there.
            EXPECT_EQ(c.expect, answer);
            EXPECT_EQ(result.answer.state, "3");
        } catch (const vesk::PhoneNeeded& needed) {
            EXPECT_TRUE(c.expect == asked || c.expect == asked_after_refusal) << needed.what();
            // refused tells the caller whether the phone was missing from the start or was turned
            // down by the service.
            EXPECT_EQ(needed.refused, c.expect == asked_after_refusal);
            // The exception carries the query, so the caller can fill in the phone and run it
            // again without building a new one.
            EXPECT_EQ(needed.query.courier_code, query.courier_code);
        } catch (const vesk::ServiceRefusal& e) {
            EXPECT_EQ(c.expect, refusal) << e.what();
            EXPECT_EQ(e.code(), "408");
        }
        // The count separates the two kinds of asking: 0 when the phone is known to be needed
        // beforehand, 1 when only the 408 showed it.
        EXPECT_EQ(service.requests().size(), c.sent);
    }
}

TEST(CurrentQueryPhone, AskedForARecognisedCourierTheQueryKeepsItAndAsksNoSecondRecognition) {
    // The first candidate is a courier that needs a phone, so the run stops between recognition
    // and query.
    ScriptedServer recognition({http_ok(R"([{"comCode":"shunfeng","name":"顺丰速运"},)"
                                        R"({"comCode":"shunfengkuaiyun","name":"顺丰快运"}])")});
    ScriptedServer service({http_ok(kDelivered)});
    auto settings = account(service.base_address());
    settings.RecognitionAddress = recognition.base_address();
    settings.Phone = "";
    vesk::FetchCancel cancel;
    // The query is copied out of the exception, which is gone when its handler ends. The optional
    // also shows whether the handler ran at all.
    std::optional<vesk::CurrentQuery> again;
    try {
        vesk::run_current_query(vesk::make_current_query(settings, "", "SF1402857369145"), {},
                                cancel);
        ADD_FAILURE() << "sent without the phone";
    } catch (const vesk::PhoneNeeded& needed) {
        again = needed.query;
    }
    ASSERT_TRUE(again);
    EXPECT_TRUE(service.requests().empty());
    // The phone goes into the query's own copy of the account, and the flag marks it as the
    // parcel's. With both set, a 408 on the second run would end in a refusal instead of another
    // question.
    again->account.Phone = "5621";
    again->phone_for_parcel = true;
    const auto outcome = vesk::result_page(vesk::run_current_query(*again, {}, cancel));
    // Still one after two runs: the second took the courier from the query and did not ask for it
    // again.
    EXPECT_EQ(recognition.requests().size(), 1u);
    ASSERT_EQ(service.requests().size(), 1u);
    // The query of the fixed vector: 顺丰 with 5621.
    EXPECT_NE(service.requests()[0].find(std::string("&sign=") + kSign + "&"), std::string::npos);
    // The page of the second run still says that the courier was guessed and offers the other one,
    // so both facts must travel inside the query handed back.
    EXPECT_NE(outcome.page.find("快递公司由单号自动识别：<bdi>顺丰速运 shunfeng</bdi>"),
              std::string::npos);
    EXPECT_NE(outcome.page.find("vesk:courier?code=shunfengkuaiyun&"), std::string::npos);
}

TEST(CurrentQueryRequest, NoRecognisedCourierOrAFailedRecognitionSendsNoQuery) {
    // A null message marks the case whose text ends in details of the JSON error. Only its fixed
    // beginning is compared.
    struct Case {
        const char* answer;
        const char* message;
    };
    // The failures differ in kind: an empty list, refusals with and without a message, an entry
    // without its code, a web page and broken JSON. An empty list is not worded as a failed
    // recognition, while the others begin with 识别快递公司失败.
    const Case cases[] = {
        {"[]",
         "未能识别这个单号的快递公司，请在“公司”中选择快递公司后再查 (No courier was recognised "
         "for this number: choose the courier and press OK again)"},
        {R"({"returnCode":"601","message":"该 key 未开通单号识别","result":false})",
         "识别快递公司失败：该 key 未开通单号识别；可在“公司”中选择快递公司后再查 (The courier "
         "could not be recognised, returnCode 601: choose the courier and press OK again)"},
        {R"({"returnCode":"701","result":false})",
         "识别快递公司失败：查询服务拒绝了识别；可在“公司”中选择快递公司后再查 (The courier could "
         "not be recognised, returnCode 701: choose the courier and press OK again)"},
        {R"([{"name":"顺丰速运"}])",
         "识别快递公司失败：查询服务的回答无法读取，请稍后再查 (The service's answer cannot be "
         "read: a courier has no \"comCode\")"},
        {"<html>busy</html>",
         "识别快递公司失败：查询服务的回答是一个网页而不是查询结果，可能有登录页面或代理挡在中间，"
         "请检查网络后再查 (The service's answer is a web page, not a tracking answer: a login "
         "page or a proxy may be in the way; check the network and try again)"},
        {"{]", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ScriptedServer recognition({http_ok(c.answer)});
        // The service would give a good answer if asked. A query sent by mistake would therefore
        // reach "no error" and also show in its list of requests.
        ScriptedServer service({http_ok(kDelivered)});
        auto settings = account(service.base_address());
        settings.RecognitionAddress = recognition.base_address();
        vesk::FetchCancel cancel;
        try {
            vesk::run_current_query(vesk::make_current_query(settings, "", "SF1402857369145"), {},
                                    cancel);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // rfind with position 0 looks only at the start of the text, so a result of 0 means
            // that the message begins with the expected words.
            if (c.message)
                EXPECT_EQ(std::string(e.what()), c.message);
            else
                EXPECT_EQ(
                    std::string(e.what()).rfind("识别快递公司失败：查询服务的回答无法读取，请稍后"
                                                "再查 (The service's answer cannot be read: "
                                                "not valid JSON",
                                                0),
                    0u)
                    << e.what();
        }
        EXPECT_TRUE(service.requests().empty());
    }
}

// What the user reads when an exchange of the current query fails: what happened, at which
// host, and what to do, Chinese first; the recognition's failures say they are its own.
TEST(CurrentQueryFailure, EachFailedExchangeIsToldInChineseThenEnglishNamingTheHost) {
    using End = ScriptedServer::End;
    // These servers are declared outside the loop because the table takes its addresses from them,
    // and they must stay up until the last case has run. Two cases use the silent one, once for
    // the query and once for the recognition.
    ScriptedServer silent({}, End::stall);
    ScriptedServer closing({""}, End::close);
    ScriptedServer busy({"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n"});
    vesk::test::FullListener full;
    const std::string refused = "http://127.0.0.1:" + std::to_string(vesk::test::refused_port());
    // recognise selects an empty courier entry, which makes the recognition the first exchange.
    // account() gives both addresses the same base, so either exchange meets the same fault.
    struct Case {
        const char* name;
        std::string address;
        bool recognise;
        std::string message;
    };
    // For the same fault, query and recognition give the same sentence. The recognition only puts
    // 识别快递公司失败 in front, as the two silent cases show.
    const Case cases[] = {
        {"silent", silent.base_address(), false,
         "查询服务 127.0.0.1 在规定时间内没有回答，请稍后再查 (The service at 127.0.0.1 did not "
         "answer in time: try again later)"},
        {"not accepting", full.base_address(), false,
         "连接 127.0.0.1 超时，请检查网络后再查 (Connecting to 127.0.0.1 timed out: check the "
         "network and try again)"},
        {"refused", refused, false,
         "127.0.0.1 拒绝了连接，请检查网络和设置中的查询地址 (127.0.0.1 refused the connection: "
         "check the network and the service address in the settings)"},
        {"HTTP error", busy.base_address(), false,
         "查询服务 127.0.0.1 回答出错（HTTP/1.1 503 Service Unavailable），请稍后再查 (The "
         "service at 127.0.0.1 answered HTTP/1.1 503 Service Unavailable: try again later)"},
        {"closed without an answer", closing.base_address(), false,
         "127.0.0.1 没有回答就断开了连接，请稍后再查 (127.0.0.1 closed the connection without an "
         "answer: try again later)"},
        {"recognition silent", silent.base_address(), true,
         "识别快递公司失败：查询服务 127.0.0.1 在规定时间内没有回答，请稍后再查 (The service at "
         "127.0.0.1 did not answer in time: try again later)"},
        {"recognition refused", refused, true,
         "识别快递公司失败：127.0.0.1 拒绝了连接，请检查网络和设置中的查询地址 (127.0.0.1 "
         "refused the connection: check the network and the service address in the settings)"},
    };
    // Some cases end only when a limit runs out: connect for the listener that does not accept,
    // read_idle for the silent server. 300 ms keeps those waits short.
    vesk::FetchLimits limits;
    limits.connect = 300ms;
    limits.read_idle = 300ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vesk::FetchCancel cancel;
        try {
            vesk::run_current_query(
                vesk::make_current_query(account(c.address), c.recognise ? "" : "申通|shentong",
                                         "773248605012"),
                limits, cancel);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            // The recognition carries the key in its request address, so a message that quoted the
            // full address would show it. The messages name the host alone.
            EXPECT_EQ(std::string(e.what()).find(kKey), std::string::npos);
        }
    }
    // A name that is not found, and a connection that fails otherwise.
    EXPECT_EQ(vesk::messages::current_exchange_failure("Socket Error # 11001\nHost not found.",
                                                       "poll.example.com"),
              "找不到主机 poll.example.com，请检查网络和设置中的查询地址 (The host "
              "poll.example.com was not found: check the network and the service address in the "
              "settings)");
    // An error without a sentence of its own keeps the system's text at the end, with its line
    // break turned into a space. For the unknown host above, that text is dropped.
    EXPECT_EQ(vesk::messages::current_exchange_failure(
                  "Socket Error # 10054\nConnection reset by peer.", "poll.example.com"),
              "与 poll.example.com 的连接出错，请检查网络后再查 (The connection to "
              "poll.example.com failed: Socket Error # 10054 Connection reset by peer.)");
}

TEST(TrackingNumber, IsCleanedAsTypedAndRefusedUnlessSixToThirtyTwoLettersAndDigits) {
    // accepted is the verdict on the cleaned text, not on the typed one: "7732 4860 5012" passes
    // because its spaces are gone before the check.
    struct Case {
        const char* typed;
        const char* cleaned;
        bool accepted;
    };
    // Cleaning removes blanks and hyphens and turns full-width forms into ASCII by subtracting
    // 0xFEE0: Ｓ is U+FF33 and becomes 0x53, S. Other characters stay, so that they are refused and
    // not silently lost. 12345@ has six characters and fails for its sign, not its length.
    const Case cases[] = {
        {"773248605012", "773248605012", true},
        {"7732 4860 5012", "773248605012", true},
        {"SF 1402-8573-69145", "SF1402857369145", true},
        {"\t 773248605012\r\n", "773248605012", true},
        {"ＳＦ１４０２８５７３６９１４５", "SF1402857369145", true},      // full-width
        {"ｊｄｖ　００４１８５－２９６３７０", "jdv004185296370", true},  // U+3000, U+FF0D
        {"7732\u00A04860\u00A05012", "773248605012", true},
        // Each end of the full-width digits and letters, and the signs just outside them.
        {"ＡＺａｚ０９１２", "AZaz0912", true},
        {"ｚｚｚＺＺＺ", "zzzZZZ", true},
        {"１２３４５＠", "12345@", false},
        {"１２３４５［", "12345[", false},
        {"１２３４５｀", "12345`", false},
        {"１２３４５｛", "12345{", false},
        {"１２３４５／", "12345/", false},
        {"１２３４５：", "12345:", false},
        {"123456", "123456", true},
        {"12345", "12345", false},
        {"12345678901234567890123456789012", "12345678901234567890123456789012", true},
        {"123456789012345678901234567890123", "123456789012345678901234567890123", false},
        {"SF1402/857369", "SF1402/857369", false},
        {"顺丰1402857369", "顺丰1402857369", false},
        {"------", "", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(vesk::clean_tracking_number(c.typed), c.cleaned);
        // An empty string means no problem. The check is given the expected text, not the output
        // of the cleaning, so a fault in one function does not hide or cause a failure in the
        // other.
        EXPECT_EQ(vesk::tracking_number_problem(c.cleaned).empty(), c.accepted);
    }
    // Refused before anything is sent: the query is never made.
    try {
        // 7732-4 looks six characters long but leaves 77324, one short of the minimum. The
        // exception comes from make_current_query itself, before there is a query to run.
        vesk::make_current_query(account("http://127.0.0.1:9"), "申通|shentong", "7732-4");
        ADD_FAILURE() << "a short number was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "快递单号应为 6 到 32 位字母或数字，请检查后再查 (The tracking number must be 6 "
                  "to 32 letters and digits; nothing was sent)");
    }
}

TEST(CurrentSettingsCheck, NamesTheMissingSettingAndNeverTheKey) {
    vesk::CurrentSettings settings = account("https://poll.example.com");
    // As with tracking numbers, an empty string says that the settings are usable.
    EXPECT_EQ(vesk::current_settings_problem(settings), "");
    settings.Customer = "";
    EXPECT_NE(vesk::current_settings_problem(settings).find("customer"), std::string::npos);
    // An address with a path is refused even over https: the setting holds only the base, and the
    // request supplies /poll/query.do itself.
    settings = account("https://poll.example.com/poll");
    const std::string problem = vesk::current_settings_problem(settings);
    EXPECT_NE(problem.find("(Address in [Current]"), std::string::npos) << problem;
    EXPECT_EQ(problem.find(kKey), std::string::npos);
}

// Both addresses of the current query carry the key (the recognition, in its address) or a
// signature made with it: plain http is for the loopback addresses alone.
TEST(CurrentSettingsCheck, AddressesThatCarryTheKeyMustBeHttpsButOnThisMachine) {
    // This sentence is the bare result of key_address_problem. current_settings_problem wraps it
    // in a longer one that names the setting.
    const std::string not_https =
        "此地址须为 https://：经 http:// 密钥或用它做的签名会以明文传出（仅本机地址 127.0.0.0/8 和 "
        "::1 可用 http://） (This address must be https://: over http:// the key, or the signature "
        "made with it, would go out in the clear (only the loopback addresses 127.0.0.0/8 and ::1 "
        "may use http://))";
    const struct {
        const char* address;
        bool refused;
    } cases[] = {
        {"https://poll.kuaidi100.com", false},
        {"HTTPS://poll.example.com:8443", false},
        {"http://127.0.0.1:8123", false},
        {"http://127.255.3.4", false},
        {"http://[::1]:8123", false},
        {"http://[0:0:0:0:0:0:0:1]", false},
        {"http://poll.kuaidi100.com", true},
        {"http://128.0.0.1", true},
        {"http://localhost:8123", true},
        {"http://loopback.example.com", true},
        {"http://[::2]", true},
        {"http://[::ffff:127.0.0.1]", true},
        {"HTTP://10.0.0.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(vesk::key_address_problem(c.address), c.refused ? not_https : "");
        // account() puts the address into both settings, so a bad one is wrong twice. The message
        // expected names Address, which shows that Address is reported first.
        vesk::CurrentSettings settings = account(c.address);
        EXPECT_EQ(vesk::current_settings_problem(settings),
                  c.refused ? "设置中 [Current] 的 Address 不是可用的查询地址，请用 Ctrl+, "
                              "打开设置改正 (" +
                                  not_https + " (Address in [Current] of the settings))"
                            : "");
        // With a good Address restored, the check gets as far as RecognitionAddress, which is held
        // to the same rule and named in its own message.
        settings = account("https://poll.example.com");
        settings.RecognitionAddress = c.address;
        EXPECT_EQ(vesk::current_settings_problem(settings),
                  c.refused ? "设置中 [Current] 的 RecognitionAddress 不是可用的查询地址，请用 "
                              "Ctrl+, 打开设置改正 (" +
                                  not_https + " (RecognitionAddress in [Current] of the settings))"
                            : "");
    }
}

}  // namespace
