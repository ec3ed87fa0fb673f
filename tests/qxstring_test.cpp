/*
 * Checks the C string helpers: in-place explode and implode, case folding, URL lowercasing, byte
 * and substring replacement, occurrence counting, hex decoding, appending, the growable STRING
 * buffer, trimming and truncation with dots. The helpers take and pieces_of turn malloc'd results
 * into std::string values and free them, so each check compares plain strings and no heap is left
 * behind. Parameterized suites pair inputs with expected outputs, while single tests cover null
 * arguments, pointer identity and allocation sizes.
 */
#include "velmora/qxstring.h"

#include <gtest/gtest.h>

#include "malloc_ptr.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Owned = velmora::MallocPtr<char>;

std::string take(char *text)
{
    // The owning pointer frees the returned text when the function returns; a null result becomes
    // the marker "<NULL>", so a failure can be written as an expected string.
    Owned owned(text);
    return owned ? std::string(owned.get()) : std::string("<NULL>");
}

// Pieces of an exploded array; frees the array.
std::vector<std::string> pieces_of(char **array)
{
    std::vector<std::string> pieces;
    // The null check lets a null array yield no pieces; otherwise the loop stops at the
    // terminating null entry.
    for (char **p = array; p != nullptr && *p != nullptr; p++)
        pieces.emplace_back(*p);
    // Only the pointer array is freed; the pieces point into the exploded buffer, which the caller
    // owns.
    std::free(array);
    return pieces;
}

using Pieces = std::vector<std::string>;

// Sentinel limit that selects string_explode instead of string_explode_limit; the cases only use
// the limits 4, 1, 0 and -3, so INT_MIN never collides with a real limit.
constexpr int kWholeExplode = INT_MIN;

struct ExplodeCase {
    const char *text;
    char delim;
    int limit; // kWholeExplode: string_explode
    Pieces expected;
};

class Explode : public ::testing::TestWithParam<ExplodeCase> {};

TEST_P(Explode, SplitsInPlaceIntoPieces)
{
    const ExplodeCase &c = GetParam();
    std::string buffer(c.text);
    // Starting at -7 shows that the count compared below was written by string_explode_limit.
    int num = -7;
    char **array = c.limit == kWholeExplode ? string_explode(buffer.data(), c.delim)
                                : string_explode_limit(buffer.data(), c.delim, c.limit, &num);
    ASSERT_NE(array, nullptr);
    // Every piece points into the caller's buffer.
    for (char **p = array; *p != nullptr; p++) {
        EXPECT_GE(*p, buffer.data());
        // The end pointer is allowed because an empty last piece, as in "a," giving {"a", ""},
        // points at the terminating NUL.
        EXPECT_LE(*p, buffer.data() + buffer.size());
    }
    EXPECT_EQ(pieces_of(array), c.expected);
    if (c.limit != kWholeExplode) {
        EXPECT_EQ(num, static_cast<int>(c.expected.size()));
    }
}

// With limit 4, "a b c d e" splits three times and keeps "d e" whole; limits 1, 0 and -3 leave the
// whole text as one piece. Empty input gives one empty piece, not none, and a NUL delimiter never
// matches.
INSTANTIATE_TEST_SUITE_P(
    QxString, Explode,
    ::testing::Values(ExplodeCase{"a,,b", ',', kWholeExplode, {"a", "", "b"}}, ExplodeCase{"", ',', kWholeExplode, {""}},
                      ExplodeCase{"a,", ',', kWholeExplode, {"a", ""}}, ExplodeCase{",", ',', kWholeExplode, {"", ""}},
                      ExplodeCase{"abc", ',', kWholeExplode, {"abc"}}, ExplodeCase{"abc", '\0', kWholeExplode, {"abc"}},
                      ExplodeCase{"a b c d e", ' ', 4, {"a", "b", "c", "d e"}},
                      ExplodeCase{"a b c d e", ' ', 1, {"a b c d e"}},
                      ExplodeCase{"a b c", ' ', 0, {"a b c"}}, ExplodeCase{"a b c", ' ', -3, {"a b c"}},
                      ExplodeCase{"a b", ' ', 4, {"a", "b"}}, ExplodeCase{"", ' ', 4, {""}}));

