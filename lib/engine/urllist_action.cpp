// URL actions: parsing action words and arguments into action data, expiry,
// merging and releasing action data. Printing actions back in their short
// form lives in urllist_action_print.cpp, carrying them out on URLs in
// urllist_action_process.cpp.
//
// Invariants: the data of every action kind is made of malloc'd blocks that
// urllist_action_data_free releases by that kind; UA_NONE data is borrowed
// and never freed here; merged regular-expression chains have one owner.
// Thread-safety: no shared state beyond reading the published current_time;
// parsing works on its arguments, and action data is read-only once stored,
// so concurrent callers are safe as long as no one frees or merges data that
// another thread uses.
#include "velmora/urllist_action.h"

// PCRE2 requires the code unit width to be set before its header is included; 8 selects the
// byte-string API that compile_pattern and pcre2_code_free use.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "malloc_ptr.h"
#include "velmora/qxlog.h"
#include "velmora/qxstring.h"
#include "velmora/qxtime.h"

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

char lower_letter(char c)
{
    // Only ASCII capitals are mapped, so the result never depends on the locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char *copy_text(const char *text)
{
    // text must not be NULL. The result is a malloc block that the caller frees, or NULL when out
    // of memory.
    size_t len = std::strlen(text);
    auto *copy = static_cast<char *>(std::malloc(len + 1));
    if (copy != nullptr)
        std::memcpy(copy, text, len + 1);
    return copy;
}

// Cuts text in place at every space; empty fields are kept, so k spaces give
// k + 1 fields.
std::vector<char *> split_at_spaces(char *text)
{
    // The pointer array comes from string_explode and is released when this function returns; the
    // field texts stay inside text itself. A failed split is raised as bad_alloc, which the
    // exported parsers catch and turn into UA_ERROR.
    velmora::MallocPtr<char *[]> pieces(string_explode(text, ' '));
    if (pieces == nullptr)
        throw std::bad_alloc();
    std::vector<char *> fields;
    for (char **piece = pieces.get(); *piece != nullptr; ++piece)
        fields.push_back(*piece);
    return fields;
}

// A copy of the argument cut at every space, and its second field (NULL when
// there is none); the first field starts the copy, further fields are ignored.
struct TwoFields {
    velmora::MallocPtr<char> copy;
    char *second = nullptr;
};

TwoFields split_two_fields(const char *args)
{
    TwoFields result;
    if (args == nullptr)
        return result;
    // Both fields live in this one block, so whoever takes copy owns the second field too. For
    // "abc def ghi" the copy becomes "abc", "def", "ghi", and second points at "def".
    result.copy.reset(copy_text(args));
    if (result.copy == nullptr)
        return result;
    std::vector<char *> fields = split_at_spaces(result.copy.get());
    if (fields.size() >= 2)
        result.second = fields[1];
    return result;
}

UrlAction action_of_letter(char letter)
{
    // Only the first letter of the action word is looked at, so "deny", "d" and "Drop" all give
    // UA_DENY.
    switch (lower_letter(letter)) {
    case 'n': return UA_NONE;
    case 'd': return UA_DENY;
    case 'a': return UA_ALLOW;
    case 'c': return UA_CATEGORY;
    case 'q': return UA_MODQUERY;
    case 's': return UA_REPLACE;
    case 'r': return UA_REGREPLACE;
    case 't': return UA_TEXT;
    case 'h': return UA_HEADER;
    case 'l': return UA_LIST;
    default: return UA_UNKNOWN;
    }
}

// ---- releasing ------------------------------------------------------------

void free_query_modify(QModData *qmod)
{
    if (qmod == nullptr)
        return;
    // The item name and complete pointers point into these two strings, so the items need no frees
    // of their own.
    std::free(qmod->search_string);
    std::free(qmod->add_string);
    std::free(qmod->items);
    std::free(qmod);
}

void free_search_replace(SnRData *snr)
{
    if (snr == nullptr)
        return;
    // replace points into the same block as search, so this one free releases both fields.
    std::free(snr->search);
    std::free(snr);
}

void free_regexp_chain(RegRData *regr)
{
    while (regr != nullptr) {
        RegRData *next = regr->next;
        // regr->replace points into regexp, so it is not freed separately. The walk reads next
        // before freeing, so chains merged by urllist_action_append_action_data are released in
        // one pass.
        pcre2_code_free(static_cast<pcre2_code *>(regr->pattern));
        std::free(regr->regexp);
        std::free(regr);
        regr = next;
    }
}

void free_headers(HdrData *hdr)
{
    if (hdr == nullptr)
        return;
    // The lines pointers point into text, so only the array itself is freed here.
    std::free(hdr->lines);
    std::free(hdr->len);
    std::free(hdr->text);
    std::free(hdr);
}

// ---- parsing by action ----------------------------------------------------

// Comma-separated decimal numbers; empty fields between commas are skipped and
// text after the last number is ignored.
UrlAction parse_categories(const char *args, void **data)
{
    if (args == nullptr)
        return UA_ERROR;
    cat_t *cat = category_new();
    if (cat == nullptr)
        return UA_ERROR;
    bool any = false;
    const char *p = args;
    // strtol skips leading white space. For "1,,3" the empty field gives end == p, so nothing is
    // added, and the loop steps over the comma to reach 3. For "5x", 5 is added and the 'x' ends
    // the loop.
    for (;;) {
        char *end = nullptr;
        long value = std::strtol(p, &end, 10);
        if (end != p) {
            // A number that cannot be added fails the whole action rather than leaving a partial
            // set.
            if (category_add_number(cat, static_cast<uint32_t>(value)) != 0) {
                category_free(cat);
                return UA_ERROR;
            }
            any = true;
        }
        if (*end != ',')
            break;
        p = end + 1;
    }
    // A text with no number at all, such as "x" or ",", is refused.
    if (!any) {
        category_free(cat);
        return UA_ERROR;
    }
    *data = cat;
    return UA_CATEGORY;
}

// Fills one item from its field in both copies of the argument.
void parse_query_item(QModItem *item, char *add_field, char *search_field)
{
    char *complete = add_field;
    char *name = search_field;
    int flags = 0;
    // Both copies were split the same way, so the same prefix is skipped in each. Only '-' sets a
    // flag; '+' is simply dropped.
    if (*complete == '-') {
        flags = QMOD_REMOVE;
        ++complete;
        ++name;
    } else if (*complete == '+') {
        ++complete;
        ++name;
    }
    item->complete = complete;
    item->complete_len = static_cast<int>(std::strlen(complete));
    item->name = name;
    char *eq = std::strchr(name, '=');
    // Only the search copy is cut at '=', so name ends at the '=' while complete keeps
    // "name=value". For "bar=1", name_len is 3 and complete_len is 5.
    if (eq != nullptr && eq[1] != '\0') {
        *eq = '\0';
        item->name_len = static_cast<int>(eq - name);
    } else if ((flags & QMOD_REMOVE) != 0) {
        flags |= QMOD_REMOVE_ANY;
        item->name_len = item->complete_len;
        if (eq != nullptr) {
            *eq = '\0';
            item->name_len--;
        }
    } else {
        // An addition without a value, such as "+bar" or "bar=", keeps its slot but gets name_len
        // 0, so every later pass skips it.
        qxlog_send(QXLOG_ERROR, "urllist: query modification for adding '%s' has no value, ignored\n", add_field);
        item->name_len = 0;
    }
    item->flags = flags;
}

void mark_repeated_names(QModItem *items, int num)
{
    // Only the earlier item of a pair is flagged. In "-a a=1", item 0 gets QMOD_SAME_NAME_FOLLOWS
    // and item 1 does not.
    for (int i = 0; i < num; ++i) {
        if (items[i].name_len == 0)
            continue;
        for (int j = i + 1; j < num; ++j) {
            if (items[j].name_len == items[i].name_len &&
                std::memcmp(items[j].name, items[i].name, static_cast<size_t>(items[i].name_len)) == 0) {
                items[i].flags |= QMOD_SAME_NAME_FOLLOWS;
                break;
            }
        }
    }
}

bool any_active_item(const QModItem *items, int num)
{
    for (int i = 0; i < num; ++i)
        if (items[i].name_len != 0)
            return true;
    return false;
}

UrlAction parse_search_replace(const char *args, void **data)
{
    TwoFields fields = split_two_fields(args);
    // Both a search text and a replacement field are needed, so an argument with no space is
    // refused.
    if (fields.second == nullptr)
        return UA_ERROR;
    auto *snr = static_cast<SnRData *>(std::calloc(1, sizeof(SnRData)));
    if (snr == nullptr)
        return UA_ERROR;
    // Ownership of the copy moves into the record here, so the TwoFields destructor does not free
    // it as well.
    snr->search = fields.copy.release();
    snr->replace = fields.second;
    snr->search_len = static_cast<int>(std::strlen(snr->search));
    snr->replace_len = static_cast<int>(std::strlen(snr->replace));
    *data = snr;
    return UA_REPLACE;
}

pcre2_code *compile_pattern(const char *pattern)
{
    int errcode = 0;
    PCRE2_SIZE erroffset = 0;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &errcode,
                                     &erroffset, nullptr);
    if (code == nullptr) {
        PCRE2_UCHAR message[256];
        // A negative result means no message could be made, so an empty text is logged instead.
        if (pcre2_get_error_message(errcode, message, sizeof message) < 0)
            message[0] = '\0';
        qxlog_send(QXLOG_ERROR, "urllist: error compiling pcre \"%s\" regex \"%s\" at char %d\n", pattern,
                   reinterpret_cast<const char *>(message), static_cast<int>(erroffset));
    }
    return code;
}

