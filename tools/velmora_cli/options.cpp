// Command-line options of the velmora subcommands, declared per subcommand
// from what it accepts and read by CLI11.
#include "velmora_cli/options.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <CLI/CLI.hpp>

#include "velmora_cli/config_file.h"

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
    // CLI11 rejects a value outside 0..5 as a usage error.
    app.add_option("--hint", options.hint,
                   "how list lines are read (0..5); it overrides the action written on a line too")
        ->type_name("N")
        ->check(CLI::Range(0, 5));
}

void add_helper_options(CLI::App &app, Options &options)
{
    const std::map<std::string, HelperMode> modes{{"acl", HelperMode::acl}, {"rewrite", HelperMode::rewrite}};
    // Each CheckedTransformer maps the words of its table to enum values, so any other word is
    // rejected as a bad value.
    app.add_option("--mode", options.mode, "the Squid helper protocol: acl (external ACL) or rewrite (URL rewriter)")
        ->type_name("MODE")
        ->transform(CLI::CheckedTransformer(modes));
    app.add_option("--deny-url", options.deny_url, "where rewrite mode sends denied requests")->type_name("URL");
    const std::map<std::string, OnError> on_error{{"deny", OnError::deny}, {"allow", OnError::allow}};
    app.add_option("--on-error", options.on_error,
                   "the answer while no list could be loaded: deny (default) or allow")
        ->type_name("MODE")
        ->transform(CLI::CheckedTransformer(on_error));
    // With 0 only empty reloads are refused; with 1 any reload that loses an entry is refused.
    app.add_option("--reload-min-fraction", options.reload_min_fraction,
                   "refuse a reload that keeps fewer than this fraction of the serving entries (default 0.5)")
        ->type_name("F")
        ->check(CLI::Range(0.0, 1.0));
}

void add_policy_options(CLI::App &app, Options &options)
{
    app.add_option("-c,--config", options.config_file, "a configuration file; the command line overrides it")
        ->type_name("FILE");
    // With the ',' delimiter and no extra args, "--deny a,b --deny c" gives a, b and c, and an
    // argument that follows stays a URL.
    app.add_option("--deny", options.deny_categories,
                   "only these categories deny (comma-separated names; repeatable); without it every category denies")
        ->type_name("CATEGORY[,...]")
        ->delimiter(',')
        ->allow_extra_args(false);
    app.add_option("--allow", options.allow_categories,
                   "the entries of these categories are allow exceptions (comma-separated names; repeatable)")
        ->type_name("CATEGORY[,...]")
        ->delimiter(',')
        ->allow_extra_args(false);
}

void add_logging_options(CLI::App &app, Options &options)
{
    const std::map<std::string, DecisionLogLevel> levels{
        {"none", DecisionLogLevel::none}, {"denied", DecisionLogLevel::denied}, {"all", DecisionLogLevel::all}};
    app.add_option("--log-decisions", options.log_decisions, "which decisions the decision log records: none (default), denied or all")
        ->type_name("LEVEL")
        ->transform(CLI::CheckedTransformer(levels));
    app.add_option("--log-file", options.log_file, "the decision log file")->type_name("FILE");
    // AsSizeValue(true) counts a kilobyte as 1000 bytes, so "10MB" is 10000000, the same as the
    // default.
    app.add_option("--log-max-size", options.log_max_size,
                   "the size at which the decision log is rotated (bytes, or with a unit: 10MB; default 10MB)")
        ->type_name("SIZE")
        ->transform(CLI::AsSizeValue(true));
    app.add_option("--log-history", options.log_history, "rotated decision logs kept (default 5)")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
}

// Only the options the subcommand accepts are declared. CLI11 rejects the rest as unknown, and
// FileArguments drops file settings for them.
void declare(CLI::App &app, const Accepted &accepted, Options &options)
{
    if (accepted.lists)
        add_list_options(app, options);
    if (accepted.nocase)
        app.add_flag("--nocase-url", options.nocase_url, "lower-case every URL before the lookup");
    if (accepted.list_mode)
        app.add_flag("--list", options.list_mode, "decompose the arguments as list entries, not as URLs to check");
    if (accepted.explain)
        app.add_flag("--explain", options.explain,
                     "below each answer, say how it came about: the canonical URL looked up, the policy's judgement");
    if (accepted.helper)
        add_helper_options(app, options);
    if (accepted.policy)
        add_policy_options(app, options);
    if (accepted.logging)
        add_logging_options(app, options);
    if (accepted.urls)
        app.add_option("URL", options.urls, "URLs; without any, one per line of standard input");
}

// The statuses listed match the kExit constants of options.h.
constexpr const char *kFooter = "exit status: 0 done, 1 usage error, 2 unreadable list, 3 a URL could not be\n"
                                "decomposed, 4 reading or writing failed";

