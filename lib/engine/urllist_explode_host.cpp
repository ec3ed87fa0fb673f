// The host part of URL decomposition: recognising address hosts and private
// addresses, cutting host names into lower-case labels, international names
// converted to ASCII, and records made directly from an address.
//
// Invariants: a host is split into at most 1000 labels (the last keeps the
// rest of the name); an ASCII form is kept only when it differs from the host
// as given, and then both its copies belong to the record.
// Thread-safety: the private-address table is constant; everything else works
// on its arguments and the record being built, which one thread owns.
#include "velmora/urllist_explode.h"

#include <arpa/inet.h>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <idna.h>
#include <stringprep.h>

#include "urllist_explode_parts.h"
#include "velmora/urllist.h"

namespace {

using velmora::CutText;
using velmora::LowerCase;

constexpr int max_domain_segments = 1000;

// qxnet_ntohost needs 47 bytes for the longest IPv6 text, 2 for its brackets.
constexpr uint32_t address_host_room = 49;

// An IPv4 address a.b.c.d as it lies in memory in network byte order.
constexpr uint32_t network_order(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    if constexpr (std::endian::native == std::endian::little)
        return uint32_t{a} | uint32_t{b} << 8 | uint32_t{c} << 16 | uint32_t{d} << 24;
    else
        return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | uint32_t{d};
}

constexpr urllist_privateips privateIP[] = {
    {network_order(192, 168, 0, 0), network_order(255, 255, 0, 0)},
    {network_order(10, 0, 0, 0), network_order(255, 0, 0, 0)},
    {network_order(172, 16, 0, 0), network_order(255, 240, 0, 0)},
    {network_order(169, 254, 0, 0), network_order(255, 255, 0, 0)},
    {network_order(127, 0, 0, 0), network_order(255, 0, 0, 0)},
};

constexpr unsigned ip6_sitelocal = 0xfe80;
constexpr unsigned ip6_uniquelocal = 0xfc;
constexpr unsigned char ip6_ipv4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
constexpr unsigned char ip6_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

bool is_private_ipv4(uint32_t address)
{
    for (const urllist_privateips &row : privateIP)
        if ((address & row.subnet) == row.ip)
            return true;
    return false;
}

// Bit tests, not prefix lengths: every address whose first byte is 0xfc or
// above counts as local.
bool is_private_ipv6(const unsigned char *bytes)
{
    if (std::memcmp(bytes, ip6_loopback, sizeof ip6_loopback) == 0)
        return true;
    unsigned first16 = static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
    if ((first16 & ip6_sitelocal) == ip6_sitelocal)
        return true;
    if ((bytes[0] & ip6_uniquelocal) == ip6_uniquelocal)
        return true;
    if (std::memcmp(bytes, ip6_ipv4, sizeof ip6_ipv4) == 0) {
        uint32_t mapped;
        std::memcpy(&mapped, bytes + sizeof ip6_ipv4, sizeof mapped);
        return is_private_ipv4(mapped);
    }
    return false;
}

// Splits a host name at its dots and lower-cases it, up to the label limit:
// the last allowed label keeps the rest of the name as it is. Returns where
// the splitting stopped.
char *split_labels(char *text, CutText &labels)
{
    labels.first = text;
    labels.count = 1;
    LowerCase lower;
    char *start = text;
    char *p = text;
    for (; *p != '\0'; p++) {
        if (*p != '.') {
            *p = lower(*p);
            continue;
        }
        *p = '\0';
        labels.filled += p > start;
        start = p + 1;
        if (++labels.count == max_domain_segments) {
            p = start;
            break;
        }
    }
    labels.filled += *start != '\0';
    return p;
}

} // namespace

namespace velmora {

void classify_address(Decomposition &d, cat_t *cats)
{
    URLLIST_EXPLODED_URL *rec = d.rec;
    struct in_addr v4;
    if (inet_aton(d.host, &v4) != 0) {
        rec->ip.family = AF_INET;
        rec->ip.addr.ip = v4.s_addr;
    } else if (inet_pton(AF_INET6, d.host, &rec->ip.addr.ip6) == 1) {
        rec->ip.family = AF_INET6;
    } else {
        return;
    }
    mark_category(cats, URLLIST_CATEGORY_IP_URL);
    rec->isIP = 1;
    rec->isPrivateIP = static_cast<uint8_t>(urllist_isPrivateIP(&rec->ip));
}

bool take_host_labels(Decomposition &d, const CHARSET *charset_data)
{
    URLLIST_EXPLODED_URL *rec = d.rec;
    char *host = d.host;
    int32_t host_offset = offset_in_copy(d, host);
    rec->host = rec->url + host_offset;
    if (*host == '\0') {
        rec->host_length = 0;
        // A list entry may leave the host out unless a scheme and a path
        // (even an empty one) surround the empty host.
        return d.list_mode && (!d.authority_ended_by_slash || !d.has_scheme);
    }
    if (rec->isIP) {
        d.labels = {host, 1, 1};
        rec->host_length = static_cast<int32_t>(std::strlen(host));
        return true;
    }
    if (charset_data != nullptr)
        urllist_idntoascii(host, rec, charset_data);
    if (rec->asciihost != nullptr) {
        split_labels(rec->mangled_asciihost, d.labels);
        rec->host = rec->asciihost;
        rec->host_length = static_cast<int32_t>(std::strlen(rec->asciihost));
    } else {
        char *stop = split_labels(host, d.labels);
        rec->host_length = static_cast<int32_t>(stop - host);
    }
    // A host made only of dots has no usable label.
    return d.labels.filled > 0;
}

} // namespace velmora