UrlAction parse_regexp_replace(const char *args, int postprocess, void **data)
{
    TwoFields fields = split_two_fields(args);
    if (fields.second == nullptr)
        return UA_ERROR;
    auto *regr = static_cast<RegRData *>(std::calloc(1, sizeof(RegRData)));
    // The pattern is the first field only, because the copy was cut at its first space; compiling
    // it uses no options.
    pcre2_code *code = regr != nullptr ? compile_pattern(fields.copy.get()) : nullptr;
    if (code == nullptr) {
        std::free(regr);
        return UA_ERROR;
    }
    regr->regexp = fields.copy.release();
    regr->pattern = code;
    regr->replace = fields.second;
    // postprocess is the lower-cased second letter of the action word, so "rb" and "rB" both give
    // 'b'. A one-letter word gives 0, which is the terminating NUL.
    regr->postprocess = postprocess;
    regr->next = nullptr;
    *data = regr;
    return UA_REGREPLACE;
}

UrlAction parse_text(const char *args, void **data)
{
    // An empty text is refused as well as a missing one.
    if (args == nullptr || *args == '\0')
        return UA_ERROR;
    char *copy = copy_text(args);
    if (copy == nullptr)
        return UA_ERROR;
    *data = copy;
    return UA_TEXT;
}

