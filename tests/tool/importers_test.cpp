// The importers: what each rule of a domain list, hosts file, adblock list,
// squidGuard urls or expressions file and named list becomes, the list-source
// syntax, category numbering, and a squidGuard tree loaded into a list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "velmora_cli/category_names.h"
#include "velmora_cli/classify.h"
#include "velmora_cli/importers/category_merge.h"
#include "velmora_cli/importers/importer.h"
#include "velmora_cli/list_loader.h"
#include "velmora_cli/list_source.h"

namespace {

using velmora_cli::Conversion;
using velmora_cli::RuleConverter;

// A rule and what it becomes: entries joined by '|', or the reason it was
// skipped ("skip:REASON") or not read ("bad:REASON"); "" for nothing at all.
struct RuleCase {
    // The converter under test. Each row names its own.
    RuleConverter convert;
    const char *rule;
    const char *expected;
};

std::string outcome(const Conversion &c)
{
    std::string text;
    for (const std::string &entry : c.entries)
        text += (text.empty() ? "" : "|") + entry;
    for (const char *reason : c.skipped)
        text += (text.empty() ? "skip:" : "|skip:") + std::string(reason);
    if (c.unreadable != nullptr)
        text += (text.empty() ? "bad:" : "|bad:") + std::string(c.unreadable);
    return text;
}

class RuleConversion : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleConversion, BecomesListEntries)
{
    const RuleCase &c = GetParam();
    // Each rule is converted with the action "D", which becomes the last word of every entry, as
    // in "example.com U D".
    EXPECT_EQ(outcome(c.convert(c.rule, "D")), c.expected) << "rule [" << c.rule << "]";
}

// The converter functions are bound once so that the rows stay short.
constexpr RuleConverter kDomains = velmora_cli::convert_domains_rule;
constexpr RuleConverter kHosts = velmora_cli::convert_hosts_rule;
constexpr RuleConverter kAdblock = velmora_cli::convert_adblock_rule;
constexpr RuleConverter kUrls = velmora_cli::convert_squidguard_url;
constexpr RuleConverter kExpressions = velmora_cli::convert_squidguard_expression;

INSTANTIATE_TEST_SUITE_P(
    Domains, RuleConversion,
    ::testing::Values(RuleCase{kDomains, "# comment", ""}, RuleCase{kDomains, "   ", ""},
                      RuleCase{kDomains, "Example.COM", "example.com U D"},
                      RuleCase{kDomains, "example.com.\r", "example.com U D"},     // CRLF, root dot
                      RuleCase{kDomains, "*.ads.example", "ads.example U D"},
                      RuleCase{kDomains, ".ads.example # trailing", "ads.example U D"},
                      RuleCase{kDomains, "under_score.example", "under_score.example U D"},
                      RuleCase{kDomains, "10.1.2.3", "10.1.2.3 U D"},
                      RuleCase{kDomains, "10.1.2.0/23", "10.1.2.0-10.1.3.255 U D"},
                      RuleCase{kDomains, "10.1.2.77/24", "10.1.2.0-10.1.2.255 U D"}, // host bits dropped
                      RuleCase{kDomains, "10.1.2.3/32", "10.1.2.3 U D"},
                      RuleCase{kDomains, "0.0.0.0", "0.0.0.0-0.0.0.0 U D"}, // not "every address"
                      RuleCase{kDomains, "2001:DB8::1", "[2001:db8::1] U D"},
                      RuleCase{kDomains, "[2001:db8::1]", "[2001:db8::1] U D"},
                      RuleCase{kDomains, "2001:db8::/32", "[2001:db8::-2001:db8:ffff:ffff:ffff:ffff:ffff:ffff] U D"},
                      RuleCase{kDomains, "10.1.2.0/33", "bad:bad address"},
                      RuleCase{kDomains, "300.1.2.3", "bad:bad address"},
                      RuleCase{kDomains, "a..b", "bad:bad host name"},
                      RuleCase{kDomains, "bad!host.com", "bad:bad host name"},
                      RuleCase{kDomains, "a.com b.com", "bad:more than one host on the line"}));

