// Adblock filter lists: the network rules a URL filter can honour outside a
// browser, read the way bench/ublock_lists.py converts the real lists.
//
//   ||host^, ||host/, ||host       the host and its sub-domains   host U D
//   ||host/path, ||host/path/^     paths below /path on them      host/path Uc D
//                                  and one label below the host   *.host/path Uc D
//   @@ before either               an allow exception             ... A
//   host.name (a plain host line)  the host and its sub-domains   host U D
//
// Adblock patterns ignore letter case, hence "Uc" for paths. Paths are matched
// by whole segments: ||h/image- covers /image- and below it, not /image-1.png;
// and a host with a path covers sub-domains one label deep only.
// Headers ([Adblock Plus 2.0]) and '!' comments are not rules. Everything else
// is skipped and counted by reason rather than approximated: cosmetic rules
// (##, #@#, #?#...), options after '$' (they restrict a rule to resource
// types, domains... that a URL alone does not show), regular expressions,
// wildcards, '|' anchors, '^' separators inside a pattern, host prefixes
// without an end (||ads matches adserver.com too) and other syntax.
//
// Thread-safety: pure functions.
#include "velmora_cli/importers/importer.h"
#include "velmora_cli/importers/rule_text.h"

namespace velmora_cli {

namespace {

const std::string kAllow = "A";

// ##, #@#, #?#, #$#, #%#, #@?#, #@$#, #@%#
bool is_cosmetic(std::string_view rule)
{
    for (size_t hash = rule.find('#'); hash != std::string_view::npos; hash = rule.find('#', hash + 1)) {
        size_t next = hash + 1;
        if (next < rule.size() && rule[next] == '@')
            next++;
        if (next < rule.size() && (rule[next] == '?' || rule[next] == '$' || rule[next] == '%'))
            next++;
        if (next < rule.size() && rule[next] == '#')
            return true;
    }
    return false;
}

bool is_path_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '~' || c == '%' || c == '/' || c == '-';
}

// "/path", "/path/", "/path^" or "/path/^" as the path of an entry.
Conversion host_path_rule(const std::string &host, std::string_view path, const std::string &action)
{
    if (path.ends_with('^'))
        path.remove_suffix(1);
    if (path.ends_with('/'))
        path.remove_suffix(1);
    if (path.find('^') != std::string_view::npos)
        return skipped_rule("separator inside");
    for (char c : path)
        if (!is_path_character(c))
            return skipped_rule("other syntax");
    Conversion result;
    add_host_path_entries(host, path, action, result);
    return result;
}

// What follows "||".
Conversion host_anchored_rule(std::string_view body, const std::string &action)
{
    size_t end = body.find_first_of("^/|");
    std::string_view rest = end == std::string_view::npos ? std::string_view() : body.substr(end);
    std::optional<std::string> host = host_pattern(body.substr(0, end));
    if (rest.ends_with('|'))
        return skipped_rule("anchor");
    if (rest.empty())
        return skipped_rule("open host end");
    if (!host)
        return skipped_rule("other syntax");
    if (rest.front() == '^' && rest.size() > 1)
        return skipped_rule("separator inside");
    return host_path_rule(*host, rest.front() == '^' ? std::string_view() : rest, action);
}

Conversion plain_host_rule(std::string_view rule, const std::string &action)
{
    std::optional<std::string> host = rule.find('.') != std::string_view::npos ? host_pattern(rule) : std::nullopt;
    if (!host)
        return skipped_rule("not host-anchored");
    Conversion result;
    result.entries.push_back(entry_line(*host, "U", action));
    return result;
}

} // namespace

Conversion convert_adblock_rule(std::string_view rule, const std::string &action)
{
    std::string_view text = trimmed(rule);
    if (text.empty() || text.front() == '!' || text.front() == '[')
        return {};
    if (is_cosmetic(text))
        return skipped_rule("cosmetic");
    bool exception = text.starts_with("@@");
    if (exception)
        text.remove_prefix(2);
    const std::string &verdict = exception ? kAllow : action;
    if (text.find('$') != std::string_view::npos)
        return skipped_rule("options");
    if (text.size() > 1 && text.front() == '/' && text.back() == '/')
        return skipped_rule("regular expression");
    if (text.find('*') != std::string_view::npos)
        return skipped_rule("wildcard");
    if (text.starts_with("||"))
        return host_anchored_rule(text.substr(2), verdict);
    if (text.starts_with('|') || text.ends_with('|'))
        return skipped_rule("anchor");
    return plain_host_rule(text, verdict);
}

} // namespace velmora_cli