struct HeaderSpan {
    size_t offset;
    size_t len;
};

// Numbered form: items of a decimal length, one optional space, exactly that
// many bytes, one optional space. Every length must begin with a digit, so a
// sign (a negative length) makes the argument invalid.
bool scan_numbered_headers(const char *args, size_t total, std::vector<HeaderSpan> &spans)
{
    size_t pos = 0;
    // Example: "5 X-A:1 3 B:2" (13 bytes) gives the spans {2,5} and {10,3}. Every pos this loop
    // reads is at most total, and args[total] is the terminating NUL, so no read goes past the
    // text.
    while (pos < total) {
        if (!is_digit(args[pos]))
            return false;
        size_t len = 0;
        while (is_digit(args[pos])) {
            len = len * 10 + static_cast<size_t>(args[pos] - '0');
            // Stopping as soon as the length passes total keeps the arithmetic from overflowing on
            // a long run of digits.
            if (len > total)
                return false;
            ++pos;
        }
        if (args[pos] == ' ')
            ++pos;
        // The check is written as a subtraction because pos never exceeds total here, so total -
        // pos cannot wrap.
        if (len > total - pos)
            return false;
        spans.push_back({pos, len});
        pos += len;
        if (args[pos] == ' ')
            ++pos;
    }
    return true;
}

