// Category names and numbers: see category_names.h.
#include "velmora_cli/category_names.h"

#include "velmora_cli/report.h"

namespace velmora_cli {

int CategoryNames::number(const std::string &name)
{
    auto [it, added] = numbers_.try_emplace(name, size() + 1);
    if (added)
        names_.push_back(name);
    return it->second;
}

const std::string *CategoryNames::name(int number) const
{
    if (number < 1 || number > size())
        return nullptr;
    return &names_[static_cast<size_t>(number - 1)];
}

std::string category_table_text(const CategoryNames &names)
{
    std::string text;
    for (int number = 1; number <= names.size(); number++) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(number) + ' ' + *names.name(number);
    }
    return text;
}

void report_category_names(const CategoryNames &names)
{
    if (names.size() > 0)
        report("categories: %s", category_table_text(names).c_str());
}

} // namespace velmora_cli
