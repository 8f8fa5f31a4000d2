#pragma once
// Ends the waits of a link's threads on its socket: a wait watches the socket and
// this signal together (one poll(2), no time-out unless asked), so a thread that
// waits for bytes costs nothing until bytes come or it is told to stop. Raised, the
// signal ends every wait at once until it is cleared.
#include <atomic>

#include "platform/SocketWake.h"
#include "platform/Transport.h"

class LinkWake {
 public:
  enum class Result { Ready, Raised, TimedOut };

  LinkWake() = default;
  LinkWake(const LinkWake&) = delete;
  LinkWake& operator=(const LinkWake&) = delete;

  // Any thread.
  void Raise();
  bool IsRaised() const { return raised_; }
  // Only while no thread waits on it.
  void Clear();

  // Waits until `transport` may read (or, with `forWrite`, write) without blocking,
  // or has an error the next call reports; until the signal is raised; or until
  // `timeoutMs` passed (negative: no limit). Bytes TLS already holds count as ready.
  Result Wait(const platform::Transport& transport, bool forWrite, int timeoutMs) const;

 private:
  platform::SocketWake signal_;   // readable while raised
  std::atomic<bool> raised_{false};
};