bool collect_header_spans(const char *args, size_t total, std::vector<HeaderSpan> &spans)
{
    // A text that does not start with a digit is one header made of the whole text. An empty text
    // is refused.
    if (is_digit(args[0]))
        return scan_numbered_headers(args, total, spans);
    if (total == 0)
        return false;
    spans.push_back({0, total});
    return true;
}

HdrData *build_headers(const char *args, size_t total, const std::vector<HeaderSpan> &spans)
{
    auto *hdr = static_cast<HdrData *>(std::calloc(1, sizeof(HdrData)));
    if (hdr == nullptr)
        return nullptr;
    size_t num = spans.size();
    hdr->text = copy_text(args);
    hdr->lines = static_cast<char **>(std::malloc((num + 1) * sizeof(char *)));
    // At least one int is requested, so a zero count never asks malloc for zero bytes.
    hdr->len = static_cast<int *>(std::malloc((num > 0 ? num : 1) * sizeof(int)));
    if (hdr->text == nullptr || hdr->lines == nullptr || hdr->len == nullptr) {
        free_headers(hdr);
        return nullptr;
    }
    for (size_t i = 0; i < num; ++i) {
        char *line = hdr->text + spans[i].offset;
        hdr->lines[i] = line;
        hdr->len[i] = static_cast<int>(spans[i].len);
        // The single space that separates items is overwritten with a NUL, which ends each header
        // in place. The last header already ends at the text's own NUL.
        if (line[spans[i].len] == ' ')
            line[spans[i].len] = '\0';
    }
    hdr->lines[num] = nullptr;
    hdr->num = static_cast<int>(num);
    // This is the size of a block holding the text, num + 1 pointers and one extra byte. For the
    // 13-byte, two-header example on a 64-bit build it is 13 + 3 * 8 + 1 = 38.
    hdr->size = static_cast<int>(total + (num + 1) * sizeof(char *) + 1);
    return hdr;
}

// A list number is a signed 64-bit decimal followed by a space or the end of
// the text. A missing argument, a text without a number and a number out of
// range are refused rather than read as list 0.
UrlAction parse_list(const char *args, void **data)
{
    if (args == nullptr)
        return UA_ERROR;
    // errno is cleared first, because strtoll sets it only on overflow; otherwise an old ERANGE
    // would refuse a valid number.
    errno = 0;
    char *end = nullptr;
    long long number = std::strtoll(args, &end, 10);
    // "42" and "42 rest" give list 42, while "42x" and "x" are refused.
    if (end == args || errno == ERANGE || (*end != ' ' && *end != '\0'))
        return UA_ERROR;
    *data = reinterpret_cast<void *>(static_cast<intptr_t>(number));
    return UA_LIST;
}

