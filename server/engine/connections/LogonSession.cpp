/*
 * Describes a connection's peer for console lines and checks a logon's session generation against
 * the stored one.
 */
#include "server/engine/connections/LogonSession.h"

#include <optional>

#include "server/store/ServerSettings.h"

std::string ConnectionPeer::Describe() const {
  // An empty address yields fixed text in place of address and port.
  const std::string where = address.empty() ? "an address the system no longer tells (the peer had closed)"
                                            : address + ":" + std::to_string(port);
  return where + (tls ? " over TLS" : " over the plain port");
}

// False both when the account is gone and when its generation has changed since the logon.
bool LogonSession::IsCurrent(const ServerSettings& settings, int userId, std::uint64_t generation) {
  const std::optional<std::uint64_t> now = settings.FindSessionGeneration(userId);
  return now && *now == generation;
}
