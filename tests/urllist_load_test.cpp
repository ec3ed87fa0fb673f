// Loading list entries: line forms and hints, result codes and messages,
// counters, buffers in pieces, records and callbacks, and the placement of
// address entries in the IP lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "damaged_files.h"
#include "urllist_store.h"
#include "velmora/urllist.h"

namespace {

// Renders an entry's action through urllist_action_dump_action into a fixed 256-byte buffer. The
// expected strings in these tests, such as "D", "A", "T x" or "C 3,5", are compared against this
// text.
std::string short_form(const URLLIST_ITEM_DATA *data)
{
    char text[256];
    urllist_action_dump_action(data, text, sizeof text);
    return text;
}

// The short form of the entry answering url, or "" when none does.
std::string answer(URLLIST *l, const char *url)
{
    // Every lookup here explodes the URL with the same arguments. A null result returns "bad url",
    // so a parse failure is never mistaken for "no entry", which is "".
    URLLIST_EXPLODED_URL *u = urllist_explode_charset(url, nullptr, 1, 0, nullptr);
    if (u == nullptr)
        return "bad url";
    URLLIST_ITEM_DATA *data = nullptr;
    // Only a zero return from urllist_lookup_data counts as a hit; any other code gives "". The
    // exploded URL is freed on both paths before returning.
    std::string result = urllist_lookup_data(l, u, &data) == 0 ? short_form(data) : "";
    urllist_free_urllist_exploded_url(u);
    return result;
}

// Each test gets a fresh list from urllist_initialize(0), which is torn down afterward, so entries
// and counters never carry over between tests.
class LoadTest : public ::testing::Test {
protected:
    void SetUp() override { l = urllist_initialize(0); }
    void TearDown() override { urllist_terminate(l); }

    // urllist_add_line takes a mutable char pointer, so the text is copied into a std::string
    // first and a string literal is never handed to it directly.
    int line(const char *text, int hint = 0)
    {
        std::string copy = text;
        return urllist_add_line(l, copy.data(), hint);
    }

