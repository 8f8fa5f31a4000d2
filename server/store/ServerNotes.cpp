/*
 * Limits and sums lines for the administrator under one mutex. Most entry points first flush the
 * sums whose minute is over, so their count lines come before newer lines. They then send their
 * line either through AddLocked, which spends the subject's per-minute share, or straight to Pass,
 * which gives it to the sink or keeps it until one is set.
 */
#include "server/store/ServerNotes.h"

#include <iterator>
#include <system_error>
#include <utility>

namespace {

constexpr std::chrono::minutes kMinute{1};

std::string LeftOutLine(std::size_t count) { return std::to_string(count) + " further notice(s) were left out."; }

}  // namespace

void ServerNotes::AddAbout(const std::string& subject, const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  FlushLocked(clock_(), false);
  AddLocked(subject, line);
}

void ServerNotes::AddAlways(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  FlushLocked(clock_(), false);
  Pass(line);
}

void ServerNotes::AddOncePerMinute(const std::string& key, const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = clock_();
  const auto found = lastByKey_.find(key);
  // A repeat within the minute is dropped without refreshing its time, so the key passes again one
  // minute after its last passed line.
  if (found != lastByKey_.end() && now - found->second < kMinute) return;
  if (found == lastByKey_.end()) {
    // Stale keys are pruned only when a new key arrives, so the map holds just the keys used in
    // the last minute plus the new one.
    std::erase_if(lastByKey_, [&now](const auto& entry) { return now - entry.second >= kMinute; });
  }
  lastByKey_[key] = now;
  AddLocked("", line);
}

void ServerNotes::AddSummed(const std::string& subject, const std::string& key, const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = clock_();
  FlushLocked(now, false);
  // There is one entry per subject and key pair. Only a new entry passes its line (through the
  // subject's share); later lines are only counted.
  const auto [sum, isNew] = sums_.try_emplace(subject + '\n' + key, Sum{subject, now, line, 0});
  if (isNew) {
    AddLocked(subject, line);
    return;
  }
  ++sum->second.more;
  sum->second.last = line;
}

void ServerNotes::Flush(bool all) {
  std::lock_guard<std::mutex> lock(mutex_);
  FlushLocked(clock_(), all);
}

void ServerNotes::FlushLocked(std::chrono::steady_clock::time_point now, bool all) {
  for (auto sum = sums_.begin(); sum != sums_.end();) {
    if (!all && now - sum->second.since < kMinute) {
      ++sum;
      continue;
    }
    // The entry is copied because erase destroys it.
    const Sum done = sum->second;
    sum = sums_.erase(sum);
    // A sum with no repeats ends without any line.
    if (done.more > 0) {
      AddLocked(done.subject,
                std::to_string(done.more) + " more like this within the minute, the last: " + done.last);
    }
  }
  for (auto share = shares_.begin(); share != shares_.end();) {
    const bool over = now - share->second.minuteStart >= kMinute;
    // With `all`, a left-out count passes even before its minute is over.
    if (share->second.leftOut > 0 && (all || over)) {
      Pass(LeftOutLine(share->second.leftOut));
      share->second.leftOut = 0;
    }
    // Shares idle for a minute are forgotten, so peers trying addresses leave nothing behind.
    share = over && share->first != "" ? shares_.erase(share) : std::next(share);
  }
}

void ServerNotes::AddLocked(const std::string& subject, const std::string& line) {
  const auto now = clock_();
  Share& share = shares_[subject];
  // Example: 20 lines at 0 s fill the share and a 21st raises leftOut. A line at 60 s restarts the
  // minute, so the count line passes first and then the line itself.
  if (share.lines == 0 || now - share.minuteStart >= kMinute) {
    share.minuteStart = now;
    share.lines = 0;
  }
  if (share.lines == kLinesPerMinute) {
    ++share.leftOut;
    return;
  }
  ++share.lines;
  if (share.leftOut > 0) {
    // The count line goes straight to Pass and does not spend the share.
    Pass(LeftOutLine(share.leftOut));
    share.leftOut = 0;
  }
  Pass(line);
}

void ServerNotes::Pass(const std::string& line) {
  if (sink_) {
    sink_(line);
  } else {
    kept_.push_back(line);
  }
}

void ServerNotes::SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
  if (!sink_) return;
  // startLines_ is taken only at the first non-null sink; clearing and setting the sink again does
  // not change it.
  if (!started_) startLines_ = kept_;
  started_ = true;
  for (const std::string& line : kept_) sink_(line);
  kept_.clear();
}

std::vector<std::string> ServerNotes::GetStartLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Before any sink, the kept lines are the start-up lines.
  return started_ ? startLines_ : kept_;
}

std::string ServerNotes::WithReason(const std::string& what, int error) {
  // generic_category turns an errno value into the system's message.
  return what + ": " + std::error_code(error, std::generic_category()).message() + ".";
}