TEST(QxString, ExplodeCutsTheCallersBuffer)
{
    char buffer[] = "a,b";
    char **array = string_explode(buffer, ',');
    ASSERT_NE(array, nullptr);
    // The delimiter is overwritten with NUL in place, so the buffer now reads "a\0b" and the
    // pieces alias it.
    EXPECT_EQ(std::string(buffer, 3), std::string("a\0b", 3));
    EXPECT_EQ(array[0], buffer);
    EXPECT_EQ(array[1], buffer + 2);
    EXPECT_EQ(array[2], nullptr);
    std::free(array);
    EXPECT_EQ(string_explode(nullptr, ','), nullptr);
    int num = -7;
    EXPECT_EQ(string_explode_limit(nullptr, ',', 3, &num), nullptr);
    // A null text returns null before the count is written, so num keeps -7.
    EXPECT_EQ(num, -7);
}

TEST(QxString, CaseFolding)
{
    char text[] = "MiXeD 123 ÄB";
    EXPECT_EQ(string_tolower(text), 0);
    // ASCII letters are folded while the non-ASCII letter is left as it was.
    EXPECT_STREQ(text, "mixed 123 Äb");
    EXPECT_EQ(string_tolower(nullptr), 0);
    char other[] = "ABC";
    // string_tolower reports 0, even for null, whereas string_lcase returns its argument.
    EXPECT_EQ(string_lcase(other), other);
    EXPECT_STREQ(other, "abc");
}

struct RewriteCase {
    const char *input;
    const char *expected;
};

class LowercaseUrl : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(LowercaseUrl, DecodesFoldsAndPlusesSpaces)
{
    std::string buffer(GetParam().input);
    string_lowercase_url(buffer.data());
    EXPECT_STREQ(buffer.c_str(), GetParam().expected);
}

// Two-digit escapes decode, spaces become '+', and letters fold after decoding ("A%42" gives
// "ab"). Incomplete or invalid escapes stay literal. Decoding is one pass: "%2541" gives "%41",
// and in "%%41" the first '%' stays while "%41" becomes 'a'. "%2B" ends as '+', the same as a
// space, and "%C4" yields the raw byte 0xC4 unfolded.
INSTANTIATE_TEST_SUITE_P(QxString, LowercaseUrl,
                         ::testing::Values(RewriteCase{"A%42%20c d", "ab+c+d"}, RewriteCase{"%zz", "%zz"},
                                           RewriteCase{"x%4", "x%4"}, RewriteCase{"x%", "x%"},
                                           RewriteCase{"%2B", "+"}, RewriteCase{"%25", "%"},
                                           RewriteCase{"%2541", "%41"}, RewriteCase{"%4g%41", "%4ga"},
                                           RewriteCase{"", ""}, RewriteCase{"%%41", "%a"},
                                           // %00 stays, so the rest still reaches keyword matching.
                                           RewriteCase{"a%00BAD", "a%00bad"},
                                           RewriteCase{"%C4", "\xc4"}));

TEST(QxString, ReplaceByteInPlace)
{
    char text[] = "a b  c";
    // Every matching byte is replaced, adjacent ones included, and the same pointer is returned.
    EXPECT_EQ(string_replace(text, ' ', '+'), text);
    EXPECT_STREQ(text, "a+b++c");
    EXPECT_EQ(string_replace(nullptr, ' ', '+'), nullptr);
}

struct ReplaceCase {
    const char *str;
    const char *find;
    const char *replace;
    const char *first;  // string_replace_string
    const char *global; // string_replace_string_global
};

