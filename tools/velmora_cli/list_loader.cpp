#include "velmora_cli/list_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "velmora_cli/importers/importer.h"
#include "velmora_cli/list_lint.h"
#include "velmora_cli/list_source.h"
#include "velmora_cli/report.h"

namespace velmora_cli {

namespace {

// Files below this size load too fast for a progress bar to help.
constexpr long long kProgressMinBytes = 1 << 20;
constexpr int kProgressWidth = 40;

// A bar on standard error, redrawn when the percentage changes; only when
// standard error is a terminal and the file is large.
class ProgressBar {
public:
    ProgressBar(const std::string &name, long long size)
        : name_(name), size_(size), enabled_(size >= kProgressMinBytes && isatty(STDERR_FILENO) == 1)
    {
    }
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;
    ~ProgressBar()
    {
        if (enabled_ && shown_ >= 0)
            std::fprintf(stderr, "\r\033[K");
    }

    void advance(long long bytes)
    {
        if (!enabled_)
            return;
        done_ += bytes;
        int percent = static_cast<int>(done_ * 100 / size_);
        if (percent > 100)
            percent = 100;
        if (percent == shown_)
            return;
        shown_ = percent;
        int filled = percent * kProgressWidth / 100;
        std::fprintf(stderr, "\rloading %s [%.*s%*s] %3d%%", name_.c_str(), filled,
                     "########################################", kProgressWidth - filled, "", percent);
        std::fflush(stderr);
    }

private:
    std::string name_;
    long long size_;
    bool enabled_;
    long long done_ = 0;
    int shown_ = -1;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The lines of a list file as the library's file loader takes them.
class ListFileLines {
public:
    explicit ListFileLines(std::ifstream &in) : in_(in) {}

    // false at the end of the file; bytes is the size of the line in the file.
    bool next(std::string &line, long long &bytes)
    {
        if (!std::getline(in_, line))
            return false;
        number_++;
        bytes = static_cast<long long>(line.size()) + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (number_ == 1 && line.starts_with(kByteOrderMark))
            line.erase(0, kByteOrderMark.size());
        return true;
    }

    long number() const { return number_; }

private:
    std::ifstream &in_;
    long number_ = 0;
};

bool is_blank_or_comment(const std::string &line)
{
    return line.empty() || line[0] == '#';
}

// Where a line comes from, for the reports.
struct LinePlace {
    const std::string &file;
    long number;

