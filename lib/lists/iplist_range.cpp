// IP list conversions between texts, ranges and networks: checking address
// and range texts, splitting a range text into its two ends, reading
// "a.b.c.d/len", and covering an address range with the fewest aligned
// networks (IPv4 and IPv6), plus the netmask helpers of the IP list.
//
// Invariant: a range cover lists its networks in ascending order, each
// aligned to its own length and none spanning more than 2^max_subnet_bits
// addresses, together exactly [low, high]; it never steps past the top
// address (no wrap-around), and a cover that does not fit max_subnets fails
// with ENOMEM.
// Thread-safety: every function works on its arguments only (errno is per
// thread), so any thread may call any of them at any time.
#include "velmora/iplist.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "iplist_range.h"

namespace {

using uint128 = unsigned __int128;

// Range state machine of iplist_hostname_is_ip_range.
enum class RangeState { Start, Zero, HexPrefix, Hex, Oct, Dec, Dot, Dash, V6, V6Dash, Reject };

bool is_number_state(RangeState state)
{
    return state == RangeState::Zero || state == RangeState::Hex || state == RangeState::Oct ||
           state == RangeState::Dec;
}

// One step over c; consumed is cleared when c is to be read again in the
// returned state.
RangeState range_step(RangeState state, char c, int &dashes, bool &consumed)
{
    auto uc = static_cast<unsigned char>(c);
    bool digit = std::isdigit(uc) != 0;
    bool hex = std::isxdigit(uc) != 0;
    consumed = true;
    if (is_number_state(state) && c == '.')
        return RangeState::Dot;
    if (is_number_state(state) && c == '-')
        return RangeState::Dash;
    switch (state) {
    case RangeState::Start:
        if (c == '0')
            return RangeState::Zero;
        if (c >= '1' && c <= '9')
            return RangeState::Dec;
        return c == '[' ? RangeState::V6 : RangeState::Reject;
    case RangeState::Zero:
        if (c == 'x' || c == 'X')
            return RangeState::HexPrefix;
        if (c >= '1' && c <= '7')
            return RangeState::Oct;
        return c == '0' ? RangeState::Zero : RangeState::Reject;
    case RangeState::HexPrefix:
    case RangeState::Hex:
        return hex ? RangeState::Hex : RangeState::Reject;
    case RangeState::Oct:
        return c >= '0' && c <= '7' ? RangeState::Oct : RangeState::Reject;
    case RangeState::Dec:
        return digit ? RangeState::Dec : RangeState::Reject;
    case RangeState::Dot:
        consumed = false;
        return digit ? RangeState::Start : RangeState::Reject;
    case RangeState::Dash:
        consumed = false;
        if (!digit || ++dashes > 1)
            return RangeState::Reject;
        return RangeState::Start;
    case RangeState::V6:
        if (hex || c == ':' || c == '.')
            return RangeState::V6;
        return c == '-' ? RangeState::V6Dash : RangeState::Reject;
    case RangeState::V6Dash:
        consumed = false;
        dashes++;
        return RangeState::V6;
    case RangeState::Reject:
        break;
    }
    return RangeState::Reject;
}

// Splits [low, high] into the fewest aligned networks, ascending. Word is the
// unsigned host-order number type of the family, Bits its width.
template <typename Word, int Bits, typename Store>
int cover_range(Word low, Word high, ip_cidr *subnets, int max_subnets, int max_subnet_bits, Store store)
{
    if (low > high || subnets == nullptr) {
        errno = EINVAL;
        return -1;
    }
    constexpr Word top = ~Word(0);
    auto span_of = [](int k) { return k == Bits ? top : static_cast<Word>((Word(1) << k) - 1); };
    int limit = max_subnet_bits < 0 ? 0 : (max_subnet_bits > Bits ? Bits : max_subnet_bits);
    int count = 0;
    for (;;) {
        if (count >= max_subnets) {
            errno = ENOMEM;
            return -1;
        }
        int k = 0;
        while (k < limit && (low & span_of(k + 1)) == 0 && high - low >= span_of(k + 1))
            k++;
        Word span = span_of(k);
        store(subnets[count++], low, Bits - k);
        // Stepping past the top address would wrap around.
        if (low + span == top)
            return count;
        low += span + 1;
        if (low > high)
            return count;
    }
}

uint128 ipv6_to_number(const struct in6_addr &address)
{
    uint128 value = 0;
    for (uint8_t byte : address.s6_addr)
        value = (value << 8) | byte;
    return value;
}

void store_ipv4(ip_cidr &entry, uint32_t network, int cidr)
{
    std::memset(&entry.ip, 0, sizeof(entry.ip));
    entry.ip.family = AF_INET;
    entry.ip.addr.ip = htonl(network);
    entry.cidr = cidr;
}

void store_ipv6(ip_cidr &entry, uint128 network, int cidr)
{
    std::memset(&entry.ip, 0, sizeof(entry.ip));
    entry.ip.family = AF_INET6;
    for (int i = 15; i >= 0; i--) {
        entry.ip.addr.ip6.s6_addr[i] = static_cast<uint8_t>(network);
        network >>= 8;
    }
    entry.cidr = cidr;
}

} // namespace

namespace velmora {

bool parse_prefix_length(const char *text, int max, int *length)
{
    if (*text == '\0')
        return false;
    int value = 0;
    for (; *text != '\0'; text++) {
        if (!std::isdigit(static_cast<unsigned char>(*text)))
            return false;
        value = value * 10 + (*text - '0');
        if (value > max)
            return false;
    }
    *length = value;
    return true;
}

bool copy_address_part(const char *text, const char *slash, size_t max_length, char *out)
{
    auto length = static_cast<size_t>(slash - text);
    if (length > max_length)
        return false;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}

} // namespace velmora