class ReplaceString : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceString, FirstAndEveryOccurrence)
{
    const ReplaceCase &c = GetParam();
    EXPECT_EQ(take(string_replace_string(c.str, c.find, c.replace)), c.first);
    EXPECT_EQ(take(string_replace_string_global(c.str, c.find, c.replace)), c.global);
}

// Matches are taken left to right without overlap and replacements are not rescanned: "aaa" with
// "aa" gives "ba", and "aXa" with "a" to "aa" stops at "aaXaa". An empty find string returns an
// unchanged copy, and an empty replacement deletes the matches.
INSTANTIATE_TEST_SUITE_P(QxString, ReplaceString,
                         ::testing::Values(ReplaceCase{"100%", "%", "%%", "100%%", "100%%"},
                                           ReplaceCase{"%a%b%", "%", "%%", "%%a%b%", "%%a%%b%%"},
                                           ReplaceCase{"aaa", "aa", "b", "ba", "ba"},
                                           ReplaceCase{"abab", "ab", "", "ab", ""},
                                           ReplaceCase{"abc", "x", "y", "abc", "abc"},
                                           ReplaceCase{"abc", "", "y", "abc", "abc"},
                                           ReplaceCase{"", "a", "b", "", ""},
                                           ReplaceCase{"aXa", "a", "aa", "aaXa", "aaXaa"}));

TEST(QxString, ReplaceStringRefusesNull)
{
    // A null text, find string or replacement yields null instead of a copy.
    EXPECT_EQ(string_replace_string(nullptr, "a", "b"), nullptr);
    EXPECT_EQ(string_replace_string("a", nullptr, "b"), nullptr);
    EXPECT_EQ(string_replace_string_global("a", "a", nullptr), nullptr);
}

TEST(QxString, CountOccurrences)
{
    // Counting is non-overlapping: "aaaa" holds "aa" twice.
    EXPECT_EQ(string_count_string_occurences("aaaa", "aa"), 2);
    EXPECT_EQ(string_count_string_occurences("abcabc", "bc"), 2);
    EXPECT_EQ(string_count_string_occurences("abc", "x"), 0);
    EXPECT_EQ(string_count_string_occurences("abc", ""), 0);
    EXPECT_EQ(string_count_string_occurences(nullptr, "a"), 0);
    // With the third argument 1, the search resumes one byte after a match start, so overlapping
    // matches count: 3 in "aaaa". A value of 0 or below counts nothing.
    EXPECT_EQ(string_count_string_occurences_l("aaaa", "aa", 1), 3);
    EXPECT_EQ(string_count_string_occurences_l("aaaa", "aa", 0), 0);
    EXPECT_EQ(string_count_string_occurences_l("aaaa", "aa", -1), 0);
    EXPECT_EQ(string_count_string_occurences_l("aaaa", nullptr, 1), 0);
}

TEST(QxString, CountWithLongStepStaysInsideTheText)
{
    // Exactly sized heap block: a resume point past the end would be caught by
    // the address sanitizer.
    Owned text(static_cast<char *>(std::malloc(3)));
    std::memcpy(text.get(), "ab", 3);
    // A step of 50 after the match at index 1 must stop at the end of the 3-byte block instead of
    // resuming beyond it.
    EXPECT_EQ(string_count_string_occurences_l(text.get(), "b", 50), 1);
    EXPECT_EQ(string_count_string_occurences_l(text.get(), "a", 2), 1);
    // The match at index 0 with step 3 would resume past the NUL at index 2, which is outside the
    // block.
    EXPECT_EQ(string_count_string_occurences_l(text.get(), "a", 3), 1);
}

struct HexCase {
    const char *text;
    int size;
    int result;
    std::vector<unsigned char> written; // bytes expected at the front of the output
};

