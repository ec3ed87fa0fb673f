// Reading the address of a prefix bit by bit, shared by the trie and the
// prefix routines. Inline because the searches call them in their inner
// loops.
// Invariant: no helper reads beyond the prefix's family width (4 bytes for
// AF_INET, 16 otherwise), whatever storage the prefix lives in; callers keep
// bit counts within the width of every prefix passed.
// Thread-safety: pure functions of their arguments.
#ifndef VELMORA_INTERNAL_PATRICIA_PREFIX_H
#define VELMORA_INTERNAL_PATRICIA_PREFIX_H

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "velmora/patricia.h"

namespace velmora {

// Heap prefixes of family AF_INET hold 4 address bytes; every other prefix 16.
inline size_t address_size(int family)
{
    return family == AF_INET ? 4 : 16;
}

inline uint32_t address_width(const prefix_t *prefix)
{
    return static_cast<uint32_t>(address_size(prefix->family) * 8);
}

// The address is reached through bytes only: a short IPv4 heap prefix must
// never be read as the whole union.
inline const uint8_t *address_of(const prefix_t *prefix)
{
    return reinterpret_cast<const uint8_t *>(prefix) + offsetof(prefix_t, add);
}

inline uint8_t *address_of(prefix_t *prefix)
{
    return reinterpret_cast<uint8_t *>(prefix) + offsetof(prefix_t, add);
}

// Bits beyond the prefix's family width read as 0, so a short IPv4 prefix met
// in a wider tree is never read past its storage.
inline bool bit_is_set(const prefix_t *prefix, uint32_t bit)
{
    if (bit >= address_width(prefix))
        return false;
    return (address_of(prefix)[bit >> 3] & (0x80u >> (bit & 7))) != 0;
}

// Callers keep bits within the width of both prefixes.
inline bool addresses_agree(const prefix_t *a, const prefix_t *b, uint32_t bits)
{
    const uint8_t *x = address_of(a);
    const uint8_t *y = address_of(b);
    // A plain loop: the lengths are short and a library call costs more than
    // the comparison on the lookup path.
    size_t whole = bits / 8;
    for (size_t i = 0; i < whole; i++)
        if (x[i] != y[i])
            return false;
    uint32_t rest = bits % 8;
    if (rest == 0)
        return true;
    auto mask = static_cast<uint8_t>(0xffu << (8 - rest));
    return ((x[whole] ^ y[whole]) & mask) == 0;
}

// The first bit below limit where the two addresses differ, or limit.
inline uint32_t first_differing_bit(const prefix_t *a, const prefix_t *b, uint32_t limit)
{
    const uint8_t *x = address_of(a);
    const uint8_t *y = address_of(b);
    for (uint32_t byte = 0; byte * 8 < limit; byte++) {
        unsigned diff = static_cast<unsigned>(x[byte] ^ y[byte]);
        if (diff == 0)
            continue;
        uint32_t bit = byte * 8 + static_cast<uint32_t>(__builtin_clz(diff) - 24);
        return bit < limit ? bit : limit;
    }
    return limit;
}

} // namespace velmora

#endif
