// Canonical spelling of a URL before it is looked up, so that every way of
// writing the same address meets the list entry written the plain way.
//
// What changes: scheme and host are lower-cased; percent-escapes standing for
// unreserved characters (ALPHA DIGIT - . _ ~) are decoded, in the host every
// escape is; the escapes left get upper-case hex digits, and a '%' that
// starts no escape becomes %25; "." and ".." path segments are resolved (also
// when written %2e); a trailing dot of the host and the scheme's default port
// go; an IPv4 address in any form inet_aton accepts (0x7f.1, 2130706433,
// 0177.0.0.1, 127.1) and an IPv4-mapped or IPv4-compatible IPv6 address
// become the dotted quad, other IPv6 addresses their compressed form; an
// international host name becomes its ASCII (xn--) form.
//
// Invariants: the text is decoded once, never twice (%2570 stays %2570), and
// a canonical form is its own canonical form. A URL with something other
// than a scheme before its "://", or with an unclosed or misplaced bracket,
// is returned as it is; a host holding (or decoding to) a delimiter, a space
// or a control character is only lower-cased. An already canonical URL is
// recognised by one scan, without allocating.
//
// Thread-safety: a UrlCanonicalizer keeps its output buffer, so one object
// serves one thread at a time; canonical_url() may be called from any thread.
#ifndef VELMORA_CLI_CANONICAL_URL_H
#define VELMORA_CLI_CANONICAL_URL_H

#include <string>

namespace velmora_cli {

class UrlCanonicalizer {
public:
    // url must be NUL-terminated. True when its canonical form differs from
    // it; that is then text(), valid (and NUL-terminated) until the next
    // call. After false, text() means nothing.
    bool canonicalize(const char *url);

    const std::string &text() const { return out_; }

    // Whether the canonical host of the last URL is all ASCII, so that no
    // conversion of an international name is left to do; false for a URL
    // that could not be read.
    bool host_is_ascii() const { return ascii_host_; }

private:
    bool ascii_host_ = false;
    std::string out_;
    std::string host_;
    std::string path_;
};

// The canonical form of url (url itself when nothing changes).
std::string canonical_url(const std::string &url);

} // namespace velmora_cli

#endif
