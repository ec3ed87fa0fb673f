// Importers: lists written for other filters (domain lists, hosts files,
// adblock filter lists, squidGuard category trees) turned into ordinary
// entries of the list language ("URL TYPE ACTION [ARGUMENT]"), loaded with
// urllist_add_line like any list line, so lookups, reloads and explanations
// work on them unchanged.
//
// Each format has a converter from one rule (one line) to what it becomes:
// entries, rules skipped by reason (what a URL filter cannot honour), or a
// rule that cannot be read. import_file() runs a converter over a file, loads
// the entries and reports per file on standard error what it loaded and
// skipped, naming file:line for every rule it could not read and every entry
// the library refused. Nothing is dropped without a count.
//
// Invariant: converters are pure (no state, no I/O); every entry they produce
// ends with the action they are given ("D" or "C 7"), except adblock allow
// exceptions, which get "A", and the single-field lines of a named list,
// passed on as they are (they load nothing and are reported). A squidGuard
// import widens the categories of an entry repeated in several categories
// (category_merge.h) before it is loaded.
//
// Thread-safety: converters may run anywhere; import_* load into a list that
// only the calling thread uses.
#ifndef VELMORA_CLI_IMPORTERS_IMPORTER_H
#define VELMORA_CLI_IMPORTERS_IMPORTER_H

#include <string>
#include <string_view>
#include <vector>

#include "velmora/urllist.h"
#include "velmora_cli/category_names.h"
#include "velmora_cli/list_source.h"

namespace velmora_cli {

// What one rule becomes. Blank lines and comments become nothing at all.
struct Conversion {
    std::vector<std::string> entries;  // list-language lines
    std::vector<const char *> skipped; // one reason per part of the rule left out
    const char *unreadable = nullptr;  // why the rule cannot be read
};

// action is what every entry carries: "D", or "C 7" for a category.
using RuleConverter = Conversion (*)(std::string_view rule, const std::string &action);

// One host, address or CIDR block per line, '#' comments; "*.host" and
// ".host" are the host.
Conversion convert_domains_rule(std::string_view rule, const std::string &action);
// "ADDRESS NAME [NAME...]" lines, '#' comments; local names are skipped.
Conversion convert_hosts_rule(std::string_view rule, const std::string &action);
// The network rules of an adblock filter list a URL filter can honour.
Conversion convert_adblock_rule(std::string_view rule, const std::string &action);
// squidGuard "urls" lines: HOST/PATH prefixes, a leading www./web./ftp.
// label (digits on either side allowed) left out.
Conversion convert_squidguard_url(std::string_view rule, const std::string &action);
// squidGuard "expressions" lines: case-insensitive extended expressions.
Conversion convert_squidguard_expression(std::string_view rule, const std::string &action);
// A list-language line whose action is replaced by the given one.
Conversion convert_list_rule(std::string_view rule, const std::string &action);

class CategoryMerge;

struct ImportSettings {
    RuleConverter convert;
    std::string action;
    int hint = 0;                   // the hint entries are loaded with
    CategoryMerge *merge = nullptr; // merges the categories of repeated entries
};

// Imports one file; false with the reason when it cannot be read.
bool import_file(URLLIST &list, const std::string &path, const ImportSettings &settings, long &not_loaded,
                 std::string &failure);

// A squidGuard directory: its sub-directories are categories, or it is one
// category itself when it holds the list files.
bool import_squidguard(URLLIST &list, const ListSource &source, CategoryNames &names, long &not_loaded,
                       std::string &failure);

// Any source but a plain list-language file (which list_loader reads itself).
bool import_source(URLLIST &list, const ListSource &source, int hint, CategoryNames &names, long &not_loaded,
                   std::string &failure);

} // namespace velmora_cli

#endif
