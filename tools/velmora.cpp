// velmora: classifies URLs against URL lists, explains which entry governs
// them, decomposes URLs, and serves as a Squid helper.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "velmora_cli/commands.h"
#include "velmora_cli/options.h"

namespace {

// Printed to stdout for -h or --help, and to stderr when the command is missing or unknown.
constexpr const char *kUsage =
    "usage: velmora COMMAND [OPTIONS] [URL ...]\n"
    "\n"
    "commands:\n"
    "  check          classify URLs against lists and show the entry that governs each\n"
    "  explode        decompose URLs (or, with --list, list entries) into their fields and tokens\n"
    "  lint           load lists without serving and report every line that loads nothing\n"
    "                 or not as meant (exit status 1 when a line loaded nothing)\n"
    "  squid-helper   answer Squid's external ACL or URL rewrite requests\n"
    "\n"
    "'velmora COMMAND --help' shows a command's options; 'velmora --version' the version.\n"
    "exit status: 0 done, 1 usage error, 2 unreadable list, 3 a URL could not be\n"
    "decomposed, 4 reading or writing failed\n";

// Dispatches on the first argument and returns the command's result as the exit status. Help and
// version are recognised only in that first position, so 'velmora check --help' reaches run_check
// with "--help" in args.
int run(const std::string &command, const std::vector<std::string> &args)
{
    using namespace velmora_cli;
    if (command == "check")
        return run_check(args);
    if (command == "explode")
        return run_explode(args);
    if (command == "lint")
        return run_lint(args);
    if (command == "squid-helper")
        return run_squid_helper(args);
    if (command == "-h" || command == "--help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "--version") {
        std::printf("%s\n", version_text());
        return kExitOk;
    }
    // Any other text, including an empty argument, gets the message and the full usage on stderr.
    std::fprintf(stderr, "velmora: unknown command '%s'\n%s", command.c_str(), kUsage);
    return kExitUsage;
}

} // namespace

int main(int argc, char **argv)
{
    // With no command there is nothing to dispatch.
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return velmora_cli::kExitUsage;
    }
    // A reader that goes away ends the answers through a failed write, not
    // through the signal.
    signal(SIGPIPE, SIG_IGN);
    try {
        // argv[1] is the command and the rest are its arguments, so 'velmora check a b' calls run
        // with "check" and {"a", "b"}.
        return run(argv[1], std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "velmora: out of memory\n");
        return velmora_cli::kExitIo;
    }
}
