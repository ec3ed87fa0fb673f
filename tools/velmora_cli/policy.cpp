// Category policy: the judgement of one lookup result.
//
// Thread-safety: see policy.h.
#include "velmora_cli/policy.h"

#include <charconv>

#include "velmora/category.h"

namespace velmora_cli {

bool CategoryPolicy::category_denies(uint32_t number) const
{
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

bool category_numbers(const std::vector<std::string> &categories, CategoryNames &names, std::set<uint32_t> &numbers,
                      std::string &error)
{
    for (const std::string &category : categories) {
        if (category.empty()) {
            error = "empty category name";
            return false;
        }
        uint32_t number = 0;
        auto [end, ec] = std::from_chars(category.data(), category.data() + category.size(), number);
        bool numeric = ec == std::errc() && end == category.data() + category.size();
        numbers.insert(numeric ? number : static_cast<uint32_t>(names.number(category)));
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
    if (!category_numbers(deny, names, denied_only, error) || !category_numbers(allow, names, allowed, error))
        return std::nullopt;
    return CategoryPolicy(std::move(denied_only), std::move(allowed));
}

} // namespace velmora_cli
