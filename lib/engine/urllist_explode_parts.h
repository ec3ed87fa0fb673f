// The decomposition state shared by the URL decomposition and its host part.
// Invariant: every pointer in a Decomposition points into its record's own
// copy of the URL. Thread-safety: one Decomposition belongs to the call that
// builds its record.
#ifndef VELMORA_INTERNAL_URLLIST_EXPLODE_PARTS_H
#define VELMORA_INTERNAL_URLLIST_EXPLODE_PARTS_H

#include <cctype>
#include <cstdint>

#include "velmora/category.h"
#include "velmora/urllist_explode.h"

namespace velmora {

// The C library's tolower for the calling thread's locale, looked up once per
// text instead of once per character.
class LowerCase {
public:
    char operator()(char c) const
    {
#ifdef __GLIBC__
        return static_cast<char>(table_[static_cast<unsigned char>(c)]);
#else
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
    }

private:
#ifdef __GLIBC__
    const int32_t *table_ = *__ctype_tolower_loc();
#endif
};

inline void mark_category(cat_t *cats, uint32_t number)
{
    if (cats == nullptr)
        return;
    category_clear(cats);
    category_add_number(cats, number);
}

// Pieces of text cut in place: `count` NUL-separated pieces starting at
// `first`; `filled` of them are non-empty. The last piece ends at a NUL too.
struct CutText {
    char *first = nullptr;
    int count = 0;
    int filled = 0;
};

// Everything learnt while scanning; the record itself receives the fields
// callers see.
struct Decomposition {
    Decomposition(URLLIST_EXPLODED_URL *record, bool list, int explode_flags)
        : rec(record), list_mode(list), flags(explode_flags)
    {
    }

    URLLIST_EXPLODED_URL *rec;
    bool list_mode;
    int flags;
    bool has_scheme = false;
    char *cursor = nullptr;
    char *host = nullptr;
    char *port = nullptr;
    char *path = nullptr;
    char *query = nullptr;
    bool authority_ended_by_slash = false;
    CutText labels;
    CutText segments;
};

inline int32_t offset_in_copy(const Decomposition &d, const char *p)
{
    return static_cast<int32_t>(p - d.rec->mangledURL);
}

// Marks an address host (IPv4 or IPv6) in the record and in cats.
void classify_address(Decomposition &d, cat_t *cats);

// Splits the host into labels; false when the URL must be refused.
bool take_host_labels(Decomposition &d, const CHARSET *charset_data);

} // namespace velmora

#endif