    URLLIST *l = nullptr;
};

struct HintCase {
    const char *line;
    int hint;
    const char *answer; // short form of what http://h.com/ finds; "" none
};

class LineHints : public LoadTest, public ::testing::WithParamInterface<HintCase> {};

// Every row must return 0, even rows whose entry is rejected, so only the lookup shows what the
// hint selected.
TEST_P(LineHints, AddsWhatTheHintSelects)
{
    EXPECT_EQ(line(GetParam().line, GetParam().hint), 0);
    EXPECT_EQ(answer(l, "http://h.com/"), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Forms, LineHints,
                         ::testing::Values(
                             // URL and a category list or flag
                             HintCase{"http://h.com 5,3", 0, "C 3,5"}, HintCase{"http://h.com 5", 1, "D"},
                             HintCase{"http://h.com 5", 2, "A"}, HintCase{"http://h.com 1", 3, "A"},
                             HintCase{"http://h.com 0", 3, "D"}, HintCase{"http://h.com 5", 4, "C 5"},
                             HintCase{"http://h.com 5", 5, "C 5"}, HintCase{"http://h.com 5", 9, "C 5"},
                             // URL, an unused number, categories or flag
                             HintCase{"http://h.com 77 1", 3, "A"}, HintCase{"http://h.com 77 4,2", 0, "C 2,4"},
                             // URL, type, action
                             HintCase{"http://h.com U D", 0, "D"}, HintCase{"http://h.com U T x", 1, "D"},
                             HintCase{"http://h.com U D", 2, "A"}, HintCase{"http://h.com U A", 3, "A"},
                             HintCase{"http://h.com U N", 3, ""}, HintCase{"http://h.com U D", 4, ""},
                             HintCase{"http://h.com U D", 5, "D"},
                             // two spaces: an empty type
                             HintCase{"http://h.com  D", 0, "D"},
                             // URL, type, action, argument
                             HintCase{"http://h.com U T x", 0, "T x"}, HintCase{"http://h.com U T x", 2, "A"},
                             HintCase{"http://h.com U T x", 3, ""}, HintCase{"http://h.com U D x", 3, "D"},
                             HintCase{"http://h.com U T x", 4, ""}, HintCase{"http://h.com U C 8", 4, "C 8"},
                             HintCase{"http://h.com U T two words", 0, "T two words"},
                             // one field, or a failing entry: nothing, and still 0
                             HintCase{"http://h.com", 0, ""}, HintCase{"http://h.com U T", 0, ""},
                             HintCase{"http://h.com U Z", 0, ""}));

// One direct call to urllist_add with its inputs and the return code it must give; the last
// argument is -1 in every row.
struct CodeCase {
    const char *url;
    const char *type;
    const char *action;
    const char *args;
    int code;
};

// Calls urllist_add directly, because urllist_add_line returns 0 even for failing entries and so
// hides these codes.
class AddCodes : public LoadTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(AddCodes, ResultOfOneEntry)
{
    const CodeCase &c = GetParam();
    EXPECT_EQ(urllist_add(l, c.url, c.type, c.action, c.args, -1), c.code);
}

// A null URL or a null action gives -1, and an empty host gives -3, as does "zz11" under type D.
// "bogus" under type T gives -9, while "virus" and "abcdef" are accepted with 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, AddCodes,
    ::testing::Values(CodeCase{"http://h.com", "U", "D", nullptr, 0}, CodeCase{nullptr, "U", "D", nullptr, -1},
                      CodeCase{"http://h.com", "U", nullptr, nullptr, -1},
                      CodeCase{"http:///path", "U", "D", nullptr, -3}, CodeCase{"zz11", "D", "D", nullptr, -3},
                      CodeCase{"(", "R", "D", nullptr, -5}, CodeCase{"x", "X", "D", nullptr, -6},
                      CodeCase{"x", "a", "D", nullptr, -6}, CodeCase{".", "E", "D", nullptr, -7},
                      CodeCase{"+", "k", "D", nullptr, -8}, CodeCase{"http://h.com", "U", "Z", nullptr, -9},
                      CodeCase{"http://h.com", "U", "C", "x", -9}, CodeCase{"bogus", "T", "D", nullptr, -9},
                      CodeCase{"virus", "T", "D", nullptr, 0}, CodeCase{"abcdef", "D", "D", nullptr, 0}));

// A null list is refused with -1 by both urllist_add and urllist_add_file. On a valid list, a file
// that cannot be opened gives -4 instead.
TEST_F(LoadTest, NullListIsRefused)
{
    EXPECT_EQ(urllist_add(nullptr, "x", nullptr, "D", nullptr, -1), -1);
    EXPECT_EQ(urllist_add_file(nullptr, "/dev/null", 0), -1);
    EXPECT_EQ(urllist_add_file(l, "/nonexistent/velmora/list", 0), -4);
}

// Each failing line still returns 0, so the message on standard error, captured around each call,
// is the only trace of the failure.
TEST_F(LoadTest, FailuresAreReportedOnTheErrorChannel)
{
    struct Report {
        const char *line;
        const char *message;
    } reports[] = {
        {"http://h.com U Z", "urllist_add: failed to add url 'http://h.com' unknown action 'Z'\n"},
        {"http://h.com U C x", "urllist_add: failed to add url 'http://h.com' bad action argument 'x' for action 'C'\n"},
        {"http://h.com U T", "urllist_add: failed to add url 'http://h.com' bad action argument '' for action 'T'\n"},
        {"( R D", "urllist_add: failed to add url '('\n"},
        {"word K D", "urllist_add: Duplicate keyword entry 'word'\n"},
        {"http:///p x", "urllist_add_file: failed to add url 'http:///p' with categories 'x'\n"},
        {"( R D", "urllist_add_file: failed to add item '(' type: 'R' action: 'D'\n"},
        {"( R T x", "urllist_add_file: failed to add item '(' type: 'R' action: 'T x'\n"},
    };
    // "word K D" is loaded first so that the later identical keyword line produces the duplicate
    // report.
    line("word K D");
    for (const Report &r : reports) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(line(r.line), 0);
        std::string out = ::testing::internal::GetCapturedStderr();
        // A substring search is used, so extra output around the message does not fail the check.
        // "( R D" is listed twice because both the urllist_add and the urllist_add_file messages
        // must appear for it.
        EXPECT_NE(out.find(r.message), std::string::npos) << r.line << " gave: " << out;
    }
}

