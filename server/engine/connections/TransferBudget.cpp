/*
 * Counts the bytes that charges hold against a shared limit, along two paths. A charge of at most
 * kSmallCharge bytes draws without a lock on the atomic smallUsed_ reserve. Once it outgrows that,
 * its bytes move into used_ and, when it has an account, into accounts_; the accounts and the
 * go-beyond permits are guarded by mutex_. Charge::Grow retries TryTake under mutex_, waiting on
 * released_. Give returns bytes, and at a charge's end its permits, then wakes the counted
 * waiters.
 */
#include "server/engine/connections/TransferBudget.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/MemoryPools.h"

// Function-local static: built once, on first call, with kDefaultLimit; C++11 makes its
// initialisation thread-safe.
TransferBudget& TransferBudget::Shared() {
  static TransferBudget budget;
  return budget;
}

void TransferBudget::WakeWaiters() {
  // Taken so that a waiter that has just looked at its stop flag is waiting when woken.
  { std::lock_guard<std::mutex> hold(mutex_); }
  released_.notify_all();
}

void TransferBudget::NotifyWaiters() {
  // A waiter counts itself under mutex_ before it looks at the budget, so either
  // it is counted here or its look sees what was just given back.
  if (waiters_.load() > 0) WakeWaiters();
}

std::size_t TransferBudget::Limit() const { return limit_.load(); }

std::size_t TransferBudget::Used() const { return used_.load() + smallUsed_.load(); }

// accounts_ is a std::map changed under mutex_, so even a read takes the lock; an account erased
// by Give reads as 0.
std::size_t TransferBudget::UsedBy(int account) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = accounts_.find(account);
  return found == accounts_.end() ? 0 : found->second.used;
}

void TransferBudget::SetLimit(std::size_t limit) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    limit_ = limit;
  }
  // Notified after the lock is released, so that a raised limit lets waiters retry TryTake.
  released_.notify_all();
}

bool TransferBudget::TryTakeSmall(std::size_t bytes) {
  std::size_t used = smallUsed_.load();
  // compare_exchange_weak reloads `used` when it fails, so the bound is checked again against the
  // current total. With 31.9 MiB held, 200 KiB more exceeds the 32 MiB reserve and this returns
  // false.
  do {
    if (used + bytes > kSmallReserve) return false;
  } while (!smallUsed_.compare_exchange_weak(used, used + bytes));
  return true;
}

bool TransferBudget::TryTake(Charge& charge, std::size_t bytes) {
  // When the charge still fits kSmallCharge but the reserve is full, this returns false and the
  // charge waits; it does not spill into the large budget.
  if (charge.small_ && charge.bytes_ + bytes <= kSmallCharge) return TryTakeSmall(bytes);
  // A charge outgrowing the reserve moves what it holds into the budget.
  const std::size_t moved = charge.small_ ? charge.bytes_ : 0;
  if (!TryTakeLarge(charge, moved + bytes)) return false;
  if (charge.small_) {
    smallUsed_ -= moved;
    charge.small_ = false;
  }
  return true;
}

// The holder of the budget's permit always holds its account's permit too, so it
// can never wait on its own account: the one allowed over always finishes.
bool TransferBudget::TryTakeLarge(Charge& charge, std::size_t bytes) {
  const std::size_t limit = limit_.load();
  Account* account = nullptr;
  bool takeAccountPermit = false;
  if (charge.account_ != kNoAccount) {
    account = &accounts_[charge.account_];
    // An account's share is a quarter of the limit, 64 MiB of the default 256 MiB. Beyond it, only
    // the charge of that account holding the permit goes on.
    if (!charge.accountBeyond_ && account->used + bytes > limit / 4) {
      if (account->beyondTaken) return false;
      takeAccountPermit = true;
    }
  }
  bool takePermit = false;
  if (!charge.beyond_ && used_.load() + bytes > limit) {
    if (beyondTaken_) return false;
    if (account != nullptr && !charge.accountBeyond_) {
      if (account->beyondTaken) return false;
      takeAccountPermit = true;
    }
    takePermit = true;
  }
  // Permits are set only after every check has passed, so a false return changes nothing.
  if (takeAccountPermit) {
    account->beyondTaken = true;
    charge.accountBeyond_ = true;
  }
  if (takePermit) {
    beyondTaken_ = true;
    charge.beyond_ = true;
  }
  // Bytes are counted even past the limit, as a permit allows.
  if (account != nullptr) account->used += bytes;
  used_ += bytes;
  return true;
}

void TransferBudget::Give(Charge& charge, std::size_t bytes, bool ends) {
  if (charge.small_) {
    smallUsed_ -= bytes;
  } else if (charge.account_ == kNoAccount && !charge.beyond_) {
    used_ -= bytes;
  } else {
    std::lock_guard<std::mutex> hold(mutex_);
    used_ -= bytes;
    const auto found = accounts_.find(charge.account_);
    if (found != accounts_.end()) {
      Account& account = found->second;
      // Clamped so that the account's count cannot wrap below zero.
      account.used -= std::min(bytes, account.used);
      if (ends && charge.accountBeyond_) account.beyondTaken = false;
      // An account holding no bytes and no permit is erased, so accounts_ keeps only accounts in
      // use.
      if (account.used == 0 && !account.beyondTaken) accounts_.erase(found);
    }
    if (ends && charge.beyond_) beyondTaken_ = false;
  }
  // At its end the charge returns to the state of a new one: small, with no permits.
  if (ends) {
    charge.beyond_ = false;
    charge.accountBeyond_ = false;
    charge.small_ = true;
  }
  NotifyWaiters();
  platform::NoteMemoryFreed(bytes);
}