    void say(const char *what, const std::string &text) const
    {
        report_error("%s:%ld: %s%s", file.c_str(), number, what, text.c_str());
    }
};

// Reports the checker's findings; true when there were any.
bool report_findings(const LinePlace &place, const std::string &line, int hint)
{
    std::vector<LintFinding> findings = lint_list_line(line, hint);
    for (const LintFinding &finding : findings)
        place.say("", finding.problem + "; write instead: " + finding.instead);
    return !findings.empty();
}

// Loads one line. A line that loads no entry is reported: a failed entry (the
// library has already said why on standard error), a line with a single field,
// a category list without numbers, or a line the hint skips.
bool load_line(URLLIST &list, std::string &line, int hint, const LinePlace &place)
{
    size_t nul = line.find('\0');
    if (nul != std::string::npos) {
        place.say("not loaded: NUL byte in the line after '", line.substr(0, nul) + "'");
        return false;
    }
    std::string text = line;
    if (add_list_line(list, line.data(), hint))
        return true;
    place.say("not loaded: ", text);
    return false;
}

// Loads one file; false with the reason when it cannot be read.
bool load_file(URLLIST &list, const std::string &file, int hint, LoadResult &result)
{
    struct stat st {};
    int error = stat(file.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    std::ifstream in;
    if (error == 0) {
        in.open(file, std::ios::binary);
        error = in.is_open() ? 0 : (errno != 0 ? errno : EIO);
    }
    if (error != 0) {
        result.failure = "cannot read list '" + file + "': " + std::strerror(error);
        return false;
    }
    ProgressBar bar(file, static_cast<long long>(st.st_size));
    ListFileLines lines(in);
    std::string line;
    long long bytes = 0;
    while (lines.next(line, bytes)) {
        bar.advance(bytes);
        if (is_blank_or_comment(line))
            continue;
        LinePlace place{file, lines.number()};
        if (report_findings(place, line, hint))
            result.lines_with_findings++;
        if (!load_line(list, line, hint, place))
            result.lines_not_loaded++;
    }
    return true;
}

struct KindCounter {
    const char *name;
    int URLLIST::*loaded;
    int URLLIST::*total;
};

constexpr KindCounter kKinds[] = {
    {"url", &URLLIST::loaded_url_count, &URLLIST::total_url_count},
    {"scheme", &URLLIST::loaded_scheme_count, &URLLIST::total_scheme_count},
    {"path", &URLLIST::loaded_path_count, &URLLIST::total_path_count},
    {"query", &URLLIST::loaded_query_count, &URLLIST::total_query_count},
    {"regexp", &URLLIST::loaded_regexp_count, &URLLIST::total_regexp_count},
    {"extension", &URLLIST::loaded_ext_count, &URLLIST::total_ext_count},
    {"keyword", &URLLIST::loaded_keyword_count, &URLLIST::total_keyword_count},
    {"multi-keyword", &URLLIST::loaded_multi_keyword_count, &URLLIST::total_multi_keyword_count},
    {"word", &URLLIST::loaded_word_count, &URLLIST::total_word_count},
    {"multi-word", &URLLIST::loaded_multi_word_count, &URLLIST::total_multi_word_count},
    {"digest", &URLLIST::loaded_digest_count, &URLLIST::total_digest_count},
    {"event-type", &URLLIST::loaded_eventtype_count, &URLLIST::total_eventtype_count},
};

} // namespace

bool add_list_line(URLLIST &list, char *line, int hint)
{
    int before = list.loaded_count;
    return urllist_add_line(&list, line, hint) == 0 && list.loaded_count > before;
}

LoadResult load_lists(const std::vector<std::string> &files, int hint, CategoryNames &names)
{
    LoadResult result;
    // List files are read as UTF-8: an international host name in an entry is
    // stored in its ASCII (xn--) form, the form the canonical URL has.
    UrlListPtr list(urllist_with_charset_initialize(0, "UTF-8"));
    if (!list) {
        result.failure = "out of memory";
        return result;
    }
    for (const std::string &file : files) {
        ListSource source = parse_list_source(file);
        bool loaded = source.plain()
                          ? load_file(*list, source.path, hint, result)
                          : import_source(*list, source, hint, names, result.lines_not_loaded, result.failure);
        if (!loaded)
            return result;
    }
    result.list = std::move(list);
    return result;
}

void print_load_summary(const LoadResult &loaded, size_t files)
{
    const URLLIST &list = *loaded.list;
    std::string summary = "loaded " + std::to_string(list.loaded_count) + " of " + std::to_string(list.total_count) +
                          " entries from " + std::to_string(files) + (files == 1 ? " list" : " lists");
    const char *separator = ": ";
    for (const KindCounter &kind : kKinds) {
        if (list.*kind.total == 0)
            continue;
        summary += separator;
        summary += kind.name;
        summary += ' ' + std::to_string(list.*kind.loaded) + '/' + std::to_string(list.*kind.total);
        separator = ", ";
    }
    if (list.default_data != nullptr)
        summary.append(separator).append("default entry");
    report("%s", summary.c_str());
    auto print_count = [](long count, const char *what) {
        if (count > 0)
            report_error("%ld line%s %s", count, count == 1 ? "" : "s", what);
    };
    print_count(loaded.lines_not_loaded, "not loaded");
    print_count(loaded.lines_with_findings, "with findings");
}

} // namespace velmora_cli
