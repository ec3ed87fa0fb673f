// velmora squid-helper: answers Squid's external ACL (acl mode) or URL
// rewrite (rewrite mode) helper requests on standard input and output.
//
// Every answer repeats its request's channel ID, also the "BH" answer to a
// request without a URL or with one that cannot be decomposed; a blank line
// gets no answer. The category policy judges the governing entry: in acl
// mode a denial is "OK message=..." naming its categories and entry (for
// Squid's deny_info), in rewrite mode a redirect to the block-page template
// filled in for the request. While no list could be loaded, requests are
// answered by the on-error mode (deny by default), never by passing
// everything silently.
//
// Thread-safety: one serving thread answers; the reload thread only hands
// over complete lists, swapped in between two batches.
#include <unistd.h>

#include <cstdio>

#include "velmora_cli/block_page.h"
#include "velmora_cli/classify.h"
#include "velmora_cli/commands.h"
#include "velmora_cli/decision_log.h"
#include "velmora_cli/line_server.h"
#include "velmora_cli/list_loader.h"
#include "velmora_cli/list_reloader.h"
#include "velmora_cli/options.h"
#include "velmora_cli/policy.h"
#include "velmora_cli/report.h"
#include "velmora_cli/squid_protocol.h"

namespace velmora_cli {

namespace {

bool rewrites_url(UrlAction action)
{
    return action == UA_MODQUERY || action == UA_REPLACE || action == UA_REGREPLACE;
}

// What the helper decided about one request, with what the answer and the
// decision log show of it.
struct Decided {
    Verdict verdict;
    bool denied = false;
    std::string categories;
};

class SquidHelper {
public:
    SquidHelper(ListReloader::Handover lists, const Options &options, CategoryPolicy policy, BlockPage block_page,
                const DecisionLog &log)
        : lists_(std::move(lists)), classifier_(options.nocase_url), mode_(options.mode), on_error_(options.on_error),
          policy_(std::move(policy)), block_page_(std::move(block_page)), log_(log)
    {
    }

    void use_lists(ListReloader::Handover lists) { lists_ = std::move(lists); }

    void answer(char *line, std::string &out)
    {
        Request request = parse_request(line);
        if (request.blank)
            return;
        if (request.channel != nullptr) {
            out += request.channel;
            out += ' ';
        }
        if (*request.url == '\0')
            answer_broken("no URL in the request", out);
        else if (!lists_.list)
            answer_without_list(request, out);
        else
            answer_url(request, out);
        out += '\n';
    }

private:
    void answer_url(const Request &request, std::string &out)
    {
        const char *url = classifiable_url(request.url, scratch_);
        Decided decided = decide(url);
        if (!decided.verdict.valid)
            answer_broken("not a URL", out);
        else if (decided.denied)
            answer_denied(request, decided, out);
        else if (mode_ == HelperMode::rewrite && decided.verdict.data != nullptr &&
                 rewrites_url(decided.verdict.data->action))
            answer_rewritten(decided.verdict, url, out);
        else
            out += "ERR";
        record(request, decided);
    }

    // The entry's text and the category names are made only where they are
    // shown: for a denial, or for a decision log that records every request.
    Decided decide(const char *url)
    {
        Decided decided;
        decided.verdict = classifier_.classify(*lists_.list, url, false);
        decided.denied = policy_.denies(decided.verdict.data);
        if (decided.denied || log_.records(false)) {
            decided.verdict = classifier_.classify(*lists_.list, url, true);
            decided.categories = category_names_of(Classifier::categories(decided.verdict), lists_.names);
        }
        return decided;
    }

    void record(const Request &request, const Decided &decided)
    {
        if (!log_.records(decided.denied))
            return;
        const Verdict &verdict = decided.verdict;
        log_.record(Decision{.client = request.client,
                             .user = request.user,
                             .url = request.url,
                             .verdict = classifier_.short_form(verdict),
                             .categories = decided.categories,
                             .entry = verdict.entry ? verdict.entry.get() : "",
                             .denied = decided.denied});
    }

    void answer_denied(const Request &request, const Decided &decided, std::string &out) const
    {
        const char *entry = decided.verdict.entry ? decided.verdict.entry.get() : "";
        if (mode_ == HelperMode::acl) {
            std::string message = decided.categories.empty() ? std::string{} : "category " + decided.categories + ", ";
            message += "entry ";
            message += entry;
            out += "OK message=";
            append_quoted(out, message);
            return;
        }
        answer_redirect(BlockedRequest{.url = request.url,
                                       .categories = decided.categories,
                                       .entry = entry,
                                       .client = request.client,
                                       .user = request.user},
                        out);
    }

    // "BH": the helper cannot answer this request; Squid treats it as an
    // error of the helper, not as a pass.
    static void answer_broken(const char *why, std::string &out)
    {
        out += "BH message=";
        append_quoted(out, why);
    }

