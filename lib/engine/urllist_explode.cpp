// URL decomposition: one private copy of the URL is cut in place into scheme,
// host labels, port, path segments and query, and each piece becomes a hashed
// token. The host part (addresses, labels, international names) lives in
// urllist_explode_host.cpp.
//
// Invariants: every token text lies in the record's own copy of the URL, its
// ASCII host or a constant text, never in the caller's text; the token array
// ends with an UP_NULL token; offsets and lengths fit 32 bits, longer URLs
// are refused.
// Thread-safety: no shared state; lower-casing follows the calling thread's
// locale. A record belongs to whoever made it: lookups fill its lazy members,
// so one record must not be used by two threads at once.
#include "velmora/urllist_explode.h"

#include <arpa/inet.h>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <idna.h>
#include <stringprep.h>

#include "exploded_url_caches.h"
#include "urllist_explode_parts.h"
#include "velmora/urllist.h"

extern "C" {
const char wildcard[] = "*";
const myhash_t wildcard_hash = {0x33585596d7f9915bLL};
}

namespace {

using velmora::classify_address;
using velmora::CutText;
using velmora::Decomposition;
using velmora::LowerCase;
using velmora::mark_category;
using velmora::offset_in_copy;
using velmora::take_host_labels;

constexpr myhash_t http_hash = {static_cast<int64_t>(0x95d6bc6a71fa4d44ULL)};
constexpr myhash_t https_hash = {static_cast<int64_t>(0x0c3f1153d4a46546ULL)};

constexpr int max_path_segments = 5000;

constexpr char any_port_text[] = "0-65535";
constexpr int any_port = -1;
constexpr int http_port = 80;
constexpr int https_port = 443;

void lowercase_in_place(char *text)
{
    LowerCase lower;
    for (; *text != '\0'; text++)
        *text = lower(*text);
}

// A '?' or '#' at p: what follows (if anything) is the query, for '#' too.
// List entries also record the anchor: all of a fragment, or the '#' inside
// a query.
void take_query(Decomposition &d, char *p)
{
    char mark = *p;
    *p = '\0';
    if (p[1] != '\0')
        d.query = p + 1;
    if (!d.list_mode)
        return;
    if (mark == '#')
        d.rec->anchor = d.query;
    else
        d.rec->anchor = d.query != nullptr ? std::strchr(d.query, '#') : nullptr;
}

// The first "://". In a list entry a "://" after a '/' or '?' belongs to a
// URL inside the path or query, so the entry has no scheme.
char *find_scheme_separator(char *text, bool list_mode)
{
    for (char *p = text; *p != '\0'; p++) {
        if (*p == ':' && p[1] == '/' && p[2] == '/')
            return p;
        if (list_mode && (*p == '/' || *p == '?'))
            return nullptr;
    }
    return nullptr;
}

bool take_scheme(Decomposition &d)
{
    char *copy = d.rec->mangledURL;
    char *separator = find_scheme_separator(copy, d.list_mode);
    if (separator == nullptr) {
        if (!d.list_mode)
            return false;
        d.rec->scheme = wildcard;
        d.rec->scheme_hash = wildcard_hash;
        d.cursor = copy;
        return true;
    }
    *separator = '\0';
    if ((d.flags & URLLIST_EXPLODE_NOCASE) == 0)
        lowercase_in_place(copy);
    int scheme_len = static_cast<int>(separator - copy);
    if (d.flags & URLLIST_EXPLODE_HASHED)
        urllist_str2hash(copy, scheme_len, &d.rec->scheme_hash);
    else
        urllist_hash(copy, scheme_len, &d.rec->scheme_hash);
    d.rec->scheme = copy;
    d.has_scheme = true;
    d.cursor = separator + 3;
    return true;
}

// User information, host (bracketed or not) and port, up to the '/', '?' or
// '#' that ends the authority.
void scan_authority(Decomposition &d)
{
    URLLIST_EXPLODED_URL *rec = d.rec;
    d.host = d.cursor;
    for (char *p = d.cursor;; p++) {
        switch (*p) {
        case '\0':
            rec->host_url_length = offset_in_copy(d, p);
            return;
        case '@':
            rec->userinfo = d.host;
            *p = '\0';
            d.host = p + 1;
            d.port = nullptr;
            break;
        case '[': {
            d.host = p + 1;
            char *close = std::strchr(p + 1, ']');
            if (close == nullptr) {
                rec->host_url_length = offset_in_copy(d, p + 1 + std::strlen(p + 1));
                return;
            }
            *close = '\0';
            rec->hostHasBrackets = 1;
            p = close;
            break;
        }
        case ':':
            *p = '\0';
            d.port = p + 1;
            break;
        case '/':
            *p = '\0';
            d.path = p + 1;
            d.authority_ended_by_slash = true;
            rec->host_url_length = offset_in_copy(d, p);
            return;
        case '?':
        case '#':
            rec->host_url_length = offset_in_copy(d, p);
            take_query(d, p);
            return;
        default:
            break;
        }
    }
}

// Splits the path at '/' up to the segment limit; a '?' or '#' ends it and
// starts the query. The last allowed segment keeps the rest of the text
// unless it begins with '?' or '#'.
void split_segments(Decomposition &d)
{
    CutText &segments = d.segments;
    segments.first = d.path;
    segments.count = 1;
    char *start = d.path;
    for (char *p = d.path; *p != '\0'; p++) {
        if (*p == '?' || *p == '#') {
            take_query(d, p);
            break;
        }
        if (*p != '/')
            continue;
        *p = '\0';
        segments.filled += p > start;
        start = p + 1;
        if (++segments.count == max_path_segments) {
            if (*start == '?' || *start == '#')
                take_query(d, start);
            break;
        }
    }
    segments.filled += *start != '\0';
}

// A query made only of '?' and '&' carries nothing.
void trim_query(Decomposition &d)
{
    if (d.query == nullptr)
        return;
    const char *p = d.query;
    while (*p == '?' || *p == '&')
        p++;
    if (*p == '\0')
        d.query = nullptr;
}

bool scheme_is(const Decomposition &d, const char *text, myhash_t hash)
{
    if (d.flags & URLLIST_EXPLODE_HASHED)
        return d.rec->scheme_hash.city == hash.city;
    return std::strcmp(d.rec->scheme, text) == 0;
}

// The port a URL without one stands for, written into portstr.
void choose_default_port(Decomposition &d)
{
    URLLIST_EXPLODED_URL *rec = d.rec;
    const char *text = "";
    if ((d.flags & URLLIST_EXPLODE_ANY_PORT) || scheme_is(d, wildcard, wildcard_hash)) {
        text = any_port_text;
        rec->num_port = any_port;
    } else if (scheme_is(d, "http", http_hash)) {
        text = "80";
        rec->num_port = http_port;
    } else if (scheme_is(d, "https", https_hash)) {
        text = "443";
        rec->num_port = https_port;
    }
    std::strcpy(rec->portstr, text);
}

// A list entry naming the default port of http or https without a path is
// the same entry as one naming no port.
bool names_default_port(const Decomposition &d)
{
    const char *scheme = d.rec->scheme;
    return (std::strcmp(scheme, "http") == 0 && std::strcmp(d.port, "80") == 0) ||
           (std::strcmp(scheme, "https") == 0 && std::strcmp(d.port, "443") == 0);
}

// The decimal value of a port text, held to the 32-bit range: a huge number
// must not wrap around to -1, which means every port.
int32_t port_number(const char *text)
{
    long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The text of the port token, or NULL when the URL gets none.
const char *port_token_text(Decomposition &d)
{
    if (d.port != nullptr) {
        if (d.list_mode && d.segments.filled == 0 && names_default_port(d))
            return nullptr;
        d.rec->num_port = port_number(d.port);
        return d.port;
    }
    if (d.list_mode && (d.segments.filled == 0 || d.labels.filled == 0))
        return nullptr;
    choose_default_port(d);
    return d.rec->portstr;
}

// Hashes one token by the flags; query tokens are left for the query lookup.
void hash_token(Decomposition &d, URLLIST_TOKEN &token, size_t len)
{
    int ilen = static_cast<int>(len);
    bool hashed = d.flags & URLLIST_EXPLODE_HASHED;
    bool hashed_host = (d.flags & URLLIST_EXPLODE_HASHED_HOST) && token.type == UP_HOST;
    if (!hashed && !hashed_host) {
        urllist_hash(token.item, ilen, &token.hash);
        return;
    }
    int rc = urllist_str2hash(token.item, ilen, &token.hash);
    if (hashed && token.type == UP_PORT) {
        // A port written as a hash string has no known number; a clear port
        // (or a default one) is hashed as text.
        if (rc == 0)
            d.rec->num_port = 0;
        else
            urllist_hash(token.item, ilen, &token.hash);
    }
}

// Token texts are short: a plain loop beats a library call here.
size_t piece_length(const char *piece)
{
    const char *end = piece;
    while (*end != '\0')
        end++;
    return static_cast<size_t>(end - piece);
}

URLLIST_TOKEN *emit(Decomposition &d, URLLIST_TOKEN *slot, UrlPart type, const char *text)
{
    slot->type = type;
    slot->item = text;
    hash_token(d, *slot, piece_length(text));
    return slot + 1;
}

// Host labels go top-level label first: the k-th non-empty label from the
// start lands k places before the end of their run.
URLLIST_TOKEN *emit_labels(Decomposition &d, URLLIST_TOKEN *out)
{
    const CutText &labels = d.labels;
    URLLIST_TOKEN *slot = out + labels.filled;
    char *piece = labels.first;
    for (int i = 0; i < labels.count; i++) {
        size_t len = piece_length(piece);
        if (len > 0) {
            --slot;
            slot->type = UP_HOST;
            slot->item = piece;
            hash_token(d, *slot, len);
            if (!d.rec->isIP)
                d.rec->topLevelDomain = piece;
        }
        piece += len + 1;
    }
    d.rec->domains_num = labels.filled;
    return out + labels.filled;
}

char *extension_of(char *segment)
{
    char *dot = std::strrchr(segment, '.');
    return dot != nullptr && dot[1] != '\0' ? dot + 1 : nullptr;
}

URLLIST_TOKEN *emit_segments(Decomposition &d, URLLIST_TOKEN *out)
{
    const CutText &segments = d.segments;
    char *piece = segments.first;
    char *last = nullptr;
    for (int i = 0; i < segments.count; i++) {
        size_t len = piece_length(piece);
        if (len > 0) {
            out->type = UP_PATH;
            out->item = piece;
            hash_token(d, *out, len);
            out++;
            last = piece;
        }
        piece += len + 1;
    }
    if (segments.filled > 0) {
        d.rec->path = out - segments.filled;
        d.rec->fileExtension = extension_of(last);
    }
    d.rec->paths_num = segments.filled;
    return out;
}

bool build_tokens(Decomposition &d)
{
    URLLIST_EXPLODED_URL *rec = d.rec;
    bool with_scheme = d.has_scheme || d.labels.filled > 0;
    const char *port = port_token_text(d);
    size_t count = static_cast<size_t>(with_scheme) + static_cast<size_t>(d.labels.filled) + (port != nullptr) +
                   static_cast<size_t>(d.segments.filled) + (d.query != nullptr) + 1;
    auto *tokens = static_cast<URLLIST_TOKEN *>(std::calloc(count, sizeof(URLLIST_TOKEN)));
    if (tokens == nullptr)
        return false;
    rec->tokens = tokens;
    URLLIST_TOKEN *out = tokens;
    if (with_scheme) {
        out = emit(d, out, UP_PROTO, rec->scheme);
        out = emit_labels(d, out);
    }
    if (port != nullptr)
        out = emit(d, out, UP_PORT, port);
    out = emit_segments(d, out);
    if (d.query != nullptr) {
        out->type = UP_QUERY;
        out->item = d.query;
        rec->query = out++;
    }
    out->type = UP_NULL;
    rec->isRootURL = rec->paths_num == 0 && rec->query == nullptr;
    return true;
}

// Most lazily filled members of a record are never made: skip the call.
void release(void *block)
{
    if (block != nullptr)
        std::free(block);
}

// One block: the zeroed fixed fields and the copy of the len bytes of url.
URLLIST_EXPLODED_URL *new_record(const char *url, size_t len)
{
    auto *rec = static_cast<URLLIST_EXPLODED_URL *>(std::malloc(sizeof(URLLIST_EXPLODED_URL) + len + 1));
    if (rec == nullptr)
        return nullptr;
    std::memset(rec, 0, sizeof(URLLIST_EXPLODED_URL));
    std::memcpy(rec->mangledURL, url, len + 1);
    rec->url = url;
    rec->host = url;
    rec->length = static_cast<int32_t>(len);
    return rec;
}

enum class Outcome { done, invalid, out_of_memory };

Outcome decompose(Decomposition &d, cat_t *cats, const CHARSET *charset_data)
{
    if (d.flags & URLLIST_EXPLODE_NOCASE)
        lowercase_in_place(d.rec->mangledURL);
    if (!take_scheme(d))
        return Outcome::invalid;
    scan_authority(d);
    classify_address(d, cats);
    if (!take_host_labels(d, charset_data))
        return Outcome::invalid;
    if (d.path != nullptr)
        split_segments(d);
    trim_query(d);
    return build_tokens(d) ? Outcome::done : Outcome::out_of_memory;
}

} // namespace

extern "C" {

// Record offsets and lengths are 32-bit: a longer URL is refused as invalid
// instead of overflowing them.
URLLIST_EXPLODED_URL *urllist_explode_charset(const char *url, cat_t *cats, int not_list_url, int flags,
                                              const CHARSET *charset_data) noexcept
{
    size_t len = url != nullptr ? std::strlen(url) : 0;
    if (len == 0 || len > INT32_MAX) {
        mark_category(cats, URLLIST_CATEGORY_INVALID_URL);
        return nullptr;
    }
    URLLIST_EXPLODED_URL *rec = new_record(url, len);
    if (rec == nullptr)
        return nullptr;
    Decomposition d(rec, not_list_url == 0, flags);
    Outcome outcome = decompose(d, cats, charset_data);
    if (outcome == Outcome::done)
        return rec;
    urllist_free_urllist_exploded_url(rec);
    if (outcome == Outcome::invalid)
        mark_category(cats, URLLIST_CATEGORY_INVALID_URL);
    return nullptr;
}

URLLIST_EXPLODED_URL *urllist_explode(const char *url, cat_t *cats, int not_list_url, int flags) noexcept
{
    return urllist_explode_charset(url, cats, not_list_url, flags, nullptr);
}

URLLIST_EXPLODED_URL *urllist_new_urllist_exploded_url(const char *url) noexcept
{
    if (url == nullptr)
        return nullptr;
    size_t len = std::strlen(url);
    return len <= INT32_MAX ? new_record(url, len) : nullptr;
}

void urllist_free_urllist_exploded_url(URLLIST_EXPLODED_URL *urlinfo) noexcept
{
    if (urlinfo == nullptr)
        return;
    release(urlinfo->tokens);
    release(urlinfo->query_list);
    release(urlinfo->query_list_nocase);
    delete urlinfo->query_foundlist;
    delete urlinfo->query_tree;
    delete urlinfo->query_tree_nocase;
    release(urlinfo->nocaseMangledURL);
    release(urlinfo->nocaseURL);
    release(urlinfo->digest);
    release(urlinfo->query_hash_list);
    release(urlinfo->query_hash_list_nocase);
    release(urlinfo->query_name_hash_list);
    release(urlinfo->query_name_hash_list_nocase);
    release(urlinfo->asciihost);
    release(urlinfo->mangled_asciihost);
    std::free(urlinfo);
}

} // extern "C"
