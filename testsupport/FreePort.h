#pragma once
// The one way tests and benchmarks get a port to listen on. A port handed out is
// claimed until the process exits: an abstract Unix socket named after it stays bound,
// and every process taking ports here passes over a claimed one. So no test beside
// this one is handed it, and a server stopped and started again on it finds it free.
//
// The kernel hands ports of its ephemeral range to outgoing connections as well, so a
// port there can be taken by any connect before the server binds it. Ports below that
// range are taken only by listeners: by the claim's holders, and the probe finds others.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/Socket.h"

namespace testsupport {

namespace port_claims {

inline int FirstEphemeralPort() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  return range >> low && low > 0 && low <= 65535 ? low : 32768;
}

// The claims this process holds; each is closed only when the process ends.
class Claims {
 public:
  Claims() = default;
  Claims(const Claims&) = delete;
  Claims& operator=(const Claims&) = delete;
  ~Claims() {
    for (const int held : held_) ::close(held);
  }

  // False when any process, this one included, holds `port` already.
  bool Take(std::uint16_t port) {
    const int claim = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (claim < 0) return false;
    const std::string name = "wexmoor-test-port-" + std::to_string(port);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());   // a leading NUL: abstract
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(claim, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      ::close(claim);
      return false;
    }
    held_.push_back(claim);
    return true;
  }
  void GiveBack() {
    ::close(held_.back());
    held_.pop_back();
  }

 private:
  std::vector<int> held_;
};

}  // namespace port_claims

// A port no other process taking ports here holds and no listener holds on any
// address (servers bind them all), below the ephemeral range where that range leaves
// room; claimed for this process until it exits. 0 when none was found.
inline std::uint16_t FreeListeningPort() {
  static std::mutex guard;
  static port_claims::Claims claims;
  static std::mt19937 pick{std::random_device{}()};
  constexpr int kLowest = 10000;
  const int belowEphemeral = port_claims::FirstEphemeralPort() - 1;
  const int highest = belowEphemeral >= kLowest + 1000 ? belowEphemeral : 65535;
  std::uniform_int_distribution<int> ports(kLowest, highest);
  const std::lock_guard<std::mutex> hold(guard);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto candidate = static_cast<std::uint16_t>(ports(pick));
    if (!claims.Take(candidate)) continue;
    if (platform::Socket::Listen(candidate, 1).IsOpen()) return candidate;
    claims.GiveBack();
  }
  return 0;
}

}  // namespace testsupport
