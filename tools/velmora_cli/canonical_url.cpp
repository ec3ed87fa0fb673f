// Canonical spelling of a URL before it is looked up. The URL is cut into
// scheme, user information, host, port, path and the rest (query and
// fragment) the way the library's decomposition cuts it; each part is then
// written out in its canonical form. The parser is lenient on purpose: a
// character that RFC 3986 does not allow raw (a '|' in a query, a space, a
// UTF-8 byte) must not stop the other parts from being canonicalised, or
// adding one would be a way around a list entry.
//
// Invariants: every escape is looked at once, in the input; nothing decoded
// is decoded again. A URL whose scheme or bracketed host cannot be read is
// returned unchanged. Thread-safety: see canonical_url.h.
#include "velmora_cli/canonical_url.h"

#include <arpa/inet.h>
#include <idna.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace velmora_cli {

namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr size_t npos = std::string_view::npos;

constexpr bool is_lower_alpha(char c)
{
    return c >= 'a' && c <= 'z';
}

bool is_upper_alpha(char c)
{
    return c >= 'A' && c <= 'Z';
}

constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

char ascii_lower(char c)
{
    return is_upper_alpha(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_unreserved(char c)
{
    return is_lower_alpha(c) || is_upper_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool is_scheme(std::string_view text)
{
    if (text.empty() || !is_lower_alpha(ascii_lower(text[0])))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return is_lower_alpha(ascii_lower(c)) || is_digit(c) || c == '+' || c == '-' || c == '.';
    });
}

// C0 controls, space, DEL and the characters that delimit or escape parts of
// a URL: a host holding one, written or decoded, is no host name to convert.
bool is_forbidden_in_host(unsigned char c)
{
    return c <= 0x20 || c == 0x7f || std::strchr("#%/:<>?@[\\]^|", c) != nullptr;
}

int hex_value(char c)
{
    if (is_digit(c))
        return c - '0';
    char lower = ascii_lower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The byte a "%XY" at text[i] stands for, or -1 when no escape starts there.
int escaped_byte(std::string_view text, size_t i)
{
    if (text[i] != '%' || text.size() - i < 3)
        return -1;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

void append_lowered(std::string &out, std::string_view text)
{
    for (char c : text)
        out += ascii_lower(c);
}

void append_escape(std::string &out, int byte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

// Escapes of unreserved characters decoded, the others with upper-case hex.
// A '%' that starts no escape becomes %25: left alone, it could make an
// escape of what a decoded character put after it ("%%34%31" is no 'A').
// In a path, '\' and the escapes %2F and %5C are a '/': servers that decode
// them before they map the path (nginx, IIS) serve /a/b for /a%2Fb, so a
// filter must see the same segments.
void append_normalized_escapes(std::string &out, std::string_view text, bool in_path = false)
{
    for (size_t i = 0; i < text.size(); i++) {
        int byte = escaped_byte(text, i);
        if (in_path && (text[i] == '\\' || byte == '/' || byte == '\\')) {
            out += '/';
            i += byte < 0 ? 0 : 2;
        } else if (byte < 0 && text[i] == '%') {
            append_escape(out, '%');
        } else if (byte < 0) {
            out += text[i];
        } else if (is_unreserved(static_cast<char>(byte))) {
            out += static_cast<char>(byte);
            i += 2;
        } else {
            append_escape(out, byte);
            i += 2;
        }
    }
}

// ---- the parts of a URL ------------------------------------------------------

struct UrlParts {
    std::string_view scheme;   // empty without "://"
    std::string_view userinfo; // with its '@', or empty
    std::string_view host;     // with its brackets
    std::string_view port;     // with its ':', or empty
    std::string_view path;     // empty, or from a '/' up to the query
    std::string_view rest;     // query and fragment with their '?' or '#'
};

// Where the authority starting at `from` ends: at the first '/', '\', '?' or
// '#' outside brackets (browsers read a '\' as a '/'); npos for a bracket
// that is not closed.
size_t authority_end(std::string_view url, size_t from)
{
    for (size_t i = from; i < url.size(); i++) {
        char c = url[i];
        if (c == '/' || c == '\\' || c == '?' || c == '#')
            return i;
        if (c == '[' && (i = url.find(']', i)) == npos)
            return npos;
    }
    return url.size();
}

// False when something other than a port follows a bracketed host.
bool split_host_port(std::string_view host_port, UrlParts &parts)
{
    size_t host_end = host_port.find(':');
    if (host_port.starts_with('[')) {
        host_end = host_port.find(']');
        if (host_end == npos)
            return false;
        host_end++;
    }
    host_end = std::min(host_end, host_port.size());
    parts.host = host_port.substr(0, host_end);
    parts.port = host_port.substr(host_end);
    return parts.port.empty() || parts.port[0] == ':';
}

// A URL without "://" is read as an authority with an optional path (the
// "host:port" of CONNECT); a "://" after anything but a scheme makes the URL
// unreadable.
bool split_url(std::string_view url, UrlParts &parts)
{
    size_t authority_start = 0;
    size_t separator = url.find(kSchemeSeparator);
    if (separator != npos) {
        parts.scheme = url.substr(0, separator);
        if (!is_scheme(parts.scheme))
            return false;
        authority_start = separator + kSchemeSeparator.size();
    }
    size_t end = authority_end(url, authority_start);
    if (end == npos)
        return false;
    std::string_view authority = url.substr(authority_start, end - authority_start);
    size_t at = authority.rfind('@');
    size_t host_start = at == npos ? 0 : at + 1;
    parts.userinfo = authority.substr(0, host_start);
    if (!split_host_port(authority.substr(host_start), parts))
        return false;
    std::string_view tail = url.substr(end);
    parts.path = tail.substr(0, tail.find_first_of("?#"));
    parts.rest = tail.substr(parts.path.size());
    return true;
}

// Character classes of the fast scan, one bit each, looked up by byte.
enum PlainClass : unsigned char { kPlainScheme = 1, kPlainHost = 2 };

constexpr std::array<unsigned char, 256> make_plain_classes()
{
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; c++) {
        char ch = static_cast<char>(c);
        bool lower_or_digit = is_lower_alpha(ch) || is_digit(ch);
        bool scheme = lower_or_digit || ch == '+' || ch == '-' || ch == '.';
        bool host = lower_or_digit || ch == '-' || ch == '.' || ch == '_';
        classes[c] = static_cast<unsigned char>((scheme ? kPlainScheme : 0) | (host ? kPlainHost : 0));
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kPlainClasses = make_plain_classes();

// Past the characters of the wanted class; the terminating NUL is of none.
const char *skip_plain(const char *text, PlainClass wanted)
{
    while ((kPlainClasses[static_cast<unsigned char>(*text)] & wanted) != 0)
        text++;
    return text;
}

// Whether a "/." stands in the path of tail (before any '?' or '#'); tail
// begins with no '.'.
bool has_slash_dot_in_path(const char *tail)
{
    for (const char *dot = std::strchr(tail, '.'); dot != nullptr; dot = std::strchr(dot + 1, '.')) {
        if (dot[-1] == '/')
            return std::strcspn(tail, "?#") > static_cast<size_t>(dot - tail);
    }
    return false;
}

// Proof by one scan that nothing would change: a lower-case scheme, a host
// name of lower-case letters, digits, '-', '.' and '_' that starts with no
// digit (no IP address) and ends in no dot, no user information or port, no
// escape or backslash anywhere and no "/." in the path.
bool is_plainly_canonical(const char *url)
{
    const char *scheme_end = skip_plain(url, kPlainScheme);
    if (scheme_end == url || !is_lower_alpha(*url) || std::strncmp(scheme_end, "://", 3) != 0)
        return false;
    const char *host = scheme_end + kSchemeSeparator.size();
    const char *host_end = skip_plain(host, kPlainHost);
    if (host_end == host || is_digit(*host) || host_end[-1] == '.')
        return false;
    if (*host_end != '\0' && *host_end != '/' && *host_end != '?' && *host_end != '#')
        return false;
    return std::strpbrk(host_end, "%\\") == nullptr && !has_slash_dot_in_path(host_end);
}

// ---- host ---------------------------------------------------------------------

// The host with every escape decoded and ASCII letters lower-cased, into
// `decoded`; false when a byte, written or decoded, cannot stand in a host.
bool decode_host(std::string_view host, std::string &decoded)
{
    decoded.clear();
    for (size_t i = 0; i < host.size(); i++) {
        int byte = escaped_byte(host, i);
        char c = byte < 0 ? host[i] : static_cast<char>(byte);
        if (is_forbidden_in_host(static_cast<unsigned char>(c)))
            return false;
        decoded += ascii_lower(c);
        i += byte < 0 ? 0 : 2;
    }
    return true;
}

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// An international name to its ASCII form; a name the conversion refuses
// stays as it is.
void convert_to_ascii(std::string &host)
{
    if (is_ascii(host))
        return;
    char *ascii = nullptr;
    if (idna_to_ascii_8z(host.c_str(), &ascii, 0) == IDNA_SUCCESS && ascii != nullptr)
        host.assign(ascii);
    std::free(ascii);
}

void drop_trailing_dots(std::string &host)
{
    while (host.size() > 1 && host.back() == '.')
        host.pop_back();
}

// A host that inet_aton reads as an IPv4 address becomes the dotted quad.
void convert_to_dotted_quad(std::string &host)
{
    in_addr address;
    if (host.empty() || !is_digit(host[0]) || inet_aton(host.c_str(), &address) == 0)
        return;
    char text[INET_ADDRSTRLEN];
    host.assign(inet_ntop(AF_INET, &address, text, sizeof text));
}

// IPv4-mapped (::ffff:a.b.c.d) or IPv4-compatible (::a.b.c.d); the latter
// not below ::0.1.0.0, which keeps :: and ::1 IPv6, as inet_ntop writes them.
bool embeds_ipv4(const in6_addr &address)
{
    static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static constexpr unsigned char kZeroPrefix[12] = {};
    const unsigned char *bytes = address.s6_addr;
    if (std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) == 0)
        return true;
    return std::memcmp(bytes, kZeroPrefix, sizeof kZeroPrefix) == 0 && (bytes[12] != 0 || bytes[13] != 0);
}

// A bracketed IPv6 address: one with an IPv4 address inside as the dotted
// quad, any other in compressed form; other text lower-cased.
void append_bracketed_host(std::string &out, std::string_view host, std::string &scratch)
{
    scratch.clear();
    append_lowered(scratch, host.substr(1, host.size() - 2));
    in6_addr address;
    char text[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET6, scratch.c_str(), &address) != 1) {
        out.append("[").append(scratch).append("]");
    } else if (embeds_ipv4(address)) {
        out += inet_ntop(AF_INET, address.s6_addr + 12, text, sizeof text);
    } else {
        out.append("[").append(inet_ntop(AF_INET6, &address, text, sizeof text)).append("]");
    }
}

void append_named_host(std::string &out, std::string_view host, std::string &scratch)
{
    if (!decode_host(host, scratch)) {
        append_lowered(out, host);
        return;
    }
    // The conversion refuses a name ending in empty labels, and may turn an
    // ideographic full stop at the end into a dot.
    drop_trailing_dots(scratch);
    convert_to_ascii(scratch);
    drop_trailing_dots(scratch);
    convert_to_dotted_quad(scratch);
    out += scratch;
}

// ---- port and path ---------------------------------------------------------------

bool equals_lowered(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) { return ascii_lower(a) == b; });
}

std::string_view default_port(std::string_view scheme)
{
    static constexpr std::pair<std::string_view, std::string_view> kDefaults[] = {
        {"http", "80"}, {"https", "443"}, {"ftp", "21"}};
    for (const auto &[name, port] : kDefaults) {
        if (equals_lowered(scheme, name))
            return port;
    }
    return {};
}

// The port (with its ':') without leading zeros; nothing for an empty port or
// the scheme's default one. A port that is no number stays as written.
void append_port(std::string &out, std::string_view port, std::string_view default_digits)
{
    if (port.empty())
        return;
    std::string_view digits = port.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), is_digit)) {
        out += port;
        return;
    }
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove_prefix(1);
    if (digits.empty() || digits == default_digits)
        return;
    out += ':';
    out += digits;
}