// Each damaged shape writes the same three lines differently and states which of them should load.
class DamagedListFiles : public LoadTest, public ::testing::WithParamInterface<velmora_test::DamagedFile> {};

// Lines are numbered from 1 in both damage.loads(n) and damage.nul_line. A nul_line of 0 means no
// line carries a NUL byte, so no report is expected at all.
TEST_P(DamagedListFiles, OnlyTheLineWithANulIsReportedAndSkipped)
{
    const velmora_test::DamagedFile &damage = GetParam();
    const std::array<std::string, 3> hosts = {"a.com", "b.com", "c.com"};
    std::string path = ::testing::TempDir() + "velmora_damaged_list_" + damage.name;
    // Binary mode writes the composed bytes, NUL included, unchanged. The temporary ofstream is
    // closed at the end of the statement, before the load reads the file.
    std::ofstream(path, std::ios::binary) << damage.compose(
        {"http://" + hosts[0] + " U D", "http://" + hosts[1] + " U D", "http://" + hosts[2] + " U D"});
    ::testing::internal::CaptureStderr();
    // The load returns 0 even when a line is skipped. The whole of standard error must equal the
    // single expected report, so no other line may be reported.
    EXPECT_EQ(urllist_add_file(l, path.c_str(), 0), 0);
    std::string reports = ::testing::internal::GetCapturedStderr();
    for (int n = 1; n <= 3; n++)
        EXPECT_EQ(answer(l, ("http://" + hosts[static_cast<size_t>(n - 1)] + "/").c_str()), damage.loads(n) ? "D" : "")
            << "line " << n;
    std::string expected_report = damage.nul_line == 0
                                      ? ""
                                      : "urllist_add_file: failed to add line " + std::to_string(damage.nul_line) +
                                            " of '" + path + "': NUL byte in the line\n";
    EXPECT_EQ(reports, expected_report);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Shapes, DamagedListFiles, ::testing::ValuesIn(velmora_test::damaged_files),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LoadTest, CountersCountAttemptsAndSuccesses)
{
    const char *lines[] = {
        "http://a.com U D", "http:///x U D", "ftp S D",  "/p/ P D",  "?q=1 Q D", "/r/ R D",    "( R D",
        "exe E D",          "kw K D",        "kw K D",   "a+b k D",  "wd W D",   "c+d w D",    "abcd D D",
        "policy T D",       "policy T D",    "nope T D", "x N D",    "x X D",
    };
    for (const char *text : lines)
        line(text);
    // Pointer-to-member pairs let one loop check each loaded and total counter against its
    // expected values.
    struct Pair {
        int URLLIST::*loaded;
        int URLLIST::*total;
        int loaded_n, total_n;
    } pairs[] = {
        {&URLLIST::loaded_count, &URLLIST::total_count, 13, 19},
        {&URLLIST::loaded_url_count, &URLLIST::total_url_count, 1, 2},
        {&URLLIST::loaded_scheme_count, &URLLIST::total_scheme_count, 1, 1},
        {&URLLIST::loaded_path_count, &URLLIST::total_path_count, 1, 1},
        {&URLLIST::loaded_query_count, &URLLIST::total_query_count, 1, 1},
        {&URLLIST::loaded_regexp_count, &URLLIST::total_regexp_count, 1, 2},
        {&URLLIST::loaded_ext_count, &URLLIST::total_ext_count, 1, 1},
        {&URLLIST::loaded_keyword_count, &URLLIST::total_keyword_count, 1, 2},
        {&URLLIST::loaded_multi_keyword_count, &URLLIST::total_multi_keyword_count, 1, 1},
        {&URLLIST::loaded_word_count, &URLLIST::total_word_count, 1, 1},
        {&URLLIST::loaded_multi_word_count, &URLLIST::total_multi_word_count, 1, 1},
        {&URLLIST::loaded_digest_count, &URLLIST::total_digest_count, 1, 1},
        {&URLLIST::loaded_eventtype_count, &URLLIST::total_eventtype_count, 1, 3},
    };
    for (const Pair &p : pairs) {
        EXPECT_EQ(l->*p.loaded, p.loaded_n);
        EXPECT_EQ(l->*p.total, p.total_n);
    }
}

