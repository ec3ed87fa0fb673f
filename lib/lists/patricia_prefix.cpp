// Patricia prefixes: making them in caller storage or on the heap, sharing
// heap prefixes by reference count, printing them and comparing their
// leading bits.
//
// Invariants: ref_count 0 marks caller storage, never freed here; a heap
// prefix is freed when its count drops to 0, and a heap AF_INET prefix has
// room for its 4 address bytes only, so its address is read through bytes.
// Thread-safety: the count is a plain integer, so references to one prefix
// must not be taken or dropped concurrently (nor while a tree holding it is
// being changed). Printing into a caller buffer is safe anywhere; without
// one, 16 static buffers are handed out in turn (atomically), so a text stays
// valid only until 16 further such calls, from any thread, have been made.
#include "velmora/patricia.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "patricia_prefix.h"

namespace {

using velmora::address_of;
using velmora::address_size;
using velmora::address_width;
using velmora::addresses_agree;

char *next_static_buffer()
{
    static char buffers[16][53];
    static std::atomic<unsigned> next{0};
    return buffers[next.fetch_add(1, std::memory_order_relaxed) % 16];
}

} // namespace

extern "C" {

prefix_t *patricia_prefix_new2(int family, const void *dest, int bitlen, prefix_t *prefix) noexcept
{
    if ((family != AF_INET && family != AF_INET6) || dest == nullptr)
        return nullptr;
    size_t size = address_size(family);
    auto width = static_cast<int>(size * 8);
    if (bitlen < 0)
        bitlen = width;
    if (bitlen > width)
        return nullptr;
    int ref_count = 0;
    if (prefix == nullptr) {
        prefix = static_cast<prefix_t *>(std::calloc(1, offsetof(prefix_t, add) + size));
        if (prefix == nullptr)
            return nullptr;
        ref_count = 1;
    } else {
        std::memset(&prefix->add, 0, sizeof(prefix->add));
    }
    prefix->family = static_cast<uint16_t>(family);
    prefix->bitlen = static_cast<uint16_t>(bitlen);
    prefix->ref_count = ref_count;
    std::memcpy(address_of(prefix), dest, size);
    return prefix;
}

prefix_t *patricia_prefix_new(int family, const void *dest, int bitlen) noexcept
{
    return patricia_prefix_new2(family, dest, bitlen, nullptr);
}

prefix_t *patricia_prefix_ref(prefix_t *prefix) noexcept
{
    if (prefix == nullptr || prefix->ref_count < 0)
        return nullptr;
    if (prefix->ref_count == 0)
        return patricia_prefix_new2(prefix->family, address_of(prefix), prefix->bitlen, nullptr);
    prefix->ref_count++;
    return prefix;
}

void patricia_prefix_deref(prefix_t *prefix) noexcept
{
    // Caller storage (count 0) is never freed, and a count already at 0 is
    // left alone rather than freed twice.
    if (prefix == nullptr || prefix->ref_count <= 0)
        return;
    if (--prefix->ref_count == 0)
        std::free(prefix);
}

char *prefix_toa2x(const prefix_t *prefix, char *buff, int with_len) noexcept
{
    constexpr size_t kTextSize = 53;
    if (buff == nullptr)
        buff = next_static_buffer();
    if (prefix == nullptr) {
        std::snprintf(buff, kTextSize, "(Null)");
        return buff;
    }
    const uint8_t *a = address_of(prefix);
    if (prefix->family == AF_INET) {
        std::snprintf(buff, kTextSize, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    } else if (prefix->family == AF_INET6) {
        if (inet_ntop(AF_INET6, a, buff, 48) == nullptr)
            return nullptr;
    } else {
        return nullptr;
    }
    if (with_len != 0) {
        size_t used = std::strlen(buff);
        std::snprintf(buff + used, kTextSize - used, "/%d", prefix->bitlen);
    }
    return buff;
}

char *prefix_toa2(const prefix_t *prefix, char *buff) noexcept
{
    return prefix_toa2x(prefix, buff, 0);
}

char *prefix_toa(const prefix_t *prefix) noexcept
{
    return prefix_toa2(prefix, nullptr);
}

int prefix_match(const prefix_t *a, const prefix_t *b, int bitlen) noexcept
{
    if (a == nullptr || b == nullptr || bitlen < 0)
        return 0;
    auto bits = static_cast<uint32_t>(bitlen);
    if (bits > address_width(a) || bits > address_width(b))
        return 0;
    return addresses_agree(a, b, bits) ? 1 : 0;
}

} // extern "C"
