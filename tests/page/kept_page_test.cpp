// A remembered parcel's page shown again, under its note.
#include "page/kept_page.h"

#include <gtest/gtest.h>

namespace {

struct KeptCase {
    const char* name;
    std::string page;
    std::string expected;
};

class KeptPage : public testing::TestWithParam<KeptCase> {};

const std::string kNote =
    "<p class=\"vesk-kept\" role=\"note\" style=\"margin:0 0 8px 0;padding:4px 8px;"
    "background:#fff6cc;border:1px solid #e6cf70;color:#333333\">";

TEST_P(KeptPage, PutsItsNoteAtTheTopOfTheBody) {
    EXPECT_EQ(vesk::kept_page(GetParam().page, "上次查询 <14:05>"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, KeptPage,
    testing::Values(
        KeptCase{
            "AfterTheBodyTag", "<html><BODY class=x><p>kept</p></body></html>",
            "<html><BODY class=x>" + kNote + "上次查询 &lt;14:05&gt;</p><p>kept</p></body></html>"},
        // A <bodyguard> tag is no body.
        KeptCase{"AtTheStartWithoutABody", "<bodyguard><p>kept</p>",
                 kNote + "上次查询 &lt;14:05&gt;</p><bodyguard><p>kept</p>"},
        // The store keeps no page over 1 MiB: the note says why nothing is under it.
        KeptCase{"NotKept", "",
                 kNote + "上次查询 &lt;14:05&gt; 这次的页面没有保存：超过 1 MiB "
                         "的页面不保存，最旧的页面会为控制记录大小而删去 (the page was not kept: "
                         "pages over 1 MiB are not kept, and the oldest go to keep the store "
                         "small)</p>"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
