// The velmora configuration file (-c FILE): everything the command-line
// options hold, one setting per line, read with the library's configuration
// reader (so "include FILE" lines, "#" comments and the typed values with
// unit words work as in every configuration of the library's daemons).
//
//   list [NAME=][FORMAT:]PATH     one line per list, in the order given
//   deny CATEGORY[,CATEGORY...]   repeatable; the names add up
//   allow CATEGORY[,CATEGORY...]  repeatable; the names add up
//   mode acl|rewrite              hint 0..5             nocase_url yes|no
//   deny_url TEMPLATE             on_error deny|allow   reload_min_fraction 0.5
//   log_decisions none|denied|all log_file PATH
//   log_max_size SIZE (10m, 1g...) log_history N
//
// Among lines with the same key the first counts (the reader's rule), except
// for list, deny and allow, whose lines all count. A key that is not one of
// these is refused with its file and line, so a misspelt setting is never
// silently ignored.
//
// Thread-safety: reading is done once, on the main thread, before serving.
#ifndef VELMORA_CLI_CONFIG_FILE_H
#define VELMORA_CLI_CONFIG_FILE_H

#include <optional>
#include <string>
#include <vector>

namespace velmora_cli {

// What a configuration file sets; an unset optional means "not in the file".
struct FileSettings {
    std::vector<std::string> lists;
    std::vector<std::string> deny;  // category names
    std::vector<std::string> allow; // category names
    std::optional<std::string> mode;
    std::optional<int> hint;
    std::optional<bool> nocase_url;
    std::optional<std::string> deny_url;
    std::optional<std::string> on_error;
    std::optional<double> reload_min_fraction;
    std::optional<std::string> log_decisions;
    std::optional<std::string> log_file;
    std::optional<long long> log_max_size;
    std::optional<int> log_history;
};

// False with a message naming the file (and line, where there is one) when
// the file cannot be read, holds an unknown key, or a value that does not
// convert.
bool read_config_file(const std::string &path, FileSettings &settings, std::string &error);

// Splits "a,b,,c" into its non-empty names.
std::vector<std::string> split_names(const std::string &text);

} // namespace velmora_cli

#endif
