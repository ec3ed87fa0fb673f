// Hosts files used as block lists: "ADDRESS NAME [NAME...]" lines (the address
// is where the names would resolve, 0.0.0.0 or 127.0.0.1 in block lists, and
// does not matter here), '#' comments anywhere. Each name becomes a host
// entry; the names every hosts file gives its own machine (localhost and
// kin) are skipped, as are addresses written as names.
//
// Thread-safety: pure functions.
#include <algorithm>
#include <array>

#include "velmora_cli/importers/importer.h"
#include "velmora_cli/importers/rule_text.h"

namespace velmora_cli {

namespace {

constexpr std::array<std::string_view, 12> kLocalNames = {
    "localhost",    "localhost.localdomain", "local",        "broadcasthost",  "ip6-localhost", "ip6-loopback",
    "ip6-localnet", "ip6-mcastprefix",       "ip6-allnodes", "ip6-allrouters", "ip6-allhosts",  "localhost6",
};

bool is_local_name(const std::string &host)
{
    return std::find(kLocalNames.begin(), kLocalNames.end(), host) != kLocalNames.end();
}

// Adds what one name of the line becomes to the line's conversion.
void convert_name(std::string_view name, const std::string &action, Conversion &result)
{
    if (address_pattern(name).kind != AddressKind::none) {
        result.skipped.push_back("address as name");
        return;
    }
    std::optional<std::string> host = normalized_host(name);
    if (!host)
        result.unreadable = "bad host name";
    else if (is_local_name(*host))
        result.skipped.push_back("local name");
    else
        result.entries.push_back(entry_line(*host, "U", action));
}

} // namespace

Conversion convert_hosts_rule(std::string_view rule, const std::string &action)
{
    std::string_view text = without_comment(rule);
    if (text.empty())
        return {};
    std::string_view address = take_word(text);
    if (address.find('/') != std::string_view::npos || address_pattern(address).kind != AddressKind::valid)
        return unreadable_rule("no address first on the line");
    if (text.empty())
        return unreadable_rule("address without a name");
    Conversion result;
    for (std::string_view name = take_word(text); !name.empty(); name = take_word(text))
        convert_name(name, action, result);
    return result;
}

} // namespace velmora_cli