extern "C" {

int iplist_ipaddr_check(const char *str) noexcept
{
    if (str == nullptr)
        return 0;
    const char *p = str;
    for (int group = 0; group < 4; group++) {
        if (group > 0 && *p++ != '.')
            return 0;
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return 0;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            p++;
    }
    if (*p == '/') {
        p++;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            p++;
    }
    return *p == '\0' ? 1 : 0;
}

int iplist_hostname_is_ip_range(const char *hostname, int len, int ipv6) noexcept
{
    if (hostname == nullptr)
        return 0;
    RangeState state = ipv6 != 0 ? RangeState::V6 : RangeState::Start;
    int dashes = 0;
    int i = 0;
    while (i < len && hostname[i] != '\0') {
        bool consumed = true;
        state = range_step(state, hostname[i], dashes, consumed);
        if (state == RangeState::Reject)
            return 0;
        if (consumed)
            i++;
    }
    bool complete = is_number_state(state) || state == RangeState::V6;
    return complete && dashes == 1 ? 1 : 0;
}

int iplist_rangestring_to_ips(const char *range, qx_ipaddr *low_ip, qx_ipaddr *high_ip) noexcept
{
    if (range == nullptr || low_ip == nullptr || high_ip == nullptr)
        return -1;
    const char *dash = std::strchr(range, '-');
    char low_text[velmora::kIpv6TextMax + 1];
    if (dash == nullptr || !velmora::copy_address_part(range, dash, velmora::kIpv6TextMax, low_text))
        return -1;
    int low_rc = qxnet_aton(low_text, low_ip);
    int high_rc = qxnet_aton(dash + 1, high_ip);
    return low_rc == 0 && high_rc == 0 ? 0 : -1;
}

int iplist_subnetstring_to_ip_and_cidr(const char *subnet_string, in_addr_t *ip, int *cidr) noexcept
{
    if (subnet_string == nullptr || ip == nullptr || cidr == nullptr)
        return -1;
    const char *slash = std::strchr(subnet_string, '/');
    char text[INET_ADDRSTRLEN];
    struct in_addr address;
    int length = 0;
    if (slash == nullptr || !velmora::copy_address_part(subnet_string, slash, INET_ADDRSTRLEN - 1, text) ||
        inet_pton(AF_INET, text, &address) != 1 ||
        !velmora::parse_prefix_length(slash + 1, velmora::kIpv4Bits, &length))
        return -1;
    *ip = address.s_addr;
    *cidr = length;
    return 0;
}

int iplist_iprange_to_subnets(const qx_ipaddr *low_ip, const qx_ipaddr *hi_ip, ip_cidr *subnets,
                              int max_subnets) noexcept
{
    return iplist_iprange_to_subnets_limited(low_ip, hi_ip, subnets, max_subnets, velmora::kIpv6Bits);
}

// Ends of different families (or of neither family) are refused with EINVAL:
// they bound no range.
int iplist_iprange_to_subnets_limited(const qx_ipaddr *low_ip, const qx_ipaddr *hi_ip, ip_cidr *subnets,
                                      int max_subnets, int max_subnet_bits) noexcept
{
    if (low_ip == nullptr || hi_ip == nullptr || low_ip->family != hi_ip->family) {
        errno = EINVAL;
        return -1;
    }
    if (low_ip->family == AF_INET) {
        int bits = max_subnet_bits < velmora::kIpv4Bits ? max_subnet_bits : velmora::kIpv4Bits;
        return iplist_ipv4_iprange_to_subnets(low_ip->addr.ip, hi_ip->addr.ip, subnets, max_subnets, bits);
    }
    if (low_ip->family == AF_INET6)
        return iplist_ipv6_iprange_to_subnets(&low_ip->addr.ip6, &hi_ip->addr.ip6, subnets, max_subnets,
                                              max_subnet_bits);
    errno = EINVAL;
    return -1;
}

int iplist_ipv4_iprange_to_subnets(in_addr_t low_ip, in_addr_t hi_ip, ip_cidr *subnets, int max_subnets,
                                   int max_subnet_bits) noexcept
{
    return cover_range<uint32_t, velmora::kIpv4Bits>(ntohl(low_ip), ntohl(hi_ip), subnets, max_subnets,
                                                     max_subnet_bits, store_ipv4);
}

int iplist_ipv6_iprange_to_subnets(const struct in6_addr *low_ip, const struct in6_addr *hi_ip, ip_cidr *subnets,
                                   int max_subnets, int max_subnet_bits) noexcept
{
    if (low_ip == nullptr || hi_ip == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return cover_range<uint128, velmora::kIpv6Bits>(ipv6_to_number(*low_ip), ipv6_to_number(*hi_ip), subnets,
                                                    max_subnets, max_subnet_bits, store_ipv6);
}

int iplist_subnet_size_to_bits(uint64_t max_size) noexcept
{
    if (max_size < 2)
        return 0;
    return 64 - __builtin_clzll(max_size - 1);
}

// A negative length keeps no bits.
void iplist_ipv6_mask_cidr(struct in6_addr *ip, int cidr) noexcept
{
    if (ip == nullptr || cidr >= velmora::kIpv6Bits)
        return;
    int keep = cidr < 0 ? 0 : cidr;
    int byte = keep / 8;
    if (keep % 8 != 0) {
        ip->s6_addr[byte] &= static_cast<uint8_t>(0xffu << (8 - keep % 8));
        byte++;
    }
    std::memset(ip->s6_addr + byte, 0, sizeof(ip->s6_addr) - static_cast<size_t>(byte));
}

} // extern "C"
