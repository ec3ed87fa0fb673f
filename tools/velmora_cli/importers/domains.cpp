// Domain lists: one host, address or CIDR block per line, '#' comments. A
// leading "." or "*." is the host itself; every entry covers the host and its
// sub-domains (the list language's host patterns do), a CIDR block the range
// of addresses it spans. Letter case does not matter.
//
// Thread-safety: a pure function.
#include "velmora_cli/importers/importer.h"
#include "velmora_cli/importers/rule_text.h"

namespace velmora_cli {

Conversion convert_domains_rule(std::string_view rule, const std::string &action)
{
    std::string_view text = without_comment(rule);
    if (text.empty())
        return {};
    std::string_view host = take_word(text);
    if (!text.empty())
        return unreadable_rule("more than one host on the line");
    if (host.starts_with("*."))
        host.remove_prefix(2);
    else if (host.starts_with('.'))
        host.remove_prefix(1);
    return host_or_address(host, action);
}

} // namespace velmora_cli
