// The list sources of "-l [NAME=][FORMAT:]PATH": which file or directory, in
// which format, and the category name every entry of it carries.
//
// NAME is recognised only when the text before the first '=' is a category
// name (letters, digits, '_', '-', '.', '+'; no '/' or ':'), FORMAT only when
// the text before the next ':' is one of the format names; anything else is
// part of the path. So a file whose name looks like a prefix is written with
// a directory ("./hosts:x") or an explicit format ("list:a=b").
//
// Thread-safety: pure functions.
#ifndef VELMORA_CLI_LIST_SOURCE_H
#define VELMORA_CLI_LIST_SOURCE_H

#include <string>

namespace velmora_cli {

enum class ListFormat { list, domains, hosts, adblock, squidguard };

struct ListSource {
    std::string name; // category name; empty when none is given
    ListFormat format = ListFormat::list;
    std::string path;
    std::string error; // why the text is not a source; empty when it is one

    // A file in the list language that carries no category: loaded as is.
    bool plain() const { return error.empty() && name.empty() && format == ListFormat::list; }
};

ListSource parse_list_source(const std::string &text);

const char *format_name(ListFormat format);

} // namespace velmora_cli

#endif
