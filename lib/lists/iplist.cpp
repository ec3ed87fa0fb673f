// IP lists: one patricia trie per family (32 and 128 bits) mapping networks
// to caller data, with adds and deletes by text, network, netmask or IPv4
// range, longest-prefix finds, and the listings of overlapping and contained
// networks. Text and range conversions live in iplist_range.cpp.
//
// Invariants: a stored network is always masked to its length, so one network
// has one node whatever host bits it was written with; the caller's address
// is never changed (IPv6 networks are masked in a copy). Data reaches
// free_func only when its entry is deleted or the list terminated, never on a
// rolled-back range add, and NULL data never does.
// Thread-safety: a list has no lock of its own. Finds and listings only read
// the tries and may run together; adds, deletes and terminate must not
// overlap any other call on the same list (callers such as the URL list hold
// their own lock around them).
#include "velmora/iplist.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <utility>

#include "iplist_range.h"
#include "patricia_preorder.h"

namespace {

using velmora::copy_address_part;
using velmora::kIpv4Bits;
using velmora::kIpv6Bits;
using velmora::kIpv6TextMax;
using velmora::parse_prefix_length;

constexpr size_t kIpv4NetworkTextMax = 16;
constexpr int kRangeNetworksMax = 256;
constexpr int kSubnetArrayStep = 32;


iphead *as_list(void *head)
{
    return static_cast<iphead *>(head);
}

bool cidr_within(int cidr, int width)
{
    return cidr >= 0 && cidr <= width;
}

int family_width(int family)
{
    return family == AF_INET ? kIpv4Bits : kIpv6Bits;
}

// The top n bits set, in network order.
in_addr_t ipv4_netmask(int cidr)
{
    return cidr == 0 ? 0 : htonl(0xffffffffu << (kIpv4Bits - cidr));
}

// Prefix length of a netmask whose set bits are exactly the top ones, or -1.
int ipv4_netmask_length(in_addr_t mask)
{
    int length = __builtin_popcount(ntohl(mask));
    return ipv4_netmask(length) == mask ? length : -1;
}

bool is_all_zero(const struct in6_addr &address)
{
    static const struct in6_addr zero {};
    return std::memcmp(&address, &zero, sizeof(address)) == 0;
}

patricia_tree_t *tree_for(iphead *list, int family)
{
    return family == AF_INET ? list->head_ipv4 : list->head_ipv6;
}

// Stores network/cidr (already masked) unless it is present.
int add_network(patricia_tree_t *tree, int family, const void *network, int cidr, void *data)
{
    prefix_t query;
    if (patricia_prefix_new2(family, network, cidr, &query) == nullptr)
        return -1;
    if (patricia_search_exact(tree, &query) != nullptr)
        return -2;
    patricia_node_t *node = patricia_lookup(tree, &query);
    if (node == nullptr)
        return -3;
    node->data = data;
    return 0;
}

// Removes network/cidr: 0 removed (its data handed to free_func when asked
// for), 1 not present. A removed entry counts as removed whatever its data.
int remove_network(iphead *list, int family, const void *network, int cidr, bool hand_to_free)
{
    prefix_t query;
    if (patricia_prefix_new2(family, network, cidr, &query) == nullptr)
        return -1;
    patricia_tree_t *tree = tree_for(list, family);
    patricia_node_t *node = patricia_search_exact(tree, &query);
    if (node == nullptr)
        return 1;
    void *data = node->data;
    patricia_remove(tree, node);
    if (hand_to_free && data != nullptr && list->free_func != nullptr)
        list->free_func(data);
    return 0;
}

int ipv4_remove(iphead *list, in_addr_t ip, int cidr, bool hand_to_free)
{
    if (!cidr_within(cidr, kIpv4Bits))
        return -1;
    in_addr_t network = ip & ipv4_netmask(cidr);
    return remove_network(list, AF_INET, &network, cidr, hand_to_free);
}

// The network ip/cidr masked in a copy: the caller's address stays as given.
bool ipv6_network(const struct in6_addr *ip, int cidr, struct in6_addr *network)
{
    if (ip == nullptr || !cidr_within(cidr, kIpv6Bits))
        return false;
    *network = *ip;
    iplist_ipv6_mask_cidr(network, cidr);
    return true;
}

// Node of the longest stored network containing the address (match function
// applied), or NULL.
patricia_node_t *best_containing(patricia_tree_t *tree, int family, const void *address)
{
    prefix_t query;
    if (patricia_prefix_new2(family, address, -1, &query) == nullptr)
        return nullptr;
    return patricia_search_best(tree, &query);
}

void *node_data(const patricia_node_t *node)
{
    return node != nullptr ? node->data : nullptr;
}

// Collects the data of the networks inside query into a malloc'd array that
// grows 32 pointers at a time.
class SubnetCollector {
public:
    explicit SubnetCollector(const prefix_t &query) : query_(query) {}
    ~SubnetCollector() { std::free(items_); }
    SubnetCollector(const SubnetCollector &) = delete;
    SubnetCollector &operator=(const SubnetCollector &) = delete;

