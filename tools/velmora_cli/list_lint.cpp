// Checks of URL list lines. A line is looked at twice: as its writer meant it
// (fields separated by any run of blanks) and as the library reads it (fields
// cut at every single space, at most four, the fourth keeping the rest). When
// the two differ, the finding shows the library's reading; every other check
// works on the meant fields, so each suggested line carries all fixes made so
// far in field order.
// Thread-safety: no shared state; PCRE2 is called with its default contexts.
#include "velmora_cli/list_lint.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <arpa/inet.h>
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

namespace velmora_cli {

namespace {

using Fields = std::vector<std::string_view>;
using Findings = std::vector<LintFinding>;

constexpr size_t kMaxFields = 4;
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kTypeLetters = "UPQSREKWkwDNT";
constexpr std::string_view kModifiers = "chp";
constexpr std::string_view kActionLetters = "ndacqsrthl";

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool contains(std::string_view set, char c)
{
    return c != '\0' && set.find(c) != std::string_view::npos;
}

std::string_view trim_end(std::string_view text)
{
    size_t end = text.find_last_not_of(kBlanks);
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// Separated by any run of blanks; the fourth field keeps the rest of the line
// without its trailing blanks.
Fields meant_fields(std::string_view line)
{
    Fields fields;
    size_t pos = line.find_first_not_of(kBlanks);
    while (pos != std::string_view::npos) {
        if (fields.size() + 1 == kMaxFields) {
            fields.push_back(trim_end(line.substr(pos)));
            break;
        }
        size_t end = std::min(line.find_first_of(kBlanks, pos), line.size());
        fields.push_back(line.substr(pos, end - pos));
        pos = line.find_first_not_of(kBlanks, end);
    }
    return fields;
}

// Cut at every single space, at most four fields, as urllist_add_line does.
Fields library_fields(std::string_view line)
{
    Fields fields;
    size_t pos = 0;
    for (size_t space; fields.size() + 1 < kMaxFields && (space = line.find(' ', pos)) != std::string_view::npos;
         pos = space + 1)
        fields.push_back(line.substr(pos, space - pos));
    fields.push_back(line.substr(pos));
    return fields;
}

std::string join(const Fields &fields)
{
    std::string line;
    for (std::string_view field : fields) {
        if (!line.empty())
            line += ' ';
        line += field;
    }
    return line;
}

// The meant fields of the line being checked, fixed one by one as findings
// are made, and the findings.
struct Entry {
    std::vector<std::string> fields;
    Findings findings;

    const std::string &operator[](size_t index) const { return fields[index]; }
    size_t size() const { return fields.size(); }

    // A finding whose fix replaces one field: its suggestion is the line with
    // every fix made so far.
    void fix(std::string problem, size_t index, std::string replacement)
    {
        fields[index] = std::move(replacement);
        findings.push_back({std::move(problem), join(Fields(fields.begin(), fields.end()))});
    }

    void advise(std::string problem, std::string instead)
    {
        findings.push_back({std::move(problem), std::move(instead)});
    }
};

// URL and categories, or URL, an unused number and categories.
template <class Texts>
bool is_category_form(const Texts &f)
{
    return f.size() == 2 || (f.size() == 3 && std::isdigit(static_cast<unsigned char>(f[1][0])));
}

std::string visible(std::string_view text)
{
    std::string shown;
    for (char c : text)
        shown += c == '\t' ? "\\t" : std::string(1, c);
    return shown;
}

// "URL 'a', type 'U', action 'D'": the fields under the names the loader
// gives them.
std::string describe_reading(const Fields &f)
{
    static constexpr std::array<const char *, kMaxFields> typed = {"URL", "type", "action", "argument"};
    static constexpr std::array<const char *, 3> numbered = {"URL", "number", "categories"};
    static constexpr std::array<const char *, 2> categorised = {"URL", "categories"};
    const char *const *names = f.size() == 2         ? categorised.data()
                               : is_category_form(f) ? numbered.data()
                                                     : typed.data();
    std::string text;
    for (size_t i = 0; i < f.size(); i++)
        text += std::string(i > 0 ? ", " : "") + names[i] + " '" + visible(f[i]) + "'";
    return f.size() == 1 ? text + " alone" : text;
}

void check_layout(std::string_view line, const Fields &meant, Findings &out)
{
    std::string normal = join(meant);
    if (normal == line)
        return;
    size_t separators_end =
        meant.size() == kMaxFields ? static_cast<size_t>(meant[3].data() - line.data()) : line.size();
    std::string_view separators = line.substr(0, separators_end);
    std::string kinds;
    auto add_kind = [&kinds](bool present, const char *kind) {
        if (present)
            kinds += (kinds.empty() ? "" : ", ") + std::string(kind);
    };
    add_kind(is_blank(line.front()), "a blank at the start of the line");
    add_kind(separators.find('\t') != std::string_view::npos, "a tab between fields");
    add_kind(separators.find("  ") != std::string_view::npos, "two spaces between fields");
    add_kind(is_blank(line.back()), "a blank at the end of the line");
    out.push_back({kinds + ": fields are separated by exactly one space, so the line reads as " +
                       describe_reading(library_fields(line)),
                   normal.empty() ? "an empty line" : normal});
}

void check_type(Entry &f)
{
    std::string type = f[1];
    char letter = type[0];
    if (!contains(kTypeLetters, letter)) {
        char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        if (contains(kTypeLetters, upper))
            f.fix("type '" + type +
                      "' is lower case: only k (multi-keyword) and w (multi-word) are, so the line loads nothing",
                  1, upper + type.substr(1));
        else
            f.advise("unknown type '" + type + "': the line loads nothing",
                     "a type letter from U P Q S R E K W k w D N T, modifiers c h p after it");
        return;
    }
    std::string kept(1, letter), ignored;
    for (char c : type.substr(1))
        (contains(kModifiers, c) ? kept : ignored) += c;
    if (!ignored.empty())
        f.fix("'" + ignored + "' in type '" + type +
                  "' means nothing and is ignored (modifiers: c no case, h hashed, p any port)",
              1, kept);
}

void check_action(Entry &f)
{
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(f[2][0])));
    if (!contains(kActionLetters, letter))
        f.advise("unknown action '" + f[2] + "': the line loads nothing",
                 "an action from N D A C Q S R T H L (D denies, A allows, C adds categories)");
}

// Lines the hint leaves out; they load nothing without a message of the library.
void check_hint(Entry &f, int hint)
{
    if (hint == 3 && !contains("DA", f[2][0]))
        f.advise("with --hint 3 only the actions D and A load: the line is skipped", "a D or A entry, or no --hint");
    if (hint == 4 && !(f.size() == kMaxFields && f[2][0] == 'C'))
        f.advise("with --hint 4 only category entries (action C and numbers) load: the line is skipped",
                 "a C entry, or no --hint");
}

// ---- Addresses in URL patterns ----

struct Host {
    std::string_view scheme_part; // "http://" or empty
    std::string text;             // without brackets
    bool bracketed = false;
    std::string_view rest; // what follows the host
};

Host split_host(std::string_view url)
{
    Host host;
    size_t separator = url.find("://");
    size_t start = separator == std::string_view::npos ? 0 : separator + 3;
    host.scheme_part = url.substr(0, start);
    size_t close = url.find(']', start);
    if (start < url.size() && url[start] == '[' && close != std::string_view::npos) {
        host.bracketed = true;
        host.text = url.substr(start + 1, close - start - 1);
        host.rest = url.substr(close + 1);
        return host;
    }
    size_t end = std::min(url.find_first_of("/?#", start), url.size());
    host.text = url.substr(start, end - start);
    host.rest = url.substr(end);
    return host;
}

// The length of "/N" when rest is exactly that and N is at most max.
std::optional<int> prefix_length(std::string_view rest, int max)
{
    if (rest.size() < 2 || rest.size() > 4 || rest[0] != '/')
        return std::nullopt;
    int length = -1;
    auto [end, ec] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), length);
    if (ec != std::errc() || end != rest.data() + rest.size() || length > max)
        return std::nullopt;
    return length;
}

