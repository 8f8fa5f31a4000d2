#pragma once
// What a connection's logon leaves for its later requests: the peer it came from,
// the account's session generation when it logged on (a lock-out, a new
// certificate or the account's removal changes it, and the connection ends at its
// next request, or at the console's next tick) and the code it was handed, which
// its first request shows the client received. Connection thread only, but for
// SetPeer before it starts and the generation, which the console reads.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

class ServerSettings;

struct ConnectionPeer {
  std::string address;
  std::uint16_t port = 0;
  bool tls = false;
  // "10.0.0.7:51234 over TLS" / "... over the plain port".
  std::string Describe() const;
};

class LogonSession {
 public:
  void SetPeer(ConnectionPeer peer) { peer_ = std::move(peer); }
  const ConnectionPeer& GetPeer() const { return peer_; }

  void Begin(std::uint64_t generation, std::string handedOutCode) {
    generation_ = generation;
    unconfirmedCode_ = std::move(handedOutCode);
  }
  std::uint64_t GetGeneration() const { return generation_; }
  // Whether account `userId` is still there with the generation of this logon.
  bool StillValid(const ServerSettings& settings, int userId) const { return IsCurrent(settings, userId, generation_); }
  static bool IsCurrent(const ServerSettings& settings, int userId, std::uint64_t generation);
  // The code handed out at the logon, the first time only; empty afterwards.
  std::string TakeUnconfirmedCode() { return std::exchange(unconfirmedCode_, std::string()); }

 private:
  ConnectionPeer peer_;
  std::atomic<std::uint64_t> generation_{0};
  std::string unconfirmedCode_;
};