// The pieces cut lines mid-word, and a line is only processed once its line feed arrives. The
// unfinished tail stays in the caller's buffer between calls.
TEST_F(LoadTest, BufferPiecesLoadEachLineOnceWhenItsLineFeedArrives)
{
    // The caller owns buffer and size across calls; urllist_add_buffer may grow them, and the test
    // frees buffer at the end.
    char *buffer = nullptr;
    int size = 0;
    // The second piece finishes "one", skips a comment and an empty line, then starts "two". The
    // third ends "two" with "\r\n" and leaves "three" unterminated.
    const char *pieces[] = {"http://one.com U T o", "ne\n# comment\n\nhttp://tw", "o.com U T two\r\nhttp://three.com U T three"};
    for (const char *piece : pieces)
        ASSERT_EQ(urllist_add_buffer(l, piece, &buffer, &size, 0), 0);
    // After three pieces, only the text after the last line feed remains, and size is at least its
    // length.
    EXPECT_STREQ(buffer, "http://three.com U T three");
    EXPECT_GE(size, static_cast<int>(std::strlen(buffer)));
    // Only one.com and two.com are counted; the comment and the empty line add nothing to
    // total_count.
    EXPECT_EQ(l->total_count, 2);
    EXPECT_EQ(answer(l, "http://one.com/"), "T one");
    EXPECT_EQ(answer(l, "http://two.com/"), "T two\r"); // a carriage return stays in the line
    EXPECT_EQ(answer(l, "http://three.com/"), "");
    // A lone line feed completes the buffered third line and leaves an empty buffer.
    ASSERT_EQ(urllist_add_buffer(l, "\n", &buffer, &size, 0), 0);
    EXPECT_EQ(answer(l, "http://three.com/"), "T three");
    EXPECT_STREQ(buffer, "");
    std::free(buffer);
}

// urllist_add_data stores the caller's pointer as action_data, with the action UA_NONE. The N line
// then shows that text after N is not kept as data.
TEST_F(LoadTest, DataEntriesKeepTheCallersPointerAndNoneKeepsNoLineText)
{
    int mine = 0;
    ASSERT_EQ(urllist_add_data(l, "http://d.com", "U", &mine, -1), 0);
    URLLIST_EXPLODED_URL *u = urllist_explode_charset("http://d.com/", nullptr, 1, 0, nullptr);
    URLLIST_ITEM_DATA *found = nullptr;
    ASSERT_EQ(urllist_lookup_data(l, u, &found), 0);
    EXPECT_EQ(found->action, UA_NONE);
    EXPECT_EQ(found->action_data, &mine);
    urllist_free_urllist_exploded_url(u);

    EXPECT_EQ(line("http://n.com U N leftover"), 0);
    u = urllist_explode_charset("http://n.com/", nullptr, 1, 0, nullptr);
    ASSERT_EQ(urllist_lookup_data(l, u, &found), 0);
    EXPECT_EQ(found->action, UA_NONE);
    EXPECT_EQ(found->action_data, nullptr);
    urllist_free_urllist_exploded_url(u);
}

// The entry keeps the set as it was at add time: the 40 added afterward never appears. The answer
// is ascending although the numbers went in as 30, 10, 20. A null set gives an entry with an empty
// list, shown as "C ".
TEST_F(LoadTest, CategoryEntriesHoldTheirOwnCopy)
{
    cat_t *cats = category_new();
    for (uint32_t n : {30u, 10u, 20u})
        category_add_number(cats, n);
    ASSERT_EQ(urllist_add_category(l, "http://c.com", nullptr, cats, -1, nullptr), 0);
    category_add_number(cats, 40);
    ASSERT_EQ(urllist_add_category(l, "http://empty.com", nullptr, nullptr, -1, nullptr), 0);
    EXPECT_EQ(answer(l, "http://c.com/"), "C 10,20,30");
    EXPECT_EQ(answer(l, "http://empty.com/"), "C ");
    category_free(cats);
}

