/*
 * Tests the file helpers: three line readers (the chunked file_buffer, file_read_string on a
 * stream, and file_read_all cut up in memory by file_read_all_string), the NUL-ended record
 * reader, line counting, stat and directory routines, and the recursive delete file_clear_all.
 * Each fixture test works in a fresh mkdtemp directory that TearDown removes. The parameterised
 * cases expect the buffer and stream readers to deliver the same lines and the in-memory reader to
 * drop text after the last line feed.
 */
#include "velmora/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Every test gets a fresh directory of its own under the test temp directory.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-ended char
        // array rather than the string's own text.
        std::string pattern = testing::TempDir() + "velmora_file_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name.data();
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    std::string write(const std::string &name, const std::string &content) const
    {
        std::string p = path(name);
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    std::string dir;
};

Lines read_with_file_buffer(const std::string &p)
{
    Lines lines;
    file_buffer *fb = file_buffer_open(p.c_str());
    EXPECT_NE(fb, nullptr);
    if (fb == nullptr)
        return lines;
    // Each line is copied into the vector right after the call that delivered it; the call after
    // the last line returns 1.
    while (file_buffer_read_string(fb) == 0)
        lines.emplace_back(fb->line);
    EXPECT_EQ(file_buffer_read_string(fb), 1) << "end of file must stay the end";
    file_buffer_close(fb);
    return lines;
}

Lines read_with_stream(const std::string &p)
{
    Lines lines;
    FILE *f = std::fopen(p.c_str(), "r");
    EXPECT_NE(f, nullptr);
    if (f == nullptr)
        return lines;
    // Every line comes back as its own heap string, freed here once copied; nullptr ends the file.
    while (char *line = file_read_string(f)) {
        lines.emplace_back(line);
        std::free(line);
    }
    std::fclose(f);
    return lines;
}

Lines read_in_memory(const std::string &p)
{
    Lines lines;
    char *all = file_read_all(p.c_str());
    EXPECT_NE(all, nullptr);
    char *cursor = all;
    // The lines point into the buffer from file_read_all, so they are copied before that buffer is
    // freed.
    while (char *line = file_read_all_string(&cursor))
        lines.emplace_back(line);
    std::free(all);
    return lines;
}

// Two expectations, since the in-memory reader returns nothing for text after the last line feed.
struct LineCase {
    const char *name;
    std::string content;
    Lines whole_file; // file_buffer_read_string and file_read_string
    Lines in_memory;  // file_read_all_string: text after the last line feed is not a line
};

class LineReaders : public FileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineReaders, DeliverTheSameLines)
{
    const LineCase &c = GetParam();
    std::string p = write("lines.txt", c.content);
    EXPECT_EQ(read_with_file_buffer(p), c.whole_file);
    EXPECT_EQ(read_with_stream(p), c.whole_file);
    EXPECT_EQ(read_in_memory(p), c.in_memory);
}