// The source is left detached and empty, so its destructor's Release gives nothing back.
TransferBudget::Charge::Charge(Charge&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      account_(other.account_),
      bytes_(std::exchange(other.bytes_, 0)),
      small_(std::exchange(other.small_, true)),
      beyond_(std::exchange(other.beyond_, false)),
      accountBeyond_(std::exchange(other.accountBeyond_, false)) {}

TransferBudget::Charge& TransferBudget::Charge::operator=(Charge&& other) noexcept {
  if (this != &other) {
    // What this charge held is given back before it takes over the other's.
    Release();
    budget_ = std::exchange(other.budget_, nullptr);
    account_ = other.account_;
    bytes_ = std::exchange(other.bytes_, 0);
    small_ = std::exchange(other.small_, true);
    beyond_ = std::exchange(other.beyond_, false);
    accountBeyond_ = std::exchange(other.accountBeyond_, false);
  }
  return *this;
}

bool TransferBudget::Charge::Grow(std::size_t bytes, const std::atomic<bool>& stop) {
  // With no budget or nothing to add, the call succeeds unless stop is set.
  if (budget_ == nullptr || bytes == 0) return !stop;
  if (small_ && bytes_ + bytes <= kSmallCharge && budget_->TryTakeSmall(bytes)) {
    bytes_ += bytes;
    return true;
  }
  std::unique_lock<std::mutex> hold(budget_->mutex_);
  // The waiter is counted under mutex_ before its first TryTake, which NotifyWaiters relies on.
  ++budget_->waiters_;
  bool taken = false;
  while (!(taken = budget_->TryTake(*this, bytes)) && !stop) budget_->released_.wait(hold);
  --budget_->waiters_;
  if (taken) bytes_ += bytes;
  return taken;
}

bool TransferBudget::Charge::GrowWaitingUntil(std::size_t bytes, const std::atomic<bool>& stop,
                                              std::chrono::steady_clock::time_point until) {
  if (budget_ == nullptr || bytes == 0) return !stop;
  // Checks only the large budget's total; the reserve and the account share are not checked, and
  // no permit is taken.
  const auto fits = [&] { return budget_->used_.load() + bytes <= budget_->limit_.load(); };
  // A charge of no account adds with atomics alone, skipping the lock when there is room.
  if (account_ == kNoAccount && fits()) {
    if (stop) return false;
    AddTaken(bytes);
    return true;
  }
  std::unique_lock<std::mutex> hold(budget_->mutex_);
  ++budget_->waiters_;
  while (!fits() && !stop && std::chrono::steady_clock::now() < until) budget_->released_.wait_until(hold, until);
  --budget_->waiters_;
  if (stop) return false;
  AddTaken(bytes);
  return true;
}

bool TransferBudget::Charge::TryGrowWithin(std::size_t bytes, std::size_t ceiling) {
  if (budget_ == nullptr) return false;
  std::lock_guard<std::mutex> hold(budget_->mutex_);
  // Used() includes the small reserve, and the limit caps the ceiling. With a ceiling of 128 MiB
  // and 127.5 MiB held, 1 MiB more returns false.
  if (budget_->Used() + bytes > std::min(ceiling, budget_->Limit())) return false;
  AddTaken(bytes);
  return true;
}

void TransferBudget::Charge::Add(std::size_t bytes) {
  if (budget_ == nullptr) return;
  // Without an account AddTaken touches only atomics; with one it changes accounts_, which needs
  // mutex_.
  if (account_ == kNoAccount) {
    AddTaken(bytes);
    return;
  }
  std::lock_guard<std::mutex> hold(budget_->mutex_);
  AddTaken(bytes);
}

// Memory that is already taken is counted in the budget (and the account's
// share), never in the reserve: nothing waits for it.
void TransferBudget::Charge::AddTaken(std::size_t bytes) {
  std::size_t added = bytes;
  // A small charge holding 100 KiB that adds 50 KiB takes 100 KiB off smallUsed_ and puts 150 KiB
  // on used_, leaving bytes_ at 150 KiB.
  if (small_) {
    budget_->smallUsed_ -= bytes_;
    added += bytes_;
    small_ = false;
  }
  budget_->used_ += added;
  if (account_ != kNoAccount) budget_->accounts_[account_].used += added;
  bytes_ += bytes;
}

void TransferBudget::Charge::Shrink(std::size_t bytes) {
  if (budget_ == nullptr) return;
  // Clamped to what the charge holds; ends is false, so the permits are kept.
  bytes = std::min(bytes, bytes_);
  bytes_ -= bytes;
  budget_->Give(*this, bytes, false);
}

void TransferBudget::Charge::Release() {
  // A charge holding nothing and no permit returns early, taking no lock and waking nobody.
  if (budget_ == nullptr || (bytes_ == 0 && !beyond_ && !accountBeyond_ && small_)) return;
  budget_->Give(*this, std::exchange(bytes_, 0), true);
}