class HexToBin : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexToBin, ConvertsAtMostSizeBytes)
{
    const HexCase &c = GetParam();
    // Filling with 0x55 makes any byte written past the expected ones visible.
    std::vector<unsigned char> out(8, 0x55);
    EXPECT_EQ(string_hex_to_bin(c.text, out.data(), c.size), c.result);
    std::vector<unsigned char> front(out.begin(), out.begin() + static_cast<long>(c.written.size()));
    EXPECT_EQ(front, c.written);
    EXPECT_EQ(out[c.written.size()], 0x55) << "wrote past the expected bytes";
}

// Success returns 0 and failure 1. Size caps the output bytes, so digits beyond it are ignored
// even when invalid ("abcdzz"). An odd digit count pads the last nibble with zero ("abc" gives ab
// c0). Size 0 fails, but -1 succeeds and writes nothing. In "0g" a zero byte is already written
// before 'g' fails, and in "ab x" the space fails after 0xab.
INSTANTIATE_TEST_SUITE_P(QxString, HexToBin,
                         ::testing::Values(HexCase{"0aFf", 2, 0, {0x0a, 0xff}}, HexCase{"0g", 2, 1, {0x00}},
                                           HexCase{"abcdef", 2, 0, {0xab, 0xcd}},
                                           HexCase{"abcdzz", 2, 0, {0xab, 0xcd}},
                                           HexCase{"abc", 4, 0, {0xab, 0xc0}}, HexCase{"", 4, 0, {}},
                                           HexCase{"ab", -1, 0, {}}, HexCase{"ab", 0, 1, {}},
                                           HexCase{"ab x", 4, 1, {0xab}}));

TEST(QxString, HexToBinRefusesNull)
{
    unsigned char out[2];
    // A null text or a null output buffer both return 1.
    EXPECT_EQ(string_hex_to_bin(nullptr, out, 2), 1);
    EXPECT_EQ(string_hex_to_bin("ab", nullptr, 2), 1);
}

TEST(QxString, AppendCopiesExactBytesIncludingNul)
{
    char *text = strdup("ab");
    // Exactly the given count is copied, embedded NUL included, and a terminator follows, giving
    // "abc\0d\0".
    text = string_append(text, "c\0d", 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, 6), std::string("abc\0d\0", 6));
    // string_add measures the existing text with strlen, so it writes over the embedded NUL after
    // "abc".
    text = string_add(text, "xy");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abcxy"); // appended behind the first NUL, as strlen measures
    // A negative length returns null and leaves the old text intact, so it must still be freed.
    char *same = string_append(text, "zzz", -1);
    EXPECT_EQ(same, nullptr);
    EXPECT_STREQ(text, "abcxy");
    std::free(text);
}

TEST(QxString, StrAddGrowsOnlyWhenTheTextDoesNotFit)
{
    STRING *str = str_new();
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(str->allocated, 1000);
    EXPECT_EQ(str->length, 0);
    EXPECT_STREQ(str->data, "");
    std::string chunk(999, 'x');
    // 999 characters plus the NUL fill the 1000 bytes exactly, so no growth occurs; str_add is
    // expected to return -1 on success.
    EXPECT_EQ(str_add(str, "%s", chunk.c_str()), -1);
    EXPECT_EQ(str->allocated, 1000);
    EXPECT_EQ(str->length, 999);
    EXPECT_EQ(str_add(str, "%d", 7), -1);
    // One more byte does not fit, so the allocation grows by the appended length plus 3000: 1000 +
    // 1 + 3000 = 4001.
    EXPECT_EQ(str->allocated, 1 + 1000 + 3000);
    EXPECT_EQ(str->length, 1000);
    EXPECT_EQ(std::string(str->data), chunk + "7");
    std::free(str->data);
    std::free(str);
}

