// squidGuard category trees. A category is a directory holding any of the
// files "domains" (read like a domain list), "urls" (HOST/PATH prefixes) and
// "expressions" (extended regular expressions, matched without regard to
// letter case); other files are ignored. Every entry carries the category
// named after its directory (numbers from CategoryNames), and also the NAME
// of "-l NAME=squidguard:DIR" for a tree; for a single category directory
// that NAME replaces the directory's name.
//
// urls lines are written without the "www." squidGuard drops before matching:
// a leading www, web or ftp label with digits on either side (www2., 1ftp.)
// is left out, as long as a host of two labels or more remains, and a second
// entry "*.HOST/PATH" covers the host with any one label before it, so that
// www.HOST, www2.HOST, ftp.HOST... match as they do in squidGuard (and so do
// other single labels, which squidGuard would not match). Paths are compared
// by whole segments and without regard to letter case ("Uc").
//
// Expressions become "Rc" entries: the library lower-cases both the
// expression and the URL. The escapes that lower-casing would change (\W, \S)
// are written as bracket expressions; \B has none and its rules are skipped. A
// space, which the list language cannot hold, matches a blank instead.
//
// A pattern listed in several categories of the tree gets all of them (see
// category_merge.h).
//
// Invariant: sub-directories are read in name order, so categories get the
// same numbers on every load of the same tree.
//
// Thread-safety: the converters are pure; the import loads into a list only
// the calling thread uses.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "velmora_cli/importers/category_merge.h"
#include "velmora_cli/importers/importer.h"
#include "velmora_cli/importers/rule_text.h"
#include "velmora_cli/report.h"

namespace velmora_cli {

namespace fs = std::filesystem;

namespace {

struct CategoryFile {
    const char *name;
    RuleConverter convert;
};

constexpr CategoryFile kCategoryFiles[] = {
    {"domains", convert_domains_rule},
    {"urls", convert_squidguard_url},
    {"expressions", convert_squidguard_expression},
};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

size_t skip_digits(std::string_view text, size_t i)
{
    while (i < text.size() && is_digit(text[i]))
        i++;
    return i;
}

bool starts_with_service_name(std::string_view text)
{
    auto same_letters = [](char lower, char any) { return lower == (any | 0x20); };
    for (std::string_view service : {"www", "web", "ftp"})
        if (text.size() >= service.size() && std::equal(service.begin(), service.end(), text.begin(), same_letters))
            return true;
    return false;
}

// The host without a leading "www.", "www2.", "1ftp.", "web."...
std::string_view without_service_label(std::string_view host)
{
    size_t name = skip_digits(host, 0);
    if (!starts_with_service_name(host.substr(name)))
        return host;
    size_t dot = skip_digits(host, name + 3);
    if (dot >= host.size() || host[dot] != '.')
        return host;
    std::string_view remainder = host.substr(dot + 1);
    return remainder.find('.') != std::string_view::npos ? remainder : host;
}

// A backslash escape outside brackets; sets refused when it has no
// lower-case equivalent.
void append_escape(char escaped, std::string &out, const char *&refused)
{
    switch (escaped) {
    case 'W': out += "[^_[:alnum:]]"; break;
    case 'S': out += "[^[:space:]]"; break;
    case 'B': refused = "\\B in expression"; break;
    default: out.append(1, '\\').append(1, escaped);
    }
}

// Copies the bracket expression that starts at expression[i] ('['), a space
// in it written as [:blank:]; returns the index after it. Inside brackets a
// backslash is an ordinary character, and lower-casing changes nothing the
// lower-cased URL could hold.
size_t copy_bracket(std::string_view expression, size_t i, std::string &out)
{
    out += expression[i++];
    if (i < expression.size() && expression[i] == '^')
        out += expression[i++];
    if (i < expression.size() && expression[i] == ']')
        out += expression[i++];
    while (i < expression.size() && expression[i] != ']') {
        char c = expression[i];
        size_t class_end = std::string_view::npos;
        if (c == '[' && i + 1 < expression.size() &&
            std::string_view(":.=").find(expression[i + 1]) != std::string_view::npos)
            class_end = expression.find(std::string{expression[i + 1], ']'}, i + 2);
        if (class_end != std::string_view::npos) {
            out.append(expression.substr(i, class_end + 2 - i));
            i = class_end + 2;
        } else {
            out += c == ' ' ? std::string_view("[:blank:]") : expression.substr(i, 1);
            i++;
        }
    }
    if (i < expression.size())
        out += expression[i++];
    return i;
}

// The expression rewritten to mean the same once the library lower-cases it,
// and without a space; refused is set when that cannot be done.
std::string case_free_expression(std::string_view expression, const char *&refused)
{
    std::string out;
    for (size_t i = 0; i < expression.size();) {
        char c = expression[i];
        if (c == '[') {
            i = copy_bracket(expression, i, out);
        } else if (c == '\\' && i + 1 < expression.size()) {
            append_escape(expression[i + 1], out, refused);
            i += 2;
        } else {
            out += c == ' ' ? std::string_view("[[:blank:]]") : expression.substr(i, 1);
            i++;
        }
    }
    return out;
}

std::string category_action(int number, const std::string &extra_name, CategoryNames &names)
{
    std::string action = "C " + std::to_string(number);
    if (!extra_name.empty() && names.number(extra_name) != number)
        action += ',' + std::to_string(names.number(extra_name));
    return action;
}

bool holds_category_files(const fs::path &dir)
{
    std::error_code error;
    return std::any_of(std::begin(kCategoryFiles), std::end(kCategoryFiles),
                       [&](const CategoryFile &file) { return fs::is_regular_file(dir / file.name, error); });
}

bool import_category(URLLIST &list, const fs::path &dir, const std::string &action, CategoryMerge &merge,
                     long &not_loaded, std::string &failure)
{
    std::error_code error;
    if (!holds_category_files(dir)) {
        report("%s: no domains, urls or expressions file", dir.c_str());
        return true;
    }
    for (const CategoryFile &file : kCategoryFiles) {
        fs::path path = dir / file.name;
        if (fs::is_regular_file(path, error) &&
            !import_file(list, path.string(), ImportSettings{file.convert, action, 0, &merge}, not_loaded, failure))
            return false;
    }
    return true;
}

std::vector<fs::path> category_directories(const fs::path &root, std::error_code &error)
{
    std::vector<fs::path> dirs;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error))
            dirs.push_back(it->path());
    std::sort(dirs.begin(), dirs.end());
    return dirs;
}