UrlAction parse_by_action(UrlAction action, char second_letter, const char *args, void **data)
{
    switch (action) {
    case UA_NONE:
        // The argument text belongs to the caller's line buffer, which is gone
        // once the line is loaded: keep no pointer into it.
        return UA_NONE;
    case UA_DENY:
    case UA_ALLOW:
        // Deny and allow carry no data, so *data stays NULL.
        return action;
    case UA_CATEGORY:
        return parse_categories(args, data);
    case UA_MODQUERY: {
        // The second letter is compared as written, so only a lower-case 'a' sets QMOD_ADD_ALWAYS.
        int options = second_letter == 'a' ? QMOD_ADD_ALWAYS : 0;
        return urllist_action_parse_query_modify(args, options, reinterpret_cast<QModData **>(data));
    }
    case UA_REPLACE:
        return parse_search_replace(args, data);
    case UA_REGREPLACE:
        return parse_regexp_replace(args, lower_letter(second_letter), data);
    case UA_TEXT:
        return parse_text(args, data);
    case UA_HEADER:
        return urllist_action_parse_headers(args, reinterpret_cast<HdrData **>(data));
    case UA_LIST:
        return parse_list(args, data);
    default:
        return UA_UNKNOWN;
    }
}

void add_numbers(cat_t *to, const cat_t *from)
{
    // A number the set cannot grow for is skipped; the others still go in.
    for (uint32_t i = 0; i < from->num; ++i)
        category_add_number(to, from->catnums[i]);
}

} // namespace

