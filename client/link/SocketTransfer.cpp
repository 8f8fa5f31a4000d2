/*
 * Write and Read loop over non-blocking calls of at most kMaxCallBytes. When a call moves nothing,
 * they sleep in the wake signal's wait for the socket. Each call that moves bytes sets the stall
 * deadline anew, so stallLimit_ bounds the time without progress, not the whole transfer. Read may
 * first wait idle for its first byte, outside that deadline.
 */
#include "client/link/SocketTransfer.h"

#include <algorithm>

SocketTransfer::Outcome SocketTransfer::AwaitProgress(bool forWrite, Clock::time_point deadline) const {
  const Clock::time_point now = Clock::now();
  if (now >= deadline) return Outcome::Exhausted;
  // Rounded up, so a deadline 0.3 ms away waits 1 ms instead of 0, which would time out at once;
  // capped at 1 << 30 to fit in an int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  switch (wake_.Wait(socket_, forWrite, static_cast<int>(std::min<long long>(left, 1 << 30)))) {
    case LinkWake::Result::Raised: return Outcome::Stopped;
    case LinkWake::Result::TimedOut: return Outcome::Exhausted;
    case LinkWake::Result::Ready: break;
  }
  // Ready only means the next call may proceed; the loop calls again and may get WouldBlock again.
  return Outcome::Done;
}

SocketTransfer::Outcome SocketTransfer::Write(const char* data, std::size_t length) {
  std::size_t done = 0;
  Clock::time_point deadline = Clock::now() + stallLimit_;
  while (done < length) {
    if (stop_.load()) return Outcome::Stopped;
    // Every attempt counts, including ones that move no byte.
    ++sendCalls_;
    const platform::IoResult result = socket_.Send(data + done, std::min(kMaxCallBytes, length - done));
    // An Ok that moved zero bytes falls through to the wait, like WouldBlock.
    if (result.status == platform::IoStatus::Ok && result.bytes > 0) {
      done += result.bytes;
      deadline = Clock::now() + stallLimit_;
      continue;
    }
    if (result.status == platform::IoStatus::Failed || result.status == platform::IoStatus::Closed) {
      return Outcome::Failed;
    }
    const Outcome waited = AwaitProgress(true, deadline);
    if (waited != Outcome::Done) return waited;
  }
  return Outcome::Done;
}

SocketTransfer::Outcome SocketTransfer::Read(char* buffer, std::size_t length, int idleWaitMs) {
  const bool idle = idleWaitMs != kNotIdle;
  // A read of zero bytes skips the idle wait and returns Done at once.
  if (idle && length > 0) {
    const LinkWake::Result waited = wake_.Wait(socket_, false, idleWaitMs);
    // Both Raised and TimedOut count as Idle here, not Stopped.
    if (waited != LinkWake::Result::Ready) return Outcome::Idle;
  }
  std::size_t done = 0;
  Clock::time_point deadline = Clock::now() + stallLimit_;
  while (done < length) {
    if (stop_.load()) return Outcome::Stopped;
    const platform::IoResult result = socket_.Receive(buffer + done, std::min(kMaxCallBytes, length - done));
    switch (result.status) {
      case platform::IoStatus::Ok:
        done += result.bytes;
        deadline = Clock::now() + stallLimit_;
        continue;
      case platform::IoStatus::Closed:
        return Outcome::Closed;
      case platform::IoStatus::Failed:
        return Outcome::Failed;
      case platform::IoStatus::WouldBlock:
        break;
    }
    // A ready socket with nothing to read (a TLS record not yet whole) waits again.
    if (done == 0 && idle) {
      const LinkWake::Result waited = wake_.Wait(socket_, false, idleWaitMs);
      if (waited != LinkWake::Result::Ready) return Outcome::Idle;
      continue;
    }
    const Outcome waited = AwaitProgress(false, deadline);
    if (waited != Outcome::Done) return waited;
  }
  return Outcome::Done;
}