    void answer_without_list(const Request &request, std::string &out) const
    {
        if (on_error_ == OnError::allow)
            out += "ERR message=\"no list loaded\"";
        else if (mode_ == HelperMode::acl)
            out += "OK message=\"no list loaded\"";
        else
            answer_redirect(BlockedRequest{.url = request.url, .client = request.client, .user = request.user}, out);
    }

    void answer_redirect(const BlockedRequest &blocked, std::string &out) const
    {
        out += "OK status=302 url=";
        append_quoted(out, block_page_.fill(blocked));
    }

    static void answer_rewritten(const Verdict &verdict, const char *url, std::string &out)
    {
        char *rewritten = nullptr;
        int result = urllist_action_process_action(verdict.data, nullptr, url, &rewritten, nullptr);
        MallocText owned(rewritten);
        if (result != URLLIST_RESULT_URL || !owned) {
            out += "ERR";
            return;
        }
        out += "OK rewrite-url=";
        append_quoted(out, owned.get());
    }

    ListReloader::Handover lists_; // its list is NULL while no list could be loaded
    Classifier classifier_;
    HelperMode mode_;
    OnError on_error_;
    CategoryPolicy policy_;
    BlockPage block_page_;
    const DecisionLog &log_;
    std::string scratch_;
};

struct HelperSetup {
    CategoryPolicy policy;
    std::optional<BlockPage> block_page;
};

// The policy and the block-page template; false after reporting a usage
// error.
bool set_up(const Options &options, CategoryNames &names, HelperSetup &setup, int &status)
{
    std::string error;
    std::optional<CategoryPolicy> policy =
        policy_from_names(options.deny_categories, options.allow_categories, names, error);
    if (policy)
        setup.block_page = BlockPage::parse(options.deny_url, error);
    if (!policy || !setup.block_page) {
        status = usage_error("squid-helper", error);
        return false;
    }
    setup.policy = std::move(*policy);
    return true;
}

} // namespace

int run_squid_helper(const std::vector<std::string> &args)
{
    Options options;
    if (std::optional<int> status = parse_options(
            "squid-helper",
            "Answers Squid's external ACL (acl mode) or URL rewrite (rewrite mode) requests on standard input.", args,
            Accepted{.lists = true, .nocase = true, .helper = true, .policy = true, .logging = true, .urls = false},
            options))
        return *status;
    if (options.lists.empty())
        return usage_error("squid-helper", "at least one list is needed (-l LIST)");
    if (options.mode == HelperMode::rewrite && options.deny_url.empty())
        return usage_error("squid-helper",
                           "rewrite mode needs the URL denied requests are redirected to (--deny-url URL)");
    // Declared first, so that the reload thread (which reports) has ended
    // before the timestamped reports go.
    std::optional<TimestampedReports> timestamps;
    // The reloader's category names serve the policy and every load.
    ListReloader reloader(options.lists, options.hint, options.reload_min_fraction);
    HelperSetup setup;
    if (int status = kExitOk; !set_up(options, reloader.category_names(), setup, status))
        return status;
    // SIGHUP is blocked first: one that arrives during the first load waits
    // for the reload thread instead of ending the helper.
    if (!reloader.install()) {
        std::fprintf(stderr, "velmora: cannot set up the SIGHUP reload\n");
        return kExitIo;
    }
    timestamps.emplace();
    DecisionLog log;
    if (std::string error;
        !log.open(options.log_decisions, options.log_file, options.log_max_size, options.log_history, error)) {
        report_error("%s", error.c_str());
        return kExitIo;
    }
    LoadResult loaded = load_lists(options.lists, options.hint, reloader.category_names());
    std::string why_none = loaded.failure;
    if (loaded.list && !reload_acceptable(loaded.list->loaded_count, -1, 0, why_none))
        loaded.list.reset();
    if (loaded.list) {
        print_load_summary(loaded, options.lists.size());
        report_category_names(reloader.category_names());
        report_unlisted_categories(options.deny_categories, options.allow_categories, reloader.category_names());
    } else {
        report_error("no list serves, answering by --on-error: %s", why_none.c_str());
    }
    bool ever_served = loaded.list != nullptr;
    // The serving thread's copy of the names, taken before the reload thread
    // starts numbering in its own.
    ListReloader::Handover first{std::move(loaded.list), reloader.category_names()};
    reloader.start(first.list.get(), why_none);
    SquidHelper helper(std::move(first), options, std::move(setup.policy), std::move(*setup.block_page), log);
    bool served = serve_lines(
        STDIN_FILENO, STDOUT_FILENO, [&](char *line, std::string &out) { helper.answer(line, out); },
        [&] {
            if (std::unique_ptr<ListReloader::Handover> fresh = reloader.take_new_list()) {
                helper.use_lists(std::move(*fresh));
                ever_served = true;
            }
        });
    if (!served)
        return kExitIo;
    // Scripts that start the helper on an empty input learn that no list
    // ever loaded.
    return ever_served ? kExitOk : kExitUnreadableList;
}

} // namespace velmora_cli
