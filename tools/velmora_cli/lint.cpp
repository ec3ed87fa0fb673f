// velmora lint: loads list files the way check and the Squid helper do,
// without serving, and prints on standard output every line that loads
// nothing and every finding of the list checker, each with file:line, then the
// summary. Exit status 0 when every line loaded (findings or not), 1 when a
// line loaded nothing, so list updates can be checked before a reload.
// Thread-safety: runs on the main thread only.
#include <cstdio>

#include "velmora_cli/commands.h"
#include "velmora_cli/list_loader.h"
#include "velmora_cli/options.h"

namespace velmora_cli {

int run_lint(const std::vector<std::string> &args)
{
    Options options;
    std::string error;
    if (!parse_options(args, Accepted{.lists = true}, options, error))
        return usage_error(error);
    if (options.lists.empty())
        return usage_error("lint needs at least one list (-l LIST)");
    if (!options.urls.empty())
        return usage_error("lint takes no URLs, only lists (-l LIST)");
    LoadResult loaded = load_lists(options.lists, options.hint, stdout);
    if (!loaded.list) {
        std::fprintf(stderr, "velmora: %s\n", loaded.failure.c_str());
        return kExitUnreadableList;
    }
    print_load_summary(loaded, options.lists.size(), stdout);
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "velmora: writing the findings failed\n");
        return kExitIo;
    }
    return loaded.lines_not_loaded > 0 ? kExitLinesNotLoaded : kExitOk;
}

} // namespace velmora_cli
