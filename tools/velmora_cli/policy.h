// Category policy: which lookup results deny a request. The engine finds the
// most specific live entry; the policy only judges that one result, so an
// allow entry (or an entry of an allowed category) more specific than a
// denying one wins, exactly as in the list language.
//
//   - no result, an allow entry, or an action that rewrites: the request passes;
//   - a deny entry: it is denied;
//   - a category entry: it is denied when one of its categories denies and
//     none of them is allowed. Without a deny set every category denies;
//     with one (--deny) only the categories named there do. An allowed
//     category (--allow) makes its entries allow exceptions, also where the
//     same entry is listed in a denied category too.
//
// Thread-safety: immutable after set-up; judge() may run from any thread.
#ifndef VELMORA_CLI_POLICY_H
#define VELMORA_CLI_POLICY_H

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velmora/urllist.h"
#include "velmora_cli/category_names.h"

namespace velmora_cli {

class CategoryPolicy {
public:
    // Every category denies and none is allowed.
    CategoryPolicy() = default;
    CategoryPolicy(std::set<uint32_t> denied_only, std::set<uint32_t> allowed)
        : denied_only_(std::move(denied_only)), allowed_(std::move(allowed))
    {
    }

    bool denies(const URLLIST_ITEM_DATA *result) const;

private:
    bool category_denies(uint32_t number) const;

    std::set<uint32_t> denied_only_; // empty: every category denies
    std::set<uint32_t> allowed_;
};

// The policy of --deny and --allow; nullopt with the reason in error for an
// empty category. A category is a number, or a name that takes its number
// from names, so the lists loaded with the same table give the name the same
// number.
std::optional<CategoryPolicy> policy_from_names(const std::vector<std::string> &deny,
                                                const std::vector<std::string> &allow, CategoryNames &names,
                                                std::string &error);

// Reports each category name of --deny or --allow that no loaded list holds
// (a misspelt name would otherwise match nothing, silently). Numbers are
// taken as given.
void report_unlisted_categories(const std::vector<std::string> &deny, const std::vector<std::string> &allow,
                                CategoryNames &names);

} // namespace velmora_cli

#endif
