#include "platform/SocketWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

SocketWake::SocketWake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketWake::~SocketWake() {
  if (fd_ >= 0) ::close(fd_);
}

void SocketWake::Wake() const {
  const std::uint64_t one = 1;
  // A counter at its maximum is woken already: a refused write changes nothing.
  if (fd_ < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

void SocketWake::Clear() const {
  std::uint64_t count = 0;
  if (fd_ < 0) return;
  [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
}

}  // namespace platform
