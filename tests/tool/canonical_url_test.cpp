// Canonical URL spellings: the ways around a list entry that canonicalisation
// closes, the look-alikes it must leave apart, and the URLs it leaves alone.
#include "velmora_cli/canonical_url.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora_cli {
namespace {

struct Spelling {
    const char *url;
    const char *canonical;
};

void expect_spellings(const std::initializer_list<Spelling> &spellings)
{
    // One object for every row: its buffers are reused from URL to URL.
    UrlCanonicalizer canonicalizer;
    for (const Spelling &s : spellings) {
        bool changed = std::string(s.url) != s.canonical;
        EXPECT_EQ(canonicalizer.canonicalize(s.url), changed) << s.url;
        if (changed) {
            EXPECT_EQ(canonicalizer.text(), s.canonical) << s.url;
        }
        EXPECT_EQ(canonical_url(s.url), s.canonical) << s.url;
    }
}

TEST(CanonicalUrl, PathEscapesAndDotSegments)
{
    expect_spellings({
        {"http://secret.example/%70rivate/x", "http://secret.example/private/x"},
        {"http://secret.example/./private/x", "http://secret.example/private/x"},
        {"http://secret.example/a/../private/x", "http://secret.example/private/x"},
        {"http://secret.example/%2e/private/x", "http://secret.example/private/x"},
        {"http://secret.example/a/%2E%2e/private/x", "http://secret.example/private/x"},
        {"http://secret.example/a/b/../../../private", "http://secret.example/private"},
        {"http://a.b/x/.", "http://a.b/x/"},
        {"http://a.b/x/..", "http://a.b/"},
        {"http://a.b//x/../y", "http://a.b//y"},
        // Reserved characters keep their escapes, with upper-case hex; an
        // escaped '/' separates no segments.
        {"http://a.b/%7e%2f%3a?q=%7E%2b#f%6f", "http://a.b/~/%3A?q=~%2B#fo"},
        {"http://secret.example/%2e%2e%2fprivate", "http://secret.example/private"},
        {"http://secret.example/public%2Fprivate", "http://secret.example/public/private"},
        {"http://secret.example\\private\\x?a\\b", "http://secret.example/private/x?a\\b"},
        {"http://secret.example/a%5c..%5Cprivate", "http://secret.example/private"},
        // Dots in a query or inside a name are no segments.
        {"http://a.b/p?next=/../private", "http://a.b/p?next=/../private"},
        {"http://a.b/.well-known/x/..b", "http://a.b/.well-known/x/..b"},
        // Characters RFC 3986 does not allow raw stop nothing else.
        {"http://secret.example/%70rivate/x?a|b{c}", "http://secret.example/private/x?a|b{c}"},
        {"http://a.b/\xc3\xbc/%7e", "http://a.b/\xc3\xbc/~"},
    });
}

TEST(CanonicalUrl, DecodesOnceAndKeepsLookAlikesApart)
{
    expect_spellings({
        {"http://secret.example/%2570rivate", "http://secret.example/%2570rivate"},
        {"http://secret.example/%252e%252e/private", "http://secret.example/%252e%252e/private"},
        {"http://secret.example/privateX", "http://secret.example/privateX"},
        {"http://evil.example.org/", "http://evil.example.org/"},
        {"http://notevil.example/", "http://notevil.example/"},
        {"http://a.b/x%", "http://a.b/x%25"},
        {"http://a.b/x%zz%4", "http://a.b/x%25zz%254"},
        {"http://secret.example/%%37%30rivate", "http://secret.example/%2570rivate"},
    });
}

TEST(CanonicalUrl, SchemeHostAndPort)
{
    expect_spellings({
        {"HTTP://Secret.EXAMPLE/Private", "http://secret.example/Private"},
        {"http://%65vil.example/", "http://evil.example/"},
        {"http://evil%2Eexample/", "http://evil.example/"},
        {"http://evil.example./", "http://evil.example/"},
        {"http://evil.example:80/", "http://evil.example/"},
        {"https://evil.example:443/x", "https://evil.example/x"},
        {"ftp://evil.example:21/", "ftp://evil.example/"},
        {"http://evil.example:0080", "http://evil.example"},
        {"http://evil.example:/", "http://evil.example/"},
        {"http://evil.example:443/", "http://evil.example:443/"},
        {"http://evil.example:08080/", "http://evil.example:8080/"},
        {"http://evil.example:8o/", "http://evil.example:8o/"},
        {"http://User:Pw@EVIL.example/", "http://User:Pw@evil.example/"},
        // A host holding or decoding to a delimiter would read as another URL.
        {"http://evil.example%2FX/", "http://evil.example%2fx/"},
        {"http://EVIL|%65.example/", "http://evil|%65.example/"},
        {"http://example.com/a/b?c=1", "http://example.com/a/b?c=1"},
    });
}

TEST(CanonicalUrl, AddressesBecomeOneSpelling)
{
    expect_spellings({
        {"http://0x7f.1/", "http://127.0.0.1/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://0177.0.0.1/", "http://127.0.0.1/"},
        {"http://127.1/", "http://127.0.0.1/"},
        {"http://%31%32%37.0.0.1:80/", "http://127.0.0.1/"},
        {"http://[::ffff:127.0.0.1]/", "http://127.0.0.1/"},
        {"http://[::FFFF:7f00:1]:8080/", "http://127.0.0.1:8080/"},
        {"http://[::127.0.0.1]/", "http://127.0.0.1/"},
        {"http://[::1]/", "http://[::1]/"},
        {"http://[2001:DB8:0:0::1]/", "http://[2001:db8::1]/"},
        {"http://[V1.Future]/", "http://[v1.future]/"},
        {"http://127.0.0.1/", "http://127.0.0.1/"},
        {"http://1e100.net/", "http://1e100.net/"},
        {"http://127.0.0.256/", "http://127.0.0.256/"},
    });
}

TEST(CanonicalUrl, InternationalNamesBecomeAscii)
{
    expect_spellings({
        {"http://b\xc3\xbc" "cher.example/", "http://xn--bcher-kva.example/"},
        {"http://B\xc3\x9c" "CHER.example/", "http://xn--bcher-kva.example/"},
        {"http://b%C3%BCcher.example/", "http://xn--bcher-kva.example/"},
        {"http://XN--BCHER-KVA.example/", "http://xn--bcher-kva.example/"},
        // Empty labels at the end would make the conversion fail; an
        // ideographic full stop converts to a dot.
        {"http://b\xc3\xbc" "cher.example../", "http://xn--bcher-kva.example/"},
        {"http://b\xc3\xbc" "cher\xe3\x80\x82" "example\xe3\x80\x82/", "http://xn--bcher-kva.example/"},
        {"http://xn--bcher-kva.example/", "http://xn--bcher-kva.example/"},
    });
}

// Squid's CONNECT requests name an authority without a scheme.
TEST(CanonicalUrl, AuthorityWithoutScheme)
{
    expect_spellings({
        {"%65vil.EXAMPLE.:443", "evil.example:443"},
        {"0x7f.1:443", "127.0.0.1:443"},
        {"evil.example:443", "evil.example:443"},
        {"nonsense", "nonsense"},
    });
}

TEST(CanonicalUrl, UnreadableUrlsStayAsTheyAre)
{
    expect_spellings({
        {"ht tp://A.B/%70", "ht tp://A.B/%70"},
        {"a.b/redirect?to=http://X.Y/%70", "a.b/redirect?to=http://X.Y/%70"},
        {"http://[::1/%70", "http://[::1/%70"},
        {"http://[::1]x/%70", "http://[::1]x/%70"},
        {"", ""},
    });
}

// Only a host still beyond ASCII (or an unread URL) needs the library's own
// conversion of international names.
TEST(CanonicalUrl, TellsWhetherTheHostIsAscii)
{
    struct Case {
        const char *url;
        bool ascii;
    } cases[] = {
        {"http://a.example/", true},
        {"http://b\xc3\xbc" "cher.example/\xc3\xbc", true},
        {"http://b\xff.example/", false},
        {"ht tp://a.example/", false},
    };
    UrlCanonicalizer canonicalizer;
    for (const Case &c : cases) {
        canonicalizer.canonicalize(c.url);
        EXPECT_EQ(canonicalizer.host_is_ascii(), c.ascii) << c.url;
    }
}

} // namespace
} // namespace velmora_cli
