/*
 * Every call holds the section for its whole body, so records_ and waitHook_ are touched only
 * under it. Lock and Unlock never sleep. Unlock removing a record is the only place that signals
 * freed_, and each waiter checks its own name again on every wake.
 */
#include "server/store/LockTable.h"

#include <utility>

namespace {

// Any request other than the two modes matches neither branch and is refused. For example, a name
// held shared by 2 holders grants another shared request but refuses an exclusive one.
bool Grants(const LockTable::LockRecord& current, int request) {
  return (request == LockTable::kExclusive && current.mode == 0) ||
         (request == LockTable::kShared && current.mode != LockTable::kExclusive);
}

// The section as the condition variable takes it: left while asleep, entered again on waking.
class SectionLockable {
 public:
  explicit SectionLockable(platform::CriticalSection& section) : section_(section) {}
  void lock() { section_.Enter(); }
  void unlock() { section_.Leave(); }

 private:
  platform::CriticalSection& section_;
};

}  // namespace

bool LockTable::Lock(const std::string& name, int request) {
  platform::CriticalSection::Lock hold(section_);
  auto found = records_.find(name);
  // The record is looked up with find, not operator[], so a refusal leaves no free record behind.
  // A held name stays the only kind of name present.
  const LockRecord current = found == records_.end() ? LockRecord{} : found->second;
  if (!Grants(current, request)) return false;
  LockRecord& record = records_[name];
  record.mode = request;
  // Exclusive is granted only on a free name, so its count becomes 1; each shared grant adds one
  // holder.
  record.holderCount = current.holderCount + 1;
  return true;
}

bool LockTable::Unlock(const std::string& name) {
  platform::CriticalSection::Lock hold(section_);
  auto found = records_.find(name);
  if (found == records_.end()) return true;
  LockRecord& record = found->second;
  if (record.holderCount > 0) --record.holderCount;
  if (record.holderCount > 0) return false;
  records_.erase(found);
  // Waiters are woken only when a name becomes free, and all of them wake because they may be
  // waiting on different names.
  freed_.notify_all();
  return true;
}

void LockTable::WaitUntilGrantable(const std::string& name, int request) {
  // An impossible mode would never be granted, so it returns at once instead of sleeping forever.
  if (request != kExclusive && request != kShared) return;
  // condition_variable_any leaves the section through this adapter while asleep and enters it
  // again before wait returns.
  SectionLockable lockable(section_);
  std::unique_lock<SectionLockable> hold(lockable);
  for (;;) {
    const auto found = records_.find(name);
    if (Grants(found == records_.end() ? LockRecord{} : found->second, request)) return;
    if (waitHook_) waitHook_();
    freed_.wait(hold);
  }
}

void LockTable::SetWaitHookForTesting(std::function<void()> hook) {
  platform::CriticalSection::Lock hold(section_);
  waitHook_ = std::move(hook);
}

LockTable::LockRecord LockTable::GetRecord(const std::string& name) const {
  platform::CriticalSection::Lock hold(section_);
  auto found = records_.find(name);
  return found == records_.end() ? LockRecord{} : found->second;
}

std::size_t LockTable::GetCount() const {
  platform::CriticalSection::Lock hold(section_);
  return records_.size();
}