// "/a/ R D" matches the subject "/a/" but not "a", so slashes stay part of the pattern, while
// |...| and '...' act as delimiters.
TEST_F(LoadTest, RegularExpressionDelimitersAndCase)
{
    struct Case {
        const char *entry;
        const char *subject;
        bool match;
    } cases[] = {
        {"/ab+c/ R D", "xabbbc", true}, {"|a.c| R D", "abc", true},   {"'^x$' R D", "x", true},
        {"/a/ R D", "/a/", true},       {"/a/ R D", "a", false},      {"/ABC/ Rc D", "abc", true},
        {"/ABC/ R D", "abc", false},    {"/ABC/ Rp D", "abc", true}, // any modifier folds case
    };
    for (const Case &c : cases) {
        // Each case uses its own list so a pattern from one case cannot match another case's
        // subject. A loaded_regexp_count of 1 proves the entry parsed.
        URLLIST *list = urllist_initialize(0);
        std::string text = c.entry;
        ASSERT_EQ(urllist_add_line(list, text.data(), 0), 0);
        ASSERT_EQ(list->loaded_regexp_count, 1) << c.entry;
        char *lowered = nullptr;
        // lowered starts null, so freeing it is harmless when the lookup sets nothing; any string
        // it receives is the caller's to free.
        EXPECT_EQ(urllist_lookup_string_data(list, c.subject, &lowered, nullptr) == 0, c.match) << c.entry;
        std::free(lowered);
        urllist_terminate(list);
    }
}

// The key's first byte holds the length, capped at 254 for this 600-character digest. A value of
// 0xaa at index 254, the last kept byte, shows each pair of hex characters becoming one byte.
TEST_F(LoadTest, LongDigestIsCutTo254Bytes)
{
    std::string hex(600, 'a');
    ASSERT_EQ(urllist_add(l, hex.c_str(), "D", "D", nullptr, -1), 0);
    ASSERT_NE(l->digest_list, nullptr);
    ASSERT_EQ(l->digest_list->entries.size(), 1u);
    const unsigned char *key = l->digest_list->entries.begin()->first;
    EXPECT_EQ(key[0], 254);
    EXPECT_EQ(key[254], 0xaa);
    // The same digest again keeps the first entry.
    EXPECT_EQ(urllist_add(l, hex.c_str(), "D", "A", nullptr, -1), 0);
    EXPECT_EQ(short_form(l->digest_list->entries.begin()->second), "D");
}

TEST_F(LoadTest, FirstEventTypeAndFirstKeywordStayLastDefaultWins)
{
    EXPECT_EQ(line("virus T T first"), 0);
    EXPECT_EQ(line("VIRUSES T T second"), 0);
    EXPECT_EQ(line("word K T first"), 0);
    EXPECT_EQ(line("word K T second"), 0);
    EXPECT_EQ(line("x N T first"), 0);
    EXPECT_EQ(line("y N T second"), 0);
    URLLIST_ITEM_DATA *data = nullptr;
    char *text = nullptr;
    ASSERT_EQ(urllist_lookup_num_diag(l, 3, &data, &text), 0);
    EXPECT_EQ(short_form(data), "T first");
    EXPECT_STREQ(text, "virus");
    std::free(text);
    EXPECT_EQ(answer(l, "http://h.com/word"), "T first");
    EXPECT_EQ(answer(l, "http://h.com/"), "T second");
}

// A scheme entry matches whether or not it is written with "://". A URL of another scheme finds
// nothing.
TEST_F(LoadTest, SchemeEntryWithAndWithoutSeparator)
{
    EXPECT_EQ(line("gopher S T bare"), 0);
    EXPECT_EQ(line("news:// S T whole"), 0);
    EXPECT_EQ(answer(l, "gopher://x.org/a"), "T bare");
    EXPECT_EQ(answer(l, "news://y.org/"), "T whole");
    EXPECT_EQ(answer(l, "http://x.org/"), "");
}