// The first field must be a plain address, and every name after it becomes its own entry. Local
// names and names that are addresses are skipped one by one. A bad name after a good one still
// keeps the good entry.
INSTANTIATE_TEST_SUITE_P(
    Hosts, RuleConversion,
    ::testing::Values(RuleCase{kHosts, "# comment", ""},
                      RuleCase{kHosts, "0.0.0.0 ads.example", "ads.example U D"},
                      RuleCase{kHosts, "127.0.0.1\tA.example  b.example # two names", "a.example U D|b.example U D"},
                      RuleCase{kHosts, ":: ads.example\r", "ads.example U D"},
                      RuleCase{kHosts, "127.0.0.1 localhost localhost.localdomain", "skip:local name|skip:local name"},
                      RuleCase{kHosts, "::1 ip6-localhost ip6-loopback", "skip:local name|skip:local name"},
                      RuleCase{kHosts, "255.255.255.255 broadcasthost", "skip:local name"},
                      RuleCase{kHosts, "0.0.0.0 0.0.0.0", "skip:address as name"},
                      RuleCase{kHosts, "0.0.0.0 ok.example bad!name", "ok.example U D|bad:bad host name"},
                      RuleCase{kHosts, "ads.example", "bad:no address first on the line"},
                      RuleCase{kHosts, "10.0.0.0/8 ads.example", "bad:no address first on the line"},
                      RuleCase{kHosts, "0.0.0.0", "bad:address without a name"}));

// "||host^" or "||host/" gives a host entry of type U. A path gives two Uc entries, one for the
// host and one with "*." for its subdomains, and a trailing "/^" drops the slash. "@@" turns the
// action into A in place of the given "D". A bare name counts as a host. Any other syntax is
// skipped with a reason rather than refused.
INSTANTIATE_TEST_SUITE_P(
    Adblock, RuleConversion,
    ::testing::Values(RuleCase{kAdblock, "[Adblock Plus 2.0]", ""}, RuleCase{kAdblock, "! Title: x", ""},
                      RuleCase{kAdblock, "||ads.example^", "ads.example U D"},
                      RuleCase{kAdblock, "||Ads.Example^\r", "ads.example U D"},
                      RuleCase{kAdblock, "||ads.example/", "ads.example U D"},
                      RuleCase{kAdblock, "||1.2.3.4^", "1.2.3.4 U D"},
                      RuleCase{kAdblock, "||ads.example/Banner/img-", "ads.example/Banner/img- Uc D|*.ads.example/Banner/img- Uc D"},
                      RuleCase{kAdblock, "||ads.example/banner/^", "ads.example/banner Uc D|*.ads.example/banner Uc D"},
                      RuleCase{kAdblock, "@@||good.example^", "good.example U A"},
                      RuleCase{kAdblock, "@@||good.example/ok", "good.example/ok Uc A|*.good.example/ok Uc A"},
                      RuleCase{kAdblock, "tracker.example", "tracker.example U D"},
                      RuleCase{kAdblock, "example.com##.ad", "skip:cosmetic"},
                      RuleCase{kAdblock, "example.com#@#.ad", "skip:cosmetic"},
                      RuleCase{kAdblock, "example.com#?#div:has(a)", "skip:cosmetic"},
                      RuleCase{kAdblock, "##.banner", "skip:cosmetic"},
                      RuleCase{kAdblock, "||ads.example^$third-party", "skip:options"},
                      RuleCase{kAdblock, "@@||good.example^$document", "skip:options"},
                      RuleCase{kAdblock, "/banner[0-9]+/", "skip:regular expression"},
                      RuleCase{kAdblock, "||ads.*.example^", "skip:wildcard"},
                      RuleCase{kAdblock, "||ads.example/*/x", "skip:wildcard"},
                      RuleCase{kAdblock, "|http://ads.example/", "skip:anchor"},
                      RuleCase{kAdblock, "||ads.example^|", "skip:anchor"},
                      RuleCase{kAdblock, "||ads", "skip:open host end"},
                      RuleCase{kAdblock, "||ads.example^x^", "skip:separator inside"},
                      RuleCase{kAdblock, "||ads.example/a^b", "skip:separator inside"},
                      RuleCase{kAdblock, "||ads.example/a?b=1", "skip:other syntax"},
                      RuleCase{kAdblock, "||ads.example:8080^", "skip:other syntax"},
                      RuleCase{kAdblock, "/banner/ads.", "skip:not host-anchored"},
                      RuleCase{kAdblock, "-ad-banner-", "skip:not host-anchored"}));

