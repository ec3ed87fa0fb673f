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
// Memory: one hash and one set number per distinct entry (12 bytes, in an
// open-addressing table kept at most three quarters full); the sets of
// numbers are shared.
//
// Thread-safety: none; the loading thread owns it.
#ifndef VELMORA_CLI_IMPORTERS_CATEGORY_MERGE_H
#define VELMORA_CLI_IMPORTERS_CATEGORY_MERGE_H

#include <cstdint>
#include <map>
#include <string>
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
    // The set number of the action, parsed once per action text.
    uint32_t set_of_action(const std::string &action);
    // The slot of the key: where it is, or the empty one where it would go.
    size_t slot_of(uint64_t key) const;
    void grow();

    std::vector<uint64_t> keys_; // 0: empty slot
    std::vector<uint32_t> set_of_slot_;
    size_t used_ = 0;
    std::vector<Numbers> sets_;
    std::map<Numbers, uint32_t> set_numbers_;
    std::string last_action_;
    uint32_t last_set_ = 0;
};

} // namespace velmora_cli

#endif
