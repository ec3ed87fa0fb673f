/*
 * Exercises the configuration store through the ConfigTest fixture: reading files with their
 * includes, adding lines from the program, persistent lines, removing lines and raw access by key.
 * Each test fills the fixture's config and reads it back with values(), which gives every stored
 * value of a key in order; the tests expect "-" for a stored line with no value. Messages go to
 * stderr, so tests that check them capture stderr around the call. Includes are looked for first
 * in the working directory and then beside the including file, and nesting stops after four
 * levels.
 */
#include "config_fixture.h"
#include "damaged_files.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using velmora_test::ConfigTest;
using velmora_test::Lines;
using velmora_test::take;

// ---- File reader ----

TEST_F(ConfigTest, FileSkipsCommentsAndBlankLinesAndKeepsEveryLineOfAKeyInOrder)
{
    // A line whose first non-blank character is '#' is a comment and a line of blanks and tabs is
    // skipped, but "not#comment" keeps its '#' because the mark is not at the start.
    std::string file = write("main.conf", "  # comment\n\n \t \nkey value one\nkey other\nnot#comment x\n");
    ASSERT_EQ(config_configuration_readfile(config, file.c_str()), 0);
    EXPECT_EQ(values("key"), (Lines{"value one", "other"}));
    int count = 0;
    EXPECT_EQ(config_parse_token_count(config, "key", &count), 0);
    // The count is of tokens on the first line of the key, the key included: "key value one" gives
    // key, value and one, so 3.
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(config_parse_string_index(config, "not#comment", 0), "x") << "'#' inside a line is text";
}

TEST_F(ConfigTest, FileLineEndsAndLastLineWithoutLineFeed)
{
    // "\r\n" and a lone '\r' both end a line, and the text after the lone '\r' up to the line feed
    // does not join b's value. The final "last 4" has no line feed and must still be read.
    std::string file = write("ends.conf", "a 1\r\nb 2\rignored\n   c 3 %d %s\nlast 4");
    ASSERT_EQ(config_configuration_readfile(config, file.c_str()), 0);
    EXPECT_EQ(values("a"), Lines{"1"});
    EXPECT_EQ(values("b"), Lines{"2"});
    EXPECT_EQ(values("c"), Lines{"3 %d %s"}) << "leading blanks dropped, '%' kept as written";
    EXPECT_EQ(values("last"), Lines{"4"});
}

class DamagedConfigFiles : public ConfigTest, public ::testing::WithParamInterface<velmora_test::DamagedFile> {};

TEST_P(DamagedConfigFiles, OnlyTheLineWithANulIsReportedAndSkipped)
{
    const velmora_test::DamagedFile &damage = GetParam();
    const std::array<std::string, 3> keys = {"first", "second", "third"};
    // Builds "first 1", "second 2" and "third 3" in the shape of the current parameter, so key n
    // must hold value n unless its line carries the NUL.
    std::string file = write("damaged.conf", damage.compose({keys[0] + " 1", keys[1] + " 2", keys[2] + " 3"}));
    testing::internal::CaptureStderr();
    ASSERT_EQ(config_configuration_readfile(config, file.c_str()), 0);
    std::string reports = testing::internal::GetCapturedStderr();
    for (int n = 1; n <= 3; n++)
        EXPECT_EQ(values(keys[static_cast<size_t>(n - 1)].c_str()),
                  damage.loads(n) ? Lines{std::to_string(n)} : Lines{})
            << "line " << n;
    // Shapes without a NUL must produce no message at all, so a byte-order mark, CRLF endings or a
    // missing final line feed are taken silently.
    std::string report = damage.nul_line == 0 ? ""
                                              : "Could not read line " + std::to_string(damage.nul_line) +
                                                    " of configuration file '" + file + "': NUL byte in the line.\n";
    EXPECT_EQ(reports, report);
}

