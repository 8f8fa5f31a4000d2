#pragma once
// Decides how long a refused logon waits before its answer. Each account counts
// its refusals, whatever the connections and addresses they came from, and each
// peer address counts its own: after the first few, every refusal doubles the
// wait, up to a cap, and the longer of the two counts applies. So guessing one
// account's password is slowed however widely the guesses are spread. A count
// lasts an hour after its last refusal; an accepted logon clears its account's.
// Only refusals wait, on their connection's own thread and out of the places kept
// for connections not logged on, so nobody who logs on is slowed. An address has
// at most kWaitsPerAddress refusals waiting at once: a further logon of it is
// closed before it is judged, so the close tells nothing about the guess.
// Refusals of an account save the users file at most once per kRefusalSaveEvery.
// Thread-safe.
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
  static constexpr std::chrono::seconds kRefusalSaveEvery{1};
  // Counts kept at once; beyond it the ones idle longest are forgotten first.
  static constexpr std::size_t kMaxTracked = 4096;

  explicit LogonThrottle(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // Counts a refusal of account `accountId` (-1: none known) from `address` and
  // returns the wait it gets.
  std::chrono::milliseconds NoteRefusal(int accountId, const std::string& address);
  void NoteAccepted(int accountId);
  // Whether a refusal of account `accountId` may save the users file now: true at
  // most once per kRefusalSaveEvery for each account.
  bool TakeRefusalSave(int accountId);
  // Whether a logon of `address` may be judged: false while kWaitsPerAddress
  // refusals of the address wait.
  bool MayJudge(const std::string& address);
  // A refused connection of `address` takes one of the address's places to wait
  // in, checked and taken in one step; false when they are all taken (logons
  // judged at once may all be refused). Each taken place is given back by EndWait.
  bool TryBeginWait(const std::string& address);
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
  std::map<int, std::chrono::steady_clock::time_point> refusalSaves_;   // by account: the last one
};
