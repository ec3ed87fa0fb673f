// Loading list files into a URL list with feedback: every line that loads
// nothing is named with its file and line number, every line that loads
// otherwise than probably meant gets the checker's findings with what to
// write instead, a progress bar runs while a large file loads on a terminal,
// and a summary gives the loaded/total counters per entry kind.
#ifndef VELMORA_CLI_LIST_LOADER_H
#define VELMORA_CLI_LIST_LOADER_H

#include <memory>
#include <string>
#include <vector>

#include "velmora/urllist.h"
#include "velmora_cli/category_names.h"

namespace velmora_cli {

struct UrlListRelease {
    void operator()(URLLIST *l) const noexcept { urllist_terminate(l); }
};
using UrlListPtr = std::unique_ptr<URLLIST, UrlListRelease>;

struct LoadResult {
    UrlListPtr list;     // NULL when loading failed
    std::string failure; // why, when list is NULL
    long lines_not_loaded = 0;
    long lines_with_findings = 0;
};

// Loads every list source ("[NAME=][FORMAT:]PATH", see list_source.h) into
// one new list (no locking: one thread uses it at a time); category names get
// their numbers from names. A file that cannot be read, or memory running
// out, fails the whole load; lines that load nothing and the checker's
// findings are reported (through report_error) and the load goes on. Files of
// the list language are read as the library reads them: a UTF-8 byte-order
// mark at the start is skipped, a carriage return before the line feed is
// dropped, the last line counts without a line feed, and a line holding a
// NUL byte loads nothing.
LoadResult load_lists(const std::vector<std::string> &files, int hint, CategoryNames &names);

// Adds one line of the list language (cut in place by the library); true
// when it loaded an entry.
bool add_list_line(URLLIST &list, char *line, int hint);

// Prints the loaded/total counters of a loaded list and the counts of lines
// not loaded and lines with findings.
void print_load_summary(const LoadResult &loaded, size_t files);

} // namespace velmora_cli

#endif
