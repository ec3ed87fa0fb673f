// Command-line options of the velmora subcommands, declared per subcommand
// from what it accepts and read by CLI11.
#include "velmora_cli/options.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <CLI/CLI.hpp>

namespace velmora_cli {

namespace {

void add_list_options(CLI::App &app, Options &options)
{
    // One value per -l, so that the URLs after it stay URLs.
    app.add_option("-l,--list", options.lists, "a list: [NAME=][FORMAT:]PATH, FORMAT one of list (the default), domains, hosts, adblock, "
                   "squidguard (a category directory tree); NAME a category every entry gets; repeat for "
                   "several lists, loaded in order")
        ->type_name("LIST")
        ->allow_extra_args(false);
    app.add_option("--hint", options.hint,
                   "how list lines are read (0..5); it overrides the action written on a line too")
        ->type_name("N")
        ->check(CLI::Range(0, 5));
}

void add_helper_options(CLI::App &app, Options &options)
{
    const std::map<std::string, HelperMode> modes{{"acl", HelperMode::acl}, {"rewrite", HelperMode::rewrite}};
    app.add_option("--mode", options.mode, "the Squid helper protocol: acl (external ACL) or rewrite (URL rewriter)")
        ->type_name("MODE")
        ->transform(CLI::CheckedTransformer(modes));
    app.add_option("--deny-url", options.deny_url, "where rewrite mode sends denied requests")->type_name("URL");
    const std::map<std::string, OnError> on_error{{"deny", OnError::deny}, {"allow", OnError::allow}};
    app.add_option("--on-error", options.on_error,
                   "the answer while no list could be loaded: deny (default) or allow")
        ->type_name("MODE")
        ->transform(CLI::CheckedTransformer(on_error));
    app.add_option("--reload-min-fraction", options.reload_min_fraction,
                   "refuse a reload that keeps fewer than this fraction of the serving entries (default 0.5)")
        ->type_name("F")
        ->check(CLI::Range(0.0, 1.0));
}

void declare(CLI::App &app, const Accepted &accepted, Options &options)
{
    if (accepted.lists)
        add_list_options(app, options);
    if (accepted.nocase)
        app.add_flag("--nocase-url", options.nocase_url, "lower-case every URL before the lookup");
    if (accepted.list_mode)
        app.add_flag("--list", options.list_mode, "decompose the arguments as list entries, not as URLs to check");
    if (accepted.helper)
        add_helper_options(app, options);
    if (accepted.urls)
        app.add_option("URL", options.urls, "URLs; without any, one per line of standard input");
}

constexpr const char *kFooter = "exit status: 0 done, 1 usage error, 2 unreadable list, 3 a URL could not be\n"
                                "decomposed, 4 reading or writing failed";

} // namespace

const char *version_text()
{
    return "velmora " VELMORA_VERSION;
}

int usage_error(const std::string &command, const std::string &error)
{
    std::fprintf(stderr, "velmora %s: %s\nRun 'velmora %s --help' for usage.\n", command.c_str(), error.c_str(),
                 command.c_str());
    return kExitUsage;
}

std::optional<int> parse_options(const std::string &command, const std::string &summary,
                                 const std::vector<std::string> &args, const Accepted &accepted, Options &options)
{
    CLI::App app(summary, "velmora " + command);
    app.footer(kFooter);
    declare(app, accepted, options);
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp &) {
        std::fputs(app.help().c_str(), stdout);
        return kExitOk;
    } catch (const CLI::ParseError &error) {
        return usage_error(command, error.what());
    }
    return std::nullopt;
}

} // namespace velmora_cli
