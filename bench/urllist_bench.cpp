// URL list loading and lookup: one and five million host entries loaded
// through urllist_add_buffer and one million through urllist_add_file
// (entries per second, bytes per entry), and URL checks (check-mode
// decomposition, lookup, release) against the one-million list on one and two
// threads, with and without URLLIST_LOCKING, with the two-thread speed-up.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "velmora/urllist.h"

namespace {

constexpr size_t host_entries = 1000000;
constexpr size_t piece_size = 64 * 1024;
const char *const tlds[] = {"com", "net", "org", "de", "info", "io"};
const char *const subdomains[] = {"www", "m", "cdn", "api", "img"};

std::string host(size_t k)
{
    return "d" + std::to_string(k) + "." + tlds[k % 6];
}

// Half domains, half hosts below some of those domains, as host block lists
// are: "host U D" lines.
std::string make_list_text(size_t entries)
{
    std::string t;
    t.reserve(entries * 20);
    for (size_t k = 0; k < entries / 2; k++)
        t += host(k) + " U D\n";
    for (size_t k = 0; k < entries / 2; k++)
        t += std::string(subdomains[k % 5]) + "." + host(k * 7 % (entries / 2)) + " U D\n";
    return t;
}

const std::string &list_text(size_t entries = host_entries)
{
    static const std::string one_million = make_list_text(host_entries);
    if (entries == host_entries)
        return one_million;
    static std::string other;
    if (other.size() == 0 || other.size() < entries * 10)
        other = make_list_text(entries);
    return other;
}

size_t bytes_in_use()
{
    return mallinfo2().uordblks;
}

void load(URLLIST *l, size_t entries = host_entries)
{
    const std::string &text = list_text(entries);
    char *buffer = nullptr;
    int size = 0;
    for (size_t at = 0; at < text.size(); at += piece_size)
        urllist_add_buffer(l, text.substr(at, piece_size).c_str(), &buffer, &size, 0);
    std::free(buffer);
}

// Loads with `load_into` into a fresh list per iteration; the argument is the
// number of entries.
template <typename Loader>
void measure_load(benchmark::State &state, Loader load_into)
{
    const auto entries = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming(); // taking the allocator's figures walks the heap
        size_t before = bytes_in_use();
        state.ResumeTiming();
        URLLIST *l = urllist_initialize(0);
        load_into(l, entries);
        state.PauseTiming();
        state.counters["bytes_per_entry"] =
            static_cast<double>(bytes_in_use() - before) / static_cast<double>(entries);
        state.counters["loaded"] = l->loaded_count;
        urllist_terminate(l);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
}

void BM_UrllistLoad_HostBuffer(benchmark::State &state)
{
    list_text(static_cast<size_t>(state.range(0)));
    measure_load(state, [](URLLIST *l, size_t entries) { load(l, entries); });
}
BENCHMARK(BM_UrllistLoad_HostBuffer)->Arg(1000000)->Arg(5000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same text from a file in the temporary directory.
void BM_UrllistLoad_HostFile(benchmark::State &state)
{
    const auto entries = static_cast<size_t>(state.range(0));
    const std::string path = "/tmp/velmora_bench_hosts_" + std::to_string(getpid()) + ".list";
    std::ofstream(path) << list_text(entries);
    measure_load(state, [&](URLLIST *l, size_t) { urllist_add_file(l, path.c_str(), 0); });
    std::remove(path.c_str());
}
BENCHMARK(BM_UrllistLoad_HostFile)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// URLs to check: listed hosts, sub-domains of listed hosts, unlisted hosts,
// each with a path.
const std::vector<std::string> &check_urls()
{
    static const std::vector<std::string> urls = [] {
        std::vector<std::string> u;
        for (size_t k = 0; k < 300000; k++) {
            size_t n = k * 7919 % (host_entries / 2);
            switch (k % 3) {
            case 0: u.push_back("http://" + host(n) + "/index.html"); break;
            case 1: u.push_back("https://x" + std::string(subdomains[k % 5]) + "." + host(n) + "/a/b?c=1"); break;
            default: u.push_back("http://unlisted" + std::to_string(n) + ".example/p"); break;
            }
        }
        return u;
    }();
    return urls;
}

URLLIST *loaded_list(int flags)
{
    URLLIST *l = urllist_initialize(flags);
    load(l);
    return l;
}

void check_urls_loop(benchmark::State &state, URLLIST *l)
{
    const std::vector<std::string> &urls = check_urls();
    size_t k = static_cast<size_t>(state.thread_index()) * 7;
    int64_t found = 0;
    for (auto _ : state) {
        const std::string &url = urls[k++ % urls.size()];
        URLLIST_EXPLODED_URL *u = urllist_explode_charset(url.c_str(), nullptr, 1, 0, nullptr);
        URLLIST_ITEM_DATA *data = nullptr;
        found += urllist_lookup_data(l, u, &data) == 0;
        urllist_free_urllist_exploded_url(u);
    }
    state.counters["found_share"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}

void BM_UrllistLookup_OneCore(benchmark::State &state)
{
    static URLLIST *l = loaded_list(0);
    check_urls();
    check_urls_loop(state, l);
}
BENCHMARK(BM_UrllistLookup_OneCore);

void BM_UrllistLookup_LockingThreads(benchmark::State &state)
{
    static URLLIST *l = loaded_list(URLLIST_LOCKING);
    check_urls();
    check_urls_loop(state, l);
}
// 16 and 64 threads: many more threads than cores, as in a busy server.
BENCHMARK(BM_UrllistLookup_LockingThreads)->Threads(1)->Threads(2)->Threads(16)->Threads(64)->UseRealTime();

void BM_UrllistLookup_UnlockedThreads(benchmark::State &state)
{
    static URLLIST *l = loaded_list(0);
    check_urls();
    check_urls_loop(state, l);
}
BENCHMARK(BM_UrllistLookup_UnlockedThreads)->Threads(1)->Threads(2)->UseRealTime();

double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct CheckRates {
    double per_second = 0;     // all threads together, by the wall clock
    double per_cpu_second = 0; // checks per second of CPU time spent on them
};

// Checks of `threads` threads together, each checking `per_thread` URLs of
// the list. On a loaded machine the wall-clock rate shows the load; the rate
// per CPU second shows what sharing the list costs each thread.
CheckRates check_rates(URLLIST *l, int threads, size_t per_thread)
{
    const std::vector<std::string> &urls = check_urls();
    std::atomic<int> ready{0};
    std::atomic<double> cpu_seconds{0};
    auto worker = [&](size_t first) {
        ready.fetch_add(1);
        while (ready.load() < threads) {
        }
        double cpu_start = thread_cpu_seconds();
        for (size_t k = first; k < first + per_thread; k++) {
            URLLIST_EXPLODED_URL *u = urllist_explode_charset(urls[k % urls.size()].c_str(), nullptr, 1, 0, nullptr);
            URLLIST_ITEM_DATA *data = nullptr;
            urllist_lookup_data(l, u, &data);
            urllist_free_urllist_exploded_url(u);
        }
        cpu_seconds.fetch_add(thread_cpu_seconds() - cpu_start);
    };
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back(worker, static_cast<size_t>(t) * 7);
    for (std::thread &t : pool)
        t.join();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double checks = static_cast<double>(per_thread) * threads;
    return {checks / took.count(), checks / cpu_seconds.load()};
}

// The two-thread speed-up over one thread on the same list (argument: the
// list's flags, 0 or URLLIST_LOCKING): each iteration measures both.
void BM_UrllistLookup_TwoThreadSpeedup(benchmark::State &state)
{
    static URLLIST *unlocked = loaded_list(0);
    static URLLIST *locking = loaded_list(URLLIST_LOCKING);
    URLLIST *l = state.range(0) == URLLIST_LOCKING ? locking : unlocked;
    check_urls();
    constexpr size_t per_thread = 1000000;
    CheckRates one, two;
    for (auto _ : state) {
        CheckRates r1 = check_rates(l, 1, per_thread);
        CheckRates r2 = check_rates(l, 2, per_thread);
        one = {std::max(one.per_second, r1.per_second), std::max(one.per_cpu_second, r1.per_cpu_second)};
        two = {std::max(two.per_second, r2.per_second), std::max(two.per_cpu_second, r2.per_cpu_second)};
    }
    state.counters["one_thread_per_s"] = one.per_second;
    state.counters["two_threads_per_s"] = two.per_second;
    state.counters["ratio"] = two.per_second / one.per_second;
    // 2 would be perfect scaling: both threads as fast as one thread alone.
    state.counters["ratio_per_cpu"] = 2 * two.per_cpu_second / one.per_cpu_second;
}
BENCHMARK(BM_UrllistLookup_TwoThreadSpeedup)->Arg(0)->Arg(URLLIST_LOCKING)->Iterations(3)->Unit(benchmark::kSecond);

// Real block lists converted by bench/ublock_lists.py: the list file and the
// check URLs are named by VELMORA_REAL_LIST and VELMORA_REAL_URLS.
struct CheckUrl {
    std::string url;
    bool listed;
};

std::vector<CheckUrl> read_check_urls(const char *path)
{
    std::vector<CheckUrl> urls;
    std::ifstream in(path);
    std::string url, expected;
    while (in >> url >> expected)
        urls.push_back({url, expected == "D"});
    return urls;
}

void BM_UrllistRealLists(benchmark::State &state)
{
    const char *list_path = std::getenv("VELMORA_REAL_LIST");
    const char *urls_path = std::getenv("VELMORA_REAL_URLS");
    if (list_path == nullptr || urls_path == nullptr) {
        state.SkipWithError("set VELMORA_REAL_LIST and VELMORA_REAL_URLS (bench/ublock_lists.py)");
        return;
    }
    static URLLIST *l = [&] {
        URLLIST *list = urllist_initialize(0);
        urllist_add_file(list, list_path, 0);
        return list;
    }();
    static const std::vector<CheckUrl> urls = read_check_urls(urls_path);
    size_t k = 0;
    int64_t wrong = 0;
    for (auto _ : state) {
        const CheckUrl &c = urls[k++ % urls.size()];
        URLLIST_EXPLODED_URL *u = urllist_explode_charset(c.url.c_str(), nullptr, 1, 0, nullptr);
        URLLIST_ITEM_DATA *data = nullptr;
        wrong += (urllist_lookup_data(l, u, &data) == 0) != c.listed;
        urllist_free_urllist_exploded_url(u);
    }
    state.counters["entries"] = l->loaded_count;
    state.counters["wrong_answers"] = static_cast<double>(wrong);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UrllistRealLists);

} // namespace
