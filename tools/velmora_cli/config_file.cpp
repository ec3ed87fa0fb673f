// Reading the velmora configuration file. Two passes over the same text: a
// check of every line's key and layout (which knows the file and line to name
// in a message), then the library's reader and typed accessors for the values.
//
// Thread-safety: see config_file.h.
#include "velmora_cli/config_file.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "velmora/config.h"

namespace velmora_cli {

namespace {

// These are the keys check_line accepts, and a line starting with any other word stops the whole
// read. The set is built once, on first use.
const std::set<std::string> &known_keys()
{
    static const std::set<std::string> keys{
        "list",          "deny",     "allow",          "mode",         "hint",         "nocase_url", "deny_url",
        "on_error",      "reload_min_fraction", "log_decisions", "log_file", "log_max_size", "log_history"};
    return keys;
}

// Deeper than any sane layout; stops a file that includes itself.
constexpr int kMaxIncludeDepth = 16;

// Where the library's reader finds an included file: the name as given when
// readable, else beside the including file.
std::string resolve_include(const std::string &name, const std::string &including)
{
    // A readable name is used as given, relative to the working directory. An including path
    // without a slash has no directory to look beside, so an unreadable name then counts as not
    // found.
    if (access(name.c_str(), R_OK) == 0)
        return name;
    size_t slash = including.rfind('/');
    if (slash == std::string::npos)
        return {};
    std::string beside = including.substr(0, slash + 1) + name;
    return access(beside.c_str(), R_OK) == 0 ? beside : std::string{};
}

bool check_line(const std::string &where, const std::string &line, std::string &error)
{
    // The key ends at the first space or tab. For a key alone on its line, blank is npos and the
    // value is empty.
    size_t blank = line.find_first_of(" \t");
    std::string key = line.substr(0, blank);
    if (known_keys().count(key) == 0) {
        error = where + ": unknown setting '" + key + "'";
        return false;
    }
    // value.empty() is tested first in the condition below, so line[blank] is only read when blank
    // is a real index.
    std::string value = blank == std::string::npos ? std::string{} : line.substr(blank + 1);
    // The reader splits at every single space: a doubled blank or a tab would
    // make the value empty or part of it.
    if (value.empty() || line[blank] == '\t' || value.find_first_of(" \t") == 0 || value.find('\t') != std::string::npos ||
        value.find("  ") != std::string::npos || std::isspace(static_cast<unsigned char>(value.back())) != 0) {
        // "mode  deny" (two spaces), "mode<TAB>deny" and "mode deny " (trailing blank) all land
        // here.
        error = where + ": write '" + key + "', one space, then its value";
        return false;
    }
    // Only log_max_size may keep a single inner space between words; "deny a b" fails here.
    bool takes_unit_word = key == "log_max_size";
    if (!takes_unit_word && value.find(' ') != std::string::npos) {
        error = where + ": '" + key + "' takes one value (no blanks inside it)";
        return false;
    }
    return true;
}

bool check_file(const std::string &path, int depth, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot read the configuration file";
        return false;
    }
    // A file that includes itself recurses until this check fails at depth 17, ending the read
    // with the cycle message. Depths 0 to 16 pass, so the top file may have 16 nested levels below
    // it.
    if (depth > kMaxIncludeDepth) {
        error = path + ": includes nest deeper than " + std::to_string(kMaxIncludeDepth) + " files (a cycle?)";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        // A CRLF file is read like an LF one; otherwise the '\r' would count as a trailing blank
        // of the value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = 0;
        while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start])) != 0)
            start++;
        // With leading blanks stripped, indented settings, comments and includes are handled like
        // unindented ones.
        line.erase(0, start);
        if (line.empty() || line[0] == '#')
            continue;
        std::string where = path + ":" + std::to_string(number);
        // rfind at 0 is a prefix test. Only the first word after "include " is used, and "include
        // " with nothing after it passes without a check.
        if (line.rfind("include ", 0) == 0) {
            std::istringstream words(line.substr(8));
            std::string name;
            words >> name;
            std::string included = name.empty() ? std::string{} : resolve_include(name, path);
            if (!name.empty() && included.empty()) {
                error = where + ": cannot find the included file '" + name + "'";
                return false;
            }
            // Included files are checked depth-first, and the first failing line in any of them
            // ends the whole check.
            if (!included.empty() && !check_file(included, depth + 1, error))
                return false;
            continue;
        }
        if (!check_line(where, line, error))
            return false;
    }
    return true;
}

