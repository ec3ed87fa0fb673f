// The configuration file: every setting, repeatable keys, includes, and the
// lines that are refused with their file and line.
#include "velmora_cli/config_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace velmora_cli {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary directory and removes it, with everything in it, after the
// test.
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable
        // buffer. The test stops if the directory cannot be made.
        std::string pattern = (fs::temp_directory_path() / "velmoraconfXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes in binary mode so that CRLF endings and a missing last line feed reach the reader
    // exactly as written. It returns the full path, which can be given to read_config_file.
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path dir_;
};

TEST_F(ConfigFile, ReadsEverySettingWithIncludesCommentsAndUnits)
{
    // The included file is named only by its bare name in the include line below, and it mixes a
    // CRLF ending with a last line that has no line feed.
    write("lists.conf", "list domains:/srv/extra.domains\r\nlist /srv/local.list");  // CRLF, no last line feed
    // The file repeats deny, which appends, and mode, where only the first line counts. It also
    // mixes comments, an indented comment and a blank line, which are all ignored.
    std::string path = write("velmora.conf", "# a deployment\n"
                                             "  # indented comment\n"
                                             "\n"
                                             "list adult=squidguard:/srv/bl/adult\n"
                                             "include lists.conf\n"
                                             "deny adult,gambling\n"
                                             "deny violence\n"
                                             "allow school\n"
                                             "mode rewrite\n"
                                             "hint 2\n"
                                             "nocase_url yes\n"
                                             "deny_url http://blocked.example/?u=%u&c=%c\n"
                                             "on_error allow\n"
                                             "reload_min_fraction 25%\n"
                                             "log_decisions denied\n"
                                             "log_file /var/log/velmora/decisions.log\n"
                                             "log_max_size 10m\n"
                                             "log_history 7\n"
                                             "mode acl\n");
    FileSettings s;
    std::string error;
    ASSERT_TRUE(read_config_file(path, s, error)) << error;
    // Entries from the included file land where the include line stands, after the list line
    // before it.
    EXPECT_EQ(s.lists, (std::vector<std::string>{"adult=squidguard:/srv/bl/adult", "domains:/srv/extra.domains",
                                                 "/srv/local.list"}));
    // Each deny value is split at its commas, and a later deny line appends to the earlier ones.
    EXPECT_EQ(s.deny, (std::vector<std::string>{"adult", "gambling", "violence"}));
    EXPECT_EQ(s.allow, std::vector<std::string>{"school"});
    EXPECT_EQ(s.mode, "rewrite") << "the first of several lines counts";
    EXPECT_EQ(s.hint, 2);
    EXPECT_EQ(s.nocase_url, true);
    EXPECT_EQ(s.deny_url, "http://blocked.example/?u=%u&c=%c");
    EXPECT_EQ(s.on_error, "allow");
    // The value "25%" is read as the fraction 0.25. value_or(-1) makes an unset value fail the
    // comparison.
    EXPECT_DOUBLE_EQ(s.reload_min_fraction.value_or(-1), 0.25);
    EXPECT_EQ(s.log_decisions, "denied");
    EXPECT_EQ(s.log_file, "/var/log/velmora/decisions.log");
    // "10m" counts as 10 × 1000000 bytes, not as a power of two.
    EXPECT_EQ(s.log_max_size, 10000000LL); // the library's size words are decimal
    EXPECT_EQ(s.log_history, 7);
}

// A file with only a list line must leave every optional setting empty.
TEST_F(ConfigFile, UnsetSettingsStayUnset)
{
    FileSettings s;
    std::string error;
    ASSERT_TRUE(read_config_file(write("c.conf", "list /srv/a.list\n"), s, error)) << error;
    // Each optional reads as false only when it holds no value, so any one setting that was filled
    // in fails this check.
    EXPECT_FALSE(s.mode || s.hint || s.nocase_url || s.deny_url || s.on_error || s.reload_min_fraction ||
                 s.log_decisions || s.log_file || s.log_max_size || s.log_history);
}

// A refused file text and a part of the error it must produce.
struct RefusedCase {
    const char *text;
    const char *message; // expected in the error, after "c.conf"
};

// Combines the temporary-directory fixture with a parameter, so each row writes its own c.conf.
class ConfigFileRefused : public ConfigFile, public ::testing::WithParamInterface<RefusedCase> {};

// Reading must fail, and the error must contain the expected text with the file name and line
// number.
TEST_P(ConfigFileRefused, NamesFileAndLine)
{
    FileSettings s;
    std::string error;
    EXPECT_FALSE(read_config_file(write("c.conf", GetParam().text), s, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigFileRefused,
    ::testing::Values(RefusedCase{"list /a\nlsit /b\n", "c.conf:2: unknown setting 'lsit'"},
                      RefusedCase{"list  /a\n", "c.conf:1: write 'list', one space"},
                      RefusedCase{"list\t/a\n", "c.conf:1: write 'list', one space"},
                      RefusedCase{"deny adult \n", "c.conf:1: write 'deny', one space"},
                      RefusedCase{"list /a b\n", "c.conf:1: 'list' takes one value"},
                      RefusedCase{"mode\n", "c.conf:1: write 'mode', one space"},
                      RefusedCase{"include missing.conf\n", "c.conf:1: cannot find the included file"},
                      RefusedCase{"include c.conf\n", "includes nest deeper"},
                      RefusedCase{"hint 9\n", "'hint' needs a number from 0 to 5"},
                      RefusedCase{"hint x\n", "'hint' needs a number"},
                      RefusedCase{"log_max_size 10 parsecs\n", "'log_max_size' needs a size"},
                      RefusedCase{"reload_min_fraction 1.5\n", "'reload_min_fraction' needs a fraction"}));

// A top-level file that does not exist is refused, and the error starts with its name.
TEST_F(ConfigFile, MissingFileIsRefused)
{
    FileSettings s;
    std::string error;
    EXPECT_FALSE(read_config_file((dir_ / "none.conf").string(), s, error));
    EXPECT_NE(error.find("none.conf: cannot read"), std::string::npos) << error;
}

// Doubled and trailing commas leave empty pieces, which are dropped. An empty string gives no
// names.
TEST(SplitNames, DropsEmptyNames)
{
    EXPECT_EQ(split_names("a,,b,"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(split_names("").empty());
}

} // namespace
} // namespace velmora_cli
