// The list checker: one table of lines with the finding each must get (what
// the problem text says and the exact line or text to write instead), and one
// of look-alikes that are fine and must get none.
#include "velmora_cli/list_lint.h"

#include <gtest/gtest.h>

namespace velmora_cli {
namespace {

struct Flagged {
    const char *line;
    int hint;
    const char *problem_part;
    const char *instead;
};

const Flagged kFlagged[] = {
    // networks written with a slash
    {"192.168.0.0/16 U D", 0, "loads as the single address 192.168.0.0 with the path '/16'",
     "192.168.0.0-192.168.255.255 U D"},
    {"http://10.1.2.3/8 U A", 0, "not a network", "http://10.0.0.0-10.255.255.255 U A"},
    {"10.0.0.7/32 U D", 0, "not a network", "10.0.0.7-10.0.0.7 U D"},
    {"2001:db8::/32 U D", 0, "single address 2001:db8::", "[2001:db8::-2001:db8:ffff:ffff:ffff:ffff:ffff:ffff] U D"},
    {"[2001:db8::]/48 U D", 0, "path '/48'", "[2001:db8::-2001:db8:0:ffff:ffff:ffff:ffff:ffff] U D"},
    {"http://172.16.0.0/12 5", 0, "not a network", "http://172.16.0.0-172.31.255.255 5"},
    // IPv6 without brackets
    {"2001:db8::5 U D", 0, "loads as host '2001' with a port", "[2001:db8::5] U D"},
    {"http://::1/admin U D", 0, "host '' with a port", "http://[::1]/admin U D"},
    {"2001:db8::1-2001:db8::ff U D", 0, "IPv6 range", "[2001:db8::1-2001:db8::ff] U D"},
    // blanks between fields: the reading shows where each word lands
    {"a.com\tU\tD", 0,
     "a tab between fields: fields are separated by exactly one space, so the line reads as URL "
     "'a.com\\tU\\tD' alone",
     "a.com U D"},
    {"a.com  U D", 0,
     "two spaces between fields: fields are separated by exactly one space, so the line reads as "
     "URL 'a.com', type '', action 'U', argument 'D'",
     "a.com U D"},
    {" a.com U D", 0, "a blank at the start of the line", "a.com U D"},
    {"a.com U D ", 0, "a blank at the end of the line", "a.com U D"},
    {"a.com U T  hello", 0, "two spaces between fields", "a.com U T hello"},
    {"a.com 5\t", 0, "URL 'a.com', categories '5\\t'", "a.com 5"},
    // types, modifiers, actions
    {"a.com u D", 0, "type 'u' is lower case", "a.com U D"},
    {"a.com X D", 0, "unknown type 'X'", "a type letter from U P Q S R E K W k w D N T, modifiers c h p after it"},
    {"a.com UC D", 0, "'C' in type 'UC' means nothing", "a.com U D"},
    {"a.com Ucx D", 0, "'x' in type 'Ucx'", "a.com Uc D"},
    {"a.com U Z", 0, "unknown action 'Z'",
     "an action from N D A C Q S R T H L (D denies, A allows, C adds categories)"},
    // regular expressions, as entries and as replacement actions
    {"/(casino/ R D", 0, "'(casino' does not compile: missing closing parenthesis at offset 7",
     "the expression with that character escaped by a backslash or the group closed"},
    {"|a[b| 3", 0, "'a[b' does not compile: missing terminating ] for character class",
     "the expression with that character escaped by a backslash or the group closed"},
    {"http://a.com/ U R *x y", 0, "'*x' does not compile: quantifier does not follow a repeatable item",
     "the expression with that character escaped by a backslash or the group closed"},
    // lines that load nothing for their shape or the hint
    {"lonely", 0, "a single field adds nothing", "lonely U D"},
    {"a.com U C 5", 3, "only the actions D and A load", "a D or A entry, or no --hint"},
    {"a.com U D", 4, "only category entries", "a C entry, or no --hint"},
};

class FlaggedLines : public ::testing::TestWithParam<Flagged> {};

TEST_P(FlaggedLines, GetTheirFindingWithWhatToWriteInstead)
{
    const Flagged &c = GetParam();
    std::vector<LintFinding> findings = lint_list_line(c.line, c.hint);
    ASSERT_EQ(findings.size(), 1u) << c.line;
    EXPECT_NE(findings[0].problem.find(c.problem_part), std::string::npos) << findings[0].problem;
    EXPECT_EQ(findings[0].instead, c.instead);
}

INSTANTIATE_TEST_SUITE_P(Lines, FlaggedLines, ::testing::ValuesIn(kFlagged));

TEST(ListLint, SuggestionCarriesEveryFixOfTheLine)
{
    std::vector<LintFinding> findings = lint_list_line("10.0.0.0/8\tu  D", 0);
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_NE(findings[0].problem.find("a tab between fields, two spaces between fields"), std::string::npos)
        << findings[0].problem;
    EXPECT_EQ(findings[0].instead, "10.0.0.0/8 u D");
    EXPECT_EQ(findings[1].instead, "10.0.0.0/8 U D");
    EXPECT_EQ(findings[2].instead, "10.0.0.0-10.255.255.255 U D");
}

struct Fine {
    const char *line;
    int hint;
};

const Fine kFine[] = {
    {"", 0},
    {"# 10.0.0.0/8 U D", 0},
    {"10.0.0.0-10.255.255.255 U D", 0},
    {"10.0.0.1/admin U D", 0}, // a path, not a prefix length
    {"10.0.0.1/64 U D", 0},    // longer than any IPv4 prefix: a path
    {"example.com/16 U D", 0}, // a name with a path
    {"http://[2001:db8::5]/x U D", 0},
    {"[2001:db8::1-2001:db8::ff] U D", 0},
    {"http://example.com:8080/ U D", 0},
    {"a.com U T hello  world", 0}, // blanks inside the argument are text
    {"a.com U Q -utm_source +a=1", 0},
    {"a.com Ucph D", 0},
    {"a+b k D", 0},
    {"word w d", 0}, // actions take either case
    {"/(casino|poker)/ R D", 0},
    {"'^http://x' 3", 0},
    {"http://a.com/ U R ^(.*)$ $1", 0},
    {"a.com 12,40", 0},
    {"a.com 0 12", 0},
    {"a.com U whatever", 1}, // hints 1 and 2 ignore the action
    {"a.com U whatever", 2},
    {"10.0.0.0/8 5", 0}, // without "://" an untyped entry is a keyword, as written
};

class FineLines : public ::testing::TestWithParam<Fine> {};

TEST_P(FineLines, GetNoFinding)
{
    const Fine &c = GetParam();
    std::vector<LintFinding> findings = lint_list_line(c.line, c.hint);
    EXPECT_TRUE(findings.empty()) << c.line << ": " << findings[0].problem;
}

INSTANTIATE_TEST_SUITE_P(Lines, FineLines, ::testing::ValuesIn(kFine));

} // namespace
} // namespace velmora_cli
