// Category names and numbers: see category_names.h.
#include "velmora_cli/category_names.h"

#include <charconv>

#include "velmora_cli/report.h"

namespace velmora_cli {

// try_emplace adds a name only when it is new, numbering it size() + 1 before names_ grows, so the
// first name gets 1 and the third new one 3. names_ and listed_ grow together, so entry n - 1 of
// each belongs to number n. A repeated name returns its old number and keeps its listed mark.
int CategoryNames::reserve(const std::string &name)
{
    auto [it, added] = numbers_.try_emplace(name, size() + 1);
    if (added) {
        names_.push_back(name);
        listed_.push_back(false);
    }
    return it->second;
}

int CategoryNames::number(const std::string &name)
{
    // Marking after reserve lets a name the policy reserved first become listed later under the
    // same number.
    int assigned = reserve(name);
    listed_[static_cast<size_t>(assigned - 1)] = true;
    return assigned;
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

namespace {

// Each number of a comma-separated list, with its name (nullptr for none).
template <class Visit>
void for_each_number(std::string_view numbers, const CategoryNames &names, Visit visit)
{
    while (!numbers.empty()) {
        size_t comma = numbers.find(',');
        std::string_view number = numbers.substr(0, comma);
        // A trailing comma leaves nothing behind it, so "1," visits only "1", while "1,,2" visits
        // an empty piece between the two numbers.
        numbers.remove_prefix(comma == std::string_view::npos ? numbers.size() : comma + 1);
        int value = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // from_chars must consume the whole piece, so "5x" or an empty piece gets no name; name()
        // also gives none for 0 or for a number past size().
        visit(number, error == std::errc() && end == number.data() + number.size() ? names.name(value) : nullptr);
    }
}

} // namespace

std::string with_category_names(std::string_view numbers, const CategoryNames &names)
{
    std::string text;
    for_each_number(numbers, names, [&](std::string_view number, const std::string *name) {
        text.append(text.empty() ? "" : ",").append(number);
        if (name != nullptr)
            text.append("=").append(*name);
    });
    return text;
}

std::string category_names_of(std::string_view numbers, const CategoryNames &names)
{
    std::string text;
    for_each_number(numbers, names, [&](std::string_view number, const std::string *name) {
        text.append(text.empty() ? "" : ",");
        if (name != nullptr)
            text.append(*name);
        else
            text.append(number);
    });
    return text;
}

void report_category_names(const CategoryNames &names)
{
    if (names.size() > 0)
        report("categories: %s", category_table_text(names).c_str());
}

} // namespace velmora_cli
