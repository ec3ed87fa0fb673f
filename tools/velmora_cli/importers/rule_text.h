// Pieces shared by the importers: trimming and comments, host names and
// addresses turned into the list language's host and address patterns.
//
// Invariant: every text returned is a valid URL field (no space) as the list
// language writes it: hosts in lower case, IPv6 in brackets, CIDR blocks as
// LOW-HIGH ranges.
//
// Thread-safety: pure functions.
#ifndef VELMORA_CLI_IMPORTERS_RULE_TEXT_H
#define VELMORA_CLI_IMPORTERS_RULE_TEXT_H

#include <optional>
#include <string>
#include <string_view>

#include "velmora_cli/importers/importer.h"

namespace velmora_cli {

// Without leading and trailing blanks (spaces, tabs, carriage returns).
std::string_view trimmed(std::string_view text);

// The text before a '#' that starts the line or follows a blank, trimmed.
std::string_view without_comment(std::string_view text);

// The first blank-separated word of text, taken off it.
std::string_view take_word(std::string_view &text);

// The host name in lower case, without a trailing dot, when it is one:
// labels of letters, digits, '-' and '_', the last one not all digits.
std::optional<std::string> normalized_host(std::string_view text);

enum class AddressKind { none, valid, invalid };

struct AddressPattern {
    AddressKind kind = AddressKind::none; // none: not written as an address
    std::string pattern;                  // the URL field, when valid
};

// An IPv4 or IPv6 address (IPv6 with or without brackets) or CIDR block as
// an address or range pattern.
AddressPattern address_pattern(std::string_view text);

// The host pattern of a host name or an address (not a block), when it is one.
std::optional<std::string> host_pattern(std::string_view text);

// "PATTERN TYPE ACTION"
std::string entry_line(std::string_view pattern, const char *type, const std::string &action);

// The entries of a host (or address) and a path below it. A host pattern with
// a path covers that host only, not its sub-domains; "*.HOST/PATH" adds the
// hosts one label below it (www., www2., cdn.). An empty path gives the host
// entry, which covers every sub-domain by itself. Paths ignore letter case.
void add_host_path_entries(const std::string &host, std::string_view path, const std::string &action,
                           Conversion &result);

// A rule that cannot be read, or one left out, for the given reason.
Conversion unreadable_rule(const char *reason);
Conversion skipped_rule(const char *reason);

// A host or address (or CIDR block) as the entry covering it; the reason
// when it is neither.
Conversion host_or_address(std::string_view text, const std::string &action);

} // namespace velmora_cli

#endif
