// Command-line options of the velmora subcommands, read with CLI11: every
// subcommand has its own --help (on standard output, exit status 0), and an
// unknown option or a bad value is named in the error.
//
// Thread-safety: parse_options runs once, on the main thread, before any
// other thread starts.
#ifndef VELMORA_CLI_OPTIONS_H
#define VELMORA_CLI_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "velmora_cli/decision_log.h"

namespace velmora_cli {

// Exit statuses shared by the subcommands.
constexpr int kExitOk = 0;
// A usage error; for lint also: some list line loaded nothing.
constexpr int kExitUsage = 1;
constexpr int kExitUnreadableList = 2;
// Some URL could not be decomposed (not a URL in check mode). Chosen apart
// from the usage and list statuses so scripts can tell the three apart.
constexpr int kExitInvalidUrl = 3;
// Reading the URLs or writing the answers failed (e.g. the reader went away).
constexpr int kExitIo = 4;

enum class HelperMode { acl, rewrite };

// What the helper answers while it has no list to answer from.
enum class OnError { deny, allow };

struct Options {
    std::vector<std::string> lists; // -l LIST, in the order given
    int hint = 0;                   // --hint N (0..5): how list lines are read
    bool nocase_url = false;        // --nocase-url: lower-case every URL before the lookup
    bool list_mode = false;         // explode --list: decompose the URLs as list entries
    bool explain = false;           // check --explain: say how the answer came about
    HelperMode mode = HelperMode::acl;
    std::string deny_url;           // --deny-url URL (rewrite mode)
    OnError on_error = OnError::deny;
    // A reload that would keep fewer than this fraction of the serving
    // entries is refused.
    double reload_min_fraction = 0.5;
    std::string config_file;                // -c FILE: settings the command line does not give
    std::vector<std::string> deny_categories;  // --deny: only these categories deny
    std::vector<std::string> allow_categories; // --allow: these categories are exceptions
    DecisionLogLevel log_decisions = DecisionLogLevel::none;
    std::string log_file;
    long long log_max_size = 10000000; // bytes; the decision log rotates at this size
    int log_history = 5;               // rotated generations kept
    std::vector<std::string> urls;     // the remaining arguments
};

// What a subcommand accepts besides its URL arguments.
struct Accepted {
    bool lists = false;     // -l, --hint
    bool nocase = false;    // --nocase-url
    bool list_mode = false; // --list
    bool explain = false;   // --explain
    bool helper = false;    // --mode, --deny-url, --on-error, --reload-min-fraction
    bool policy = false;    // -c, --deny, --allow
    bool logging = false;   // --log-decisions, --log-file, --log-max-size, --log-history
    bool urls = true;       // URL arguments
};

// The text of "velmora --version".
const char *version_text();

// Parses args (the arguments after the subcommand name). With -c FILE, every
// setting of the file that the command line does not give is taken from the
// file (a command line with -l replaces the file's lists, with --deny or
// --allow its categories). Returns nothing when the subcommand should run;
// otherwise the exit status to end with: 0 after printing the help on
// standard output, kExitUsage after printing a usage error on standard error
// (also for a configuration file that cannot be read or holds a wrong
// setting).
std::optional<int> parse_options(const std::string &command, const std::string &summary,
                                 const std::vector<std::string> &args, const Accepted &accepted, Options &options);

// Prints "velmora COMMAND: error" and the hint to ask for help on standard
// error; returns kExitUsage.
int usage_error(const std::string &command, const std::string &error);

} // namespace velmora_cli

#endif