// The shape's name labels each instance, so a failure names the file shape that caused it.
INSTANTIATE_TEST_SUITE_P(Shapes, DamagedConfigFiles, ::testing::ValuesIn(velmora_test::damaged_files),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConfigTest, MissingFileFailsWithMessage)
{
    std::string missing = dir + "/none.conf";
    testing::internal::CaptureStderr();
    // A file that cannot be opened returns 1, unlike damaged lines, which still return 0.
    EXPECT_EQ(config_configuration_readfile(config, missing.c_str()), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Could not open configuration file '" + missing + "'.\n"), std::string::npos) << err;
}

TEST_F(ConfigTest, IncludeBesideTheIncludingFileTakesItsPlaceInOrder)
{
    // The prefixed name makes it unlikely that a file of the same name in the working directory,
    // which is searched first, is picked up instead.
    write("sub/velmora_h8_beside.conf", "key included\n");
    std::string file = write("sub/main.conf",
                             "key before\ninclude velmora_h8_beside.conf ignored words\n"
                             "include velmora_h8_nowhere.conf\ninclude \ninclude  x\nkey after\n");
    ASSERT_EQ(config_configuration_readfile(config, file.c_str()), 0);
    // Words after the include name are ignored, and a missing file or an include with an empty
    // name does not stop the rest of the including file.
    EXPECT_EQ(values("key"), (Lines{"before", "included", "after"}));
    EXPECT_TRUE(values("include").empty()) << "include lines are never stored";
}

TEST_F(ConfigTest, IncludeReadableFromTheWorkingDirectoryComesFirst)
{
    write("work/velmora_h8_other.conf", "where work\n");
    write("etc/velmora_h8_other.conf", "where beside\n");
    std::string file = write("etc/main.conf", "include velmora_h8_other.conf\n");
    fs::path previous = fs::current_path();
    // The working directory is restored before any ASSERT, since a failing ASSERT returns early
    // and would leave the process in the wrong directory for later tests.
    fs::current_path(dir + "/work");
    int rc = config_configuration_readfile(config, file.c_str());
    fs::current_path(previous);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(values("where"), Lines{"work"});
}

TEST_F(ConfigTest, IncludeCycleStopsAtTheNestingLimitWithMessage)
{
    // Absolute include paths make the cycle independent of the working directory.
    write("a.conf", "from_a 1\ninclude " + dir + "/b.conf\n");
    std::string file = write("b.conf", "from_b 1\ninclude " + dir + "/a.conf\n");
    testing::internal::CaptureStderr();
    // Hitting the nesting limit is reported on stderr but does not make the read fail.
    EXPECT_EQ(config_configuration_readfile(config, file.c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nested deeper than 4 levels"), std::string::npos) << err;
    EXPECT_EQ(values("from_b").size(), 3u) << "b is read at nesting levels 0, 2 and 4, where its include is refused";
    EXPECT_EQ(values("from_a").size(), 2u) << "a is read at nesting levels 1 and 3";
}

// ---- Lines from the program and persistent lines ----

TEST_F(ConfigTest, AddLineFormatsAndSplitsAtEverySpace)
{
    // "%s  %d" formats to "key  80"; splitting at each single space gives the tokens key, an empty
    // token and 80, then a null end. The line after the key and one space is therefore " 80".
    ASSERT_EQ(config_configuration_add_line(config, "%s  %d", "key", 80), 0);
    char **tokens = nullptr;
    ASSERT_EQ(config_parse_tokens(config, "key", &tokens), 0);
    EXPECT_STREQ(tokens[0], "key");
    EXPECT_STREQ(tokens[1], "");
    EXPECT_STREQ(tokens[2], "80");
    EXPECT_EQ(tokens[3], nullptr);
    char *line = nullptr;
    ASSERT_EQ(config_parse_line(config, "key", &line), 0);
    EXPECT_EQ(take(line), " 80");
    EXPECT_EQ(config_parse_string_index(config, "key", 0), nullptr) << "an empty value token is no string";
}

TEST_F(ConfigTest, AddLinesCutsAtLineFeedsAndKeepsEmptyPieces)
{
    // The pieces are "a 1", an empty line and "b 2"; the empty tail after the final line feed adds
    // nothing, as the single "-" for the empty key shows.
    char text[] = "a 1\n\nb 2\n";
    ASSERT_EQ(config_configuration_add_lines(config, text), 0);
    EXPECT_EQ(values("a"), Lines{"1"});
    EXPECT_EQ(values(""), Lines{"-"}) << "the empty piece between two line feeds";
    EXPECT_EQ(values("b"), Lines{"2"});
    char unterminated[] = "c 3";
    ASSERT_EQ(config_configuration_add_lines(config, unterminated), 0);
    EXPECT_EQ(values("c"), Lines{"3"});
    char empty[] = "";
    ASSERT_EQ(config_configuration_add_lines(config, empty), 0);
    EXPECT_EQ(values(""), Lines{"-"}) << "an empty text adds no line";
}

using OwnedConfig = std::unique_ptr<void, decltype(&config_configuration_free)>;

// Returns the first token of the key's first line as a std::string; the tests expect "(null)" when
// the key holds nothing.
std::string first_value(void *config, const char *key)
{
    char *value = nullptr;
    config_parse_string(config, key, &value);
    return take(value);
}

TEST_F(ConfigTest, PersistentLinesComeFirstAndOutliveTheirList)
{
    ASSERT_EQ(config_persistant_add_line(strdup("debug yes")), 0);
    EXPECT_EQ(config_persistant_add_line(nullptr), 1);
    // Persistent lines are taken into a configuration when it is created, ahead of any line later
    // read from a file.
    OwnedConfig with_persistent(config_configuration_create(), config_configuration_free);
    ASSERT_NE(with_persistent, nullptr);
    std::string file = write("p.conf", "debug no\n");
    ASSERT_EQ(config_configuration_readfile(with_persistent.get(), file.c_str()), 0);
    EXPECT_EQ(first_value(with_persistent.get(), "debug"), "yes") << "the persistent line is the first of its key";

    // Ending the persistent list does not change configurations made earlier, but later ones no
    // longer start with the line.
    config_persistant_terminate();
    EXPECT_EQ(first_value(with_persistent.get(), "debug"), "yes") << "a configuration keeps its own copy";
    OwnedConfig without(config_configuration_create(), config_configuration_free);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(first_value(without.get(), "debug"), "(null)");
}

// One removal: the line given, the return expected and the values of "key" left afterwards.
struct RemoveCase {
    const char *line;
    int result;
    Lines key_after;
};

class ConfigRemoveTest : public ConfigTest, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(ConfigRemoveTest, RemovesEveryLineWithTheSameValue)
{
    // "key value one" is stored twice and a bare "key" line ends the list, so removal must take
    // both copies and leave the order of the rest.
    for (const char *line : {"key value one", "key other", "key value one", "key", "solo x"})
        add(line);
    const RemoveCase &c = GetParam();
    EXPECT_EQ(config_configuration_remove_line(config, c.line), c.result);
    EXPECT_EQ(values("key"), c.key_after);
}

// Each case's key_after lists the values of "key" in order after the removal; a result of 1 means
// nothing matched and nothing changed.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigRemoveTest,
                         ::testing::Values(RemoveCase{"key value one", 0, {"other", "-"}},
                                           RemoveCase{"key other", 0, {"value one", "value one", "-"}},
                                           RemoveCase{"key missing", 1, {"value one", "other", "value one", "-"}},
                                           // A line without a value matches nothing, not even a
                                           // stored line without one.
                                           RemoveCase{"key", 1, {"value one", "other", "value one", "-"}},
                                           RemoveCase{"absent value", 1, {"value one", "other", "value one", "-"}}));

TEST_F(ConfigTest, RemovingTheLastLineOfAKeyRemovesTheKey)
{
    add("solo x");
    EXPECT_EQ(config_configuration_remove_line(config, "solo x"), 0);
    EXPECT_TRUE(values("solo").empty());
    // Once the key is gone, removing the same line again finds nothing and returns 1; adding a
    // line afterwards starts a fresh key.
    EXPECT_EQ(config_configuration_remove_line(config, "solo x"), 1);
    add("solo y");
    EXPECT_EQ(values("solo"), Lines{"y"});
}

// ---- Raw access ----

TEST_F(ConfigTest, RawAccessReadsTheFirstLineOrTheIndexedLine)
{
    // "list a b" and "list c": parse_line gives the text after the key on the first line ("a b"),
    // parse_string its first value token ("a"), and string_index n the first value token of line
    // n, so index 1 is "c" and index 2 is past the end.
    add("list a b");
    add("list c");
    char *line = nullptr;
    ASSERT_EQ(config_parse_line(config, "list", &line), 0);
    EXPECT_EQ(take(line), "a b");
    char *string = nullptr;
    ASSERT_EQ(config_parse_string(config, "list", &string), 0);
    EXPECT_EQ(take(string), "a");
    EXPECT_STREQ(config_parse_string_index(config, "list", 1), "c");
    EXPECT_EQ(config_parse_string_index(config, "list", 2), nullptr);
    EXPECT_EQ(config_parse_tokens_index(config, "list", nullptr, -1), nullptr);

    add("bare");
    // A key line with no value fails the raw reads with 1, like an absent key or a null
    // configuration.
    EXPECT_EQ(config_parse_line(config, "bare", &line), 1);
    EXPECT_EQ(config_parse_string(config, "bare", &string), 1);
    EXPECT_EQ(config_parse_line(config, "absent", &line), 1);
    EXPECT_EQ(config_parse_line(nullptr, "list", &line), 1);
}

} // namespace
