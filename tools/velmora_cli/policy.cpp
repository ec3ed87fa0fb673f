// Category policy: the judgement of one lookup result.
//
// Thread-safety: see policy.h.
#include "velmora_cli/policy.h"

#include <charconv>

#include "velmora/category.h"
#include "velmora_cli/report.h"

namespace velmora_cli {

bool CategoryPolicy::category_denies(uint32_t number) const
{
    // An empty deny set means every category number denies; otherwise only numbers in the set
    // deny.
    return denied_only_.empty() || denied_only_.count(number) != 0;
}

bool CategoryPolicy::denies(const URLLIST_ITEM_DATA *result) const
{
    if (result == nullptr)
        return false;
    if (result->action == UA_DENY)
        return true;
    if (result->action != UA_CATEGORY)
        return false;
    const auto *categories = static_cast<const cat_t *>(result->action_data);
    // A category entry without numbers stands for "listed": it denies unless
    // a deny set narrows denial to named categories.
    if (categories == nullptr || categories->num == 0)
        return denied_only_.empty();
    // The walk stops at the first allowed number. With categories {3, 7}, --deny 3 and --allow 7,
    // number 3 marks the entry denied, but 7 then returns false and the request passes. Without
    // --deny or --allow, any number denies.
    bool denied = false;
    for (uint32_t k = 0; k < categories->num; k++) {
        uint32_t number = categories->catnums[k];
        if (allowed_.count(number) != 0)
            return false;
        denied = denied || category_denies(number);
    }
    return denied;
}

namespace {

bool is_category_number(const std::string &category)
{
    uint32_t number = 0;
    auto [end, ec] = std::from_chars(category.data(), category.data() + category.size(), number);
    // from_chars takes only decimal digits here (no sign) and must consume the whole text. "12" is
    // a number; "12a", "-1" and anything above 4294967295 (out of range) are treated as names.
    return ec == std::errc() && end == category.data() + category.size();
}

bool category_numbers(const std::vector<std::string> &categories, CategoryNames &names, std::set<uint32_t> &numbers,
                      std::string &error)
{
    for (const std::string &category : categories) {
        // The loop stops at the first empty category. Numbers inserted before it stay in the set,
        // but policy_from_names then returns no policy.
        if (category.empty()) {
            error = "empty category name";
            return false;
        }
        uint32_t number = 0;
        // The parsed value is used only when the whole text is a number; otherwise the number
        // comes from names.
        std::from_chars(category.data(), category.data() + category.size(), number);
        // The result is a set, so a category given twice collapses into one number.
        numbers.insert(is_category_number(category) ? number : static_cast<uint32_t>(names.reserve(category)));
    }
    return true;
}

} // namespace

std::optional<CategoryPolicy> policy_from_names(const std::vector<std::string> &deny,
                                                const std::vector<std::string> &allow, CategoryNames &names,
                                                std::string &error)
{
    std::set<uint32_t> denied_only;
    std::set<uint32_t> allowed;
    // deny is converted first. If it fails, allow is not read, and error holds that one reason.
    if (!category_numbers(deny, names, denied_only, error) || !category_numbers(allow, names, allowed, error))
        return std::nullopt;
    return CategoryPolicy(std::move(denied_only), std::move(allowed));
}

void report_unlisted_categories(const std::vector<std::string> &deny, const std::vector<std::string> &allow,
                                 CategoryNames &names)
{
    // Numbers are skipped. Each name is looked up through names and reported, with the option it
    // came from, when no loaded list holds its number.
    for (const auto *given : {&deny, &allow}) {
        for (const std::string &category : *given) {
            if (!is_category_number(category) && !names.listed(names.reserve(category)))
                report_error("%s %s: no list holds a category of that name", given == &deny ? "--deny" : "--allow",
                             category.c_str());
        }
    }
}

} // namespace velmora_cli