// A line's closing "\r\n" is stripped, so "\r\n" alone gives an empty line, while a '\r' inside a
// line stays, as "a\rb" shows.
INSTANTIATE_TEST_SUITE_P(
    Contents, LineReaders,
    ::testing::Values(
        LineCase{"plain", "a\nbb\nccc\n", {"a", "bb", "ccc"}, {"a", "bb", "ccc"}},
        LineCase{"crlf", "a\r\nbb\r\nccc\r\n", {"a", "bb", "ccc"}, {"a", "bb", "ccc"}},
        LineCase{"empty_lines", "\na\n\r\n\nb\n", {"", "a", "", "", "b"}, {"", "a", "", "", "b"}},
        LineCase{"last_line_unterminated", "a\nlast", {"a", "last"}, {"a"}},
        LineCase{"only_unterminated", "solo", {"solo"}, {}},
        LineCase{"empty_file", "", {}, {}},
        LineCase{"carriage_return_inside", "a\rb\r\n", {"a\rb"}, {"a\rb"}}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

TEST_F(FileTest, FileBufferCrossesChunkBoundaries)
{
    Lines expected;
    std::string content;
    // Line i is i % 97 copies of a letter followed by i, and every third line ends in "\r\n";
    // about 300 KB in all, so many lines and line ends straddle the 16384-byte chunks the buffer
    // refills by.
    for (int i = 0; i < 6000; i++) {
        expected.push_back(std::string(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26)) +
                           std::to_string(i));
        content += expected.back() + (i % 3 == 0 ? "\r\n" : "\n");
    }
    EXPECT_EQ(read_with_file_buffer(write("many.txt", content)), expected);
}

TEST_F(FileTest, LongLineGrowsBufferInChunkSteps)
{
    std::string long_line(100000, 'x');
    std::string p = write("long.txt", "short\n" + long_line + "\nafter\n");
    file_buffer *fb = file_buffer_open(p.c_str());
    ASSERT_NE(fb, nullptr);
    // The buffer starts at 32768 bytes and grows only in 16384-byte steps; to hold 100000
    // characters plus the NUL it needs at least 114688, that is 32768 + 5 * 16384.
    EXPECT_EQ(fb->buffer_size, 32768);
    EXPECT_EQ(fb->buffer_chunk_size, 16384);
    ASSERT_EQ(file_buffer_read_string(fb), 0);
    EXPECT_STREQ(fb->line, "short");
    ASSERT_EQ(file_buffer_read_string(fb), 0);
    EXPECT_EQ(std::string(fb->line), long_line);
    EXPECT_GT(fb->buffer_size, 100001);
    EXPECT_EQ((fb->buffer_size - 32768) % 16384, 0);
    ASSERT_EQ(file_buffer_read_string(fb), 0);
    EXPECT_STREQ(fb->line, "after");
    EXPECT_EQ(file_buffer_read_string(fb), 1);
    file_buffer_close(fb);

    EXPECT_EQ(read_with_stream(p), (Lines{"short", long_line, "after"}));
}

// The C text of a line holding a NUL byte ends there; the lines after it
// still come.
TEST_F(FileTest, NulByteEndsNothingButItsLine)
{
    // The 10 bytes are "a", "b\0c", "d" and an unterminated "\0e", so the second line is cut to
    // "b" and the last to an empty line.
    std::string p = write("nul.txt", std::string("a\nb\0c\nd\n\0e", 10));
    EXPECT_EQ(read_with_file_buffer(p), (Lines{"a", "b", "d", ""}));
    EXPECT_EQ(read_with_stream(p), (Lines{"a", "b", "d", ""}));
}

TEST_F(FileTest, ReadAllCountsLinesThenDeliversThem)
{
    struct {
        const char *content;
        int count;
    } cases[] = {{"a\nb\nc", 3}, {"a\nb\n", 2}, {"", 0}, {"\n\n", 2}};
    for (const auto &c : cases) {
        file_buffer *fb = file_buffer_open(write("all.txt", c.content).c_str());
        ASSERT_NE(fb, nullptr);
        // Reading everything in first does not consume the lines: the usual loop still delivers as
        // many as were counted.
        EXPECT_EQ(file_buffer_read_all(fb), 0);
        EXPECT_EQ(file_buffer_line_count(fb), c.count) << c.content;
        int delivered = 0;
        while (file_buffer_read_string(fb) == 0)
            delivered++;
        EXPECT_EQ(delivered, c.count) << c.content;
        file_buffer_close(fb);
    }
}

TEST_F(FileTest, ReadAllAfterFirstLineKeepsTheRest)
{
    // The 70000-byte middle line is larger than the starting buffer, so read_all has to grow it
    // while keeping the lines not yet delivered.
    std::string content = "first\n" + std::string(70000, 'y') + "\nlast\n";
    file_buffer *fb = file_buffer_open(write("rest.txt", content).c_str());
    ASSERT_NE(fb, nullptr);
    ASSERT_EQ(file_buffer_read_string(fb), 0);
    EXPECT_STREQ(fb->line, "first");
    // Only the two lines after "first" are counted, since it was already delivered.
    EXPECT_EQ(file_buffer_read_all(fb), 0);
    EXPECT_EQ(file_buffer_line_count(fb), 2);
    ASSERT_EQ(file_buffer_read_string(fb), 0);
    EXPECT_EQ(std::strlen(fb->line), 70000u);
    ASSERT_EQ(file_buffer_read_string(fb), 0);
    EXPECT_STREQ(fb->line, "last");
    EXPECT_EQ(file_buffer_read_string(fb), 1);
    file_buffer_close(fb);
}

TEST_F(FileTest, MissingFilesAndNullArguments)
{
    std::string missing = path("missing");
    EXPECT_EQ(file_buffer_open(missing.c_str()), nullptr);
    EXPECT_EQ(file_buffer_open(nullptr), nullptr);
    // Null arguments give the end-of-file or empty result of each routine instead of failing.
    EXPECT_EQ(file_buffer_read_string(nullptr), 1);
    EXPECT_EQ(file_buffer_read_all(nullptr), 0);
    EXPECT_EQ(file_buffer_line_count(nullptr), 0);
    file_buffer_close(nullptr);
    int32_t size = 77;
    EXPECT_EQ(file_read_all_size(missing.c_str(), &size), nullptr);
    // A failed read leaves the caller's size untouched.
    EXPECT_EQ(size, 77);
    EXPECT_EQ(file_read_all(nullptr), nullptr);
    EXPECT_EQ(file_read_all_string(nullptr), nullptr);
    char *null_text = nullptr;
    EXPECT_EQ(file_read_all_string(&null_text), nullptr);
    EXPECT_EQ(file_read_string(nullptr), nullptr);
    EXPECT_EQ(file_open(missing.c_str(), "r"), nullptr);
    EXPECT_EQ(file_open(nullptr, "r"), nullptr);
}

TEST_F(FileTest, ReadAllSizeKeepsEmbeddedNul)
{
    // The size counts the embedded NUL, and the buffer gets one extra NUL after the last byte.
    std::string content("ab\0cd\n", 6);
    int32_t size = -1;
    char *all = file_read_all_size(write("bin", content).c_str(), &size);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(std::string(all, 6), content);
    EXPECT_EQ(all[6], '\0');
    std::free(all);
}

TEST(FileReadAllString, CutsInPlaceAndStopsWithoutLineFeed)
{
    // "\r\n" is cut by writing NUL over the '\r' and leaving the '\n', a bare '\n' is overwritten,
    // and "rest" without a line feed gives nullptr with the cursor left where it was, as the
    // memcmp shows.
    char text[] = "one\r\ntwo\nrest";
    char *cursor = text;
    EXPECT_STREQ(file_read_all_string(&cursor), "one");
    EXPECT_STREQ(file_read_all_string(&cursor), "two");
    char *before = cursor;
    EXPECT_EQ(file_read_all_string(&cursor), nullptr);
    EXPECT_EQ(cursor, before);
    EXPECT_EQ(std::memcmp(text, "one\0\ntwo\0rest", 14), 0);
}

TEST(FileReadAllString, NeverLooksBeforeItsStart)
{
    // The cursor starts on the '\n', so the '\r' before it is outside the text and must stay.
    char text[] = "\r\nz\n";
    char *cursor = text + 1;
    EXPECT_STREQ(file_read_all_string(&cursor), "");
    EXPECT_EQ(text[0], '\r');
    EXPECT_STREQ(file_read_all_string(&cursor), "z");
}

TEST_F(FileTest, ReadStringFdReadsNulEndedRecords)
{
    struct {
        std::string content;
        Lines records;
    } cases[] = {
        {std::string("ab\0", 3), {"ab"}},
        {"ab", {}},
        {std::string("\0x\0yz", 5), {"", "x"}},
        {std::string(1200, 'q') + std::string(1, '\0'), {std::string(1200, 'q')}},
    };
    for (const auto &c : cases) {
        std::string p = write("records", c.content);
        FILE *f = std::fopen(p.c_str(), "r");
        ASSERT_NE(f, nullptr);
        Lines records;
        // Reading goes through the descriptor alone, and the FILE is only used to open and close
        // it.
        while (char *record = file_read_string_fd(fileno(f))) {
            records.emplace_back(record);
            std::free(record);
        }
        std::fclose(f);
        EXPECT_EQ(records, c.records);
    }
}

TEST_F(FileTest, LineCountRewindsStream)
{
    FILE *f = std::fopen(write("count", "a\nb\r\nc").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char *first = file_read_string(f);
    std::free(first);
    // The unterminated "c" counts, so 3, and the count rewinds the stream, so the next read starts
    // over at "a" though one line had been read.
    EXPECT_EQ(file_line_count(f), 3);
    char *again = file_read_string(f);
    EXPECT_STREQ(again, "a");
    std::free(again);
    std::fclose(f);
}

TEST_F(FileTest, StatRoutines)
{
    std::string p = write("five", "12345");
    std::string missing = path("missing");
    struct stat st;

    // The return codes these routines are expected to give differ: file_exists and file_stat give
    // 0 when found, dir_exists gives -1 for an existing directory and 0 for a file or a missing
    // path, and file_last_accessed matches st_mtime.
    EXPECT_EQ(file_exists(p.c_str()), 0);
    EXPECT_EQ(file_exists(missing.c_str()), -1);
    EXPECT_EQ(file_exists(nullptr), -1);
    EXPECT_EQ(file_stat(p.c_str(), &st), 0);
    EXPECT_EQ(file_stat(missing.c_str(), &st), -1);
    EXPECT_EQ(file_stat(nullptr, &st), -1);
    EXPECT_EQ(file_size(p.c_str()), 5);
    EXPECT_EQ(file_size(missing.c_str()), -1);
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(file_last_accessed(p.c_str()), st.st_mtime);
    EXPECT_EQ(file_last_accessed(missing.c_str()), -1);

    EXPECT_EQ(dir_exists(dir.c_str()), -1);
    EXPECT_EQ(dir_exists(p.c_str()), 0);
    EXPECT_EQ(dir_exists(missing.c_str()), 0);
    EXPECT_EQ(dir_create(path("made").c_str()), -1);
    EXPECT_EQ(dir_exists(path("made").c_str()), -1);
    EXPECT_EQ(dir_create(path("made").c_str()), 0);

    FILE *f = file_open(p.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST_F(FileTest, ClearAllDeletesTree)
{
    std::string root = path("tree");
    fs::create_directories(root + "/sub/deeper");
    write("tree/a", "a");
    write("tree/sub/b", "b");
    write("tree/sub/deeper/c", "c");
    // With the final slash the directory itself is removed along with the whole tree below it.
    file_clear_all((root + "/").c_str());
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(FileTest, ClearAllWithoutFinalSlashStaysInsideTheDirectory)
{
    std::string root = path("tree");
    fs::create_directories(root);
    write("tree/a", "a");
    // A sibling whose name is the root's name followed by an entry's name must survive, so entries
    // are only addressed inside the directory.
    write("treea", "a sibling whose name is the tree's name plus an entry");
    file_clear_all(root.c_str());
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(fs::exists(path("treea")));
}

TEST_F(FileTest, ClearAllRemovesLinksWithoutFollowing)
{
    fs::create_directories(path("outside"));
    write("outside/keep", "k");
    fs::create_directories(path("tree"));
    // The link is removed as a link and the directory it points to, with its file, stays.
    fs::create_directory_symlink(path("outside"), path("tree/link"));
    file_clear_all(path("tree/").c_str());
    EXPECT_FALSE(fs::exists(path("tree")));
    EXPECT_TRUE(fs::exists(path("outside/keep")));
}

TEST_F(FileTest, ClearAllRefusesShortPath)
{
    fs::create_directories(path("abc"));
    write("abc/x", "x");
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    // A relative path this short is refused, and everything below it stays.
    file_clear_all("abc/");
    fs::current_path(previous);
    EXPECT_TRUE(fs::exists(path("abc/x")));
}

// Entries whose path would not fit the 2000-byte path buffer are left in place;
// everything around them still goes.
TEST_F(FileTest, ClearAllLeavesEntriesBeyondPathBuffer)
{
    // 200-byte names nest until the path reaches at least 2100 bytes, past the path buffer, so the
    // bottom file cannot be addressed while the file at the top can.
    std::string root = path("deep") + "/";
    std::string name(200, 'd');
    std::string nested = root;
    while (nested.size() < 2100)
        nested += name + "/";
    fs::create_directories(nested);
    write("deep/top", "t");
    std::ofstream(nested + "bottom") << "b";
    file_clear_all(root.c_str());
    EXPECT_TRUE(fs::exists(nested + "bottom"));
    EXPECT_FALSE(fs::exists(path("deep/top")));
}

} // namespace