INSTANTIATE_TEST_SUITE_P(
    SquidGuardUrls, RuleConversion,
    ::testing::Values(RuleCase{kUrls, "# comment", ""},
                      RuleCase{kUrls, "example.com/Path/x", "example.com/Path/x Uc D|*.example.com/Path/x Uc D"},
                      RuleCase{kUrls, "www.example.com/a/", "example.com/a Uc D|*.example.com/a Uc D"},
                      RuleCase{kUrls, "WWW2.example.com/a", "example.com/a Uc D|*.example.com/a Uc D"},
                      RuleCase{kUrls, "1ftp.example.com/a", "example.com/a Uc D|*.example.com/a Uc D"},
                      RuleCase{kUrls, "web.example.com/a", "example.com/a Uc D|*.example.com/a Uc D"},
                      RuleCase{kUrls, "www.com/a", "www.com/a Uc D|*.www.com/a Uc D"},            // nothing but the TLD left
                      RuleCase{kUrls, "wwwx.example.com/a", "wwwx.example.com/a Uc D|*.wwwx.example.com/a Uc D"},
                      RuleCase{kUrls, "webmail.example.com/a", "webmail.example.com/a Uc D|*.webmail.example.com/a Uc D"},
                      RuleCase{kUrls, "example.com", "example.com U D"},
                      RuleCase{kUrls, "http://www.example.com/a", "example.com/a Uc D|*.example.com/a Uc D"},
                      RuleCase{kUrls, "10.0.0.1/admin", "10.0.0.1/admin Uc D"},
                      RuleCase{kUrls, "bad!host/a", "bad:bad host name"}));

// Patterns become Rc entries, mostly wrapped in slashes, keeping any slashes of their own. \W and
// \S outside brackets become POSIX classes, but inside brackets they stay literal. A blank becomes
// [:blank:] both inside and outside brackets, and a ']' right after '[' stays a member. \B is
// skipped.
INSTANTIATE_TEST_SUITE_P(
    SquidGuardExpressions, RuleConversion,
    ::testing::Values(RuleCase{kExpressions, "# comment", ""},
                      RuleCase{kExpressions, "(sex|porn)[0-9]*\\.", "/(sex|porn)[0-9]*\\./ Rc D"},
                      RuleCase{kExpressions, "/x/", "//x// Rc D"}, // its own slashes stay
                      RuleCase{kExpressions, "a", "a Rc D"},
                      RuleCase{kExpressions, "ads\\Wbanner", "/ads[^_[:alnum:]]banner/ Rc D"},
                      RuleCase{kExpressions, "a\\Sb[\\W]", "/a[^[:space:]]b[\\W]/ Rc D"}, // literal in brackets
                      RuleCase{kExpressions, "free porn", "/free[[:blank:]]porn/ Rc D"},
                      RuleCase{kExpressions, "[a ]b", "/[a[:blank:]]b/ Rc D"},
                      RuleCase{kExpressions, "[[:alpha:] ]\\W", "/[[:alpha:][:blank:]][^_[:alnum:]]/ Rc D"},
                      RuleCase{kExpressions, "[] ]x", "/[][:blank:]]x/ Rc D"},
                      RuleCase{kExpressions, "\\Bsex", "skip:\\B in expression"}));

// Entries from a named list keep their type but take the given action in place of their own. A
// comment gives nothing, and a line of one word passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    NamedList, RuleConversion,
    ::testing::Values(RuleCase{velmora_cli::convert_list_rule, "#x y z", ""},
                      RuleCase{velmora_cli::convert_list_rule, "a.example U A", "a.example U D"},
                      RuleCase{velmora_cli::convert_list_rule, "a.example Uc C 4\r", "a.example Uc D"},
                      RuleCase{velmora_cli::convert_list_rule, "lonely", "lonely"}));

// Forms without a type word have their numbers replaced by the category number, so "keyword 1 4"
// becomes "keyword 7". A typed entry gets the whole action "C 7".
TEST(NamedListRule, TypeLessFormsGetTheCategoryNumber)
{
    EXPECT_EQ(outcome(velmora_cli::convert_list_rule("keyword 4", "C 7")), "keyword 7");
    EXPECT_EQ(outcome(velmora_cli::convert_list_rule("keyword 1 4", "C 7")), "keyword 7");
    EXPECT_EQ(outcome(velmora_cli::convert_list_rule("a.example U D", "C 7")), "a.example U C 7");
}