extern "C" {

UrlAction urllist_action_parse_action(const char *action_str, const char *args, void **data) noexcept
{
    // With no place to store data, nothing is parsed, not even the action word.
    if (data == nullptr)
        return UA_ERROR;
    *data = nullptr;
    if (action_str == nullptr || action_str[0] == '\0')
        return UA_UNKNOWN;
    try {
        UrlAction result = parse_by_action(action_of_letter(action_str[0]), action_str[1], args, data);
        // A parser may have stored data before failing, so the pointer is reset here to keep the
        // UA_ERROR and UA_UNKNOWN promise of NULL data.
        if (result == UA_ERROR || result == UA_UNKNOWN)
            *data = nullptr;
        return result;
    } catch (const std::exception &) {
        *data = nullptr;
        return UA_ERROR;
    }
}

UrlAction urllist_action_parse_query_modify(const char *args, int options, QModData **data) noexcept
{
    if (args == nullptr || data == nullptr)
        return UA_ERROR;
    auto *qmod = static_cast<QModData *>(std::calloc(1, sizeof(QModData)));
    if (qmod == nullptr)
        return UA_ERROR;
    try {
        // Two copies are needed: add_string keeps each field whole, while search_string has its
        // names cut at '=' by parse_query_item.
        qmod->add_string = copy_text(args);
        qmod->search_string = copy_text(args);
        if (qmod->add_string == nullptr || qmod->search_string == nullptr) {
            free_query_modify(qmod);
            return UA_ERROR;
        }
        std::vector<char *> add_fields = split_at_spaces(qmod->add_string);
        std::vector<char *> search_fields = split_at_spaces(qmod->search_string);
        int count = static_cast<int>(add_fields.size());
        // Fields beyond the limit are dropped; the first QMOD_MAX_ITEMS are still used.
        if (count > QMOD_MAX_ITEMS) {
            qxlog_send(QXLOG_ERROR, "urllist: too many query modifications (%d) in '%s', truncate to %d\n", count,
                       args, QMOD_MAX_ITEMS);
            count = QMOD_MAX_ITEMS;
        }
        qmod->items = static_cast<QModItem *>(std::calloc(static_cast<size_t>(count), sizeof(QModItem)));
        if (qmod->items == nullptr) {
            free_query_modify(qmod);
            return UA_ERROR;
        }
        for (int i = 0; i < count; ++i)
            parse_query_item(&qmod->items[i], add_fields[static_cast<size_t>(i)],
                             search_fields[static_cast<size_t>(i)]);
        mark_repeated_names(qmod->items, count);
        // A modification whose every item was ignored, such as "+a +b", is refused as a whole.
        if (!any_active_item(qmod->items, count)) {
            free_query_modify(qmod);
            return UA_ERROR;
        }
        qmod->num = count;
        qmod->options = options;
        *data = qmod;
        return UA_MODQUERY;
    } catch (const std::exception &) {
        free_query_modify(qmod);
        return UA_ERROR;
    }
}

UrlAction urllist_action_parse_headers(const char *args, HdrData **data) noexcept
{
    if (args == nullptr || data == nullptr)
        return UA_ERROR;
    try {
        size_t total = std::strlen(args);
        std::vector<HeaderSpan> spans;
        // Capping the text at half of INT32_MAX keeps the int values of size and len in range.
        if (total > INT32_MAX / 2 || !collect_header_spans(args, total, spans))
            return UA_ERROR;
        HdrData *hdr = build_headers(args, total, spans);
        if (hdr == nullptr)
            return UA_ERROR;
        *data = hdr;
        return UA_HEADER;
    } catch (const std::exception &) {
        return UA_ERROR;
    }
}

int urllist_action_expired(const URLLIST_ITEM_DATA *urllist_data) noexcept
{
    if (urllist_data == nullptr)
        return 0;
    // ttl is compared as a 32-bit signed value, so zero or negative values never expire.
    auto ttl = static_cast<int32_t>(urllist_data->ttl);
    return (ttl > 0 && ttl < current_time) ? 1 : 0;
}

int urllist_action_get_category(const URLLIST_ITEM_DATA *urllist_data, cat_t *cat) noexcept
{
    if (urllist_data == nullptr || urllist_data->action != UA_CATEGORY)
        return 0;
    // A missing cat or missing numbers still report the entry as a category action.
    if (cat != nullptr && urllist_data->action_data != nullptr)
        add_numbers(cat, static_cast<const cat_t *>(urllist_data->action_data));
    return 1;
}

int urllist_action_append_action_data(URLLIST_ITEM_DATA *data1, URLLIST_ITEM_DATA *data2) noexcept
{
    // Merging a record into itself would make the chain point back into itself, so that case is
    // refused.
    if (data1 == nullptr || data2 == nullptr || data1 == data2 || data1->action != UA_REGREPLACE ||
        data2->action != UA_REGREPLACE)
        return 0;
    auto *appended = static_cast<RegRData *>(data2->action_data);
    auto *chain = static_cast<RegRData *>(data1->action_data);
    // If data1 has no chain yet, data2's chain becomes data1's chain.
    if (chain == nullptr) {
        data1->action_data = appended;
    } else {
        while (chain->next != nullptr)
            chain = chain->next;
        chain->next = appended;
    }
    // The merged chain now has one owner, data1, so freeing data2 later cannot release it twice.
    data2->action_data = nullptr;
    return 1;
}

void *urllist_action_get_raw_data(const URLLIST_ITEM_DATA *urllist_data) noexcept
{
    return urllist_data != nullptr ? urllist_data->action_data : nullptr;
}

void urllist_action_set_raw_data(URLLIST_ITEM_DATA *urllist_data, void *data) noexcept
{
    if (urllist_data != nullptr)
        urllist_data->action_data = data;
}

void urllist_action_data_free(URLLIST_ITEM_DATA *urllist_data) noexcept
{
    if (urllist_data == nullptr || urllist_data->action_data == nullptr)
        return;
    void *raw = urllist_data->action_data;
    switch (urllist_data->action) {
    case UA_CATEGORY: category_free(static_cast<cat_t *>(raw)); break;
    case UA_MODQUERY: free_query_modify(static_cast<QModData *>(raw)); break;
    case UA_HEADER: free_headers(static_cast<HdrData *>(raw)); break;
    case UA_REPLACE: free_search_replace(static_cast<SnRData *>(raw)); break;
    case UA_REGREPLACE: free_regexp_chain(static_cast<RegRData *>(raw)); break;
    case UA_TEXT: std::free(raw); break;
    // List numbers are integers stored in the pointer itself, so there is nothing to free.
    default: break; // borrowed pointers (UA_NONE) and list numbers own nothing
    }
}

} // extern "C"
