// Log-session filters: the "token" words of a query become one regular
// expression of match alternatives and one of negate alternatives; an entry
// passes when it matches the first (if any) and not the second (if any).
//
// Invariant: each expression is compiled exactly when its source text is
// kept (regstr_* non-NULL), so freeing a filter frees what was compiled.
// Patterns whose compiled form would be excessive never reach regcomp.
// Thread-safety: a filter is not changed after it is built, so any number of
// threads may run it at once (regexec on a shared compiled expression);
// freeing it must not race with a run. Building a filter logs on the debug
// and error channels and touches no other shared state.
#include "velmora/logsession.h"

#include "malloc_ptr.h"
#include "regex_size.h"
#include "velmora/qxstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

struct FilterSources {
    std::string match;
    std::string negate;
};

void add_alternative(std::string &source, const char *alternative)
{
    source += source.empty() ? '(' : '|';
    source += alternative;
}

// The words of a query, split at single spaces; words points into text.
struct QueryWords {
    velmora::MallocPtr<char> text;
    velmora::MallocPtr<char *> words;

    // Calls take(rest) with what follows token in every word that starts with it.
    template <typename Take>
    void for_each_token_word(const char *token, Take take) const
    {
        size_t token_len = std::strlen(token);
        for (char **word = words.get(); *word != nullptr; word++) {
            if (std::strncmp(*word, token, token_len) == 0)
                take(*word + token_len);
        }
    }
};

// Logs the parse on the debug channel; false when memory is short.
bool read_query_words(const char *query, const char *token, QueryWords &parsed)
{
    qxlog_send(QXLOG_DEBUG, "Logsession: Parsing for token %s from query %s\n", token, query);
    parsed.text.reset(strdup(query));
    if (parsed.text == nullptr)
        return false;
    parsed.words.reset(string_explode(parsed.text.get(), ' '));
    return parsed.words != nullptr;
}

// "token!x" is a negate alternative, "tokenx" a match alternative; words with
// nothing after the token (or after the "!") add nothing.
FilterSources collect_sources(const QueryWords &query, const char *token)
{
    FilterSources sources;
    query.for_each_token_word(token, [&sources](const char *rest) {
        if (*rest == '!') {
            if (rest[1] != '\0')
                add_alternative(sources.negate, rest + 1);
        } else if (*rest != '\0') {
            add_alternative(sources.match, rest);
        }
    });
    if (!sources.match.empty())
        sources.match += ')';
    if (!sources.negate.empty())
        sources.negate += ')';
    return sources;
}

bool compile_expression(regex_t *expression, const std::string &source, bool negate)
{
    // Queries come from outside; a pattern whose compiled form would take
    // gigabytes is refused like one that does not compile.
    const bool too_large = velmora::regex_too_large(source.c_str());
    int rc = too_large ? REG_ESIZE : regcomp(expression, source.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB);
    if (rc == 0)
        return true;
    char reason[128];
    if (too_large)
        std::snprintf(reason, sizeof reason, "%s", "expression too large");
    else
        regerror(rc, expression, reason, sizeof reason);
    if (negate)
        qxlog_send(QXLOG_ERROR, "Logsession: Failed to compile negate regular expression %s: %s\n", source.c_str(),
                   reason);
    else
        qxlog_send(QXLOG_ERROR, "Logsession: Failed to compile match regular expression %s: %s\n", source.c_str(),
                   reason);
    return false;
}

// Compiles source into expression and keeps a copy of source in *kept; an
// empty source leaves both unset. False when it does not compile or memory is
// short.
bool set_expression(char **kept, regex_t *expression, const std::string &source, bool negate)
{
    if (source.empty())
        return true;
    velmora::MallocPtr<char> copy(strdup(source.c_str()));
    if (copy == nullptr || !compile_expression(expression, source, negate))
        return false;
    if (!negate)
        qxlog_send(QXLOG_DEBUG, "Logsession: Created match regular expression for regular exp %s\n", source.c_str());
    *kept = copy.release();
    return true;
}

logsession_filter *compile_filter(const FilterSources &sources)
{
    auto *filter = static_cast<logsession_filter *>(std::calloc(1, sizeof(logsession_filter)));
    if (filter == nullptr)
        return nullptr;
    if (!set_expression(&filter->regstr_match, &filter->regexp_match, sources.match, false) ||
        !set_expression(&filter->regstr_negate, &filter->regexp_negate, sources.negate, true)) {
        logsession_filter_free(filter);
        return nullptr;
    }
    return filter;
}

} // namespace

extern "C" {

logsession_filter *logsession_filter_create(const char *query, const char *token) noexcept
{
    if (query == nullptr || token == nullptr)
        return nullptr;
    try {
        QueryWords words;
        if (!read_query_words(query, token, words))
            return nullptr;
        FilterSources sources = collect_sources(words, token);
        if (sources.match.empty() && sources.negate.empty())
            return nullptr;
        return compile_filter(sources);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

int logsession_filter_run(const logsession_filter *filter, const char *buffer) noexcept
{
    if (filter == nullptr || buffer == nullptr)
        return 0;
    if (filter->regstr_match != nullptr && regexec(&filter->regexp_match, buffer, 0, nullptr, 0) != 0)
        return 1;
    if (filter->regstr_negate != nullptr && regexec(&filter->regexp_negate, buffer, 0, nullptr, 0) == 0)
        return 1;
    return 0;
}

void logsession_filter_free(logsession_filter *filter) noexcept
{
    if (filter == nullptr)
        return;
    if (filter->regstr_match != nullptr)
        regfree(&filter->regexp_match);
    if (filter->regstr_negate != nullptr)
        regfree(&filter->regexp_negate);
    std::free(filter->regstr_match);
    std::free(filter->regstr_negate);
    std::free(filter);
}

char *logsession_filter_string(const char *query, const char *token, const char *delim) noexcept
{
    if (query == nullptr || token == nullptr || delim == nullptr)
        return nullptr;
    try {
        QueryWords words;
        if (!read_query_words(query, token, words))
            return nullptr;
        std::string joined;
        bool found = false;
        words.for_each_token_word(token, [&](const char *rest) {
            if (*rest == '\0')
                return;
            if (found)
                joined += delim;
            joined += rest;
            found = true;
        });
        return found ? strdup(joined.c_str()) : nullptr;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // extern "C"
