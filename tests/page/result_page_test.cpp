// The pages vesk writes: every text that comes from outside reaches the page as text, never
// as markup, whichever field of the answer it is in.
#include "page/result_page.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "page/html.h"

namespace {

constexpr const char* kHostile = "<i>x&y</i>";
constexpr const char* kEscaped = "&lt;i&gt;x&amp;y&lt;/i&gt;";

// The answer, the number as typed and the courier as chosen, each field holding a plain text.
struct PageInput {
    vesk::TrackingAnswer answer;
    std::string typed = "SF1402857369145";
    vesk::CourierLabel courier{"顺丰", "shunfeng"};
};

PageInput plain_input() {
    PageInput input;
    input.answer.number = "SF1402857369145";
    input.answer.courier = "shunfeng";
    input.answer.state = "0";
    input.answer.events = {{"2026-12-21 10:00:00", "运输中", "北京,北京市", "干线", "1002"}};
    input.answer.route = {"江苏,苏州市", "北京,北京市", "北京,北京市"};
    return input;
}

struct FieldCase {
    const char* field;
    std::function<void(PageInput&)> make_hostile;
};

TEST(CurrentPage, EveryOutsideTextIsEscapedWhicheverFieldItIsIn) {
    const FieldCase cases[] = {
        {"answer's number", [](PageInput& p) { p.answer.number = kHostile; }},
        {"typed number",
         [](PageInput& p) {
             p.answer.number.clear();
             p.typed = kHostile;
         }},
        {"answer's courier", [](PageInput& p) { p.answer.courier = kHostile; }},
        {"chosen courier's name",
         [](PageInput& p) {
             p.answer.courier.clear();
             p.courier.name = kHostile;
         }},
        {"chosen courier's code",
         [](PageInput& p) {
             p.answer.courier.clear();
             p.courier.code = kHostile;
         }},
        {"recognised courier",
         [](PageInput& p) {
             p.courier = {kHostile, "shunfeng", true};
         }},
        {"finer state's name",
         [](PageInput& p) {
             p.answer.state = "301";
             p.answer.state_name = kHostile;
         }},
        {"unknown state's name",
         [](PageInput& p) {
             p.answer.state = "99";
             p.answer.state_name = kHostile;
         }},
        {"state code", [](PageInput& p) { p.answer.state = kHostile; }},
        {"event's time", [](PageInput& p) { p.answer.events[0].time = kHostile; }},
        {"event's text", [](PageInput& p) { p.answer.events[0].context = kHostile; }},
        {"event's state name", [](PageInput& p) { p.answer.events[0].state_name = kHostile; }},
        {"route's start", [](PageInput& p) { p.answer.route.from = kHostile; }},
        {"route's present place", [](PageInput& p) { p.answer.route.current = kHostile; }},
        {"route's end", [](PageInput& p) { p.answer.route.to = kHostile; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        PageInput input = plain_input();
        c.make_hostile(input);
        const auto outcome = vesk::render_tracking_answer(input.answer, input.typed, input.courier);
        EXPECT_EQ(outcome.page.find("<i>"), std::string::npos) << outcome.page;
        EXPECT_NE(outcome.page.find(kEscaped), std::string::npos) << "not on the page at all";
    }
}

// The progress picture as a screen reader reads it: its label, on the page before the events.
std::string spoken_progress(const std::string& page) {
    const std::string start = "class=\"progress\" role=\"img\" aria-label=\"";
    const auto at = page.find(start);
    if (at == std::string::npos) return "";
    const auto from = at + start.size();
    return page.substr(from, page.find('"', from) - from);
}

TEST(CurrentPage, ProgressMarksTheParcelsStepAboveTheEventsOrItsDetour) {
    const struct {
        const char* state;
        const char* spoken;
        const char* marked;  // the step marked current on the picture, or the detour's words
    } cases[] = {
        {"1", "进度：当前 揽收，运输中，派件，签收",
         "<span class=\"step now\"><span class=\"mark\">◉</span>揽收"},
        {"0", "进度：揽收，当前 运输中，派件，签收", "◉</span>运输中"},
        {"1002", "进度：揽收，当前 运输中，派件，签收", "◉</span>运输中"},  // 干线
        {"7", "进度：揽收，当前 运输中，派件，签收", "◉</span>运输中"},     // 转投
        {"5", "进度：揽收，运输中，当前 派件，签收", "◉</span>派件"},
        {"501", "进度：揽收，运输中，当前 派件，签收", "◉</span>派件"},
        {"3", "进度：揽收，运输中，派件，当前 签收", "◉</span>签收"},
        {"304", "进度：揽收，运输中，派件，当前 签收", "◉</span>签收"},
        {"2", "进度：揽收，运输中，派件，签收；当前 疑难", "<span class=\"detour\">⤷ 疑难"},
        {"4", "进度：揽收，运输中，派件，签收；当前 退签", "<span class=\"detour\">⤷ 退签"},
        {"6", "进度：揽收，运输中，派件，签收；当前 退回", "<span class=\"detour\">⤷ 退回"},
        {"14", "进度：揽收，运输中，派件，签收；当前 拒签", "<span class=\"detour\">⤷ 拒签"},
        {"11", "进度：揽收，运输中，派件，签收；当前 清关中", "<span class=\"detour\">⤷ 清关中"},
        {"1301", "进度：揽收，运输中，派件，签收；当前 清关异常",
         "<span class=\"detour\">⤷ 清关异常"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        PageInput input = plain_input();
        input.answer.state = c.state;
        const auto page =
            vesk::render_tracking_answer(input.answer, input.typed, input.courier).page;
        EXPECT_EQ(spoken_progress(page), c.spoken);
        const auto picture = page.find("class=\"progress\"");
        EXPECT_NE(page.find(c.marked, picture), std::string::npos) << page;
        EXPECT_LT(picture, page.find("<table>"));
        // The steps in their order, the ones passed filled.
        const auto first = page.find("揽收</span>", picture);
        const auto last = page.find("签收</span>", picture);
        EXPECT_LT(first, page.find("运输中</span>", picture));
        EXPECT_LT(page.find("派件</span>", picture), last);
        EXPECT_EQ(page.find("class=\"step now\"", picture) != std::string::npos,
                  std::string_view(c.spoken).find("；") == std::string_view::npos);
    }
    // Steps passed are marked done; those still ahead are not.
    PageInput input = plain_input();
    input.answer.state = "5";
    const auto page = vesk::render_tracking_answer(input.answer, input.typed, input.courier).page;
    EXPECT_NE(page.find("<span class=\"step done\"><span class=\"mark\">●</span>运输中"),
              std::string::npos);
    EXPECT_NE(page.find("<span class=\"step\"><span class=\"mark\">○</span>签收"),
              std::string::npos);
    // A state nobody knows puts the parcel nowhere: no picture.
    for (const char* unknown : {"99", "", "x"}) {
        input.answer.state = unknown;
        EXPECT_EQ(vesk::render_tracking_answer(input.answer, input.typed, input.courier)
                      .page.find("class=\"progress\""),
                  std::string::npos)
            << unknown;
    }
}

TEST(ResultPage, WrapsAnswerBytesUnchangedInFixedHeadAndTail) {
    const std::string head =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>vesk</title>"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>";
    const std::string tail = "</body></html>";
    const std::string answers[] = {"", "<table><tr><td>已签收</td></tr></table>",
                                   std::string("a\r\nb\0c\xB0\xA1", 8)};
    for (const auto& answer : answers) {
        EXPECT_EQ(vesk::build_result_page(answer), head + answer + tail);
    }
}

TEST(ResultPage, OfEitherInterfaceIsThatInterfacesPage) {
    EXPECT_EQ(vesk::result_page(vesk::ClassicResult{"<p>parcel</p>"}).page,
              vesk::build_result_page("<p>parcel</p>"));
    EXPECT_EQ(vesk::result_page(vesk::ClassicResult{"<p>parcel</p>"}).summary, "");

    const PageInput input = plain_input();
    const auto current =
        vesk::result_page(vesk::CurrentResult{input.answer, input.typed, input.courier});
    EXPECT_EQ(current.page,
              vesk::render_tracking_answer(input.answer, input.typed, input.courier).page);
    EXPECT_EQ(current.summary, "在途 2026-12-21 10:00:00");
}

}  // namespace

namespace {

// The number of times `part` occurs in `text`.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// An answer of any length makes a page of the newest events; the rest wait behind a link,
// and the page of all of them lists every one.
TEST(CurrentPage, ManyEventsListTheNewestFiftyAndLinkToAll) {
    struct Case {
        std::size_t events;
        std::size_t rows;  // on the first page
        bool link;
    };
    const Case cases[] = {{1, 1, false}, {50, 50, false}, {51, 50, true}, {100000, 50, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events);
        vesk::CurrentResult result;
        result.number = "SF1402857369145";
        result.courier = {"顺丰", "shunfeng"};
        result.answer.state = "0";
        for (std::size_t i = 0; i < c.events; ++i)
            result.answer.events.push_back(
                {"2026-12-21 10:00:00", "event " + std::to_string(i) + ".", "", "", ""});
        const auto first = vesk::result_page(result);
        EXPECT_EQ(count_of(first.page, "<td class=\"time\">"), c.rows);
        EXPECT_NE(first.page.find("event 0."), std::string::npos);  // the newest
        EXPECT_EQ(first.page.find("event 50."), std::string::npos);
        const std::string link =
            "<a href=\"vesk:events?all\">显示全部 " + std::to_string(c.events) + " 条</a>";
        EXPECT_EQ(first.page.find(link) != std::string::npos, c.link);
        ASSERT_EQ(first.current != nullptr, c.link);
        if (!c.link) continue;
        const auto all = vesk::all_events_page(*first.current);
        EXPECT_EQ(count_of(all.page, "<td class=\"time\">"), c.events);
        EXPECT_NE(all.page.find("event " + std::to_string(c.events - 1) + "."), std::string::npos);
        EXPECT_EQ(all.page.find("vesk:events"), std::string::npos);
        EXPECT_EQ(all.summary, first.summary);
    }
}

}  // namespace

namespace {

// Up to 2 MiB an answer is its own page; one byte more and it is shown as its text.
TEST(ClassicPage, TheTextPageStartsPastTwoMebibytes) {
    struct Case {
        std::size_t bytes;
        bool as_text;
    };
    const Case cases[] = {{2 * 1024 * 1024 - 1, false},
                          {2 * 1024 * 1024, false},
                          {2 * 1024 * 1024 + 1, true},
                          {16 * 1024 * 1024, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string answer = "<p>";
        answer.resize(c.bytes - 4, 'x');
        answer += "</p>";
        const std::string page = vesk::result_page(vesk::ClassicResult{answer}).page;
        EXPECT_EQ(page == vesk::build_result_page(answer), !c.as_text);
        EXPECT_EQ(page.find("too large to show as a page") != std::string::npos, c.as_text);
    }
}

// The page declares UTF-8, so an answer in GBK is shown as the text it is, and so is the text
// page of a large one: known by its bytes, or by its Content-Type when its bytes could be
// either; an answer in UTF-8, or in neither, stays byte for byte.
TEST(ClassicPage, AnAnswerInGbkIsShownAsItsText) {
    const std::string gbk = "<td>\xC9\xEA\xCD\xA8\xD2\xD1\xC7\xA9\xCA\xD5 \xA2\xE3</td>";
    struct Case {
        const char* name;
        std::string answer;
        std::string shown;
        std::string content_type = {};
    };
    // The UTF-8 bytes of 你好 are also the GBK bytes of 浣犲ソ.
    const Case cases[] = {
        {"GBK", gbk, "<td>申通已签收 €</td>"},
        {"GBK named UTF-8", gbk, "<td>申通已签收 €</td>", "text/html; charset=utf-8"},
        {"GB18030's four-byte form", "<td>\x81\x30\x81\x30</td>", "<td>\u0080</td>"},
        {"UTF-8", "<td>申通已签收 €</td>", "<td>申通已签收 €</td>"},
        {"UTF-8 named so", "<p>你好</p>", "<p>你好</p>", "text/html; charset=UTF-8"},
        {"named GBK", "<p>你好</p>", "<p>浣犲ソ</p>", "text/html; charset=GBK"},
        {"named GB2312, quoted", "<p>你好</p>", "<p>浣犲ソ</p>", "text/html;Charset=\"gb2312\""},
        {"named GB18030", "<p>你好</p>", "<p>浣犲ソ</p>", "text/html; charset=GB18030; x=1"},
        {"named GBK in another parameter", "<p>你好</p>", "<p>你好</p>", "text/html; x=charset"},
        {"neither", "<td>\xFF\xFE\xC9</td>", "<td>\xFF\xFE\xC9</td>"},
        {"neither, named GBK", "<td>\xFF\xFE\xC9</td>", "<td>\xFF\xFE\xC9</td>",
         "text/html; charset=gbk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vesk::result_page(vesk::ClassicResult{c.answer, c.content_type}).page,
                  vesk::build_result_page(c.shown));
    }
    std::string large;
    while (large.size() < 3 * 1024 * 1024) large += gbk;
    const std::string page = vesk::result_page(vesk::ClassicResult{large}).page;
    EXPECT_NE(page.find("申通已签收 €"), std::string::npos);
    EXPECT_TRUE(g_utf8_validate(page.data(), static_cast<gssize>(page.size()), nullptr));
}

// A classic answer is the page as it came, but one too large for the web process's memory
// is shown as the text its markup shows, a row a line, in blocks of 64 lines.
TEST(ClassicPage, ALargeAnswerIsShownAsItsTextInBlocks) {
    const std::string small = "<table><tr><td>2026-12-20 09:15:02</td></tr></table>";
    EXPECT_EQ(vesk::result_page(vesk::ClassicResult{small}).page, vesk::build_result_page(small));

    std::string large = "<table>", rows;
    for (int row = 0; large.size() < 3 * 1024 * 1024; ++row) {
        const std::string n = std::to_string(row);
        large += "<tr><td>2026-12-20 09:15:02</td><td><b>申通</b> &amp; &lt;第 " + n +
                 " 行&gt;</td></tr>";
        rows += "2026-12-20 09:15:02 申通 & <第 " + n + " 行>\n";
    }
    large += "</table>";
    const std::string page = vesk::result_page(vesk::ClassicResult{large}).page;
    EXPECT_NE(page.find("查询结果有 3.0 MiB，太大，不能按网页显示；下面是它的文字 (the answer is "
                        "3.0 MiB, too large to show as a page; its text follows)"),
              std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    std::string shown;  // the blocks' texts, a line end after each
    std::size_t blocks = 0, last_lines = 0;
    for (auto at = page.find("<pre"); at != std::string::npos; at = page.find("<pre", at)) {
        const auto start = page.find('>', at) + 1;
        const auto end = page.find("</pre>", start);
        const std::string block = page.substr(start, end - start) + "\n";
        ASSERT_TRUE(g_utf8_validate(block.data(), static_cast<gssize>(block.size()), nullptr));
        EXPECT_EQ(page.substr(at, start - at), "<pre>");
        last_lines = count_of(block, "\n");
        if (last_lines != 64) {
            EXPECT_EQ(page.find("<pre", end), std::string::npos) << "a short block not last";
        }
        shown += block;
        ++blocks;
        at = end;
    }
    // Decoded in one pass: replacing in place would move megabytes per reference.
    std::string decoded;
    decoded.reserve(shown.size());
    for (std::size_t at = 0; at < shown.size();) {
        if (shown.compare(at, 4, "&lt;") == 0) {
            decoded += '<';
            at += 4;
        } else if (shown.compare(at, 5, "&amp;") == 0) {
            decoded += '&';
            at += 5;
        } else {
            decoded += shown[at++];
        }
    }
    EXPECT_TRUE(decoded == rows) << "the text differs";
    EXPECT_EQ(blocks, (count_of(rows, "\n") + 63) / 64);
    EXPECT_LT(last_lines, 64u) << "the rows were chosen to end in a short block";
}

}  // namespace

namespace {

// A quote of either kind is a numeric or HTML 4 reference, and a byte that is not UTF-8
// cannot take the markup after it past the escaping.
TEST(TextEscaping, EveryMarkupCharacterIsAReferenceWhateverStandsBeforeIt) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"\"'", "&quot;&#39;"}, {"\xE0<i>", "\xE0&lt;i&gt;"}, {"\xF0\x9F<b>", "\xF0\x9F&lt;b&gt;"}};
    for (const auto& c : cases) EXPECT_EQ(vesk::html_escaped(c.text), c.escaped) << c.text;
}

// The escaping of a text's content does not know what follows the text: where another text
// may follow and complete a reference ("&" then "amp;", "&#" then "38;"), the "&" is written
// out; where nothing could, it stays as it is.
TEST(ContentEscaping, AnAmpersandAtTheEndIsWrittenOutWhateverMayFollow) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {{"a&", "a&amp;"},
                          {"a&#", "a&amp;#"},
                          {"&#.", "&#."},
                          {"& &&.", "& &&."},
                          {"<&>\"'", "&lt;&>\"'"},
                          // A number reference, decimal or hex in either case, is written out.
                          {"&#65;", "&amp;#65;"},
                          {"&#x41;", "&amp;#x41;"},
                          {"&#X41;", "&amp;#X41;"}};
    for (const auto& c : cases) EXPECT_EQ(vesk::content_escaped(c.text), c.escaped) << c.text;
}

}  // namespace
