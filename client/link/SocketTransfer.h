#pragma once
// Moves whole byte ranges over a non-blocking socket (plain or TLS) for one side of a link: sends
// in calls of at most 60000 bytes, reads exactly what is asked. Between calls it
// sleeps in the wake signal's wait until the socket is ready; a transfer that
// moves no byte for retryLimit * kRetryWaitMs gives up. The stop flag is looked at
// before every call, and a raised signal stops the transfer. Counts its send calls.
#include <atomic>
#include <chrono>
#include <cstddef>

#include "client/link/LinkWake.h"
#include "platform/Transport.h"

class SocketTransfer {
 public:
  static constexpr std::size_t kMaxCallBytes = 60000;
  static constexpr int kRetryWaitMs = 10;
  // Read's idle waits: none (every byte must come), or without a limit.
  static constexpr int kNotIdle = -2;
  static constexpr int kIdleForever = -1;

  enum class Outcome {
    Done,       // every byte moved
    Idle,       // a read allowed to be idle found nothing at all to read
    Closed,     // the peer closed before every byte moved
    Failed,     // the socket reported an error
    Stopped,    // the stop flag was set, or the signal raised
    Exhausted   // the stall limit passed without progress
  };

  // The socket, flag and signal must outlive the transfer.
  SocketTransfer(platform::Transport& socket, const std::atomic<bool>& stop, int retryLimit, const LinkWake& wake)
      : socket_(socket), stop_(stop), stallLimit_(std::chrono::milliseconds(retryLimit) * kRetryWaitMs), wake_(wake) {}

  // Sends `length` bytes, each call taking at most kMaxCallBytes; the rest of a
  // partial send goes first in the next call.
  Outcome Write(const char* data, std::size_t length);
  // Reads exactly `length` bytes. With `idleWaitMs` >= 0 (or kIdleForever) the read
  // first waits that long for data and returns Idle when no byte has arrived, or
  // when the signal was raised meanwhile; afterwards the stall limit counts.
  Outcome Read(char* buffer, std::size_t length, int idleWaitMs = kNotIdle);

  long long SendCalls() const { return sendCalls_; }

 private:
  using Clock = std::chrono::steady_clock;
  // Waits for the socket until the stall deadline; Done when it may be ready.
  Outcome AwaitProgress(bool forWrite, Clock::time_point deadline) const;

  platform::Transport& socket_;
  const std::atomic<bool>& stop_;
  Clock::duration stallLimit_;
  const LinkWake& wake_;
  long long sendCalls_ = 0;
};