TEST(QxString, StrAddOfThousandBytesGrowsToFiveThousand)
{
    STRING *str = str_new();
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(str_add(str, "%s", std::string(1000, 'y').c_str()), -1);
    // By the same rule, appending 1000 bytes to the fresh 1000-byte buffer gives 1000 + 1000 +
    // 3000 = 5000.
    EXPECT_EQ(str->allocated, 5000);
    EXPECT_EQ(str->length, 1000);
    EXPECT_EQ(str_add(str, "-%s-%d", "ab", 12), -1);
    EXPECT_EQ(std::string(str->data + 1000), "-ab-12");
    std::free(str->data);
    std::free(str);
}

TEST(QxString, Trimming)
{
    char spaces[] = "  ";
    // An all-blank text trims to empty.
    EXPECT_STREQ(string_rtrim(spaces), "");
    char text[] = " \tab c \r\n";
    // Trailing space, carriage return and newline are cut in place, while leading blanks stay.
    EXPECT_STREQ(string_rtrim(text), " \tab c");
    // string_ltrim skips leading space and tab by returning a later pointer, without moving any
    // bytes.
    EXPECT_STREQ(string_ltrim(text), "ab c");
    const char *blank = "  ";
    // For a const all-blank text, the result points at its terminating NUL.
    EXPECT_EQ(string_ltrim(blank), blank + 2);
}

struct TruncateCase {
    const char *text;
    int shortsize;
    const char *expected;
};

class TruncateWithDots : public ::testing::TestWithParam<TruncateCase> {};

TEST_P(TruncateWithDots, FitsInShortsize)
{
    const TruncateCase &c = GetParam();
    std::string result = take(string_truncate_withdots(c.text, c.shortsize));
    EXPECT_EQ(result, c.expected);
    // The length bound only applies from 4, since smaller sizes produce "<NULL>" through take.
    if (c.shortsize >= 4) {
        EXPECT_LT(result.size(), static_cast<std::size_t>(c.shortsize));
    }
}

// When the text does not fit in shortsize with its NUL, it keeps shortsize - 4 characters plus
// "...": size 10 gives "012345...". Size 4 leaves only "...", a shorter text is returned whole,
// and sizes below 4 return null.
INSTANTIATE_TEST_SUITE_P(QxString, TruncateWithDots,
                         ::testing::Values(TruncateCase{"0123456789", 10, "012345..."},
                                           TruncateCase{"0123456789", 11, "0123456789"},
                                           TruncateCase{"0123", 4, "..."}, TruncateCase{"012", 4, "012"},
                                           TruncateCase{"0123", 3, "<NULL>"}, TruncateCase{"", 0, "<NULL>"},
                                           TruncateCase{"abc", -5, "<NULL>"}));

TEST(QxString, ImplodeWritesDelimiterAfterEveryElement)
{
    char a[] = "a", b[] = "b", x[] = "x";
    char *two[] = {a, b, nullptr};
    char *one[] = {x, nullptr};
    char *none[] = {nullptr};
    // The delimiter follows every element, the last included. An empty array gives an empty
    // string, and a null array gives null.
    EXPECT_EQ(take(string_implode(two, ',')), "a,b,");
    EXPECT_EQ(take(string_implode(one, ';')), "x;");
    EXPECT_EQ(take(string_implode(none, ';')), "");
    EXPECT_EQ(string_implode(nullptr, ';'), nullptr);
    // string_nimplode joins at most the given count of elements; 0 or a negative count yields an
    // empty string.
    EXPECT_EQ(take(string_nimplode(two, '-', 1)), "a-");
    EXPECT_EQ(take(string_nimplode(two, '-', 0)), "");
    EXPECT_EQ(take(string_nimplode(two, '-', -2)), "");
}

TEST(QxString, ImplodeOfExplodeRestoresTheLineWithTrailingDelimiter)
{
    char line[] = "one two  three";
    char **array = string_explode(line, ' ');
    ASSERT_NE(array, nullptr);
    // The empty piece between the two spaces restores the double space, and the trailing delimiter
    // is added.
    EXPECT_EQ(take(string_implode(array, ' ')), "one two  three ");
    // The pieces point into line, so only the array is freed.
    std::free(array);
}

} // namespace