// With no type, the text decides the kind: |...| gives a regexp, a scheme URL gives a url, ".zip"
// gives an extension and a bare word gives a keyword. Each counter rises by exactly one.
TEST_F(LoadTest, UntypedEntriesAreClassifiedByText)
{
    EXPECT_EQ(urllist_add(l, "|bad.*thing|", nullptr, "T", "re", -1), 0);
    EXPECT_EQ(urllist_add(l, "http://u.com", nullptr, "T", "url", -1), 0);
    EXPECT_EQ(urllist_add(l, "kwd", nullptr, "T", "kw", -1), 0);
    EXPECT_EQ(urllist_add(l, ".zip", nullptr, "T", "ext", -1), 0);
    EXPECT_EQ(l->loaded_regexp_count, 1);
    EXPECT_EQ(l->loaded_url_count, 1);
    EXPECT_EQ(l->loaded_keyword_count, 1);
    EXPECT_EQ(l->loaded_ext_count, 1);
    EXPECT_EQ(answer(l, "http://o.com/a.zip"), "T ext");
}

// Both callbacks share this log through their void* argument, and answer is what the action
// callback returns.
struct CallbackLog {
    int host_entries = 0;
    std::vector<URLLIST_ITEM_DATA *> records;
    int answer = 0;
};

TEST_F(LoadTest, CallbacksSeeHostEntriesAndKeptRecords)
{
    CallbackLog log;
    // host_entries ends at 3, from cb.com and both re.com adds; the keyword is not counted. The 3
    // records are cb.com, the keyword and the first re.com.
    urllist_set_addcallback(
        l, [](void *d, URLLIST_EXPLODED_URL *) { static_cast<CallbackLog *>(d)->host_entries++; }, &log);
    urllist_set_add_action_callback(
        l,
        [](void *d, URLLIST_ITEM_DATA *data) {
            auto *log = static_cast<CallbackLog *>(d);
            log->records.push_back(data);
            return log->answer;
        },
        &log);
    EXPECT_EQ(line("http://cb.com U D"), 0);
    EXPECT_EQ(line("kw K D"), 0);
    // The same entry with a merging action: the new record is merged into
    // the stored one and released; the callback does not see it.
    EXPECT_EQ(urllist_add(l, "http://re.com", "U", "R", "a b", -1), 0);
    EXPECT_EQ(urllist_add(l, "http://re.com", "U", "R", "c d", -1), 0);
    EXPECT_EQ(log.host_entries, 3);
    EXPECT_EQ(log.records.size(), 3u);
    // With the action callback answering -1, urllist_add reports -2.
    log.answer = -1;
    EXPECT_EQ(urllist_add(l, "http://refused.com", "U", "D", nullptr, -1), -2);
    EXPECT_EQ(answer(l, "http://refused.com/"), "D"); // the entry stays
}

// Address entries: where they land in the IP lists.
TEST_F(LoadTest, AddressRangeBecomesNetworksOfItsScheme)
{
    ASSERT_EQ(line("http://10.0.0.0-10.0.0.255 U D"), 0);
    ASSERT_EQ(line("[2001:db8::ff-2001:db8::] U D"), 0);
    char key[41];
    // The scheme's list is found by the string form of the hash of "http".
    myhash_t http{};
    urllist_hash("http", 4, &http);
    urllist_hash2str(&http, key, sizeof key);
    iphead *list = velmora::find_scheme_iplist(l, key);
    ASSERT_NE(list, nullptr);
    qx_ipaddr net{};
    ASSERT_EQ(qxnet_aton("10.0.0.0", &net), 0);
    auto *node = static_cast<URLLIST_ITEM *>(iplist_find_exact_data(list, &net, 24));
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->item, "10.0.0.0-10.0.0.255");
    EXPECT_EQ(iplist_find_exact_data(list, &net, 32), nullptr);

    ASSERT_NE(l->wildcard_iplist, nullptr);
    ASSERT_EQ(qxnet_aton("2001:db8::", &net), 0);
    node = static_cast<URLLIST_ITEM *>(iplist_find_exact_data(l->wildcard_iplist, &net, 120));
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->item, "[2001:db8::ff-2001:db8::]");
}

// The last part, 999, is not a valid octet, so the host stays a plain name. No IP list is created
// and it counts as a URL.
TEST_F(LoadTest, HostThatOnlyLooksLikeARangeIsAName)
{
    ASSERT_EQ(line("http://1.2.3.4-1.2.3.999 U T name"), 0);
    EXPECT_EQ(l->iplists, nullptr);
    EXPECT_EQ(l->loaded_url_count, 1);
}

} // namespace
