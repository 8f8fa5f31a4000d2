#include "client/link/LinkWake.h"

#include <poll.h>

namespace {
// Without an eventfd (descriptors exhausted) a wait looks at the flag this often.
constexpr int kFallbackStepMs = 20;
}  // namespace

void LinkWake::Raise() {
  if (!raised_.exchange(true)) signal_.Wake();
}

void LinkWake::Clear() {
  if (raised_.exchange(false)) signal_.Clear();
}

LinkWake::Result LinkWake::Wait(const platform::Transport& transport, bool forWrite, int timeoutMs) const {
  if (raised_) return Result::Raised;
  // Decrypted bytes, or a whole record, held by TLS are not seen by a poll of the socket.
  if (!forWrite && transport.IsTls() && transport.WaitReadable(0)) return Result::Ready;
  const int socket = transport.GetSocket().Descriptor();
  if (socket < 0) return Result::Ready;   // the next call reports the closed stream
  const int signal = signal_.Descriptor();
  pollfd polled[2] = {{socket, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0}, {signal, POLLIN, 0}};
  const bool stepped = signal < 0 && (timeoutMs < 0 || timeoutMs > kFallbackStepMs);
  const int result = ::poll(polled, signal >= 0 ? 2 : 1, stepped ? kFallbackStepMs : timeoutMs);
  if (raised_) return Result::Raised;
  if (result == 0) return stepped ? Result::Ready : Result::TimedOut;
  return Result::Ready;   // ready, an error, or an interrupted wait: let the caller look
}