template <size_t N>
std::optional<std::array<unsigned char, N>> parse_address(int family, const std::string &text)
{
    std::array<unsigned char, N> bytes{};
    if (inet_pton(family, text.c_str(), bytes.data()) != 1)
        return std::nullopt;
    return bytes;
}

// "low-high" of the network of the address bytes with the prefix length.
template <size_t N>
std::string network_range(int family, const std::array<unsigned char, N> &address, int length)
{
    std::array<unsigned char, N> low = address, high = address;
    for (size_t i = 0; i < N; i++) {
        int bits = std::clamp(length - static_cast<int>(8 * i), 0, 8);
        auto host_bits = static_cast<unsigned char>(0xFF >> bits);
        low[i] = static_cast<unsigned char>(low[i] & ~host_bits);
        high[i] = static_cast<unsigned char>(low[i] | host_bits);
    }
    char low_text[INET6_ADDRSTRLEN], high_text[INET6_ADDRSTRLEN];
    inet_ntop(family, low.data(), low_text, sizeof low_text);
    inet_ntop(family, high.data(), high_text, sizeof high_text);
    return std::string(low_text) + "-" + high_text;
}

bool is_ipv6(const std::string &text)
{
    return parse_address<16>(AF_INET6, text).has_value();
}

void check_network_slash(Entry &f, const Host &host)
{
    auto v4 = parse_address<4>(AF_INET, host.text);
    auto v6 = parse_address<16>(AF_INET6, host.text);
    std::optional<int> length = prefix_length(host.rest, v6 ? 128 : 32);
    if ((!v4 && !v6) || !length || (v4 && host.bracketed))
        return;
    std::string range = v4 ? network_range(AF_INET, *v4, *length) : "[" + network_range(AF_INET6, *v6, *length) + "]";
    f.fix("'" + f[0] + "' is not a network: it loads as the single address " + host.text + " with the path '" +
              std::string(host.rest) + "'; a network is written as an address range",
          0, std::string(host.scheme_part) + range);
}

