// velmora check: classifies URLs against list files and explains the answer.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "velmora_cli/classify.h"
#include "velmora_cli/commands.h"
#include "velmora_cli/line_server.h"
#include "velmora_cli/list_loader.h"
#include "velmora_cli/options.h"
#include "velmora_cli/policy.h"
#include "velmora_cli/report.h"

namespace velmora_cli {

namespace {

// One answer line: URL, verdict and the governing entry's text, separated by
// tabs (short forms and entries may hold spaces). "-" stands for no entry; a
// URL that cannot be decomposed gets the verdict "invalid". With --explain
// indented lines below it give the canonical form the URL was looked up in
// (when it differs from the URL given), and the category policy's judgement
// with the categories of the entry, named when the lists named them.
class CheckAnswers {
public:
    CheckAnswers(URLLIST &list, const Options &options, CategoryPolicy policy, const CategoryNames &names)
        : list_(list), classifier_(options.nocase_url), explain_(options.explain), policy_(std::move(policy)),
          names_(names)
    {
    }

    void answer(const char *url, std::string &out)
    {
        Verdict verdict = classifier_.classify(list_, url);
        out += url;
        out += '\t';
        if (!verdict.valid) {
            all_valid_ = false;
            out += "invalid\t-\n";
            return;
        }
        out += classifier_.short_form(verdict);
        out += '\t';
        out += verdict.entry ? verdict.entry.get() : "-";
        out += '\n';
        if (explain_)
            explain(verdict, out);
    }

    bool all_valid() const { return all_valid_; }

private:
    void explain(const Verdict &verdict, std::string &out) const
    {
        if (verdict.canonical != nullptr)
            out.append("  canonical URL: ").append(verdict.canonical).append("\n");
        std::string categories = with_category_names(Classifier::categories(verdict), names_);
        out += policy_.denies(verdict.data) ? "  policy: denied" : "  policy: passes";
        if (!categories.empty())
            out += " (categories " + categories + ")";
        out += '\n';
    }

    URLLIST &list_;
    Classifier classifier_;
    bool explain_;
    CategoryPolicy policy_;
    const CategoryNames &names_;
    bool all_valid_ = true;
};

int answer_arguments(CheckAnswers &answers, const std::vector<std::string> &urls)
{
    std::string out;
    for (const std::string &url : urls)
        answers.answer(url.c_str(), out);
    if (!write_all(STDOUT_FILENO, out))
        return kExitIo;
    return answers.all_valid() ? kExitOk : kExitInvalidUrl;
}

int answer_standard_input(CheckAnswers &answers)
{
    bool served = serve_lines(
        STDIN_FILENO, STDOUT_FILENO,
        [&](char *line, std::string &out) {
            // A blank line asks nothing and gets no answer.
            if (const char *url = first_field(line); *url != '\0')
                answers.answer(url, out);
        },
        [] {});
    if (!served) {
        report_error("reading or writing the URL stream failed");
        return kExitIo;
    }
    return answers.all_valid() ? kExitOk : kExitInvalidUrl;
}

} // namespace

int run_check(const std::vector<std::string> &args)
{
    Options options;
    if (std::optional<int> status =
            parse_options("check", "Classifies URLs against lists and shows the entry that governs each.", args,
                          Accepted{.lists = true, .nocase = true, .explain = true, .policy = true}, options))
        return *status;
    if (options.lists.empty())
        return usage_error("check", "at least one list is needed (-l LIST)");
    std::string error;
    CategoryNames names;
    std::optional<CategoryPolicy> policy =
        policy_from_names(options.deny_categories, options.allow_categories, names, error);
    if (!policy)
        return usage_error("check", error);
    LoadResult loaded = load_lists(options.lists, options.hint, names);
    if (!loaded.list) {
        report_error("%s", loaded.failure.c_str());
        return kExitUnreadableList;
    }
    print_load_summary(loaded, options.lists.size());
    report_category_names(names);
    report_unlisted_categories(options.deny_categories, options.allow_categories, names);
    CheckAnswers answers(*loaded.list, options, std::move(*policy), names);
    if (!options.urls.empty())
        return answer_arguments(answers, options.urls);
    return answer_standard_input(answers);
}

} // namespace velmora_cli
