#pragma once
// The memory all connections together may hold in bodies being received and
// replies waiting to be sent. A reader that would go beyond it waits before it
// takes more bytes from its peer, so a full budget slows senders down and refuses
// nothing. One body at a time may go beyond the budget, so that waiting readers
// that each hold part of a body can never block one another for good: the one
// allowed over finishes, gives its bytes back, and the next goes on.
//
// Two rules keep large bodies from starving everyone else. Small charges (a
// logon, an ordinary request) draw on a reserve of their own, so they are taken
// while large bodies wait. And the bodies of one account hold at most a quarter
// of the budget, beyond which one of that account's bodies at a time may go on:
// an account's stalled bodies cannot fill the budget for the others.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>

class TransferBudget {
 public:
  static constexpr std::size_t kDefaultLimit = std::size_t{256} << 20;
  // A charge that never holds more than this is small and taken from the reserve.
  static constexpr std::size_t kSmallCharge = std::size_t{256} << 10;
  static constexpr std::size_t kSmallReserve = std::size_t{32} << 20;
  // A charge of no account: only the budget's own limit applies.
  static constexpr int kNoAccount = -1;

  explicit TransferBudget(std::size_t limit = kDefaultLimit) : limit_(limit) {}
  TransferBudget(const TransferBudget&) = delete;
  TransferBudget& operator=(const TransferBudget&) = delete;

  // The server's budget, shared by all its connections.
  static TransferBudget& Shared();

  // The bytes one body or reply holds of a budget, given back when it ends.
  class Charge {
   public:
    Charge() = default;
    explicit Charge(TransferBudget& budget, int account = kNoAccount) : budget_(&budget), account_(account) {}
    Charge(Charge&& other) noexcept;
    Charge& operator=(Charge&& other) noexcept;
    ~Charge() { Release(); }

    // Adds `bytes`, waiting while the budget (or, once the charge is no longer
    // small, its account's share) is spent, unless this charge may go beyond it;
    // false (nothing added) when `stop` is set first (and WakeWaiters called).
    bool Grow(std::size_t bytes, const std::atomic<bool>& stop);
    // Adds `bytes`, waiting while the budget is spent until `until` at most, then
    // without waiting; false (nothing added) when `stop` is set first. For replies
    // being built: they must not wait for one another (or for requests queued
    // behind them) for good.
    bool GrowWaitingUntil(std::size_t bytes, const std::atomic<bool>& stop, std::chrono::steady_clock::time_point until);
    // Adds `bytes` without waiting only when every byte the budget holds then stays
    // within `ceiling`: for memory a transfer can do without (buffers read ahead).
    // False, nothing added, otherwise.
    bool TryGrowWithin(std::size_t bytes, std::size_t ceiling);
    // Adds memory that is already taken, without waiting.
    void Add(std::size_t bytes);
    // Keeps an empty charge out of the small reserve: for buffers a stalled
    // transfer may hold for long, which logons must not wait behind.
    void KeepOutOfReserve() {
      if (bytes_ == 0) small_ = false;
    }
    // Gives back part of the bytes (at most all of them).
    void Shrink(std::size_t bytes);
    // Gives everything back.
    void Release();
    std::size_t Bytes() const { return bytes_; }

   private:
    friend class TransferBudget;
    // Add; the caller holds the budget's mutex when the charge has an account.
    void AddTaken(std::size_t bytes);
    TransferBudget* budget_ = nullptr;
    int account_ = kNoAccount;
    std::size_t bytes_ = 0;
    bool small_ = true;           // its bytes are in the small reserve
    bool beyond_ = false;         // holds the permit to go beyond the budget
    bool accountBeyond_ = false;  // holds the permit to go beyond its account's share
  };

  // Wakes the charges waiting for room, so that those whose stop flag was set end.
  void WakeWaiters();

  std::size_t Limit() const;
  // Every byte held: large charges, replies and the small reserve's.
  std::size_t Used() const;
  // The bytes one account's large charges hold.
  std::size_t UsedBy(int account) const;
  // Tests give the budget a small limit.
  void SetLimit(std::size_t limit);

 private:
  struct Account {
    std::size_t used = 0;
    bool beyondTaken = false;
  };

  // False when `charge` must wait before it holds `bytes` more; takes them
  // otherwise. Caller holds mutex_.
  bool TryTake(Charge& charge, std::size_t bytes);
  // Takes `bytes` of the small reserve when it has them. Any thread, no lock.
  bool TryTakeSmall(std::size_t bytes);
  // Wakes the charges waiting for room, if any.
  void NotifyWaiters();
  bool TryTakeLarge(Charge& charge, std::size_t bytes);
  // Gives back `bytes` of `charge` and, with `ends`, its permits.
  void Give(Charge& charge, std::size_t bytes, bool ends);

  mutable std::mutex mutex_;
  // Small charges, and charges of no account that stay within the budget, are
  // taken and given back without mutex_ (which guards the permits and the
  // accounts), so requests of different connections never wait for one another.
  std::condition_variable released_;
  std::atomic<std::size_t> limit_;
  std::atomic<std::size_t> used_{0};        // large charges and replies
  std::atomic<std::size_t> smallUsed_{0};   // small charges
  std::atomic<int> waiters_{0};             // charges waiting on released_
  bool beyondTaken_ = false;
  std::map<int, Account> accounts_;
};