std::string directory_name(const fs::path &dir)
{
    fs::path absolute = fs::absolute(dir).lexically_normal();
    if (!absolute.has_filename())
        absolute = absolute.parent_path();
    return absolute.filename().string();
}

} // namespace

Conversion convert_squidguard_url(std::string_view rule, const std::string &action)
{
    std::string_view text = without_comment(rule);
    if (text.empty())
        return {};
    std::string_view url = take_word(text);
    if (!text.empty())
        return unreadable_rule("more than one URL on the line");
    if (size_t scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    size_t slash = url.find('/');
    std::string_view path = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
    std::optional<std::string> host = host_pattern(without_service_label(url.substr(0, slash)));
    if (!host)
        return unreadable_rule("bad host name");
    while (path.ends_with('/'))
        path.remove_suffix(1);
    Conversion result;
    add_host_path_entries(*host, path, action, result);
    return result;
}

Conversion convert_squidguard_expression(std::string_view rule, const std::string &action)
{
    std::string_view expression = trimmed(rule);
    if (expression.empty() || expression.front() == '#')
        return {};
    const char *refused = nullptr;
    std::string rewritten = case_free_expression(expression, refused);
    if (refused != nullptr)
        return skipped_rule(refused);
    // Between slashes, which the library drops, whatever the expression's own
    // first and last characters; a single character needs none.
    if (rewritten.size() >= 2)
        rewritten = '/' + rewritten + '/';
    Conversion result;
    result.entries.push_back(entry_line(rewritten, "Rc", action));
    return result;
}

bool import_squidguard(URLLIST &list, const ListSource &source, CategoryNames &names, long &not_loaded,
                       std::string &failure)
{
    fs::path root(source.path);
    CategoryMerge merge;
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        failure = "cannot read squidGuard directory '" + source.path +
                  "': " + (error ? error.message() : std::string("not a directory"));
        return false;
    }
    if (holds_category_files(root)) {
        std::string name = source.name.empty() ? directory_name(root) : source.name;
        return import_category(list, root, category_action(names.number(name), {}, names), merge, not_loaded, failure);
    }
    std::vector<fs::path> dirs = category_directories(root, error);
    if (error || dirs.empty()) {
        failure = "squidGuard directory '" + source.path + "' holds no category" +
                  (error ? ": " + error.message() : std::string());
        return false;
    }
    for (const fs::path &dir : dirs) {
        std::string action = category_action(names.number(dir.filename().string()), source.name, names);
        if (!import_category(list, dir, action, merge, not_loaded, failure))
            return false;
    }
    return true;
}

} // namespace velmora_cli
