// Categories of repeated entries merged: see category_merge.h.
#include "velmora_cli/importers/category_merge.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace velmora_cli {

namespace {

// The numbers of "C 3,7".
std::vector<int> numbers_of(std::string_view action)
{
    std::vector<int> numbers;
    if (action.starts_with("C "))
        action.remove_prefix(2);
    while (!action.empty()) {
        int number = 0;
        auto [end, error] = std::from_chars(action.data(), action.data() + action.size(), number);
        if (error != std::errc())
            break;
        numbers.push_back(number);
        action.remove_prefix(static_cast<size_t>(end - action.data()));
        if (!action.empty())
            action.remove_prefix(1); // the comma
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::string action_of(const std::vector<int> &numbers)
{
    std::string action = "C ";
    for (size_t i = 0; i < numbers.size(); i++)
        action += (i == 0 ? "" : ",") + std::to_string(numbers[i]);
    return action;
}

} // namespace

uint32_t CategoryMerge::intern(const Numbers &numbers)
{
    auto [it, added] = set_numbers_.try_emplace(numbers, static_cast<uint32_t>(sets_.size()));
    if (added)
        sets_.push_back(numbers);
    return it->second;
}

void CategoryMerge::merge(std::string &entry, const std::string &action)
{
    if (!entry.ends_with(action))
        return;
    std::string_view head = std::string_view(entry).substr(0, entry.size() - action.size());
    uint64_t key = std::hash<std::string_view>{}(head);
    Numbers own = numbers_of(action);
    auto [it, added] = set_of_entry_.try_emplace(key, 0);
    if (added) {
        it->second = intern(own);
        return;
    }
    Numbers merged;
    const Numbers &before = sets_[it->second];
    std::set_union(before.begin(), before.end(), own.begin(), own.end(), std::back_inserter(merged));
    it->second = intern(merged);
    if (merged != own)
        entry.replace(head.size(), std::string::npos, action_of(merged));
}

} // namespace velmora_cli
