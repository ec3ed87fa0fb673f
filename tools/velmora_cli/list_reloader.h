// Reloading the lists on SIGHUP. A thread of its own loads the files into a
// new list; only a fully loaded list that passes the reload checks is handed
// over, and the serving thread swaps it in between two batches of requests,
// so no request ever sees a half-loaded list.
//
// A reload is refused, and the serving list stays, when a file cannot be
// read, when the new lists load no entry at all, or when they load fewer than
// a set fraction of the entries of the list they would replace: an emptied or
// truncated list file must not turn the filter off. While no list serves at
// all (none could be loaded at start), the reason is reported again once a
// minute.
//
// Thread-safety: install() and start() run on the serving thread before it
// serves; take_new_list() runs on the serving thread; everything else on the
// reload thread.
#ifndef VELMORA_CLI_LIST_RELOADER_H
#define VELMORA_CLI_LIST_RELOADER_H

#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "velmora_cli/list_loader.h"

namespace velmora_cli {

// Whether a newly loaded list may replace the serving one; the reason is set
// when it may not. serving_entries is negative while no list serves.
bool reload_acceptable(long new_entries, long serving_entries, double min_fraction, std::string &reason);

class ListReloader {
public:
    ListReloader(std::vector<std::string> files, int hint, double min_fraction);
    ListReloader(const ListReloader &) = delete;
    ListReloader &operator=(const ListReloader &) = delete;
    // Stops the reload thread (waiting for a reload under way).
    ~ListReloader();

    // Blocks SIGHUP in the calling thread and the threads it starts later,
    // so that only the reload thread takes it (a SIGHUP before start() waits
    // for it). Call before any other thread is started. False on failure.
    bool install();
    // Starts the thread that reloads on each SIGHUP. serving is the list
    // loaded at start (NULL when none could be; why_none then says why).
    void start(const URLLIST *serving, const std::string &why_none);
    // A list handed over to the serving thread, with the category names as
    // they stood when it was loaded (the serving thread's own copy).
    struct Handover {
        UrlListPtr list;
        CategoryNames names;
    };
    // The newest accepted list not yet taken, or NULL; the caller owns it.
    std::unique_ptr<Handover> take_new_list();
    // The category numbers of every load: used by the first load before
    // start(), then by the reload thread only, so that a name keeps its number.
    CategoryNames &category_names() { return names_; }

private:
    void run();
    void reload();

    std::vector<std::string> files_;
    int hint_;
    double min_fraction_;
    // Entries of the newest accepted list; -1 while there is none. Reload
    // thread only (after start()).
    long serving_entries_ = -1;
    std::string why_none_;
    CategoryNames names_;
    std::atomic<Handover *> pending_{nullptr};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace velmora_cli

#endif
