/*
 * Checks how HTML is turned into plain text, as the first line a reader would see and as all lines
 * of the page. The first-line cases run as a parameterised suite, some of them on pages wrapped by
 * build_result_page so that the head it adds is skipped too. Separate tests set small byte limits
 * to show where a line is cut.
 */
#include "base/page_text.h"

#include <gtest/gtest.h>

#include <string>

#include "page/result_page.h"
#include "query/composition.h"

namespace {

struct FirstLineCase {
    // Becomes part of the test's name, so it must be unique and hold only ASCII letters, digits
    // and underscores.
    const char* name;
    std::string html;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name for its parameter
// instead of the struct's raw bytes.
void PrintTo(const FirstLineCase& row, std::ostream* out) {
    *out << row.name;
}

class FirstTextLine : public testing::TestWithParam<FirstLineCase> {};

TEST_P(FirstTextLine, IsWhatAReaderSeesFirst) {
    EXPECT_EQ(vesk::first_text_line(GetParam().html), GetParam().expected);
}

// For numeric references, "&#00000065;" has ten bytes before its semicolon and becomes "A"; one
// more zero, or no semicolon at all, leaves the text as written. Zero, a surrogate and a number
// past U+10FFFF each give U+FFFD, while U+10FFFF itself is kept.
const FirstLineCase kFirstLineCases[] = {
    {"ClassicTableGivesItsFirstRowCellsApart",
     vesk::build_result_page(
         "<table id='showtablecontext' border='1'><tr style='font-weight:bold'>"
         "<td style='width:150px'>时间</td><td>地点和跟踪进度</td></tr>"
         "<tr><td>2026-12-20 09:15:02</td><td>【上海市】已签收</td></tr></table>"),
     "时间 地点和跟踪进度"},
    {"NoticeParagraphAfterTheHeadsTitle",
     vesk::build_result_page("<p style='color:#b00'>没有查到此快递单号的信息</p>"),
     "没有查到此快递单号的信息"},
    {"PlainTextAnswer", vesk::build_result_page("just text\nsecond line"), "just text second line"},
    {"InlineTagsDoNotSplitALine", "<p>已<b>签收</b>，<span>签收人</span>：本人</p>",
     "已签收，签收人：本人"},
    {"LineBreakEndsTheLine", "first<br>second", "first"},
    {"EmptyBlocksAreSkipped", "<div>  \n </div><p>&nbsp;</p><div>\n  first \n\t line </div>",
     "first line"},
    {"ScriptStyleAndCommentsShowNothing",
     "<style>p{color:red}</style><script>var s='<p>no</p>';</script><!-- <p>no</p> -->"
     "<noscript>no</noscript><p>yes</p>",
     "yes"},
    {"HeaderIsNotTheHeadsEnd", "<head><title>t</title></head><header>top</header>", "top"},
    {"CharacterReferences",
     "<p>A&amp;B&nbsp;&lt;C&gt; &quot;&#20013;&#x6587;&quot; &copy; a & b</p>",
     "A&B <C> \"中文\" &copy; a & b"},
    {"ReferencesToNoCharacterAreReplacementCharacters", "<p>&#0;&#xD800;&#x110000;&#x10FFFF;</p>",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
    {"ReferencesOfTenBytesAtMost", "<p>&#00000065;&#000000065;&#x1F600</p>",
     "A&#000000065;&#x1F600"},
    {"QuotedGreaterThanInsideATag", "<p title=\"a>b\" class='c>d'>text</p>", "text"},
    {"UnclosedTagAtTheEnd", "<p>text<b", "text"},
    {"UnclosedScriptHidesTheRest", "<p></p><script>never shown", ""},
    {"LessThanThatStartsNoTag", "<p>1 < 2</p>", "1 < 2"},
    {"NothingToShow", "<html><head><title>vesk</title></head><body></body></html>", ""},
    {"OtherEncodingsPassUnchanged", "<p>\xC9\xEA\xCD\xA8</p>", "\xC9\xEA\xCD\xA8"},
};

INSTANTIATE_TEST_SUITE_P(Pages, FirstTextLine, testing::ValuesIn(kFirstLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirstTextLineLength, IsCutAtACharacterBoundary) {
    // Four three-byte characters in seven bytes: two whole ones fit.
    EXPECT_EQ(vesk::first_text_line("<p>中文中文</p>", 7), "中文");
    // The first six bytes are "ab cd " and the blank at the cut is dropped, which leaves five.
    EXPECT_EQ(vesk::first_text_line("<p>ab cd ef</p>", 6), "ab cd");
    // No limit is passed here, so the default of 4096 bytes applies.
    EXPECT_EQ(vesk::first_text_line(std::string(1 << 20, 'x')).size(), 4096u);
}

// All of a page's text, as a page too large to show as markup shows it: a table's row a line,
// its cells apart by a blank; nothing of what is never shown; a line past its most bytes goes
// on in the next, cut between characters.
TEST(PageText, IsEveryLineTheMarkupShows) {
    struct Case {
        const char* name;
        std::string html;
        std::string text;
        std::size_t most = 4096;  // bytes of a line
    };
    // With a limit of 8, ten x's and two three-byte characters split into eight x's and then "xx"
    // with both characters, exactly 2 + 6 bytes. After six x's only two bytes are free, so the
    // next character moves whole to a new line.
    const Case cases[] = {
        {"a table's rows",
         "<table><tr><td>时间</td><td>地点和跟踪进度</td></tr>"
         "<tr><td>2026-12-20 09:15:02</td><td>【上海市】已签收</td></tr></table>",
         "时间 地点和跟踪进度\n2026-12-20 09:15:02 【上海市】已签收\n"},
        {"blocks and breaks", "<p>a</p>\n<p> b <br>c</p>d", "a\nb\nc\nd\n"},
        {"hidden parts and references", "<style>p{}</style><p>A&amp;B</p><!-- x --><p>&lt;C</p>",
         "A&B\n<C\n"},
        {"nothing shown", "<html><head><title>t</title></head></html>", ""},
        {"a long line", "<p>" + std::string(10, 'x') + "中文</p>", "xxxxxxxx\nxx中文\n", 8},
        {"a long line cut between characters", "<p>xxxxxx中文</p>", "xxxxxx\n中文\n", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vesk::page_text(c.html, c.most), c.text);
    }
}

}  // namespace
