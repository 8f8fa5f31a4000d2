#include "server/engine/connections/LogonSession.h"

#include <openssl/evp.h>

#include <array>
#include <optional>

#include "server/store/ServerSettings.h"

std::string ConnectionPeer::Describe() const {
  return address + ":" + std::to_string(port) + (tls ? " over TLS" : " over the plain port");
}

bool LogonSession::IsCurrent(const ServerSettings& settings, int userId, std::uint64_t generation) {
  const std::optional<std::uint64_t> now = settings.FindSessionGeneration(userId);
  return now && *now == generation;
}

std::string LogonFingerprint(const Msg& request) {
  const UserIdentity identity = request.GetUserIdentity();
  std::string text = std::to_string(identity.GetUserId()) + "/" + std::to_string(identity.GetSecondWord()) + "/" + std::to_string(request.GetMessageId()) + "/" +
                     std::to_string(request.GetOriginalStamp()) + "/" + std::to_string(request.GetReplyStamp()) +
                     "/" + std::string(request.GetSendTime()) + "/" + std::string(request.GetSecondTime()) + "/";
  if (request.GetBody() != nullptr) text.append(request.GetBody(), request.GetBodyLength());
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}
