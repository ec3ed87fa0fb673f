// Named lists in the list language ("-l NAME=PATH"): every line keeps its
// entry text and type and gets the list's category instead of its action.
// The forms without a type ("URL VALUE", "URL NUMBER VALUE") get the category
// number as their VALUE; a line of a single field stays as it is (it loads
// nothing and is reported like in any list).
//
// Thread-safety: a pure function.
#include "velmora_cli/importers/importer.h"
#include "velmora_cli/importers/rule_text.h"

namespace velmora_cli {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// "7" of "C 7".
std::string_view category_numbers(const std::string &action)
{
    std::string_view numbers = action;
    if (numbers.starts_with("C "))
        numbers.remove_prefix(2);
    return numbers;
}

} // namespace

Conversion convert_list_rule(std::string_view rule, const std::string &action)
{
    if (rule.ends_with('\r'))
        rule.remove_suffix(1);
    if (rule.empty() || rule.front() == '#')
        return {};
    size_t first = rule.find(' ');
    if (first == std::string_view::npos)
        return Conversion{{std::string(rule)}, {}, nullptr};
    size_t second = rule.find(' ', first + 1);
    std::string_view url = rule.substr(0, first);
    std::string_view type = rule.substr(first + 1, second == std::string_view::npos ? second : second - first - 1);
    std::string line(url);
    if (second == std::string_view::npos || (!type.empty() && is_digit(type.front())))
        line.append(" ").append(category_numbers(action));
    else
        line = entry_line(url, std::string(type).c_str(), action);
    return Conversion{{line}, {}, nullptr};
}

} // namespace velmora_cli