// The configuration handle is an opaque pointer, and Config frees it with the library's call on
// every return path of read_config_file.
struct ConfigRelease {
    void operator()(void *config) const noexcept { config_configuration_free(config); }
};
using Config = std::unique_ptr<void, ConfigRelease>;

// Every value of a repeatable key, in file order.
std::vector<std::string> all_values(void *config, const char *key)
{
    std::vector<std::string> values;
    // Indexes run until the token lookup finds nothing at an index. An index whose string lookup
    // gives null is skipped without ending the loop.
    for (int index = 0;; index++) {
        int count = 0;
        if (config_parse_tokens_index(config, key, &count, index) == nullptr)
            break;
        if (const char *value = config_parse_string_index(config, key, index))
            values.emplace_back(value);
    }
    return values;
}

std::optional<std::string> first_value(void *config, const char *key)
{
    char *value = nullptr;
    // A nonzero return is taken as the key being absent. Otherwise the returned text is copied,
    // then released with free().
    if (config_parse_string(config, key, &value) != 0)
        return std::nullopt;
    std::string text(value);
    std::free(value);
    return text;
}

bool read_fraction(const std::string &text, double &fraction)
{
    char *end = nullptr;
    // "50%" parses to 50, and the '%' turns it into 0.5; "150%" gives 1.5 and fails the range
    // test; "50%x" fails because text is left over.
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    if (*end == '%') {
        value /= 100.0;
        end++;
    }
    fraction = value;
    return *end == '\0' && value >= 0.0 && value <= 1.0;
}

bool read_values(void *config, const std::string &path, FileSettings &s, std::string &error)
{
    s.lists = all_values(config, "list");
    for (const std::string &names : all_values(config, "deny"))
        for (std::string &name : split_names(names))
            s.deny.push_back(std::move(name));
    for (const std::string &names : all_values(config, "allow"))
        for (std::string &name : split_names(names))
            s.allow.push_back(std::move(name));
    // The single-valued keys stay nullopt when absent, so callers can tell an unset key from a set
    // one.
    s.mode = first_value(config, "mode");
    s.deny_url = first_value(config, "deny_url");
    s.on_error = first_value(config, "on_error");
    s.log_decisions = first_value(config, "log_decisions");
    s.log_file = first_value(config, "log_file");
    auto fail = [&](const char *key, const char *what) {
        error = path + ": '" + key + "' needs " + what;
        return false;
    };
    int number = 0;
    // Presence is tested before the typed parse, so an absent key leaves the setting as it was
    // instead of failing.
    if (first_value(config, "hint")) {
        if (config_parse_int(config, "hint", &number) != 0 || number < 0 || number > 5)
            return fail("hint", "a number from 0 to 5");
        s.hint = number;
    }
    if (first_value(config, "nocase_url")) {
        config_parse_boolean(config, "nocase_url", &number);
        s.nocase_url = number != 0;
    }
    if (first_value(config, "log_history")) {
        if (config_parse_int(config, "log_history", &number) != 0 || number < 0)
            return fail("log_history", "a count of files (0 or more)");
        s.log_history = number;
    }
    long long size = 0;
    if (first_value(config, "log_max_size")) {
        if (config_parse_size(config, "log_max_size", &size) != 0 || size <= 0)
            return fail("log_max_size", "a size such as 10m or 1g");
        s.log_max_size = size;
    }
    if (auto text = first_value(config, "reload_min_fraction")) {
        double fraction = 0;
        if (!read_fraction(*text, fraction))
            return fail("reload_min_fraction", "a fraction from 0 to 1 (or a percentage such as 50%)");
        s.reload_min_fraction = fraction;
    }
    return true;
}

} // namespace

// Empty pieces are dropped, so "a,,b," gives a and b; blanks stay part of a name.
std::vector<std::string> split_names(const std::string &text)
{
    std::vector<std::string> names;
    std::istringstream in(text);
    for (std::string name; std::getline(in, name, ',');)
        if (!name.empty())
            names.push_back(name);
    return names;
}

bool read_config_file(const std::string &path, FileSettings &settings, std::string &error)
{
    // The layout check runs first, so a bad line is named with its file and line number before the
    // library's reader, which is only named by path, sees the text.
    if (!check_file(path, 0, error))
        return false;
    Config config(config_configuration_create());
    if (!config) {
        error = "out of memory reading " + path;
        return false;
    }
    if (config_configuration_readfile(config.get(), path.c_str()) != 0) {
        error = path + ": cannot read the configuration file";
        return false;
    }
    // On failure the settings may be partly filled, because read_values fills fields in order and
    // returns at the first bad value.
    return read_values(config.get(), path, settings, error);
}

} // namespace velmora_cli
