// velmora lint: loads list files the way check and the Squid helper do,
// without serving, and prints on standard output every line that loads
// nothing and every finding of the list checker, each with file:line, then the
// summary. Exit status 0 when every line loaded (findings or not), 1 when a
// line loaded nothing, so list updates can be checked before a reload.
// Thread-safety: runs on the main thread only.
#include <cstdio>

#include "velmora_cli/category_names.h"
#include "velmora_cli/commands.h"
#include "velmora_cli/list_loader.h"
#include "velmora_cli/options.h"
#include "velmora_cli/report.h"

namespace velmora_cli {

int run_lint(const std::vector<std::string> &args)
{
    Options options;
    if (std::optional<int> status = parse_options(
            "lint", "Loads lists without serving and reports, with file:line, every line that loads nothing or not as meant.",
            args, Accepted{.lists = true, .policy = true, .urls = false}, options))
        return *status;
    if (options.lists.empty())
        return usage_error("lint", "at least one list is needed (-l LIST)");
    send_plain_reports_to(stdout);
    CategoryNames names;
    LoadResult loaded = load_lists(options.lists, options.hint, names);
    if (!loaded.list) {
        std::fprintf(stderr, "velmora: %s\n", loaded.failure.c_str());
        return kExitUnreadableList;
    }
    print_load_summary(loaded, options.lists.size());
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "velmora: writing the findings failed\n");
        return kExitIo;
    }
    return loaded.lines_not_loaded > 0 ? kExitLinesNotLoaded : kExitOk;
}

} // namespace velmora_cli