// An IPv6 address or range without brackets: the decomposition cuts the host
// at its first colon and takes the text after the last colon as a port.
void check_unbracketed_ipv6(Entry &f, const Host &host)
{
    if (host.bracketed || prefix_length(host.rest, 128))
        return;
    size_t dash = host.text.find('-');
    bool address = is_ipv6(host.text);
    bool range = dash != std::string::npos && is_ipv6(host.text.substr(0, dash)) && is_ipv6(host.text.substr(dash + 1));
    if (!address && !range)
        return;
    f.fix("IPv6 " + std::string(address ? "address" : "range") + " '" + host.text +
              "' without brackets loads as host '" + host.text.substr(0, host.text.find(':')) +
              "' with a port; IPv6 hosts are written in brackets",
          0, std::string(host.scheme_part) + "[" + host.text + "]" + std::string(host.rest));
}

// The URL field is taken apart once: after one fix the other does not apply.
// The parts view a copy of the field, which a fix replaces.
void check_url_pattern(Entry &f)
{
    const std::string url = f[0];
    Host host = split_host(url);
    check_network_slash(f, host);
    check_unbracketed_ipv6(f, host);
}

// ---- Regular expressions ----

// The expression of a regular-expression entry: between its delimiters when
// the text is at least four characters long and delimited, else the whole text.
std::string_view entry_expression(std::string_view text)
{
    if (text.size() >= 4 && contains("/|'", text.front()) && text.back() == text.front())
        return text.substr(1, text.size() - 2);
    return text;
}

bool is_delimited_expression(std::string_view text)
{
    return contains("/|'", text.front()) && text.back() == text.front();
}

void check_expression(Entry &f, std::string_view expression)
{
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *compiled =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(), 0, &code, &offset, nullptr);
    if (compiled != nullptr) {
        pcre2_code_free(compiled);
        return;
    }
    PCRE2_UCHAR reason[256];
    if (pcre2_get_error_message(code, reason, sizeof reason) < 0)
        reason[0] = '\0';
    f.advise("regular expression '" + std::string(expression) +
                 "' does not compile: " + reinterpret_cast<const char *>(reason) + " at offset " +
                 std::to_string(offset) + "; the line loads nothing",
             "the expression with that character escaped by a backslash or the group closed");
}

// ---- Entries ----

// The kind is taken from the type as fixed, so a lower-case 'u' is checked as
// the URL pattern it was meant to be.
void check_typed_entry(Entry &f, int hint)
{
    check_type(f);
    bool action_used = hint != 1 && hint != 2;
    if (action_used) {
        check_action(f);
        check_hint(f, hint);
    }
    if (f[1][0] == 'U')
        check_url_pattern(f);
    if (f[1][0] == 'R')
        check_expression(f, entry_expression(f[0]));
    if (action_used && f.size() == kMaxFields && std::tolower(static_cast<unsigned char>(f[2][0])) == 'r')
        check_expression(f, std::string_view(f[3]).substr(0, f[3].find(' ')));
}

// Without a type the text tells the kind: a delimited text is a regular
// expression, a text with "://" a URL pattern.
void check_untyped_entry(Entry &f)
{
    if (is_delimited_expression(f[0]))
        check_expression(f, entry_expression(f[0]));
    else if (f[0].find("://") != std::string::npos)
        check_url_pattern(f);
}

} // namespace

std::vector<LintFinding> lint_list_line(std::string_view line, int hint)
{
    if (line.empty() || line[0] == '#')
        return {};
    Fields meant = meant_fields(line);
    Entry entry{std::vector<std::string>(meant.begin(), meant.end()), {}};
    check_layout(line, meant, entry.findings);
    if (entry.size() == 1)
        entry.advise("a single field adds nothing: an entry needs a type and an action, or categories",
                     entry[0] + " U D");
    else if (is_category_form(entry))
        check_untyped_entry(entry);
    else if (entry.size() >= 3)
        check_typed_entry(entry, hint);
    return std::move(entry.findings);
}

} // namespace velmora_cli
