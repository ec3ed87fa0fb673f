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
    // "C 7,3,3" yields 7, 3, 3, which sorting and dropping repeats turn into [3,7], so the same
    // categories in any order make one set; parsing stops at the first text that is not a number.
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
    // A new set takes the next index of sets_, so set numbers stay valid and index sets_ directly.
    auto [it, added] = set_numbers_.try_emplace(numbers, static_cast<uint32_t>(sets_.size()));
    if (added)
        sets_.push_back(numbers);
    return it->second;
}

uint32_t CategoryMerge::set_of_action(const std::string &action)
{
    // Repeated calls with the same action text reuse the last set instead of parsing again;
    // sets_.empty() forces parsing on the first call, when last_set_ names no set yet.
    if (sets_.empty() || action != last_action_) {
        last_action_ = action;
        last_set_ = intern(numbers_of(action));
    }
    return last_set_;
}

size_t CategoryMerge::slot_of(uint64_t key) const
{
    // The mask works because grow keeps the size a power of two (1024, then doubled); probing is
    // linear and ends because the table never fills.
    size_t mask = keys_.size() - 1;
    size_t slot = static_cast<size_t>(key * 0x9E3779B97F4A7C15ULL) & mask;
    while (keys_[slot] != 0 && keys_[slot] != key)
        slot = (slot + 1) & mask;
    return slot;
}

void CategoryMerge::grow()
{
    std::vector<uint64_t> keys(std::max<size_t>(1024, keys_.size() * 2), 0);
    std::vector<uint32_t> sets(keys.size(), 0);
    keys.swap(keys_);
    sets.swap(set_of_slot_);
    for (size_t i = 0; i < keys.size(); i++) {
        if (keys[i] == 0)
            continue;
        size_t slot = slot_of(keys[i]);
        keys_[slot] = keys[i];
        set_of_slot_[slot] = sets[i];
    }
}

void CategoryMerge::merge(std::string &entry, const std::string &action)
{
    if (!entry.ends_with(action))
        return;
    std::string_view head = std::string_view(entry).substr(0, entry.size() - action.size());
    uint64_t key = std::hash<std::string_view>{}(head) | 1; // never 0, the empty mark
    uint32_t own = set_of_action(action);
    // Growing before the lookup keeps the table at most three quarters full: 1024 slots hold 768
    // keys and the 769th doubles it; the first call grows the empty table, so slot_of never sees
    // size 0.
    if ((used_ + 1) * 4 > keys_.size() * 3)
        grow();
    size_t slot = slot_of(key);
    if (keys_[slot] == 0) {
        keys_[slot] = key;
        set_of_slot_[slot] = own;
        used_++;
        return;
    }
    if (set_of_slot_[slot] == own)
        return;
    Numbers merged;
    const Numbers &before = sets_[set_of_slot_[slot]];
    const Numbers &added = sets_[own];
    std::set_union(before.begin(), before.end(), added.begin(), added.end(), std::back_inserter(merged));
    set_of_slot_[slot] = intern(merged);
    // When the union equals the entry's own set, the entry already has every category and stays;
    // otherwise before [3] and own [7] rewrite it to "C 3,7", and the slot keeps the union for
    // later repeats.
    if (set_of_slot_[slot] != own)
        entry.replace(head.size(), std::string::npos, action_of(merged));
}

} // namespace velmora_cli
