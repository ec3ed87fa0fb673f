// The read path of a locking URL list against writers that take the list's
// lock themselves: a lookup sees a write hold whole or not at all, readers
// that hold the lock directly still keep writers out, and a new lookup
// queues behind a waiting writer.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "velmora/rwlock.h"
#include "velmora/urllist.h"

namespace {

std::string race_host(int k)
{
    return "http://h" + std::to_string(k) + ".race.test";
}

// UA_NONE when nothing answers.
UrlAction lookup_action(URLLIST *l, const std::string &url, bool hold_lock_directly)
{
    URLLIST_EXPLODED_URL *u = urllist_explode_charset(url.c_str(), nullptr, 1, 0, nullptr);
    URLLIST_ITEM_DATA *data = nullptr;
    int rc;
    if (hold_lock_directly) {
        rwl_readlock(&l->lock);
        rc = urllist_lookup_data_unlocked(l, u, &data);
    } else {
        rc = urllist_lookup_data(l, u, &data);
    }
    UrlAction action = rc == 0 ? data->action : UA_NONE;
    if (hold_lock_directly)
        rwl_readunlock(&l->lock);
    urllist_free_urllist_exploded_url(u);
    return action;
}

// One write hold adds a host first as a deny entry, then as an allow entry
// that replaces (and releases) the deny record: the deny state exists only
// inside the hold.
void add_host_in_one_hold(URLLIST *l, int k)
{
    const std::string host = race_host(k);
    rwl_writelock(&l->lock);
    urllist_add_internal(l, host.c_str(), "U", UA_DENY, nullptr, -1);
    urllist_add_internal(l, host.c_str(), "U", UA_ALLOW, nullptr, -1);
    rwl_writeunlock(&l->lock);
}

TEST(UrlListConcurrency, LookupsSeeWriteHoldsWholeOrNotAtAll)
{
    constexpr int hosts_per_writer = 2000;
    constexpr int writers = 2;
    URLLIST *l = urllist_initialize(URLLIST_LOCKING);
    std::atomic<int> writing{writers};
    std::atomic<int> torn{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < writers; w++)
        threads.emplace_back([&, w] {
            for (int k = w; k < hosts_per_writer * writers; k += writers)
                add_host_in_one_hold(l, k);
            writing--;
        });
    // Readers through the list's own read path and readers holding the lock.
    for (bool direct : {false, true, false, true})
        threads.emplace_back([&, direct] {
            for (int round = 0; writing > 0 || round < 1; round++) {
                for (int k = round % 7; k < hosts_per_writer * writers; k += 7) {
                    UrlAction action = lookup_action(l, race_host(k) + "/p", direct);
                    torn += action != UA_NONE && action != UA_ALLOW;
                }
            }
        });
    for (std::thread &t : threads)
        t.join();

    EXPECT_EQ(torn.load(), 0);
    for (int k = 0; k < hosts_per_writer * writers; k++)
        EXPECT_EQ(lookup_action(l, race_host(k) + "/", false), UA_ALLOW) << k;
    urllist_terminate(l);
}

// Polls the lock's counts under its mutex, as the lock itself reads them.
bool eventually(rwlock_t *lock, const std::function<bool(const rwlock_t &)> &state_reached)
{
    for (int tries = 0; tries < 10000; tries++) {
        pthread_mutex_lock(&lock->mutex);
        bool reached = state_reached(*lock);
        pthread_mutex_unlock(&lock->mutex);
        if (reached)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A reader holds the lock, a writer waits for it, then a lookup starts: the
// lookup must wait behind the writer, and so see what the writer added.
TEST(UrlListConcurrency, LookupQueuesBehindWaitingWriter)
{
    URLLIST *l = urllist_initialize(URLLIST_LOCKING);
    ASSERT_EQ(rwl_readlock(&l->lock), 0);
    std::thread writer([&] { add_host_in_one_hold(l, 1); });
    ASSERT_TRUE(eventually(&l->lock, [](const rwlock_t &c) { return c.w_wait == 1; }));

    std::atomic<bool> done{false};
    UrlAction seen = UA_NONE;
    std::thread lookup([&] {
        seen = lookup_action(l, race_host(1) + "/", false);
        done = true;
    });
    EXPECT_TRUE(eventually(&l->lock, [&](const rwlock_t &c) { return c.r_wait == 1 || done; }));
    EXPECT_FALSE(done.load());
    rwl_readunlock(&l->lock);
    writer.join();
    lookup.join();
    EXPECT_EQ(seen, UA_ALLOW);
    urllist_terminate(l);
}

} // namespace
