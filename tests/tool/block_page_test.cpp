// Block-page templates: placeholders, escaping of the values and refused
// templates.
#include "velmora_cli/block_page.h"

#include <gtest/gtest.h>

namespace velmora_cli {
namespace {

// The one request that every fill row uses. Its URL holds a blank and the query delimiters '?',
// '&' and '#', so the expected texts show each of them escaped.
const BlockedRequest request{
    .url = "http://casino.example/a b?x=1&y=2#f",
    .categories = "gambling,adult",
    .entry = "casino.example",
    .client = "192.0.2.7",
    .user = "ann",
};

// A template pattern and the exact text that fill must give for request.
struct FillCase {
    const char *pattern;
    const char *expected;
};

class BlockPageFill : public ::testing::TestWithParam<FillCase> {};

// Parsing must succeed before fill is checked, and the parse error is printed if it does not. The
// filled text is compared whole.
TEST_P(BlockPageFill, FillsEveryPlaceholderEscaped)
{
    std::string error;
    auto page = BlockPage::parse(GetParam().pattern, error);
    ASSERT_TRUE(page) << error;
    EXPECT_EQ(page->fill(request), GetParam().expected);
}

// In the "%%" row a doubled percent gives one literal '%', even right after a placeholder. The
// last row shows that a placeholder may repeat with no text between.
INSTANTIATE_TEST_SUITE_P(
    Templates, BlockPageFill,
    ::testing::Values(
        FillCase{"http://blocked.example/", "http://blocked.example/"},
        // the URL's own '?', '&', '#' and blank cannot end or extend the query
        FillCase{"http://b.example/?url=%u", "http://b.example/?url=http%3A%2F%2Fcasino.example%2Fa%20b%3Fx%3D1%26y%3D2%23f"},
        FillCase{"http://b.example/?c=%c&e=%e", "http://b.example/?c=gambling%2Cadult&e=casino.example"},
        FillCase{"http://b.example/%a/%i", "http://b.example/192.0.2.7/ann"},
        FillCase{"http://b.example/?p=100%%&u=%u%%", "http://b.example/?p=100%&u=http%3A%2F%2Fcasino.example%2Fa%20b%3Fx%3D1%26y%3D2%23f%"},
        FillCase{"%c%c", "gambling%2Cadultgambling%2Cadult"}));

// Only url is set, so client and user are empty, and %i and %a turn into nothing instead of making
// fill fail.
TEST(BlockPageFill, UnknownValuesLeaveTheirPlaceEmpty)
{
    std::string error;
    auto page = BlockPage::parse("http://b.example/?u=%i&a=%a", error);
    ASSERT_TRUE(page) << error;
    EXPECT_EQ(page->fill(BlockedRequest{.url = "http://x.example/"}), "http://b.example/?u=&a=");
}

// An unknown letter, a '%' at the end of the pattern and an upper-case letter each make parse
// return nothing and set a message. Placeholder letters are case-sensitive.
TEST(BlockPageParse, RefusesUnknownPlaceholdersAndALonePercent)
{
    for (const char *pattern : {"http://b.example/?x=%z", "http://b.example/%", "%U"}) {
        std::string error;
        EXPECT_FALSE(BlockPage::parse(pattern, error)) << pattern;
        EXPECT_FALSE(error.empty()) << pattern;
    }
}

// The thirteen bytes are given with their length. Letters, digits and "-._~" pass unchanged. The
// blank, '/', '%', the control byte and the high byte each become %XX with upper-case hex, so 0xff
// gives %FF.
TEST(BlockPageEscape, EscapesEveryByteButTheUnreservedOnes)
{
    std::string out;
    append_query_escaped(out, std::string_view("aZ09-._~ /%\x01\xff", 13));
    EXPECT_EQ(out, "aZ09-._~%20%2F%25%01%FF");
}

} // namespace
} // namespace velmora_cli
