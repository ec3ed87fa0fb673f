// The decision log: the line format, the levels, and size rotation into
// numbered generations through the library's log channel.
#include "velmora_cli/decision_log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora_cli {
namespace {

namespace fs = std::filesystem;

// The lines of a log file without their time prefix ("YYYY-MM-DD hh:mm:ss ").
std::vector<std::string> messages_of(const fs::path &file)
{
    // The lines are collected in the order they appear in the file.
    std::vector<std::string> messages;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        messages.push_back(line.size() > 20 ? line.substr(20) : line);
    return messages;
}

// Gives each test its own temporary directory and removes it afterwards.
class DecisionLogFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "decisionsXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// A denied decision with an empty user, which format writes as '-'.
const Decision denied{.client = "192.0.2.7",
                      .user = "",
                      .url = "http://casino.example/",
                      .verdict = "C 3",
                      .categories = "gambling",
                      .entry = "casino.example",
                      .denied = true};
// A passed decision with empty categories and entry, which format writes as "-" each.
const Decision passed{.client = "192.0.2.8",
                      .user = "bob",
                      .url = "http://school.example/",
                      .verdict = "none",
                      .categories = "",
                      .entry = "",
                      .denied = false};

// Client, user, URL, verdict, categories and entry are joined by tabs. A newline or tab inside a
// field becomes %0A or %09, so a URL cannot start a forged line or add a field.
TEST(DecisionLogFormat, SixTabSeparatedFieldsOnOneLine)
{
    EXPECT_EQ(DecisionLog::format(denied), "192.0.2.7\t-\thttp://casino.example/\tC 3\tgambling\tcasino.example");
    Decision forged = passed;
    forged.url = "http://x.example/\n2026-01-01 00:00:00 fake\tline";
    EXPECT_EQ(DecisionLog::format(forged),
              "192.0.2.8\tbob\thttp://x.example/%0A2026-01-01 00:00:00 fake%09line\tnone\t-\t-");
}

// Only the exact lower-case words are accepted. An upper-case word, a near word or an empty string
// is refused.
TEST(DecisionLogLevels, ParsesTheThreeLevelsOnly)
{
    DecisionLogLevel level;
    EXPECT_TRUE(parse_decision_log_level("none", level));
    EXPECT_EQ(level, DecisionLogLevel::none);
    EXPECT_TRUE(parse_decision_log_level("denied", level));
    EXPECT_EQ(level, DecisionLogLevel::denied);
    EXPECT_TRUE(parse_decision_log_level("all", level));
    EXPECT_EQ(level, DecisionLogLevel::all);
    for (const char *bad : {"", "ALL", "deny", "yes"})
        EXPECT_FALSE(parse_decision_log_level(bad, level)) << bad;
}

// The inner block ends the log before the file is read back. At level denied, only the denial
// reaches the file.
TEST_F(DecisionLogFiles, DeniedLevelWritesOnlyDenials)
{
    fs::path file = dir_ / "decisions.log";
    {
        DecisionLog log;
        std::string error;
        ASSERT_TRUE(log.open(DecisionLogLevel::denied, file, 1000000, 2, error)) << error;
        log.record(passed);
        log.record(denied);
    }
    EXPECT_EQ(messages_of(file), std::vector<std::string>{DecisionLog::format(denied)});
}

TEST_F(DecisionLogFiles, AllLevelRotatesIntoGenerationsWithoutLosingALine)
{
    fs::path file = dir_ / "decisions.log";
    // The 100000-byte limit with history 3 should produce the live file plus the generations .0
    // and .1.
    const int lines = 4000; // about 250 kB: two rotations at the smallest size of 100000 bytes
    {
        DecisionLog log;
        std::string error;
        ASSERT_TRUE(log.open(DecisionLogLevel::all, file, 100000, 3, error)) << error;
        for (int i = 0; i < lines; i++) {
            std::string url = "http://host" + std::to_string(i) + ".example/";
            Decision d = passed;
            d.url = url;
            log.record(d);
        }
    }
    // Both rotated generations must exist after the log is closed.
    ASSERT_TRUE(fs::exists(file.string() + ".0"));
    ASSERT_TRUE(fs::exists(file.string() + ".1"));
    std::vector<std::string> all;
    // Reading .1, .0 and then the live file must give the oldest lines first. Each file may exceed
    // the limit by at most 200 bytes.
    for (const std::string &name : {file.string() + ".1", file.string() + ".0", file.string()}) {
        EXPECT_LE(fs::file_size(name), 100000u + 200u) << name;
        for (std::string &m : messages_of(name))
            all.push_back(std::move(m));
    }
    // The three files together must hold exactly the number of lines written, with none lost and
    // none doubled.
    ASSERT_EQ(all.size(), static_cast<size_t>(lines));
    // Line i must name host i, which proves the generations follow one another in order.
    for (int i = 0; i < lines; i++)
        EXPECT_NE(all[i].find("http://host" + std::to_string(i) + ".example/"), std::string::npos) << i;
}

// A parent directory that does not exist makes open fail with the path in the error. Level none
// then opens with no file, size or history.
TEST_F(DecisionLogFiles, UnwritablePathIsRefusedWithItsReason)
{
    DecisionLog log;
    std::string error;
    EXPECT_FALSE(log.open(DecisionLogLevel::all, (dir_ / "missing" / "d.log").string(), 1000000, 2, error));
    EXPECT_NE(error.find("missing/d.log"), std::string::npos) << error;
    EXPECT_TRUE(log.open(DecisionLogLevel::none, "", 0, 0, error)) << "level none needs no file";
}

} // namespace
} // namespace velmora_cli
