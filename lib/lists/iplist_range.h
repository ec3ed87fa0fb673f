// Text helpers and address widths shared by the IP list and its range
// conversions (iplist.cpp, iplist_range.cpp).
// Invariant: a helper that returns false has written nothing the caller
// may use. Thread-safety: pure functions of their arguments.
#ifndef VELMORA_INTERNAL_IPLIST_RANGE_H
#define VELMORA_INTERNAL_IPLIST_RANGE_H

#include <cstddef>

namespace velmora {

constexpr int kIpv4Bits = 32;
constexpr int kIpv6Bits = 128;
constexpr size_t kIpv6TextMax = 46;

// A prefix length written as one or more decimal digits, at most max.
bool parse_prefix_length(const char *text, int max, int *length);

// Copies the text before the separator at slash into out (room for
// max_length + 1 bytes) when it is at most max_length characters long.
bool copy_address_part(const char *text, const char *slash, size_t max_length, char *out);

} // namespace velmora

#endif