// Cuts the last segment (and its '/') of the path written from `base` on.
void drop_last_segment(std::string &out, size_t base)
{
    size_t slash = out.rfind('/');
    out.resize(slash == npos || slash < base ? base : slash);
}

// The path (empty or beginning with '/') with its "." and ".." segments
// resolved as RFC 3986 removes dot segments.
void append_without_dot_segments(std::string &out, std::string_view path)
{
    size_t base = out.size();
    while (!path.empty()) {
        size_t next = path.find('/', 1);
        bool last = next == npos;
        std::string_view segment = path.substr(1, last ? npos : next - 1);
        if (segment == "..")
            drop_last_segment(out, base);
        if (segment == "." || segment == "..") {
            if (last)
                out += '/';
        } else {
            out += '/';
            out += segment;
        }
        path.remove_prefix(last ? path.size() : next);
    }
}

} // namespace

bool UrlCanonicalizer::canonicalize(const char *url)
{
    ascii_host_ = true;
    if (is_plainly_canonical(url))
        return false;
    UrlParts parts;
    ascii_host_ = false;
    if (!split_url(std::string_view(url), parts))
        return false;
    out_.clear();
    append_lowered(out_, parts.scheme);
    if (!parts.scheme.empty())
        out_ += kSchemeSeparator;
    append_normalized_escapes(out_, parts.userinfo);
    size_t host_start = out_.size();
    if (parts.host.starts_with('['))
        append_bracketed_host(out_, parts.host, host_);
    else
        append_named_host(out_, parts.host, host_);
    ascii_host_ = is_ascii(std::string_view(out_).substr(host_start));
    append_port(out_, parts.port, default_port(parts.scheme));
    path_.clear();
    append_normalized_escapes(path_, parts.path, true);
    append_without_dot_segments(out_, path_);
    append_normalized_escapes(out_, parts.rest);
    return out_ != url;
}

std::string canonical_url(const std::string &url)
{
    UrlCanonicalizer canonicalizer;
    return canonicalizer.canonicalize(url.c_str()) ? canonicalizer.text() : url;
}

} // namespace velmora_cli
