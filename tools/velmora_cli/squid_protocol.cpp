// Request lines and answer quoting of Squid's helper protocols; see
// squid_protocol.h.
#include "velmora_cli/squid_protocol.h"

#include <cctype>
#include <cstring>

namespace velmora_cli {

namespace {

bool all_digits(const char *text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; text++) {
        if (std::isdigit(static_cast<unsigned char>(*text)) == 0)
            return false;
    }
    return true;
}

// Cuts the next blank-separated field out of *cursor (in place).
char *next_field(char **cursor)
{
    // Skips leading blanks and ends the field at the next blank or the string's end; the cursor
    // steps past the terminator only if it was a blank, so once the line is used up every further
    // call returns "".
    char *field = *cursor + std::strspn(*cursor, " \t");
    char *end = field + std::strcspn(field, " \t");
    *cursor = *end != '\0' ? end + 1 : end;
    *end = '\0';
    return field;
}

const char *known(const char *field)
{
    return std::strcmp(field, "-") == 0 ? "" : field;
}

} // namespace

Request parse_request(char *line)
{
    Request request;
    char *cursor = line;
    char *first = next_field(&cursor);
    // A line holding only "12" gives channel "12" with an empty URL, and is not blank.
    if (all_digits(first)) {
        request.channel = first;
        request.url = next_field(&cursor);
    } else {
        request.url = first;
        request.blank = *first == '\0';
    }
    char *client = next_field(&cursor);
    client[std::strcspn(client, "/")] = '\0';
    request.client = known(client);
    request.user = known(next_field(&cursor));
    return request;
}

const char *classifiable_url(const char *url, std::string &scratch)
{
    if (std::strstr(url, "://") != nullptr || std::strchr(url, '/') != nullptr || *url == '\0')
        return url;
    scratch.assign("https://").append(url).append("/");
    return scratch.c_str();
}

void append_quoted(std::string &out, const std::string &value)
{
    out += '"';
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

} // namespace velmora_cli
