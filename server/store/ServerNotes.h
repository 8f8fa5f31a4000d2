#pragma once
// Lines for the administrator from the store and the request handlers: what
// start-up finished or moved, a library or folder that cannot be written. They
// are kept until a sink is set (start-up notices come before the console exists)
// and then passed on in order; nobody is asked anything, so nothing waits for a
// reader. A peer that makes a refusal again and again cannot grow the console
// without bound: each subject (an account, a peer address; "" for every other
// line) passes at most kLinesPerMinute lines a minute, and its first line of a
// later minute is preceded by how many were left out, so no subject's flood keeps
// another's lines off. Lines of one kind about one subject are summed: the first
// of a minute passes, and one line gives how many more came in that minute.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ServerNotes {
 public:
  using Sink = std::function<void(const std::string& line)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::size_t kLinesPerMinute = 20;

  explicit ServerNotes(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  void Add(const std::string& line) { AddAbout("", line); }
  // Add, counted against `subject`'s own share.
  void AddAbout(const std::string& subject, const std::string& line);
  // A line that no share holds back: for events that are few by nature (an
  // accepted logon, a lock-out) and must never be left out.
  void AddAlways(const std::string& line);
  // The first line of `key` about `subject` in a minute passes at once; the
  // later ones are counted, and once the minute is over (at the next line or
  // Flush) one line gives their count and the last of them.
  void AddSummed(const std::string& subject, const std::string& key, const std::string& line);
  // Passes the sums whose minute is over, or with `all` every sum and every count
  // of left-out lines (before a stop).
  void Flush(bool all);
  // Add, unless a line of the same `key` was added less than a minute ago. Keys
  // not used for a minute are forgotten.
  void AddOncePerMinute(const std::string& key, const std::string& line);
  // Passes the kept lines to `sink`, then every later one as it comes; null keeps
  // later lines again.
  void SetSink(Sink sink);
  // The lines that came before the first sink: what the start-up finished, moved or
  // could not do.
  std::vector<std::string> GetStartLines() const;

  // "what: the system's reason." for the error number `error` (an errno value).
  static std::string WithReason(const std::string& what, int error);

 private:
  struct Share {
    std::chrono::steady_clock::time_point minuteStart{};
    std::size_t lines = 0;
    std::size_t leftOut = 0;
  };
  struct Sum {
    std::string subject;
    std::chrono::steady_clock::time_point since{};
    std::string last;
    std::size_t more = 0;
  };
  void AddLocked(const std::string& subject, const std::string& line);
  void FlushLocked(std::chrono::steady_clock::time_point now, bool all);
  void Pass(const std::string& line);

  mutable std::mutex mutex_;
  Clock clock_;
  Sink sink_;
  std::vector<std::string> kept_;
  std::vector<std::string> startLines_;
  bool started_ = false;
  std::map<std::string, Share> shares_;
  std::map<std::string, Sum> sums_;   // by subject and key
  std::map<std::string, std::chrono::steady_clock::time_point> lastByKey_;
};
