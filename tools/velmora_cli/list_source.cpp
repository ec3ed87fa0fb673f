// Parsing "[NAME=][FORMAT:]PATH": see list_source.h.
#include "velmora_cli/list_source.h"

#include <string_view>

namespace velmora_cli {

namespace {

// These are the candidates take_format tries: every enumerator of ListFormat.
constexpr ListFormat kFormats[] = {ListFormat::list, ListFormat::domains, ListFormat::hosts, ListFormat::adblock,
                                   ListFormat::squidguard};

// Only ASCII characters count. '/' and ':' are left out, so an '=' after a path or a format prefix
// is never taken for the end of a name.
bool is_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '+';
}

// Empty text is no name, so "=x" keeps its '=' as part of the path.
bool is_category_name(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!is_name_character(c))
            return false;
    return true;
}

// The format the text begins with ("hosts:..."), taken off the text.
bool take_format(std::string_view &text, ListFormat &format)
{
    // Only the text before the first ':' is compared. An unknown prefix such as "C" in "C:x"
    // leaves the whole text as the path.
    size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    for (ListFormat candidate : kFormats) {
        if (text.substr(0, colon) == format_name(candidate)) {
            format = candidate;
            text.remove_prefix(colon + 1);
            return true;
        }
    }
    return false;
}

} // namespace

// The name is taken before the format. So "ads=hosts:f" gives name ads, format hosts and path f.
// In "hosts:a=b" the text before '=' holds ':' and is no name, giving format hosts and path "a=b".
ListSource parse_list_source(const std::string &text)
{
    ListSource source;
    std::string_view rest = text;
    size_t equals = rest.find('=');
    if (equals != std::string_view::npos && is_category_name(rest.substr(0, equals))) {
        source.name = rest.substr(0, equals);
        rest.remove_prefix(equals + 1);
    }
    take_format(rest, source.format);
    source.path = rest;
    // "ads=" and "hosts:" both leave an empty path and get this error.
    if (source.path.empty())
        source.error = "list source '" + text + "' names no file";
    return source;
}

const char *format_name(ListFormat format)
{
    switch (format) {
    case ListFormat::list: return "list";
    case ListFormat::domains: return "domains";
    case ListFormat::hosts: return "hosts";
    case ListFormat::adblock: return "adblock";
    case ListFormat::squidguard: return "squidguard";
    }
    // This is reached only for a value outside the enumerators.
    return "list";
}

} // namespace velmora_cli
