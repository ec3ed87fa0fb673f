// Reader slots of a reader-writer lock (see rwlock_readers.h): the slots
// themselves, the small reader numbers that pick a thread's slot, and the
// table that lets the rwl_ operations find the slots of a lock.
//
// Invariants: a live thread keeps one reader number from its first read
// until it exits; the numbers of exited threads are handed out again first,
// so the numbers in use stay below the number of live reading threads. The
// table maps a lock to at most one set of slots.
//
// Thread-safety: reader numbers and the table are guarded by their own
// mutexes; the table is consulted only by writers, never on the read path.
#include "rwlock_readers.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace velmora {

namespace {

class ReaderNumbers {
public:
    size_t take()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (free_.empty())
            return next_++;
        size_t number = free_.back();
        free_.pop_back();
        return number;
    }
    void give_back(size_t number) noexcept
    {
        std::lock_guard<std::mutex> hold(mutex_);
        try {
            free_.push_back(number);
        } catch (const std::bad_alloc &) {
            // the number is simply not reused
        }
    }

private:
    std::mutex mutex_;
    std::vector<size_t> free_;
    size_t next_ = 0;
};

ReaderNumbers &reader_numbers()
{
    static ReaderNumbers *numbers = new ReaderNumbers; // outlives every thread
    return *numbers;
}

// The calling thread's reader number, taken on first use and given back
// when the thread exits.
struct ThreadReaderNumber {
    size_t number = reader_numbers().take();
    ~ThreadReaderNumber() { reader_numbers().give_back(number); }
};

constexpr size_t kNoNumber = ~size_t{0};
// A copy of the number in plain thread storage: reading it costs no
// initialisation check on every lookup.
thread_local size_t known_reader_number = kNoNumber;

size_t take_reader_number() noexcept
{
    try {
        thread_local ThreadReaderNumber mine;
        known_reader_number = mine.number;
        return mine.number;
    } catch (const std::bad_alloc &) {
        return 0; // a shared slot is still correct
    }
}

size_t this_thread_reader_number() noexcept
{
    return known_reader_number != kNoNumber ? known_reader_number : take_reader_number();
}

struct SlotTable {
    std::shared_mutex mutex;
    std::unordered_map<const rwlock_t *, ReaderSlots *> slots;
    std::atomic<size_t> count{0};      // lets locks without slots skip the table
    std::atomic<uint64_t> changes{0}; // raised by every attach and detach
};

// The last answer of the table in this thread: a loader takes and releases
// the write lock of one list for every entry.
struct RememberedSlots {
    uint64_t changes = ~uint64_t{0};
    const rwlock_t *lock = nullptr;
    ReaderSlots *slots = nullptr;
};
thread_local RememberedSlots remembered;

SlotTable &slot_table()
{
    static SlotTable *table = new SlotTable; // outlives every list
    return *table;
}

} // namespace

ReaderSlots::Slot &ReaderSlots::slot_of_this_thread() noexcept
{
    const size_t at = this_thread_reader_number() % kSlots;
    size_t used = used_.load();
    while (used <= at && !used_.compare_exchange_weak(used, at + 1)) {
    }
    return slots_[at];
}

ReaderSlots::Slot *ReaderSlots::try_enter() noexcept
{
    Slot &slot = slot_of_this_thread();
    slot.readers.fetch_add(1);
    if (closed_.load() == 0)
        return &slot;
    leave(&slot);
    return nullptr;
}

void ReaderSlots::leave(Slot *slot) noexcept
{
    slot->readers.fetch_sub(1);
    if (closed_.load() != 0)
        slot->readers.notify_all();
}

void ReaderSlots::set_closed(bool closed) noexcept
{
    closed_.store(closed ? 1 : 0);
}

void ReaderSlots::wait_until_empty() noexcept
{
    const size_t used = used_.load();
    for (size_t at = 0; at < used; at++) {
        for (int readers = slots_[at].readers.load(); readers != 0; readers = slots_[at].readers.load())
            slots_[at].readers.wait(readers);
    }
}

bool ReaderSlots::empty() noexcept
{
    const size_t used = used_.load();
    for (size_t at = 0; at < used; at++) {
        if (slots_[at].readers.load() != 0)
            return false;
    }
    return true;
}

ReaderSlots *attach_reader_slots(rwlock_t *lock) noexcept
{
    SlotTable &table = slot_table();
    auto *slots = new (std::nothrow) ReaderSlots;
    if (slots == nullptr)
        return nullptr;
    try {
        std::unique_lock<std::shared_mutex> hold(table.mutex);
        table.slots[lock] = slots;
        table.count.store(table.slots.size());
        table.changes.fetch_add(1);
        return slots;
    } catch (const std::bad_alloc &) {
        delete slots;
        return nullptr;
    }
}

void detach_reader_slots(rwlock_t *lock, ReaderSlots *slots) noexcept
{
    SlotTable &table = slot_table();
    std::unique_lock<std::shared_mutex> hold(table.mutex);
    auto found = table.slots.find(lock);
    if (found != table.slots.end() && found->second == slots)
        table.slots.erase(found);
    table.count.store(table.slots.size());
    table.changes.fetch_add(1);
    delete slots;
}

ReaderSlots *reader_slots_of(const rwlock_t *lock) noexcept
{
    SlotTable &table = slot_table();
    if (table.count.load(std::memory_order_relaxed) == 0)
        return nullptr;
    const uint64_t changes = table.changes.load();
    if (remembered.changes == changes && remembered.lock == lock)
        return remembered.slots;
    std::shared_lock<std::shared_mutex> hold(table.mutex);
    auto found = table.slots.find(lock);
    remembered = {table.changes.load(), lock, found == table.slots.end() ? nullptr : found->second};
    return remembered.slots;
}

} // namespace velmora
