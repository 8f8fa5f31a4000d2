/*
 * Keeps the counts behind refused logons' waits under one mutex. NoteRefusal drops idle counts,
 * bumps the address's count and, when known, the account's, then turns the larger into a wait.
 * TryBeginWait and EndWait bracket each wait per address, which MayJudge reads.
 */
#include "server/engine/requests/LogonThrottle.h"

#include <algorithm>

namespace {

// The prefix keeps account keys apart from the "p" address keys in the one map.
std::string AccountKey(int accountId) { return "a" + std::to_string(accountId); }

}  // namespace

std::chrono::milliseconds LogonThrottle::DelayAfter(std::size_t refusals) {
  if (refusals <= kFreeRefusals) return std::chrono::milliseconds(0);
  std::chrono::milliseconds delay = kFirstDelay;
  // Doubles once per refusal past kFreeRefusals + 1: refusal 4 waits 500 ms, 5 waits 1000, 8 waits
  // 8000, 9 onward 16000; stopping at the cap bounds the loop for huge counts.
  for (std::size_t n = kFreeRefusals + 1; n < refusals && delay < kLongestDelay; ++n) delay *= 2;
  return std::min(delay, kLongestDelay);
}

std::chrono::milliseconds LogonThrottle::NoteRefusal(int accountId, const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  // Forgetting before bumping lets a count idle for kForgetAfter restart at 1.
  ForgetOld(now);
  std::size_t most = Bump("p" + address, now);
  if (accountId >= 0) most = std::max(most, Bump(AccountKey(accountId), now));
  return DelayAfter(most);
}

void LogonThrottle::NoteAccepted(int accountId) {
  std::lock_guard lock(mutex_);
  counts_.erase(AccountKey(accountId));
}

bool LogonThrottle::TakeRefusalSave(int accountId) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  // An account's first refusal may always save; its time starts the interval.
  const auto [found, first] = refusalSaves_.try_emplace(accountId, now);
  if (first) return true;
  if (now - found->second < kRefusalSaveEvery) return false;
  found->second = now;
  return true;
}

bool LogonThrottle::MayJudge(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto found = waiting_.find(address);
  return found == waiting_.end() || found->second < kWaitsPerAddress;
}

bool LogonThrottle::TryBeginWait(const std::string& address) {
  std::lock_guard lock(mutex_);
  std::size_t& waiting = waiting_[address];
  if (waiting >= kWaitsPerAddress) return false;
  ++waiting;
  return true;
}

void LogonThrottle::EndWait(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto found = waiting_.find(address);
  if (found == waiting_.end()) return;
  // Erasing at zero keeps idle addresses out of waiting_; an unknown address is ignored.
  if (--found->second == 0) waiting_.erase(found);
}

std::size_t LogonThrottle::Bump(const std::string& key, std::chrono::steady_clock::time_point now) {
  Count& count = counts_[key];
  ++count.refusals;
  count.last = now;
  return count.refusals;
}

void LogonThrottle::ForgetOld(std::chrono::steady_clock::time_point now) {
  std::erase_if(counts_, [&now](const auto& entry) { return now - entry.second.last >= kForgetAfter; });
  // Evicts the least recently bumped counts until fewer than kMaxTracked remain.
  while (counts_.size() >= kMaxTracked) {
    const auto oldest = std::min_element(counts_.begin(), counts_.end(), [](const auto& a, const auto& b) {
      return a.second.last < b.second.last;
    });
    counts_.erase(oldest);
  }
}