    // A network inside the query is at least as long as it.
    void consider(const patricia_node_t *node)
    {
        if (failed_ || node->prefix == nullptr || node->prefix->bitlen < query_.bitlen)
            return;
        if (prefix_match(node->prefix, &query_, query_.bitlen) == 1)
            append(node->data);
    }

    // Hands the array over: the count, or -1 (nothing written) on failure.
    int hand_over(void ***subnets)
    {
        if (failed_)
            return -1;
        *subnets = items_;
        items_ = nullptr;
        return count_;
    }

private:
    void append(void *data)
    {
        if (count_ == capacity_) {
            int grown = capacity_ + kSubnetArrayStep;
            auto *items = static_cast<void **>(std::realloc(items_, sizeof(void *) * static_cast<size_t>(grown)));
            if (items == nullptr) {
                failed_ = true;
                return;
            }
            items_ = items;
            capacity_ = grown;
        }
        items_[count_++] = data;
    }

    const prefix_t &query_;
    void **items_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
    bool failed_ = false;
};

int collect_subnets(patricia_node_t *from, bool include_from, int family, const void *address, int cidr,
                    void ***subnets)
{
    if (subnets == nullptr)
        return -1;
    prefix_t query;
    if (address == nullptr || !cidr_within(cidr, family_width(family)) ||
        patricia_prefix_new2(family, address, cidr, &query) == nullptr) {
        *subnets = nullptr;
        return -1;
    }
    SubnetCollector collector(query);
    velmora::patricia_visit_preorder(from, [&](patricia_node_t *node) {
        if (include_from || node != from)
            collector.consider(node);
    });
    return collector.hand_over(subnets);
}

int smaller_subnets(void *start, int family, const void *address, int cidr, void ***subnets)
{
    if (start == nullptr) {
        if (subnets == nullptr)
            return -1;
        *subnets = nullptr;
        return 0;
    }
    return collect_subnets(static_cast<patricia_node_t *>(start), false, family, address, cidr, subnets);
}

void *overlapped(void *iplist, int family, const void *address, int cidr, void **exact, void **best)
{
    patricia_node_t *exact_node = nullptr;
    patricia_node_t *best_node = nullptr;
    patricia_node_t *place = nullptr;
    prefix_t query;
    if (iplist != nullptr && address != nullptr && cidr_within(cidr, family_width(family)) &&
        patricia_prefix_new2(family, address, cidr, &query) != nullptr)
        patricia_search_best_exact(tree_for(as_list(iplist), family), &query, &exact_node, &best_node, &place);
    if (exact != nullptr)
        *exact = node_data(exact_node);
    if (best != nullptr)
        *best = node_data(best_node);
    return place;
}

// The family whose trie serves a qx_ipaddr: IPv4 for AF_INET, IPv6 otherwise.
int trie_family(const qx_ipaddr *ip)
{
    return ip->family == AF_INET ? AF_INET : AF_INET6;
}

const void *address_bytes(const qx_ipaddr *ip)
{
    return ip->family == AF_INET ? static_cast<const void *>(&ip->addr.ip) : static_cast<const void *>(&ip->addr.ip6);
}

// The networks of an IPv4 range text, in a malloc'd array of 256 entries:
// their count, or a list result code (-1 not acceptable, -4 no memory).
int ipv4_range_networks(const qx_ipaddr &low, const qx_ipaddr &high, ip_cidr **networks)
{
    *networks = static_cast<ip_cidr *>(std::malloc(sizeof(ip_cidr) * kRangeNetworksMax));
    if (*networks == nullptr)
        return -4;
    int count = iplist_ipv4_iprange_to_subnets(low.addr.ip, high.addr.ip, *networks, kRangeNetworksMax, kIpv4Bits);
    if (count < 0) {
        std::free(*networks);
        *networks = nullptr;
        return errno == ENOMEM ? -4 : -1;
    }
    return count;
}

int text_length(const char *text)
{
    size_t length = std::strlen(text);
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

bool parse_ipv4_range(const char *range, qx_ipaddr *low, qx_ipaddr *high)
{
    return iplist_rangestring_to_ips(range, low, high) == 0 && low->family == AF_INET && high->family == AF_INET;
}

} // namespace

extern "C" {

void *iplist_init(iplist_free_func_t free_func, patricia_match_func_t match_func) noexcept
{
    auto *list = static_cast<iphead *>(std::calloc(1, sizeof(iphead)));
    if (list == nullptr)
        return nullptr;
    list->free_func = free_func;
    list->head_ipv4 = patricia_init(kIpv4Bits, match_func);
    list->head_ipv6 = patricia_init(kIpv6Bits, match_func);
    if (list->head_ipv4 == nullptr || list->head_ipv6 == nullptr) {
        iplist_terminate(list);
        return nullptr;
    }
    return list;
}

void iplist_terminate(void *head) noexcept
{
    iphead *list = as_list(head);
    if (list == nullptr)
        return;
    auto release = reinterpret_cast<void_fn_t>(list->free_func);
    patricia_terminate(list->head_ipv4, release);
    patricia_terminate(list->head_ipv6, release);
    std::free(list);
}

int iplist_add_string(void *head, const char *ipaddr, void *data) noexcept
{
    if (ipaddr != nullptr && std::strchr(ipaddr, ':') != nullptr)
        return iplist_ipv6_add_string(head, ipaddr, data);
    return iplist_ipv4_add_string(head, ipaddr, data);
}

int iplist_ipv4_add_string(void *head, const char *ipaddr, void *data) noexcept
{
    if (head == nullptr)
        return -4;
    if (ipaddr == nullptr || iplist_ipaddr_check(ipaddr) == 0)
        return -1;
    int cidr = kIpv4Bits;
    in_addr_t address;
    if (const char *slash = std::strchr(ipaddr, '/')) {
        char text[kIpv4NetworkTextMax + 1];
        // An empty length ("10.0.0.0/") is refused like any other malformed one.
        if (!copy_address_part(ipaddr, slash, kIpv4NetworkTextMax, text) ||
            !parse_prefix_length(slash + 1, kIpv4Bits, &cidr))
            return -1;
        address = inet_addr(text);
    } else {
        address = inet_addr(ipaddr);
    }
    // inet_addr's error value is also the text "255.255.255.255": both refused.
    if (address == INADDR_NONE || (cidr == 0 && address != 0))
        return -1;
    address &= ipv4_netmask(cidr);
    if (address == 0)
        cidr = 0;
    return add_network(as_list(head)->head_ipv4, AF_INET, &address, cidr, data);
}

int iplist_ipv6_add_string(void *head, const char *ipaddr, void *data) noexcept
{
    if (head == nullptr)
        return -4;
    if (ipaddr == nullptr)
        return -1;
    int cidr = kIpv6Bits;
    struct in6_addr address;
    if (const char *slash = std::strchr(ipaddr, '/')) {
        char text[kIpv6TextMax + 1];
        if (!copy_address_part(ipaddr, slash, kIpv6TextMax, text) || inet_pton(AF_INET6, text, &address) != 1 ||
            !parse_prefix_length(slash + 1, kIpv6Bits, &cidr))
            return -1;
        iplist_ipv6_mask_cidr(&address, cidr);
    } else if (inet_pton(AF_INET6, ipaddr, &address) != 1) {
        return -1;
    }
    if (is_all_zero(address))
        cidr = 0;
    return add_network(as_list(head)->head_ipv6, AF_INET6, &address, cidr, data);
}

int iplist_add_cidr(void *head, const qx_ipaddr *ip, int cidr, void *data) noexcept
{
    if (head == nullptr)
        return -4;
    if (ip == nullptr)
        return -1;
    if (ip->family == AF_INET)
        return iplist_ipv4_add_cidr(head, ip->addr.ip, cidr, data);
    if (ip->family == AF_INET6)
        return iplist_ipv6_add_cidr(head, &ip->addr.ip6, cidr, data);
    // A value of another family holds no address: refused, not silently "added".
    return -1;
}

int iplist_ipv4_add_cidr(void *head, in_addr_t ip, int cidr, void *data) noexcept
{
    if (head == nullptr)
        return -4;
    if (!cidr_within(cidr, kIpv4Bits))
        return -1;
    in_addr_t network = ip & ipv4_netmask(cidr);
    return add_network(as_list(head)->head_ipv4, AF_INET, &network, cidr, data);
}

int iplist_ipv6_add_cidr(void *head, const struct in6_addr *ip, int cidr, void *data) noexcept
{
    struct in6_addr network;
    if (head == nullptr)
        return -4;
    if (!ipv6_network(ip, cidr, &network))
        return -1;
    return add_network(as_list(head)->head_ipv6, AF_INET6, &network, cidr, data);
}

int iplist_add_subnet(void *head, in_addr_t ip, in_addr_t subnet, void *data) noexcept
{
    if (head == nullptr)
        return -4;
    int cidr = ipv4_netmask_length(subnet);
    if (cidr < 0)
        return -1;
    return iplist_ipv4_add_cidr(head, ip & subnet, cidr, data);
}

int iplist_add_range(void *head, const char *range, void *data) noexcept
{
    if (head == nullptr)
        return -4;
    qx_ipaddr low;
    qx_ipaddr high;
    if (range == nullptr || iplist_hostname_is_ip_range(range, text_length(range), 0) != 1 ||
        !parse_ipv4_range(range, &low, &high))
        return -1;
    if (ntohl(low.addr.ip) > ntohl(high.addr.ip))
        std::swap(low, high);
    ip_cidr *networks = nullptr;
    int count = ipv4_range_networks(low, high, &networks);
    if (count < 0)
        return count;
    for (int i = 0; i < count; i++) {
        int rc = iplist_ipv4_add_cidr(head, networks[i].ip.addr.ip, networks[i].cidr, data);
        if (rc == 0)
            continue;
        // Roll back what this call added; the data still belongs to the caller,
        // so it is not handed to free_func.
        while (i-- > 0)
            ipv4_remove(as_list(head), networks[i].ip.addr.ip, networks[i].cidr, false);
        std::free(networks);
        return rc;
    }
    std::free(networks);
    return 0;
}

int iplist_delete_cidr(void *head, const qx_ipaddr *ip, int cidr) noexcept
{
    if (head == nullptr)
        return -4;
    if (ip == nullptr)
        return -1;
    if (ip->family == AF_INET)
        return iplist_ipv4_delete_cidr(head, ip->addr.ip, cidr);
    if (ip->family == AF_INET6)
        return iplist_ipv6_delete_cidr(head, &ip->addr.ip6, cidr);
    return 1;
}

// A NULL list is refused with -4 ("no list given"), as the adds do.
int iplist_ipv4_delete_cidr(void *head, in_addr_t ip, int cidr) noexcept
{
    if (head == nullptr)
        return -4;
    return ipv4_remove(as_list(head), ip, cidr, true);
}

int iplist_ipv6_delete_cidr(void *head, const struct in6_addr *ip, int cidr) noexcept
{
    struct in6_addr network;
    if (head == nullptr)
        return -4;
    if (!ipv6_network(ip, cidr, &network))
        return -1;
    return remove_network(as_list(head), AF_INET6, &network, cidr, true);
}

int iplist_delete_subnet(void *head, in_addr_t ip, in_addr_t subnet) noexcept
{
    if (head == nullptr)
        return -4;
    int cidr = ipv4_netmask_length(subnet);
    if (cidr < 0)
        return -1;
    return iplist_ipv4_delete_cidr(head, ip & subnet, cidr);
}

int iplist_delete_range(void *head, const char *range) noexcept
{
    if (head == nullptr)
        return -4;
    qx_ipaddr low;
    qx_ipaddr high;
    if (!parse_ipv4_range(range, &low, &high))
        return -1;
    ip_cidr *networks = nullptr;
    int count = ipv4_range_networks(low, high, &networks);
    if (count < 0)
        return count;
    while (count-- > 0)
        iplist_ipv4_delete_cidr(head, networks[count].ip.addr.ip, networks[count].cidr);
    std::free(networks);
    return 0;
}

int iplist_find(void *head, const qx_ipaddr *ip) noexcept
{
    if (head == nullptr)
        return 1;
    if (ip == nullptr)
        return -1;
    if (ip->family == AF_INET)
        return iplist_ipv4_find(head, ip->addr.ip);
    if (ip->family == AF_INET6)
        return iplist_ipv6_find(head, &ip->addr.ip6);
    return -1;
}

int iplist_ipv4_find(void *head, in_addr_t ip) noexcept
{
    if (head == nullptr)
        return 1;
    return best_containing(as_list(head)->head_ipv4, AF_INET, &ip) != nullptr ? 0 : 1;
}

int iplist_ipv6_find(void *head, const struct in6_addr *ip) noexcept
{
    if (head == nullptr || ip == nullptr)
        return 1;
    return best_containing(as_list(head)->head_ipv6, AF_INET6, ip) != nullptr ? 0 : 1;
}

void *iplist_find_data(void *head, const qx_ipaddr *ip) noexcept
{
    if (head == nullptr || ip == nullptr)
        return nullptr;
    if (ip->family == AF_INET)
        return iplist_ipv4_find_data(head, ip->addr.ip);
    if (ip->family == AF_INET6)
        return iplist_ipv6_find_data(head, &ip->addr.ip6);
    return nullptr;
}

void *iplist_ipv4_find_data(void *head, in_addr_t ip) noexcept
{
    if (head == nullptr)
        return nullptr;
    return node_data(best_containing(as_list(head)->head_ipv4, AF_INET, &ip));
}

void *iplist_ipv6_find_data(void *head, const struct in6_addr *ip) noexcept
{
    if (head == nullptr || ip == nullptr)
        return nullptr;
    return node_data(best_containing(as_list(head)->head_ipv6, AF_INET6, ip));
}

// A prefix length above the family's width finds nothing.
void *iplist_find_exact_data(void *head, const qx_ipaddr *ip, int cidr) noexcept
{
    if (head == nullptr || ip == nullptr || (ip->family != AF_INET && ip->family != AF_INET6) ||
        !cidr_within(cidr, family_width(ip->family)))
        return nullptr;
    prefix_t query;
    if (patricia_prefix_new2(ip->family, address_bytes(ip), cidr, &query) == nullptr)
        return nullptr;
    return node_data(patricia_search_exact(tree_for(as_list(head), ip->family), &query));
}

// A NULL list has no entries to visit: 0.
int iplist_walk(void *head, void_fn_t func, void *arg) noexcept
{
    if (head == nullptr || func == nullptr)
        return 0;
    size_t visited = patricia_walk(as_list(head)->head_ipv4, func, arg);
    visited += patricia_walk(as_list(head)->head_ipv6, func, arg);
    return static_cast<int>(visited);
}

// A prefix length outside the family's width finds nothing: NULL results.
void *iplist_get_overlapped(void *iplist, const qx_ipaddr *ip, int cidr, void **exact, void **best) noexcept
{
    if (ip == nullptr)
        return overlapped(nullptr, AF_INET, nullptr, cidr, exact, best);
    return overlapped(iplist, trie_family(ip), address_bytes(ip), cidr, exact, best);
}

void *iplist_ipv4_get_overlapped(void *iplist, in_addr_t ip, int cidr, void **exact, void **best) noexcept
{
    return overlapped(iplist, AF_INET, &ip, cidr, exact, best);
}

void *iplist_ipv6_get_overlapped(void *iplist, const struct in6_addr *ip, int cidr, void **exact,
                                 void **best) noexcept
{
    return overlapped(iplist, AF_INET6, ip, cidr, exact, best);
}

// A prefix length outside the family's width gives -1 and NULL subnets.
int iplist_get_smaller_subnets(void *start, const qx_ipaddr *ip, int cidr, void ***subnets) noexcept
{
    if (ip == nullptr)
        return smaller_subnets(start, AF_INET, nullptr, -1, subnets);
    return smaller_subnets(start, trie_family(ip), address_bytes(ip), cidr, subnets);
}

int iplist_ipv4_get_smaller_subnets(void *start, in_addr_t ip, int cidr, void ***subnets) noexcept
{
    return smaller_subnets(start, AF_INET, &ip, cidr, subnets);
}

int iplist_ipv6_get_smaller_subnets(void *start, const struct in6_addr *ip, int cidr, void ***subnets) noexcept
{
    return smaller_subnets(start, AF_INET6, ip, cidr, subnets);
}

int iplist_get_contained_subnets(void *iplist, const qx_ipaddr *ip, int cidr, void ***subnets) noexcept
{
    if (iplist == nullptr || ip == nullptr) {
        if (subnets != nullptr)
            *subnets = nullptr;
        return -1;
    }
    void *place = iplist_get_overlapped(iplist, ip, cidr, nullptr, nullptr);
    if (place != nullptr)
        return iplist_get_smaller_subnets(place, ip, cidr, subnets);
    // No node on the path tests a bit below cidr: everything inside the
    // network hangs from the head, the head included.
    int family = trie_family(ip);
    return collect_subnets(tree_for(as_list(iplist), family)->head, true, family, address_bytes(ip), cidr, subnets);
}


} // extern "C"