// The expected split of a list source. error is true when parsing must report a problem.
struct SourceCase {
    const char *text;
    const char *name;
    velmora_cli::ListFormat format;
    const char *path;
    bool error;
};

class ListSourceParsing : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ListSourceParsing, SplitsNameFormatAndPath)
{
    const SourceCase &c = GetParam();
    velmora_cli::ListSource source = velmora_cli::parse_list_source(c.text);
    EXPECT_EQ(source.name, c.name) << c.text;
    EXPECT_EQ(source.format, c.format) << c.text;
    EXPECT_EQ(source.path, c.path) << c.text;
    EXPECT_EQ(!source.error.empty(), c.error) << c.text;
}

using velmora_cli::ListFormat;
// "name=" is taken only when the part before '=' looks like a name, so "./a=b" stays a path. Only
// known format words count, so "other:x" is a list path. After the first prefix, "c:d" stays
// whole. "list:" lets a path hold '='. An empty path is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListSourceParsing,
    ::testing::Values(SourceCase{"/etc/deny.list", "", ListFormat::list, "/etc/deny.list", false},
                      SourceCase{"domains:/l/d.txt", "", ListFormat::domains, "/l/d.txt", false},
                      SourceCase{"ads=hosts:h.txt", "ads", ListFormat::hosts, "h.txt", false},
                      SourceCase{"ads=a.list", "ads", ListFormat::list, "a.list", false},
                      SourceCase{"adblock:c:d", "", ListFormat::adblock, "c:d", false},
                      SourceCase{"squidguard:/bl/", "", ListFormat::squidguard, "/bl/", false},
                      SourceCase{"other:x", "", ListFormat::list, "other:x", false}, // not a format
                      SourceCase{"./a=b", "", ListFormat::list, "./a=b", false},     // not a name
                      SourceCase{"list:a=b", "", ListFormat::list, "a=b", false},
                      SourceCase{"x=domains:", "x", ListFormat::domains, "", true},
                      SourceCase{"", "", ListFormat::list, "", true}));

// Numbers start at 1 and follow the order of first appearance, and asking again gives the same
// number. name returns null for 0 and for any number past the end. with_category_names adds
// "=name" only to known numbers, so the unknown 3 stays bare.
TEST(CategoryNames, NumbersInOrderOfFirstAppearanceBothWays)
{
    velmora_cli::CategoryNames names;
    EXPECT_EQ(names.number("adult"), 1);
    EXPECT_EQ(names.number("ads"), 2);
    EXPECT_EQ(names.number("adult"), 1);
    ASSERT_NE(names.name(2), nullptr);
    EXPECT_EQ(*names.name(2), "ads");
    EXPECT_EQ(names.name(0), nullptr);
    EXPECT_EQ(names.name(3), nullptr);
    EXPECT_EQ(velmora_cli::category_table_text(names), "1 adult, 2 ads");
    EXPECT_EQ(velmora_cli::with_category_names("2,3,1", names), "2=ads,3,1=adult");
    EXPECT_EQ(velmora_cli::with_category_names("", names), "");
}

// For each entry text and type, merge keeps every category number seen so far and rewrites a
// repeat to carry them all, in ascending order. a.example U goes from 7 to 2,5,7 and then to
// 2,3,5,7. A repeated 7 and b.example's 5 add nothing new. Uc counts as a separate entry.
TEST(CategoryMerge, RepeatedEntryCarriesEveryCategorySoFar)
{
    velmora_cli::CategoryMerge merge;
    struct Step {
        const char *entry;
        const char *action;
        const char *expected;
    };
    for (const Step &step : {Step{"a.example U C 7", "C 7", "a.example U C 7"},
                             Step{"a.example Uc C 7", "C 7", "a.example Uc C 7"}, // another type: another entry
                             Step{"b.example U C 2,5", "C 2,5", "b.example U C 2,5"},
                             Step{"a.example U C 2,5", "C 2,5", "a.example U C 2,5,7"},
                             Step{"a.example U C 3", "C 3", "a.example U C 2,3,5,7"},
                             Step{"a.example U C 7", "C 7", "a.example U C 2,3,5,7"},
                             Step{"b.example U C 5", "C 5", "b.example U C 2,5"}}) {
        // merge edits the string in place, so each step passes a copy.
        std::string entry = step.entry;
        merge.merge(entry, step.action);
        EXPECT_EQ(entry, step.expected) << step.entry;
    }
}

