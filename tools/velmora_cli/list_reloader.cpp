// The SIGHUP reload thread and its acceptance rules; see list_reloader.h.
#include "velmora_cli/list_reloader.h"

#include <signal.h>

#include <cerrno>
#include <ctime>

#include "velmora_cli/report.h"

namespace velmora_cli {

namespace {

// How often the reason is repeated while no list serves.
constexpr time_t kNoListReportSeconds = 60;

// Both install(), which blocks SIGHUP, and run(), which waits for it, build the signal set here. A
// blocked signal is taken only by sigtimedwait, so the two sets must match.
sigset_t reload_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

// Worked example: with 1000 entries serving and min_fraction 0.5, 499 new entries are refused and
// 500 pass. The percent in the message is rounded, so 0.5 shows as "50%". With serving_entries 0
// or -1 only the empty-load rule applies, and min_fraction 0 refuses nothing but an empty load.
bool reload_acceptable(long new_entries, long serving_entries, double min_fraction, std::string &reason)
{
    if (new_entries <= 0) {
        reason = "the lists load no entry";
        return false;
    }
    if (serving_entries > 0 && static_cast<double>(new_entries) < min_fraction * static_cast<double>(serving_entries)) {
        reason = "the new lists hold " + std::to_string(new_entries) + " of the " + std::to_string(serving_entries) +
                 " entries serving now, below the " + std::to_string(static_cast<int>(min_fraction * 100 + 0.5)) +
                 "% a reload needs (--reload-min-fraction)";
        return false;
    }
    return true;
}

ListReloader::ListReloader(std::vector<std::string> files, int hint, double min_fraction)
    : files_(std::move(files)), hint_(hint), min_fraction_(min_fraction)
{
}

ListReloader::~ListReloader()
{
    if (thread_.joinable()) {
        // The thread waits for the signal: a SIGHUP sent to it alone wakes
        // it to see the stop flag.
        stopping_.store(true);
        pthread_kill(thread_.native_handle(), SIGHUP);
        thread_.join();
    }
    // A list loaded but never taken by the serving thread is freed here.
    std::unique_ptr<Handover> never_taken(pending_.exchange(nullptr));
}

bool ListReloader::install()
{
    sigset_t set = reload_signals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

void ListReloader::start(const URLLIST *serving, const std::string &why_none)
{
    // Both fields are set before the thread is created, so run() reads them without a lock. After
    // that only the reload thread touches them.
    serving_entries_ = serving != nullptr ? serving->loaded_count : -1;
    why_none_ = why_none;
    thread_ = std::thread([this] { run(); });
}

std::unique_ptr<ListReloader::Handover> ListReloader::take_new_list()
{
    // The relaxed load keeps the common nothing-pending case cheap. The acq_rel exchange then
    // decides ownership and makes the list that the reload thread built visible here.
    if (pending_.load(std::memory_order_relaxed) == nullptr)
        return nullptr;
    return std::unique_ptr<Handover>(pending_.exchange(nullptr, std::memory_order_acq_rel));
}

void ListReloader::run()
{
    sigset_t set = reload_signals();
    const timespec wait{kNoListReportSeconds, 0};
    for (;;) {
        // sigtimedwait returns SIGHUP when one arrives, or -1 with EAGAIN after
        // kNoListReportSeconds. The stop flag is checked first, so the destructor's wake-up SIGHUP
        // ends the loop instead of starting a reload.
        int signal = sigtimedwait(&set, nullptr, &wait);
        if (stopping_.load())
            return;
        if (signal == SIGHUP)
            reload();
        else if (errno == EAGAIN && serving_entries_ < 0)
            report_error("no list serves, answering by --on-error: %s", why_none_.c_str());
    }
}

void ListReloader::reload()
{
    report("reloading the lists");
    LoadResult loaded = load_lists(files_, hint_, names_);
    std::string reason = loaded.failure;
    // A failed load and a refused count share one path: the list is reset, so the check below sees
    // none, and reason comes from either the load or the acceptance rule.
    if (loaded.list && !reload_acceptable(loaded.list->loaded_count, serving_entries_, min_fraction_, reason))
        loaded.list.reset();
    if (!loaded.list) {
        report_error("reload refused, the previous lists stay in use: %s", reason.c_str());
        // While nothing serves, the newest refusal becomes the reason that run() repeats every
        // minute.
        if (serving_entries_ < 0)
            why_none_ = reason;
        return;
    }
    print_load_summary(loaded, files_.size());
    report_category_names(names_);
    // This is set before the serving thread takes the list, so the next reload is measured against
    // this newest accepted list.
    serving_entries_ = loaded.list->loaded_count;
    // A list loaded earlier and not yet taken is replaced by this newer one.
    auto handover = std::make_unique<Handover>(Handover{std::move(loaded.list), names_});
    // names_ is copied into the handover, so the serving thread's copy does not change when later
    // reloads add names.
    std::unique_ptr<Handover> superseded(pending_.exchange(handover.release(), std::memory_order_acq_rel));
}

} // namespace velmora_cli
