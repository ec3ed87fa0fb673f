/*
 * Wraps the library's decomposition and lookup for one URL at a time. classify() explodes the URL
 * with the classifier's flags and the list's charset data, and the decomposition is freed on every
 * return. It then fills a Verdict with the governing entry's result and, on request, the entry's
 * text, whose ownership passes to the verdict. short_form() and categories() turn that result into
 * answer text.
 */
#include "velmora_cli/classify.h"

namespace velmora_cli {

namespace {

struct ExplodedRelease {
    void operator()(URLLIST_EXPLODED_URL *u) const noexcept { urllist_free_urllist_exploded_url(u); }
};

} // namespace

Classifier::Classifier(bool nocase_url) : flags_(nocase_url ? URLLIST_EXPLODE_NOCASE : 0)
{
    // A failed allocation leaves the set empty; the decomposition then marks
    // nothing, which only loses the category marks nobody here reads.
    category_init(&cats_);
}

Classifier::~Classifier()
{
    category_destroy(&cats_);
}

Verdict Classifier::classify(URLLIST &list, const char *url, bool with_entry)
{
    Verdict verdict;
    std::unique_ptr<URLLIST_EXPLODED_URL, ExplodedRelease> exploded(
        urllist_explode_charset(url, &cats_, 1, flags_, list.charset_data));
    // A URL the library cannot decompose leaves valid false and data null.
    if (!exploded)
        return verdict;
    verdict.valid = true;
    URLLIST_ITEM_DATA *data = nullptr;
    char *entry = nullptr;
    int rc = with_entry ? urllist_lookup_diag(&list, exploded.get(), &data, &entry)
                        : urllist_lookup_data(&list, exploded.get(), &data);
    // Only a zero return fills the verdict; otherwise it stays valid with no entry, which
    // short_form() shows as "none".
    if (rc == 0) {
        verdict.data = data;
        verdict.entry.reset(entry);
    }
    return verdict;
}

const char *Classifier::short_form(const Verdict &verdict)
{
    if (verdict.data == nullptr)
        return "none";
    urllist_action_dump_action(verdict.data, short_form_, sizeof short_form_);
    return short_form_;
}

std::string Classifier::categories(const Verdict &verdict)
{
    std::string text;
    if (verdict.data == nullptr || verdict.data->action != UA_CATEGORY || verdict.data->action_data == nullptr)
        return text;
    const auto *numbers = static_cast<const cat_t *>(verdict.data->action_data);
    for (uint32_t k = 0; k < numbers->num; k++) {
        if (!text.empty())
            text += ',';
        text += std::to_string(numbers->catnums[k]);
    }
    return text;
}

} // namespace velmora_cli