extern "C" {

// The terminator token is UP_NULL with a NULL item, as in decomposed URLs, so
// walks that stop at either see the end.
URLLIST_EXPLODED_URL *urllist_ip_to_exploded_url(const qx_ipaddr *ip, const char *scheme) noexcept
{
    if (ip == nullptr || scheme == nullptr || (ip->family != AF_INET && ip->family != AF_INET6))
        return nullptr;
    size_t scheme_len = std::strlen(scheme);
    if (scheme_len > INT32_MAX - address_host_room)
        return nullptr;
    // The host area always has the full room that qxnet_ntohost is told of.
    auto *rec =
        static_cast<URLLIST_EXPLODED_URL *>(std::calloc(1, sizeof(URLLIST_EXPLODED_URL) + scheme_len + 1 + address_host_room));
    auto *tokens = static_cast<URLLIST_TOKEN *>(std::calloc(3, sizeof(URLLIST_TOKEN)));
    if (rec == nullptr || tokens == nullptr) {
        std::free(rec);
        std::free(tokens);
        return nullptr;
    }
    rec->tokens = tokens;
    std::memcpy(rec->mangledURL, scheme, scheme_len + 1);
    char *host = rec->mangledURL + scheme_len + 1;
    if (qxnet_ntohost(ip, host, address_host_room) == nullptr) {
        urllist_free_urllist_exploded_url(rec);
        return nullptr;
    }
    size_t host_len = std::strlen(host);
    tokens[0].type = UP_PROTO;
    tokens[0].item = rec->mangledURL;
    urllist_hash(rec->mangledURL, static_cast<int>(scheme_len), &tokens[0].hash);
    tokens[1].type = UP_HOST;
    tokens[1].item = host;
    urllist_hash(host, static_cast<int>(host_len), &tokens[1].hash);
    tokens[2].type = UP_NULL;
    rec->scheme = tokens[0].item;
    rec->scheme_hash = tokens[0].hash;
    rec->host = host;
    rec->host_length = static_cast<int32_t>(host_len);
    rec->ip = *ip;
    rec->isIP = 1;
    rec->isPrivateIP = static_cast<uint8_t>(urllist_isPrivateIP(ip));
    rec->isRootURL = 1;
    rec->hostHasBrackets = ip->family == AF_INET6;
    rec->length = static_cast<int32_t>(scheme_len + host_len + 2);
    return rec;
}

int urllist_isPrivateIP(const qx_ipaddr *ip) noexcept
{
    if (ip == nullptr)
        return 0;
    if (ip->family == AF_INET)
        return is_private_ipv4(ip->addr.ip) ? 1 : 0;
    if (ip->family == AF_INET6)
        return is_private_ipv6(ip->addr.ip6.s6_addr) ? 1 : 0;
    return 0;
}

CHARSET *urllist_init_charset(const char *charset) noexcept
{
    if (charset == nullptr)
        return nullptr;
    auto *record = static_cast<CHARSET *>(std::malloc(sizeof(CHARSET)));
    char *name = strdup(charset);
    if (record == nullptr || name == nullptr) {
        std::free(record);
        std::free(name);
        return nullptr;
    }
    record->charset = name;
    record->flags = CHARSET_IDN;
    // A prefix test: any name beginning with "UTF-8" counts as UTF-8.
    if (std::strncmp(charset, "UTF-8", 5) != 0)
        record->flags |= CHARSET_CONVERT;
    return record;
}

void urllist_free_charset(CHARSET *charset_data) noexcept
{
    if (charset_data == nullptr)
        return;
    std::free(charset_data->charset);
    std::free(charset_data);
}

void urllist_idntoascii(const char *idn_host, URLLIST_EXPLODED_URL *urlinfo, const CHARSET *charset_data) noexcept
{
    if (idn_host == nullptr || urlinfo == nullptr || charset_data == nullptr ||
        (charset_data->flags & CHARSET_IDN) == 0)
        return;
    char *converted = nullptr;
    const char *utf8_host = idn_host;
    if ((charset_data->flags & CHARSET_CONVERT) && charset_data->charset != nullptr) {
        converted = stringprep_convert(idn_host, "UTF-8", charset_data->charset);
        if (converted == nullptr)
            return;
        utf8_host = converted;
    }
    char *ascii = nullptr;
    int rc = idna_to_ascii_8z(utf8_host, &ascii, 0);
    std::free(converted);
    // Only a form that differs from the host within the host's length is kept.
    if (rc != IDNA_SUCCESS || ascii == nullptr || std::strncmp(ascii, idn_host, std::strlen(idn_host)) == 0) {
        std::free(ascii);
        return;
    }
    char *mangled = strdup(ascii);
    if (mangled == nullptr) {
        std::free(ascii);
        return;
    }
    std::free(urlinfo->asciihost);
    std::free(urlinfo->mangled_asciihost);
    urlinfo->asciihost = ascii;
    urlinfo->mangled_asciihost = mangled;
}

} // extern "C"
