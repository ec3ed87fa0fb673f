// Checks of URL list lines ("URL TYPE ACTION [ARGUMENT]") for what loads
// nothing or loads otherwise than its writer probably meant: blanks other than
// one space between fields, a network written with a slash, an IPv6 address
// without brackets, an unknown or lower-case type letter, an unknown modifier,
// an unknown action, a regular expression that does not compile. Each
// finding says in plain words what the library makes of the line and what to
// write instead. The checks read the line only; whether it loads is the
// loader's to tell.
// Thread-safety: pure functions of their arguments.
#ifndef VELMORA_CLI_LIST_LINT_H
#define VELMORA_CLI_LIST_LINT_H

#include <string>
#include <string_view>
#include <vector>

namespace velmora_cli {

struct LintFinding {
    std::string problem; // what is wrong and how the line reads
    std::string instead; // the line or text to write instead
};

// The findings for one list line without its line end, read with the given
// hint (0..5); none for empty and comment lines and for lines that are fine.
std::vector<LintFinding> lint_list_line(std::string_view line, int hint);

} // namespace velmora_cli

#endif
