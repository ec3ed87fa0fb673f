// Scoped holds of a URL list's reader-writer lock. A list made without
// URLLIST_LOCKING has no lock: the guards then do nothing and report success.
// A read hold goes through the list's reader slots while no writer waits or
// holds the lock (the lookups then write to no cache line shared with other
// readers), else through rwl_readlock; either way writers are excluded.
//
// Invariant: a guard releases exactly the hold it took, and nothing when
// taking it failed. Thread-safety: a guard lives on its thread's stack; the
// lock itself is shared by every thread using the list.
#ifndef VELMORA_INTERNAL_URLLIST_LOCK_H
#define VELMORA_INTERNAL_URLLIST_LOCK_H

#include "rwlock_readers.h"
#include "urllist_sibling_index.h"
#include "velmora/rwlock.h"
#include "velmora/urllist.h"

namespace velmora {

enum class LockMode { read, write };

class ListLock {
public:
    ListLock(URLLIST *l, LockMode mode) noexcept
        : lock_((l->flags & URLLIST_LOCKING) ? &l->lock : nullptr), mode_(mode)
    {
        if (lock_ == nullptr)
            return;
        if (mode == LockMode::read && enter_reader_slot(l))
            return;
        int rc = mode == LockMode::read ? rwl_readlock(lock_) : rwl_writelock(lock_);
        if (rc != 0)
            lock_ = nullptr, failed_ = true;
    }
    ~ListLock()
    {
        if (slot_ != nullptr)
            slots_->leave(slot_);
        else if (lock_ == nullptr)
            return;
        else if (mode_ == LockMode::read)
            rwl_readunlock(lock_);
        else
            rwl_writeunlock(lock_);
    }
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;

    // False when the list has a lock that could not be taken.
    bool held() const noexcept { return !failed_; }

private:
    bool enter_reader_slot(const URLLIST *l) noexcept
    {
        slots_ = list_reader_slots(l);
        slot_ = slots_ != nullptr ? slots_->try_enter() : nullptr;
        return slot_ != nullptr;
    }

    rwlock_t *lock_;
    LockMode mode_;
    bool failed_ = false;
    ReaderSlots *slots_ = nullptr;
    ReaderSlots::Slot *slot_ = nullptr;
};

} // namespace velmora

#endif
