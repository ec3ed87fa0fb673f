// One pattern listed in several categories of a source (a host in both
// "adult" and "mixed_adult" of a squidGuard tree) must carry all of them, but
// the library keeps only the last action of a repeated entry. CategoryMerge
// remembers the categories each entry text got so far and widens the action
// of a repeat to all of them, so the repeat replaces the first entry with
// one that has every category.
//
// Invariant: entries are "PATTERN TYPE C NUMBERS"; an entry is known by the
// hash of its "PATTERN TYPE " part (a 64-bit hash: a collision would merge
// two patterns' categories, which the size of real lists makes negligible).
// Memory: one hash and one set number per distinct entry; the sets of
// numbers are shared.
//
// Thread-safety: none; the loading thread owns it.
#ifndef VELMORA_CLI_IMPORTERS_CATEGORY_MERGE_H
#define VELMORA_CLI_IMPORTERS_CATEGORY_MERGE_H

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora_cli {

class CategoryMerge {
public:
    // entry ends with action ("C 3" or "C 3,7"); when the same pattern and
    // type came with other categories before, the action is widened to all.
    void merge(std::string &entry, const std::string &action);

private:
    using Numbers = std::vector<int>; // sorted, no repeats

    uint32_t intern(const Numbers &numbers);

    std::unordered_map<uint64_t, uint32_t> set_of_entry_;
    std::vector<Numbers> sets_;
    std::map<Numbers, uint32_t> set_numbers_;
};

} // namespace velmora_cli

#endif