// The file's settings as arguments, for the options this subcommand has and
// the command line did not give.
class FileArguments {
public:
    // The app is held by reference because absent() reads the counts of the first parse; the
    // object must be used before the app is cleared.
    explicit FileArguments(const CLI::App &app) : app_(app) {}

    void add(const char *option, const std::optional<std::string> &value)
    {
        // The option and its value are added only when the file gives the setting and the option
        // is declared but missing from the command line.
        if (value && absent(option)) {
            args_.emplace_back(option);
            args_.push_back(*value);
        }
    }

    void add_each(const char *option, const std::vector<std::string> &values)
    {
        // One use of the option on the command line replaces the file's whole list rather than
        // adding to it. Otherwise every value is added; the repeated absent() check in add() still
        // holds because adding arguments changes no count.
        if (!absent(option))
            return;
        for (const std::string &value : values)
            add(option, value);
    }

    template <class Number>
    void add_number(const char *option, const std::optional<Number> &value)
    {
        // std::to_string formats the number; a double such as 0.5 becomes "0.500000", which reads
        // back as 0.5.
        if (value)
            add(option, std::to_string(*value));
    }

    void add_flag(const char *option, const std::optional<bool> &value)
    {
        // Only a flag set to true in the file adds the option. False or unset adds nothing, so the
        // file cannot switch a flag off.
        if (value.value_or(false) && absent(option))
            args_.emplace_back(option);
    }

    std::vector<std::string> take() { return std::move(args_); }

private:
    bool absent(const char *option) const
    {
        // An option this subcommand does not declare counts as present, so its file setting is
        // dropped. count() is zero when the command line did not give the option.
        const CLI::Option *declared = app_.get_option_no_throw(option);
        return declared != nullptr && declared->count() == 0;
    }

    const CLI::App &app_;
    std::vector<std::string> args_;
};

std::vector<std::string> file_arguments(const FileSettings &file, const CLI::App &app)
{
    FileArguments args(app);
    // Each setting is checked against the first parse of the command line, and the arguments come
    // out in this fixed order.
    args.add_each("-l", file.lists);
    args.add_each("--deny", file.deny);
    args.add_each("--allow", file.allow);
    args.add("--mode", file.mode);
    args.add_number("--hint", file.hint);
    args.add_flag("--nocase-url", file.nocase_url);
    args.add("--deny-url", file.deny_url);
    args.add("--on-error", file.on_error);
    args.add_number("--reload-min-fraction", file.reload_min_fraction);
    args.add("--log-decisions", file.log_decisions);
    args.add("--log-file", file.log_file);
    args.add_number("--log-max-size", file.log_max_size);
    args.add_number("--log-history", file.log_history);
    return args.take();
}

void parse(CLI::App &app, const std::vector<std::string> &args)
{
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
}

// Parses once more with the file's settings in front of the command line's.
void apply_config_file(CLI::App &app, const std::vector<std::string> &args, Options &options)
{
    FileSettings file;
    std::string error;
    // A file that cannot be read is thrown as a ValidationError, which is a CLI11 ParseError, so
    // parse_options reports it as a usage error.
    if (!read_config_file(options.config_file, file, error))
        throw CLI::ValidationError(error);
    // The file's arguments go first and the command line's after them. Because the file gives only
    // what the command line lacks, no option comes from both.
    std::vector<std::string> combined = file_arguments(file, app);
    combined.insert(combined.end(), args.begin(), args.end());
    // The path is saved because Options{} resets every field. app.clear() resets the first parse,
    // so the second parse starts from the defaults. Both resets must come after file_arguments,
    // which needs the first parse's counts.
    const std::string config_file = options.config_file;
    options = Options{};
    app.clear();
    try {
        parse(app, combined);
    } catch (const CLI::ParseError &wrong) {
        // Errors of the combined parse are prefixed with the file name, since they may come from
        // one of the file's settings.
        throw CLI::ValidationError(config_file + ": " + wrong.what());
    }
}

} // namespace

const char *version_text()
{
    // This is string-literal concatenation, so VELMORA_VERSION must expand to a string literal.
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
    try {
        // The configuration file is read only when this first parse has set -c.
        parse(app, args);
        if (!options.config_file.empty())
            apply_config_file(app, args, options);
    } catch (const CLI::CallForHelp &) {
        std::fputs(app.help().c_str(), stdout);
        return kExitOk;
    } catch (const CLI::ParseError &error) {
        return usage_error(command, error.what());
    }
    // nullopt means the options are filled in and the subcommand runs.
    return std::nullopt;
}

} // namespace velmora_cli
