// Category names and the library's category numbers. Lists name their
// categories (a squidGuard directory, the NAME of "-l NAME=PATH"); the library
// knows numbers only. The first name seen gets 1, the next new one 2, and so
// on; the same name always gets the same number, so numbers stay put across
// reloads as long as the same table is used.
//
// Thread-safety: none; one thread at a time (the loading thread) uses a table.
#ifndef VELMORA_CLI_CATEGORY_NAMES_H
#define VELMORA_CLI_CATEGORY_NAMES_H

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora_cli {

class CategoryNames {
public:
    // The number of a category a list holds, assigning the next free one to
    // a new name.
    int number(const std::string &name);
    // The number of a name the policy gives, assigned the same way, but not
    // marked as held by a list.
    int reserve(const std::string &name);
    // Whether some list holds the category (number() was asked for it).
    bool listed(int number) const { return number >= 1 && number <= size() && listed_[number - 1]; }
    // The name of a number, or nullptr when no name has it.
    const std::string *name(int number) const;
    // Numbers are 1 to size().
    int size() const { return static_cast<int>(names_.size()); }

private:
    std::vector<std::string> names_; // names_[n - 1] is the name of n
    std::vector<bool> listed_;       // listed_[n - 1]: some list holds n
    std::unordered_map<std::string, int> numbers_;
};

// "1 adult, 2 ads": the table for a report line; empty when it is empty.
std::string category_table_text(const CategoryNames &names);
// "1=gambling,5" for "1,5": each number of a comma-separated list followed by
// its name, when it has one.
std::string with_category_names(std::string_view numbers, const CategoryNames &names);

// "gambling,5" for "1,5": each number replaced by its name, when it has one.
std::string category_names_of(std::string_view numbers, const CategoryNames &names);

// Reports the table on standard error ("categories: 1 adult, 2 ads"), so that
// the numbers of the answers can be read as names; nothing when it is empty.
void report_category_names(const CategoryNames &names);

} // namespace velmora_cli

#endif
