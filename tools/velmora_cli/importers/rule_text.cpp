// Importer text helpers: see rule_text.h.
#include "velmora_cli/importers/rule_text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>

namespace velmora_cli {

namespace {

// DNS limits: 253 characters for a whole name written without its trailing dot, 63 for each label;
// normalized_host checks the first after dropping that dot, labels_valid the second.
constexpr size_t kMaxHostLength = 253;
constexpr size_t kMaxLabelLength = 63;

// The carriage return counts as a blank, so lines read from CRLF files trim to the same text as LF
// ones.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

char lower(char c)
{
    // ASCII-only lower-casing, which does not depend on the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_label_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool all_digits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Walks the dot-separated labels left to right; an empty label from a leading, trailing or doubled
// dot fails, as does any upper-case letter, since callers lower-case first.
bool labels_valid(std::string_view host)
{
    size_t start = 0;
    for (;;) {
        size_t dot = host.find('.', start);
        std::string_view label = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.size() > kMaxLabelLength ||
            !std::all_of(label.begin(), label.end(), is_label_character))
            return false;
        if (dot == std::string_view::npos)
            return !all_digits(label);
        start = dot + 1;
    }
}

// An address of either family in network byte order.
struct Address {
    int family = AF_INET;
    std::array<unsigned char, 16> bytes{};
    size_t size() const { return family == AF_INET ? 4 : 16; }
};

bool parse_address(const std::string &text, int family, Address &address)
{
    address.family = family;
    // inet_pton gives 1 on success, 0 for text that is not an address of that family and -1 for a
    // bad family; only 1 is accepted.
    return inet_pton(family, text.c_str(), address.bytes.data()) == 1;
}

std::string address_text(const Address &address)
{
    char text[INET6_ADDRSTRLEN];
    // INET6_ADDRSTRLEN holds the longest text of either family.
    inet_ntop(address.family, address.bytes.data(), text, sizeof text);
    return text;
}

bool all_zero(const Address &address)
{
    return std::all_of(address.bytes.begin(), address.bytes.end(), [](unsigned char b) { return b == 0; });
}

// The list language writes IPv6 inside brackets.
std::string bracketed(const Address &address, const std::string &text)
{
    return address.family == AF_INET6 ? '[' + text + ']' : text;
}

// The first and last address of the block of the given prefix length.
void block_bounds(const Address &address, int prefix, Address &low, Address &high)
{
    low = high = address;
    for (size_t i = 0; i < address.size(); i++) {
        int bits = std::clamp(prefix - static_cast<int>(i) * 8, 0, 8);
        auto mask = static_cast<unsigned char>(bits == 0 ? 0 : 0xff << (8 - bits));
        low.bytes[i] = address.bytes[i] & mask;
        high.bytes[i] = static_cast<unsigned char>(low.bytes[i] | ~mask);
    }
}

std::string range_pattern(const Address &low, const Address &high)
{
    return bracketed(low, address_text(low) + '-' + address_text(high));
}

// A single address; the all-zero one is written as a one-address range,
// because "0.0.0.0" and "[::]" alone stand for every address.
std::string single_address_pattern(const Address &address)
{
    return all_zero(address) ? range_pattern(address, address) : bracketed(address, address_text(address));
}

bool looks_like_ipv4(std::string_view text)
{
    // Needs a dot and nothing but digits and dots, so "1234" is not taken for an address and goes
    // on to the host-name check.
    return !text.empty() && text.find('.') != std::string_view::npos &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

} // namespace

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view without_comment(std::string_view text)
{
    for (size_t i = 0; i < text.size(); i++) {
        // '#' starts a comment only at the start or after a blank, so "a#b" is kept whole.
        if (text[i] == '#' && (i == 0 || is_blank(text[i - 1])))
            return trimmed(text.substr(0, i));
    }
    return trimmed(text);
}

std::string_view take_word(std::string_view &text)
{
    // Only the leading blanks are trimmed here; the text left after the word still starts with its
    // separating blank until the next call trims it.
    text = trimmed(text);
    size_t end = 0;
    while (end < text.size() && !is_blank(text[end]))
        end++;
    std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

std::optional<std::string> normalized_host(std::string_view text)
{
    // One trailing dot of a fully-qualified name is dropped before the length check.
    if (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    if (text.empty() || text.size() > kMaxHostLength)
        return std::nullopt;
    std::string host(text);
    std::transform(host.begin(), host.end(), host.begin(), lower);
    if (!labels_valid(host))
        return std::nullopt;
    return host;
}

AddressPattern address_pattern(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    size_t slash = text.find('/');
    std::string_view host = text.substr(0, slash);
    // A ':' means IPv6; with neither a ':' nor a dotted-digit form the kind stays none and callers
    // treat the text as a host name.
    int family = host.find(':') != std::string_view::npos ? AF_INET6 : looks_like_ipv4(host) ? AF_INET : 0;
    if (family == 0)
        return {};
    Address address;
    if (!parse_address(std::string(host), family, address))
        return {AddressKind::invalid, {}};
    if (slash == std::string_view::npos)
        return {AddressKind::valid, single_address_pattern(address)};
    std::string_view length = text.substr(slash + 1);
    int prefix = -1;
    // The prefix length must use all of the text after the slash: "/", "/24x" and lengths over 32
    // (IPv4) or 128 (IPv6) are invalid.
    auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), prefix);
    if (error != std::errc() || end != length.data() + length.size() || prefix < 0 ||
        prefix > static_cast<int>(address.size() * 8))
        return {AddressKind::invalid, {}};
    Address low;
    Address high;
    block_bounds(address, prefix, low, high);
    // A block of one address, such as /32 or /128, is written as that single address.
    if (std::memcmp(low.bytes.data(), high.bytes.data(), low.size()) == 0)
        return {AddressKind::valid, single_address_pattern(low)};
    return {AddressKind::valid, range_pattern(low, high)};
}

std::optional<std::string> host_pattern(std::string_view text)
{
    // A slash marks a block or a path, neither of which is a host pattern.
    if (text.find('/') != std::string_view::npos)
        return std::nullopt;
    AddressPattern address = address_pattern(text);
    if (address.kind == AddressKind::valid)
        return address.pattern;
    if (address.kind == AddressKind::invalid)
        return std::nullopt;
    return normalized_host(text);
}

std::string entry_line(std::string_view pattern, const char *type, const std::string &action)
{
    std::string line;
    line.reserve(pattern.size() + action.size() + 8);
    line.append(pattern).append(" ").append(type).append(" ").append(action);
    return line;
}

void add_host_path_entries(const std::string &host, std::string_view path, const std::string &action,
                           Conversion &result)
{
    if (path.empty()) {
        // With no path, the single "U" entry already covers every sub-domain.
        result.entries.push_back(entry_line(host, "U", action));
        return;
    }
    std::string pattern = host + std::string(path);
    result.entries.push_back(entry_line(pattern, "Uc", action));
    // For "example.com" and "/ads" this adds "*.example.com/ads Uc ACTION" after "example.com/ads
    // Uc ACTION"; bracketed IPv6 hosts and any host ending in a digit, as every IPv4 pattern does,
    // get no wildcard entry.
    if (host.front() != '[' && !std::isdigit(static_cast<unsigned char>(host.back())))
        result.entries.push_back(entry_line("*." + pattern, "Uc", action));
}

Conversion unreadable_rule(const char *reason)
{
    Conversion result;
    result.unreadable = reason;
    return result;
}

Conversion skipped_rule(const char *reason)
{
    Conversion result;
    result.skipped.push_back(reason);
    return result;
}

Conversion host_or_address(std::string_view text, const std::string &action)
{
    AddressPattern address = address_pattern(text);
    // A text written as an address but not parsable is unreadable at once, without trying it as a
    // host name.
    if (address.kind == AddressKind::invalid)
        return unreadable_rule("bad address");
    Conversion result;
    if (address.kind == AddressKind::valid)
        result.entries.push_back(entry_line(address.pattern, "U", action));
    else if (std::optional<std::string> host = normalized_host(text))
        result.entries.push_back(entry_line(*host, "U", action));
    else
        result.unreadable = "bad host name";
    return result;
}

} // namespace velmora_cli
