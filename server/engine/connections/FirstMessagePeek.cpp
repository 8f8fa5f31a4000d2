/*
 * Sorts a waiting connection by peeking at up to a header plus the longest logon body. A copy of
 * the header is decoded with the settings' default key, and its length, message id and user then
 * decide whether the connection is refused or is a whole logon or message.
 */
#include "server/engine/connections/FirstMessagePeek.h"

#include <array>

#include "common/Codec.h"
#include "common/MessageIds.h"
#include "common/Msg.h"
#include "server/engine/connections/RTE.h"
#include "server/store/ServerSettings.h"

namespace {

constexpr int kXorKey = 1;

}  // namespace

FirstMessagePeek::FirstMessagePeek(const ServerSettings& settings) : settings_(settings) {}

FirstMessagePeek::Arrival FirstMessagePeek::Look(platform::Transport& connection) const {
  std::array<unsigned char, Msg::kHeaderSize + RTE::kMaxLogonBodyLength> bytes;
  const platform::IoResult peeked = connection.Peek(bytes.data(), bytes.size());
  if (peeked.status == platform::IoStatus::WouldBlock) return Arrival::Quiet;
  if (peeked.status != platform::IoStatus::Ok) return Arrival::Closed;
  if (peeked.bytes < Msg::kHeaderSize) return Arrival::Begun;

  Codec codec;
  const int key = codec.Add(settings_.GetDefaultKeyLength(), settings_.GetDefaultKey(), kXorKey);
  // Refused when the default key cannot be added or decoding the header copy fails.
  if (key < 0 || !codec.Encode(key, Msg::kHeaderSize, bytes.data())) return Arrival::Refused;
  Msg header;
  const std::uint32_t length = header.ReadHeader(bytes.data());
  const std::uint32_t userId = header.GetUserIdentity().GetUserId();
  const bool logon = header.GetMessageId() == MSGID_LOGON;
  // A logon naming no account goes to the engine, which says so on the console.
  const bool known = userId <= 0x7fffffffu && settings_.FindUser(static_cast<int>(userId));
  // An oversized body, a request that files follow, or a non-logon message from an unknown user is
  // refused before waiting for more bytes.
  if (length > RTE::kMaxLogonBodyLength || IsRequestWithFiles(header.GetMessageId()) || (!known && !logon)) {
    return Arrival::Refused;
  }
  // With a 52-byte header and a length of 10, sixty peeked bytes are under 62, so the connection
  // counts as begun.
  if (peeked.bytes < Msg::kHeaderSize + length) return Arrival::Begun;
  return logon ? Arrival::Logon : Arrival::Message;
}
