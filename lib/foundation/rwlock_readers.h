// Reader slots: a read path beside a reader-writer lock on which readers
// write only to a cache line of their own thread, so that many readers do not
// serialise on the lock's mutex and counts.
//
// Invariants:
// - A slot counts the readers inside through it; every thread always uses the
//   same slot of a lock (several threads share a slot only when more than
//   kSlots threads with reader numbers exist at once).
// - `closed` is raised, under the lock's mutex, while a writer or upgrader
//   of the lock waits or holds it; a reader that finds it raised leaves its
//   slot and takes the lock's ordinary read lock instead (so it queues behind
//   waiting writers exactly as rwl_readlock readers do).
// - A writer, once it holds the lock, waits until every slot is empty. The
//   reader's slot increment before reading `closed`, and the writer's raising
//   of `closed` before reading the slots, are sequentially consistent: at
//   least one of the two sees the other, so no reader stays inside unseen.
//
// Thread-safety: try_enter and leave may run in any number of threads; the
// writer side is called by the rwl_ operations with the lock's mutex held
// (set_closed) or after it was released (wait_until_empty). attach and detach
// must not overlap with any use of the lock they name.
#ifndef VELMORA_INTERNAL_RWLOCK_READERS_H
#define VELMORA_INTERNAL_RWLOCK_READERS_H

#include <atomic>
#include <cstddef>

#include "velmora/rwlock.h"

namespace velmora {

class ReaderSlots {
public:
    // Enough for one slot per thread of a large server before slots are
    // shared; a writer looks only at the slots that were ever used.
    static constexpr size_t kSlots = 64;

    struct alignas(64) Slot {
        std::atomic<int> readers{0};
    };

    // The calling thread's slot when it entered through it, or NULL when a
    // writer waits or holds the lock: the caller then takes rwl_readlock.
    Slot *try_enter() noexcept;
    void leave(Slot *slot) noexcept;

    // Writer side, used by the rwl_ operations.
    void set_closed(bool closed) noexcept;
    void wait_until_empty() noexcept;
    bool empty() noexcept;

private:
    Slot &slot_of_this_thread() noexcept;

    alignas(64) std::atomic<int> closed_{0};
    std::atomic<size_t> used_{0}; // slots [0, used_) were ever entered
    Slot slots_[kSlots];
};

// Gives `lock` reader slots, which its owner detaches (releasing them) before
// it destroys the lock; NULL when out of memory.
ReaderSlots *attach_reader_slots(rwlock_t *lock) noexcept;
void detach_reader_slots(rwlock_t *lock, ReaderSlots *slots) noexcept;

// The slots attached to `lock`, or NULL.
ReaderSlots *reader_slots_of(const rwlock_t *lock) noexcept;

} // namespace velmora

#endif
