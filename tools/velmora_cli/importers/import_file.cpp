// Running a converter over a file and loading what it produces: see
// importer.h. Each entry goes through urllist_add_line like a list line; an
// entry that loads nothing is reported with the file:line of the rule it came
// from, and so is every rule that cannot be read. After the file, one line
// says what it loaded and what it skipped, by reason.
//
// Thread-safety: loads into a list only the calling thread uses.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "velmora_cli/importers/category_merge.h"
#include "velmora_cli/importers/importer.h"
#include "velmora_cli/importers/rule_text.h"
#include "velmora_cli/list_loader.h"
#include "velmora_cli/report.h"

namespace velmora_cli {

namespace {

struct FileTally {
    long rules = 0;
    long loaded = 0;
    long refused = 0;
    long unreadable = 0;
    std::map<std::string, long> skipped;
};

class EntryLoader {
public:
    EntryLoader(URLLIST &list, const ImportSettings &settings) : list_(list), settings_(settings) {}

    // False when the entry loads nothing.
    bool load(std::string &entry)
    {
        if (settings_.merge != nullptr)
            settings_.merge->merge(entry, settings_.action);
        buffer_.assign(entry.begin(), entry.end());
        buffer_.push_back('\0');
        return add_list_line(list_, buffer_.data(), settings_.hint);
    }

private:
    URLLIST &list_;
    const ImportSettings &settings_;
    std::vector<char> buffer_; // urllist_add_line cuts the line in place
};

void tally_rule(Conversion &rule, const std::string &path, long lineno, const std::string &text, EntryLoader &loader,
                FileTally &tally)
{
    if (!rule.entries.empty() || !rule.skipped.empty() || rule.unreadable != nullptr)
        tally.rules++;
    for (std::string &entry : rule.entries) {
        if (loader.load(entry)) {
            tally.loaded++;
        } else {
            tally.refused++;
            report_error("%s:%ld: not loaded: %s", path.c_str(), lineno, entry.c_str());
        }
    }
    for (const char *reason : rule.skipped)
        tally.skipped[reason]++;
    if (rule.unreadable != nullptr) {
        tally.unreadable++;
        std::string shown(trimmed(text));
        report_error("%s:%ld: %s: %s", path.c_str(), lineno, rule.unreadable, shown.c_str());
    }
}

void report_tally(const std::string &path, const FileTally &tally)
{
    std::string text =
        path + ": " + std::to_string(tally.loaded) + " entries loaded from " + std::to_string(tally.rules) + " rules";
    if (tally.refused > 0)
        text += ", " + std::to_string(tally.refused) + " not loaded";
    if (tally.unreadable > 0)
        text += ", " + std::to_string(tally.unreadable) + " unreadable";
    const char *separator = "; skipped: ";
    for (const auto &[reason, count] : tally.skipped) {
        text += separator + reason + ' ' + std::to_string(count);
        separator = ", ";
    }
    report("%s", text.c_str());
}

bool open_file(const std::string &path, std::ifstream &in, std::string &failure)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        failure = "cannot read list '" + path + "': " + std::strerror(EISDIR);
        return false;
    }
    in.open(path, std::ios::binary);
    if (!in) {
        failure = "cannot read list '" + path + "': " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

RuleConverter converter_of(ListFormat format)
{
    switch (format) {
    case ListFormat::domains: return convert_domains_rule;
    case ListFormat::hosts: return convert_hosts_rule;
    case ListFormat::adblock: return convert_adblock_rule;
    case ListFormat::list:
    case ListFormat::squidguard: break;
    }
    return convert_list_rule;
}

} // namespace

bool import_file(URLLIST &list, const std::string &path, const ImportSettings &settings, long &not_loaded,
                 std::string &failure)
{
    std::ifstream in;
    if (!open_file(path, in, failure))
        return false;
    EntryLoader loader(list, settings);
    FileTally tally;
    std::string line;
    for (long lineno = 1; std::getline(in, line); lineno++) {
        if (lineno == 1 && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        Conversion rule = settings.convert(line, settings.action);
        tally_rule(rule, path, lineno, line, loader, tally);
    }
    if (in.bad()) {
        failure = "cannot read list '" + path + "': " + std::strerror(EIO);
        return false;
    }
    report_tally(path, tally);
    not_loaded += tally.refused + tally.unreadable;
    return true;
}

bool import_source(URLLIST &list, const ListSource &source, int hint, CategoryNames &names, long &not_loaded,
                   std::string &failure)
{
    if (!source.error.empty()) {
        failure = source.error;
        return false;
    }
    if (source.format == ListFormat::squidguard)
        return import_squidguard(list, source, names, not_loaded, failure);
    std::string action = source.name.empty() ? "D" : "C " + std::to_string(names.number(source.name));
    // The hint is a way of reading the list language; imported entries are
    // written exactly as they are meant.
    int entry_hint = source.format == ListFormat::list ? hint : 0;
    return import_file(list, source.path, ImportSettings{converter_of(source.format), action, entry_hint}, not_loaded,
                       failure);
}

} // namespace velmora_cli
