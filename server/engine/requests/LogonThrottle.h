#pragma once
// Decides how long a refused logon waits before its answer: per account and per
// peer address, each refusal after the first few doubles the wait, up to a cap,
// and the longer of the two applies. A refusal counts for an hour at most after
// the last one of its account or address; an accepted logon clears the account's
// count. Only refusals wait, so nobody who logs on is slowed, and the waiting is
// done by the refused connection's own thread. An address waits on at most
// kWaitsPerAddress connections at once: its further refusals end their connection
// unanswered, so that waiting refusals never fill the places of other peers'
// connections. Thread-safe.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class LogonThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kFreeRefusals = 3;
  static constexpr std::chrono::milliseconds kFirstDelay{500};
  static constexpr std::chrono::milliseconds kLongestDelay{16000};
  static constexpr std::chrono::minutes kForgetAfter{60};
  static constexpr std::size_t kWaitsPerAddress = 2;
  // Counts kept at once; beyond it the ones idle longest are forgotten first.
  static constexpr std::size_t kMaxTracked = 4096;

  explicit LogonThrottle(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // Counts a refusal of account `accountId` (-1: none known) from `address` and
  // returns the wait it gets.
  std::chrono::milliseconds NoteRefusal(int accountId, const std::string& address);
  void NoteAccepted(int accountId);
  // A refused connection of `address` begins its wait: false when the address has
  // kWaitsPerAddress waiting already. Each true is followed by EndWait.
  bool BeginWait(const std::string& address);
  void EndWait(const std::string& address);

  // The wait of the n-th refusal in a row (n from 1).
  static std::chrono::milliseconds DelayAfter(std::size_t refusals);

 private:
  struct Count {
    std::size_t refusals = 0;
    std::chrono::steady_clock::time_point last{};
  };
  std::size_t Bump(const std::string& key, std::chrono::steady_clock::time_point now);
  void ForgetOld(std::chrono::steady_clock::time_point now);

  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Count> counts_;   // "a<id>" per account, "p<address>" per address
  std::map<std::string, std::size_t> waiting_;   // by address; none at 0
};