// A tree of two categories, written to a temporary directory.
class SquidGuardTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random seed and the test name make the directory unique to each test.
        root_ = std::filesystem::temp_directory_path() /
                ("velmora_sg_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // adv/README is not a list. porn/domains lists ads.example again, which gives that host
        // two categories.
        write("adv/domains", "ads.example\n# comment\n");
        write("adv/urls", "www.example.org/banner\n");
        write("adv/README", "not a list\n");
        write("porn/expressions", "(sex|porn)star");     // no last line feed
        write("porn/domains", "Adult.EXAMPLE\r\nads.example\r\n"); // CRLF
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Creates the parent directories before writing the file.
    void write(const std::string &name, const std::string &text)
    {
        std::filesystem::create_directories((root_ / name).parent_path());
        std::ofstream(root_ / name, std::ios::binary) << text;
    }

    // Classifies url against list and returns the short form of the verdict, such as "C 2,3" or
    // "none".
    static std::string verdict(URLLIST &list, const char *url)
    {
        velmora_cli::Classifier classifier(false);
        return classifier.short_form(classifier.classify(list, url, false));
    }

    std::filesystem::path root_;
};

TEST_F(SquidGuardTree, EveryEntryCarriesItsDirectorysCategory)
{
    velmora_cli::CategoryNames names;
    // "earlier" takes number 1, so the tree's directories must get 2 and 3.
    names.number("earlier"); // numbers continue after names already known
    velmora_cli::LoadResult loaded = velmora_cli::load_lists({"squidguard:" + root_.string()}, 0, names);
    ASSERT_TRUE(loaded.list) << loaded.failure;
    // The README file counts as no unloaded line.
    EXPECT_EQ(loaded.lines_not_loaded, 0);
    EXPECT_EQ(names.number("adv"), 2);
    EXPECT_EQ(names.number("porn"), 3);
    URLLIST &list = *loaded.list;
    // ads.example comes from both adv and porn, and its subdomain carries both numbers.
    EXPECT_EQ(verdict(list, "http://x.ads.example/"), "C 2,3"); // listed in both
    // The www-stripped urls entry matches another www subdomain with a longer path, and also the
    // upper-case path.
    EXPECT_EQ(verdict(list, "http://www3.example.org/banner/1.gif"), "C 2");
    EXPECT_EQ(verdict(list, "http://example.org/BANNER"), "C 2");
    EXPECT_EQ(verdict(list, "http://example.org/other"), "none");
    // The upper-case host matches the lower-cased entry, and the expression matches "PornStar".
    EXPECT_EQ(verdict(list, "http://ADULT.example/"), "C 3");
    EXPECT_EQ(verdict(list, "http://a.b/PornStar"), "C 3");
}

TEST_F(SquidGuardTree, NamedTreeAndSingleCategoryDirectory)
{
    velmora_cli::CategoryNames names;
    velmora_cli::LoadResult tree = velmora_cli::load_lists({"blocked=squidguard:" + root_.string()}, 0, names);
    ASSERT_TRUE(tree.list) << tree.failure;
    // A name before the tree adds its own category to every entry, next to the directory's
    // category.
    EXPECT_EQ(verdict(*tree.list, "http://example.org/banner"), "C 1,2"); // adv, blocked
    velmora_cli::LoadResult one =
        velmora_cli::load_lists({"squidguard:" + (root_ / "porn").string() + "/"}, 0, names);
    ASSERT_TRUE(one.list) << one.failure;
    EXPECT_EQ(verdict(*one.list, "http://adult.example/"), "C 3");
}

TEST_F(SquidGuardTree, UnreadableSourcesFailTheLoad)
{
    velmora_cli::CategoryNames names;
    // A missing directory, a file given as a tree, a domains source that is a directory, a missing
    // hosts file and an adblock source with no path each leave no list and a failure message.
    for (const std::string &source : {"squidguard:" + (root_ / "missing").string(),
                                      "squidguard:" + (root_ / "adv" / "README").string(),
                                      "domains:" + root_.string(), "hosts:" + (root_ / "missing").string(),
                                      std::string("adblock:")}) {
        velmora_cli::LoadResult loaded = velmora_cli::load_lists({source}, 0, names);
        EXPECT_FALSE(loaded.list) << source;
        EXPECT_FALSE(loaded.failure.empty()) << source;
    }
}

} // namespace
