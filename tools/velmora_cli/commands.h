// The subcommands of the velmora tool; each returns the exit status.
#ifndef VELMORA_CLI_COMMANDS_H
#define VELMORA_CLI_COMMANDS_H

#include <string>
#include <vector>

namespace velmora_cli {

int run_check(const std::vector<std::string> &args);
int run_explode(const std::vector<std::string> &args);
int run_lint(const std::vector<std::string> &args);
int run_squid_helper(const std::vector<std::string> &args);

} // namespace velmora_cli

#endif
