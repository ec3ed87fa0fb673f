// Printing URL actions back in their short form ("D", "C 1,2", "Q a b", ...)
// and their names.
//
// Invariant: the text always ends with a NUL inside the caller's buffer; a
// category number that does not fit whole is left out rather than cut.
// Thread-safety: works on its arguments only.
#include "velmora/urllist_action.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// snprintf into the rest of a buffer, remembering whether the text still fits.
class DumpWriter {
public:
    DumpWriter(char *buffer, size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }

    __attribute__((format(printf, 2, 3))) bool print(const char *format, ...)
    {
        va_list ap;
        va_start(ap, format);
        bool fitted = vprint(false, format, ap);
        va_end(ap);
        return fitted;
    }

    // Like print, but a piece that does not fit whole is taken back.
    __attribute__((format(printf, 2, 3))) bool print_whole(const char *format, ...)
    {
        va_list ap;
        va_start(ap, format);
        bool fitted = vprint(true, format, ap);
        va_end(ap);
        return fitted;
    }

    void drop_last(char c)
    {
        if (pos_ > 0 && buffer_[pos_ - 1] == c)
            buffer_[--pos_] = '\0';
    }

private:
    bool vprint(bool whole, const char *format, va_list ap)
    {
        if (full_)
            return false;
        int n = std::vsnprintf(buffer_ + pos_, size_ - pos_, format, ap);
        if (n >= 0 && static_cast<size_t>(n) < size_ - pos_) {
            pos_ += static_cast<size_t>(n);
            return true;
        }
        full_ = true;
        if (whole)
            buffer_[pos_] = '\0';
        else
            pos_ = size_ - 1;
        return false;
    }

    char *buffer_;
    size_t size_;
    size_t pos_ = 0;
    bool full_ = false;
};

void dump_categories(DumpWriter &out, const cat_t *cat)
{
    out.print("C ");
    if (cat == nullptr)
        return;
    bool printed = false;
    for (uint32_t i = 0; i < cat->num && out.print_whole("%u,", cat->catnums[i]); ++i)
        printed = true;
    if (printed)
        out.drop_last(',');
}

void dump_query_modify(DumpWriter &out, const QModData *qmod)
{
    if (qmod == nullptr) {
        out.print("Q");
        return;
    }
    out.print("Q%s", (qmod->options & QMOD_ADD_ALWAYS) != 0 ? "a" : "");
    const char *field = qmod->add_string;
    for (int i = 0; i < qmod->num && field != nullptr && out.print(" %s", field); ++i)
        field += std::strlen(field) + 1;
}

void dump_headers(DumpWriter &out, const HdrData *hdr)
{
    out.print("H");
    if (hdr == nullptr)
        return;
    // Header texts are printed by their length: a numbered header directly
    // followed by the next length has no terminator of its own.
    if (hdr->num == 1) {
        out.print(" %.*s", hdr->len[0], hdr->lines[0]);
        return;
    }
    for (int i = 0; i < hdr->num && out.print(" %d %.*s", hdr->len[i], hdr->len[i], hdr->lines[i]); ++i) {
    }
}

void dump_by_action(DumpWriter &out, const URLLIST_ITEM_DATA *d)
{
    const void *raw = d->action_data;
    switch (d->action) {
    case UA_NONE: out.print("N"); break;
    case UA_DENY: out.print("D"); break;
    case UA_ALLOW: out.print("A"); break;
    case UA_CATEGORY: dump_categories(out, static_cast<const cat_t *>(raw)); break;
    case UA_MODQUERY: dump_query_modify(out, static_cast<const QModData *>(raw)); break;
    case UA_REPLACE: {
        const auto *snr = static_cast<const SnRData *>(raw);
        if (snr != nullptr)
            out.print("S %s %s", snr->search, snr->replace != nullptr ? snr->replace : "");
        else
            out.print("S");
        break;
    }
    case UA_REGREPLACE: {
        const auto *regr = static_cast<const RegRData *>(raw);
        if (regr != nullptr)
            out.print("R %s %s", regr->regexp, regr->replace != nullptr ? regr->replace : "");
        else
            out.print("R");
        break;
    }
    case UA_TEXT: out.print("T %s", raw != nullptr ? static_cast<const char *>(raw) : ""); break;
    case UA_HEADER: dump_headers(out, static_cast<const HdrData *>(raw)); break;
    case UA_LIST: out.print("L %p", raw); break;
    case UA_UNKNOWN:
    case UA_ERROR: out.print("unknown"); break;
    default: break;
    }
}

constexpr const char *action_names[] = {"no_action",      "deny",           "allow", "category", "modify_query",
                                        "search_replace", "regexp_replace", "text",  "header",   "list"};

} // namespace

extern "C" {

void urllist_action_dump_action(const URLLIST_ITEM_DATA *urllist_data, char *buffer, size_t size) noexcept
{
    if (buffer == nullptr || size == 0)
        return;
    DumpWriter out(buffer, size);
    if (urllist_data != nullptr)
        dump_by_action(out, urllist_data);
}

const char *urllist_action_name(const URLLIST_ITEM_DATA *urllist_data) noexcept
{
    if (urllist_data == nullptr || urllist_data->action < UA_NONE || urllist_data->action > UA_LIST)
        return "unknown";
    return action_names[urllist_data->action];
}

} // extern "C"
