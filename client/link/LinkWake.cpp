#include "client/link/LinkWake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace {
// Without an eventfd (descriptors exhausted) a wait looks at the flag this often.
constexpr int kFallbackStepMs = 20;
}  // namespace

LinkWake::LinkWake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

LinkWake::~LinkWake() {
  if (fd_ >= 0) ::close(fd_);
}

void LinkWake::Raise() {
  if (raised_.exchange(true)) return;
  const std::uint64_t one = 1;
  if (fd_ >= 0 && ::write(fd_, &one, sizeof one) < 0) return;
}

void LinkWake::Clear() {
  if (!raised_.exchange(false)) return;
  std::uint64_t count = 0;
  if (fd_ >= 0 && ::read(fd_, &count, sizeof count) < 0) return;
}

LinkWake::Result LinkWake::Wait(const platform::Transport& transport, bool forWrite, int timeoutMs) const {
  if (raised_) return Result::Raised;
  // Decrypted bytes, or a whole record, held by TLS are not seen by a poll of the socket.
  if (!forWrite && transport.IsTls() && transport.WaitReadable(0)) return Result::Ready;
  const int socket = transport.GetSocket().Descriptor();
  if (socket < 0) return Result::Ready;   // the next call reports the closed stream
  pollfd polled[2] = {{socket, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0}, {fd_, POLLIN, 0}};
  const bool stepped = fd_ < 0 && (timeoutMs < 0 || timeoutMs > kFallbackStepMs);
  const int result = ::poll(polled, fd_ >= 0 ? 2 : 1, stepped ? kFallbackStepMs : timeoutMs);
  if (raised_) return Result::Raised;
  if (result == 0) return stepped ? Result::Ready : Result::TimedOut;
  return Result::Ready;   // ready, an error, or an interrupted wait: let the caller look
}
