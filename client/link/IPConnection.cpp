/*
 * Runs the client end of a link to a library server. Connect, on the caller's thread, opens a
 * socket, with TLS when a fingerprint is pinned. Logon then puts the logon first in the outbound
 * queue, starts the send thread, and starts the receive thread once the logon is written, and
 * Connect supervises both until they end, reconnecting after a lost link. Callers queue requests
 * with SendMessage and take replies with ReceiveMessage; outbound_, inbound_, awaiting_ and the
 * logon results are shared under mutex_, with wake_ for queue waits and socketWake_ to break
 * socket waits. Headers and bodies are coded with the codec's library or user key, and file
 * contents follow some messages on the wire.
 */
#include "client/link/IPConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "client/link/FileReplyBody.h"
#include "client/link/FileRequestBody.h"
#include "client/link/ReceivedFileWriter.h"
#include "client/link/SocketTransfer.h"
#include "platform/TlsContext.h"
#include "client/records/LibraryEntry.h"
#include "common/MessageIds.h"
#include "common/RecordFields.h"
#include "common/TraceError.h"
#include "platform/FileDescriptor.h"

namespace {

using Clock = std::chrono::steady_clock;

// After the logoff the receive side waits this long for the server's last words.
constexpr int kLoggedOffReceiveMs = 15000;
// Bounds both the TCP connect and the TLS handshake that follows it.
constexpr int kConnectLimitMs = 10000;
// How long Connect waits for the server to answer a written logon.
constexpr auto kLogonAnswerLimit = std::chrono::seconds(11);
// How long Logon waits for the send thread to write the logon: 150 seconds.
constexpr auto kLogonWriteLimit = std::chrono::milliseconds(3000 * 50);
// Deadline for a reconnection's logon to be answered, counted from before the logon is written:
// 100 seconds.
constexpr auto kReconnectLogonLimit = std::chrono::milliseconds(10000 * 10);

// Requests whose body lists local files that are sent on the wire straight after the message.
bool CarriesFilesOut(MessageId id) { return id == MSGID_ADD_DOCUMENTS || id == MSGID_CHECK_IN; }
// Replies followed on the wire by the file contents their body's flagged rows announce.
bool CarriesFilesIn(MessageId id) { return id == MSGID_RETRIEVED_DOCUMENTS || id == MSGID_CHECKED_OUT_DOCUMENTS; }

// Why a transfer that did not finish ended the link; kNone when it was stopped.
LinkEnd CauseOf(SocketTransfer::Outcome outcome) {
  switch (outcome) {
    case SocketTransfer::Outcome::Exhausted: return LinkEnd::kServerSilent;
    case SocketTransfer::Outcome::Stopped: return LinkEnd::kNone;
    default: return LinkEnd::kServerGone;
  }
}

// A message without a body gives an empty string; otherwise the text is exactly GetBodyLength
// bytes, embedded zeros included.
std::string BodyText(const Msg& message) {
  const char* body = message.GetBody();
  return body == nullptr ? std::string() : std::string(body, message.GetBodyLength());
}

// Names the calling thread, so a look at the process tells the link's threads apart.
void NameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

// The address and port a session is kept for.
std::string TargetName(const sockaddr_in& address) {
  // The dotted address, a colon and the port converted from network order; empty when the address
  // cannot be converted.
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) return "";
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

// Codes without a text of their own give an empty string.
const char* IPConnection::ResultText(int result) {
  switch (result) {
    case kDone: return "done";
    case kNotLoggedOn: return "the link is not logged on";
    case kNotConnected: return "the link is not connected";
    case kNothingToDo: return "nothing is waiting";
    case kWriteFailed: return "the message could not be written to the server";
    case kReceiveFailed: return "a message could not be received from the server";
    case kNotServed: return "the server does not offer this request";
    default: return "";
  }
}

IPConnection::IPConnection(Hooks hooks, int retryLimit) : hooks_(std::move(hooks)), retryLimit_(retryLimit) {}

// The threads are stopped and joined first, so the queues are read here without the lock. Replies
// never taken through ReceiveMessage may name temporary files already received for them, and each
// of those files is removed so none outlives the link.
IPConnection::~IPConnection() {
  RequestStop();
  StopThreads();
  for (const Msg& reply : inbound_) {
    if (!CarriesFilesIn(reply.GetMessageId())) continue;
    const std::optional<FileReplyBody> body = FileReplyBody::Parse(BodyText(reply));
    if (!body) continue;
    for (const FileReplyRow& row : body->rows) {
      if (!row.temporaryPath.empty()) std::remove(row.temporaryPath.c_str());
    }
  }
}

std::string IPConnection::GetExpectedFingerprint() const {
  std::lock_guard lock(mutex_);
  return tlsFingerprint_;
}

std::string IPConnection::GetPresentedFingerprint() const {
  std::lock_guard lock(mutex_);
  return presentedFingerprint_;
}

std::string IPConnection::GetRefusalText() const {
  std::lock_guard lock(mutex_);
  return refusalText_;
}

// The first cause noted wins, because compare_exchange only replaces kNone. Nothing is noted once
// a stop was requested, so a deliberate stop ends with no cause.
void IPConnection::NoteEnd(LinkEnd cause) {
  if (stop_) return;
  LinkEnd none = LinkEnd::kNone;
  end_.compare_exchange_strong(none, cause);
}

// Why a logon failed: a refusal first, else no answer once the deadline has passed, else the link
// closed before the answer came.
LinkEnd IPConnection::LogonEnd(Clock::time_point deadline) const {
  if (logonState_ == kLogonRefused) return LinkEnd::kLogonRefused;
  return Clock::now() >= deadline ? LinkEnd::kLogonNoAnswer : LinkEnd::kLogonClosed;
}

// The entry must be the library the connection names, and both keys must be valid and fit one send
// call. The library key is added first and the user key second, and each must land in its expected
// slot; otherwise no codec is made.
std::optional<Codec> IPConnection::MakeCodec(const LibraryConnection& connection, const LibraryEntry* entry) {
  if (entry == nullptr || entry->GetName() != connection.GetName()) return std::nullopt;
  // A key longer than one send call would leave no whole key to a file block.
  const auto usable = [](const std::string& text, int length) {
    return LibraryConnection::IsValidKey(text, length) && length <= static_cast<int>(SocketTransfer::kMaxCallBytes);
  };
  if (!usable(entry->GetKeyText(), entry->GetKeyLength()) ||
      !usable(connection.GetKeyText(), connection.GetKeyLength())) {
    return std::nullopt;
  }
  Codec codec;
  if (codec.Add(entry->GetKeyLength(), entry->GetKeyText(), 1) != kLibraryKey ||
      codec.Add(connection.GetKeyLength(), connection.GetKeyText(), 1) != kUserKey) {
    return std::nullopt;
  }
  return codec;
}

bool IPConnection::SetConnection(const LibraryConnection& connection, const LibraryEntry* entry) {
  // Every check runs before the lock, so a refused call leaves the earlier settings in force.
  const std::optional<Codec> codec = MakeCodec(connection, entry);
  if (!codec) return false;
  std::optional<sockaddr_in> address = connection.ResolveAddress();
  if (!address) return false;
  // A pinned library is reached on its TLS port instead of the resolved one, and that port must
  // lie in 1..65535.
  if (entry->IsTlsPinned()) {
    if (entry->GetTlsPort() < 1 || entry->GetTlsPort() > 65535) return false;
    address->sin_port = htons(static_cast<std::uint16_t>(entry->GetTlsPort()));
  }
  std::lock_guard lock(mutex_);
  connection_ = connection;
  codec_ = *codec;
  address_ = *address;
  tlsFingerprint_ = entry->GetTlsFingerprint();
  // Connect refuses to start until this is set.
  keysSet_ = true;
  return true;
}

// The logon itself does not pass here: Logon queues it directly. Logoff calls Queue only after it
// has already set kLoggedOff.
int IPConnection::SendMessage(Msg& message) {
  if (logonState_ == kLoggedOff || logonState_ == kLogonConnected) return kNotLoggedOn;
  return Queue(message);
}

int IPConnection::Queue(Msg& message) {
  // Refused on a drained or closed link. Without a user id from an accepted logon, only a logon is
  // taken.
  if (linkState_ == kLinkDrained || socketState_ == kSocketClosed) return kNotConnected;
  std::lock_guard lock(mutex_);
  if (identity_.GetUserId() == 0 && message.GetMessageId() != MSGID_LOGON) return kNotLoggedOn;
  // A request from a protocol extension goes only to a server that announced that extension.
  if (ExtensionOfRequest(message.GetMessageId()) && !MayRequest(serverCapabilities_, message.GetMessageId())) {
    return kNotServed;
  }
  message.SetUserIdentity(identity_);
  // Stamps are unsigned on the wire: they wrap, skipping 0 (no stamp).
  if (++stampCounter_ == 0) ++stampCounter_;
  // After 4294967295 the counter wraps to 0, which is skipped, giving 1. The stamp later matches a
  // reply to its awaited request.
  message.SetOriginalStamp(stampCounter_);
  outbound_.push_back(message);
  // Wakes the send thread waiting in SendThreadRun.
  wake_.notify_all();
  return kDone;
}

WireCapabilities IPConnection::GetServerCapabilities() const {
  std::lock_guard lock(mutex_);
  return serverCapabilities_;
}

// Replies are handed out in arrival order, one per call.
int IPConnection::ReceiveMessage(Msg& message) {
  std::lock_guard lock(mutex_);
  if (inbound_.empty()) return kNothingToDo;
  message = inbound_.front();
  inbound_.pop_front();
  return kDone;
}

// True at once when already logged off. False while the logon is not yet written, since there is
// no session to end.
bool IPConnection::Logoff() {
  if (logonState_ == kLoggedOff) return true;
  if (logonState_ == kLogonConnected) return false;
  Msg logoff;
  logoff.SetMessageId(MSGID_LOGOFF);
  logoff.SetBody(std::string());
  // Logged off before it is queued, so that the goodbye answering it is never taken
  // for the server's own.
  const int before = logonState_.exchange(kLoggedOff);
  if (Queue(logoff) == kDone) return true;
  // The queue refused the logoff, so the earlier state is put back.
  logonState_ = before;
  return false;
}

// From here on, Connect, StartThread and AwaitLink refuse or return, and NoteEnd records nothing.
void IPConnection::RequestStop() {
  std::lock_guard lock(mutex_);
  stop_ = true;
  StopBothLocked();
}

// The caller holds mutex_. Raising socketWake_ breaks the threads out of socket waits; the notify
// breaks them out of queue waits.
void IPConnection::StopBothLocked() {
  sendStop_ = true;
  receiveStop_ = true;
  socketWake_.Raise();
  wake_.notify_all();
}

// Returns false only for a requested stop. A timeout returns true, so callers check their own
// condition again.
bool IPConnection::AwaitLink(const std::function<bool()>& done, std::optional<Clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  const auto ready = [&] { return stop_ || done(); };
  if (deadline) {
    wake_.wait_until(lock, *deadline, ready);
  } else {
    wake_.wait(lock, ready);
  }
  return !stop_;
}

bool IPConnection::BothThreadsEnded() const { return sendEnded_ && receiveEnded_; }

// ---- the connection thread -------------------------------------------------

bool IPConnection::Connect() {
  // Runs for the link's whole life on the calling thread. It opens the socket, logs on, and waits
  // up to kLogonAnswerLimit for the answer, then waits until both threads end while Supervise
  // reconnects after a lost link. True when the logon state reached logged on or logged off.
  if (!keysSet_ || stop_) return false;
  NameThread(kConnectThreadName);
  LinkEnd cause = LinkEnd::kNone;
  if (!OpenSocket(cause)) {
    NoteEnd(cause);
    return false;
  }
  bool wasLoggedOn = false;
  const bool logonWritten = Logon();
  const Clock::time_point answerDeadline = Clock::now() + kLogonAnswerLimit;
  if (logonWritten) {
    const auto answered = [this] { return logonState_ != kLogonSent || BothThreadsEnded(); };
    // Supervise only reconnects a logged-on link, so during the logon it returns false once both
    // threads have ended.
    while (logonState_ == kLogonSent && Clock::now() < answerDeadline && Supervise() &&
           AwaitLink(answered, answerDeadline)) {
    }
    // A logoff taken after the logon was written leaves kLoggedOff, which also counts as logged on
    // here.
    if (logonState_ == kLoggedOn || logonState_ == kLoggedOff) {
      wasLoggedOn = true;
      // No deadline here: the loop ends on a stop, or when both threads have ended and Supervise
      // does not reconnect.
      while (Supervise() && AwaitLink([this] { return BothThreadsEnded(); }, std::nullopt)) {
      }
      // A link that ended without a cause of its own broke on the way out.
      if (logonState_ == kLoggedOn) NoteEnd(LinkEnd::kServerGone);
    }
  }
  // Noted only when nothing was noted earlier, since the first cause wins.
  if (!wasLoggedOn) NoteEnd(LogonEnd(answerDeadline));
  // After an unanswered or refused logon the link is drained, so Queue refuses anything more.
  if (logonState_ == kLogonSent || logonState_ == kLogonRefused) linkState_ = kLinkDrained;
  Close();
  return wasLoggedOn;
}

// logonState_ becomes kLogonConnected after the attempt, whether or not it succeeded. A failed
// connect maps errno to a cause: refused; no answer for timeouts and unreachable hosts or
// networks; none for ECANCELED, which a stop gives; else a general failure. The raw code stays in
// connectError_.
bool IPConnection::OpenSocket(LinkEnd& cause) {
  socketState_ = kSocketConnecting;
  int error = 0;
  platform::Socket opened = platform::Socket::ConnectStoppable(address_, stop_, kConnectLimitMs, &error);
  logonState_ = kLogonConnected;
  if (!opened.IsOpen()) {
    connectError_ = error;
    cause = error == ECONNREFUSED                                                        ? LinkEnd::kConnectRefused
            : error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH ? LinkEnd::kConnectNoAnswer
            : error == ECANCELED                                                         ? LinkEnd::kNone
                                                                                         : LinkEnd::kConnectFailed;
    socketState_ = kSocketError;
    linkState_ = kLinkConnectFailed;
    return false;
  }
  connectError_ = 0;
  // Without a pinned fingerprint the link is plain TCP.
  if (GetExpectedFingerprint().empty()) {
    socket_ = platform::Transport(std::move(opened));
  } else if (!ShakeHands(std::move(opened), cause)) {
    socketState_ = kSocketError;
    linkState_ = kLinkConnectFailed;
    return false;
  }
  linkState_ = kLinkConnected;
  socketState_ = kSocketConnected;
  return true;
}

bool IPConnection::ShakeHands(platform::Socket opened, LinkEnd& cause) {
  std::string error;
  // The client context is made once and kept for later connections.
  if (!tlsContext_) tlsContext_ = platform::TlsContext::ForClient(error);
  // Reconnections to the same library resume the session its last connection had.
  platform::Transport secured(std::move(opened), tlsContext_, TargetName(address_), GetExpectedFingerprint());
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectLimitMs);
  platform::Transport::Handshake handshake = secured.Advance();
  // Advance is repeated whenever the socket can make progress, until the handshake ends, a stop is
  // requested or kConnectLimitMs passes.
  while (handshake == platform::Transport::Handshake::Pending && !stop_ && Clock::now() < deadline) {
    // The time left is rounded up to whole milliseconds and never negative, so 0.4 ms left waits 1
    // ms rather than 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    socketWake_.Wait(secured, false, static_cast<int>(std::max<long long>(left, 0)));
    handshake = secured.Advance();
  }
  if (handshake != platform::Transport::Handshake::Done) {
    // A handshake stopped on request gives no cause; any other unfinished handshake is a TLS
    // failure.
    cause = stop_ ? LinkEnd::kNone : LinkEnd::kTlsFailed;
    return false;
  }
  const std::string presented = secured.PeerFingerprint();
  if (presented != GetExpectedFingerprint()) {
    // Not a byte of the logon goes to a server that is not the pinned one.
    std::lock_guard lock(mutex_);
    // Kept so the caller can show which fingerprint the server offered.
    presentedFingerprint_ = presented;
    cause = LinkEnd::kServerNotTrusted;
    return false;
  }
  socket_ = std::move(secured);
  return true;
}

// The logon carries our capability announcement in its second time field and the user number as
// its identity. Its body holds the user text, the second logon text and the logon code. Older
// queued logons are dropped and this one goes first, since the server takes nothing else before
// it.
bool IPConnection::Logon() {
  if (socketState_ == kSocketClosed || logonState_ != kLogonConnected) return false;
  Msg logon;
  logon.SetMessageId(MSGID_LOGON);
  logon.SetSecondTime(WireCapabilities::Ours().Announcement(WireCapabilities::Side::kClient));
  int written = 0;
  {
    std::lock_guard lock(mutex_);
    UserIdentity identity;
    identity.SetUserId(static_cast<std::uint32_t>(connection_.GetUserNumber()));
    logon.SetUserIdentity(identity);
    std::string body = AppendStringField(connection_.GetUserText(), "");
    body = AppendStringField(connection_.GetSecondLogonText(), body);
    logon.SetBody(EndRecord(AppendStringField(connection_.GetLogonCode(), body)));
    std::erase_if(outbound_, [](const Msg& m) { return m.GetMessageId() == MSGID_LOGON; });
    outbound_.push_front(logon);
    // The write count before the send thread starts; a change means the logon was written.
    written = writtenCount_;
  }
  // Cleared so that the first side to break on this link is the one recorded.
  brokenBy_ = kNoSide;
  if (!StartThread(sendThread_, sendStop_, sendEnded_, &IPConnection::SendThreadRun)) return false;
  {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, kLogonWriteLimit, [&] { return writtenCount_ != written || sendEnded_ || stop_; });
  }
  // The wait timed out, or the send thread ended or a stop came before the logon was written.
  if (writtenCount_ == written || sendEnded_ || stop_) return false;
  // Set before the receive thread starts, so the first message it reads is handled as the logon's
  // answer.
  logonState_ = kLogonSent;
  return StartThread(receiveThread_, receiveStop_, receiveEnded_, &IPConnection::ReceiveThreadRun);
}

// When both threads have ended, it reconnects only when the receive side broke first on a failed
// read, with the socket in error, while logged on. That is a lost link, not a goodbye, a logoff or
// a write failure.
bool IPConnection::Supervise() {
  if (stop_) return false;
  if (!sendEnded_ || !receiveEnded_) return true;  // an ended thread stops its partner within a step
  const bool lostLink = brokenBy_ == kReceiveSide && receiveResult_ == kReceiveFailed &&
                        socketState_ == kSocketError && logonState_ == kLoggedOn;
  return lostLink && Reconnect();
}

// A closed socket means Close already ran. The joined threads can no longer take answers to
// awaited requests, so those requests are handed back before the new socket opens.
bool IPConnection::Reconnect() {
  StopThreads();
  if (socketState_ == kSocketClosed) return false;
  // The threads are joined: the new link's waits start unwoken (stop_ still ends them).
  socketWake_.Clear();
  socket_.Close();
  HandBackAwaited();
  LinkEnd cause = LinkEnd::kNone;
  if (!OpenSocket(cause)) {
    reconnectEnd_ = cause;
    return false;
  }
  const Clock::time_point deadline = Clock::now() + kReconnectLogonLimit;
  if (!Logon()) {
    linkState_ = kLinkDrained;
    reconnectEnd_ = LogonEnd(deadline);
    return false;
  }
  // Waits for the logon's answer or the receive thread's end, at most until the deadline.
  AwaitLink([this] { return logonState_ != kLogonSent || receiveEnded_; }, deadline);
  // Logged on again; should the new socket already have failed, the next pass sees it.
  // A logoff queued the moment the logon was accepted still needs the link to carry it.
  if (logonState_ != kLoggedOn && logonState_ != kLoggedOff) {
    reconnectEnd_ = LogonEnd(deadline);
    return false;
  }
  // The lost link's cause is cleared, so a restored link reports no end.
  end_ = LinkEnd::kNone;
  reconnectEnd_ = LinkEnd::kNone;
  if (hooks_.linkRestored) hooks_.linkRestored();
  return true;
}

// Requests written but not yet answered go to the requestsAbandoned hook, which runs outside the
// lock. Logons and logoffs are dropped, since a reconnection sends its own logon.
void IPConnection::HandBackAwaited() {
  std::vector<Msg> abandoned;
  {
    std::lock_guard lock(mutex_);
    for (Msg& message : awaiting_) {
      const MessageId id = message.GetMessageId();
      if (id != MSGID_LOGON && id != MSGID_LOGOFF) abandoned.push_back(std::move(message));
    }
    awaiting_.clear();
  }
  if (!abandoned.empty() && hooks_.requestsAbandoned) hooks_.requestsAbandoned(std::move(abandoned));
}

// Always true. A closed socket makes Queue, Reconnect and ReadNextMessage refuse until OpenSocket
// runs again.
bool IPConnection::Close() {
  StopThreads();
  socket_.Close();
  socketState_ = kSocketClosed;
  return true;
}

// ---- the link's threads ------------------------------------------------------

bool IPConnection::StartThread(std::thread& thread, std::atomic<bool>& stop, std::atomic<bool>& ended,
                               void (IPConnection::*run)()) {
  // A thread whose ended flag is clear is still running. A finished thread is joined before its
  // std::thread is replaced, since assigning to a joinable one would terminate the program.
  if (!ended) return true;  // already running
  if (thread.joinable()) thread.join();
  {
    std::lock_guard lock(mutex_);
    // A raised signal: the link is stopping, or the partner already ended.
    if (stop_ || socketWake_.IsRaised()) return false;
    // Cleared under the lock, so ThreadEnded and StopBothLocked see a consistent pair.
    stop = false;
    ended = false;
  }
  thread = std::thread(run, this);
  return true;
}

// Joins outside the lock: the threads take mutex_ in ThreadEnded and in their waits, so joining
// while holding it could deadlock.
void IPConnection::StopThreads() {
  {
    std::lock_guard lock(mutex_);
    StopBothLocked();
  }
  if (sendThread_.joinable()) sendThread_.join();
  if (receiveThread_.joinable()) receiveThread_.join();
}

// StopBothLocked also raises socketWake_, so StartThread starts nothing more until Reconnect
// clears it.
void IPConnection::ThreadEnded(Side side, int result) {
  std::lock_guard lock(mutex_);
  if (side == kSendSide) {
    sendResult_ = result;
    sendEnded_ = true;
  } else {
    receiveResult_ = result;
    receiveEnded_ = true;
  }
  // The partner ends too.
  StopBothLocked();
}

// Only the first side to break is kept; Supervise reads it to tell a lost link from other ends.
void IPConnection::MarkBroken(Side side) {
  int none = kNoSide;
  brokenBy_.compare_exchange_strong(none, side);
  socketState_ = kSocketError;
}

// The send thread's wait condition. It matches the gate in WriteNextMessage, so the thread neither
// sleeps past a writable logon nor spins on a blocked queue.
bool IPConnection::HasWritableLocked() const {
  if (outbound_.empty()) return false;
  // Until the server accepts the logon only the logon may go.
  const bool loggingOn = logonState_ == kLogonConnected || logonState_ == kLogonSent;
  return !loggingOn || outbound_.front().GetMessageId() == MSGID_LOGON;
}

// kDone writes the next message, kNothingToDo waits for one, and any other result ends the thread
// with that result.
void IPConnection::SendThreadRun() {
  NameThread(kSendThreadName);
  int result = kDone;
  while (!sendStop_) {
    result = WriteNextMessage();
    if (result == kNothingToDo) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return HasWritableLocked() || sendStop_; });
    } else if (result != kDone) {
      break;
    }
  }
  ThreadEnded(kSendSide, result);
}

// While logged on, the receive side waits without limit; after a logoff, 15 seconds of silence end
// it. Any result other than kDone ends the thread, including kNotLoggedOn after a goodbye.
void IPConnection::ReceiveThreadRun() {
  NameThread(kReceiveThreadName);
  int result = kDone;
  while (!receiveStop_) {
    // Logged off, the server has little left to say: a silent one ends the link.
    const bool loggedOff = logonState_ == kLoggedOff;
    bool idle = false;
    result = ReadNextMessage(loggedOff ? kLoggedOffReceiveMs : SocketTransfer::kIdleForever, idle);
    if (result != kDone || (idle && loggedOff)) break;
  }
  ThreadEnded(kReceiveSide, result);
}

// ---- writing -----------------------------------------------------------------

int IPConnection::FileBlockSize() const {
  // The largest multiple of the user key length that fits one send call: with a 1000-byte limit
  // and a 64-byte key, 15 times 64 gives 960 bytes.
  const int keyLength = codec_.GetKeyLength(kUserKey);
  return static_cast<int>(SocketTransfer::kMaxCallBytes) / keyLength * keyLength;
}

// Takes the front message under the lock and moves it to awaiting_. It then writes the coded
// header and body from one buffer, followed by any files the message names; a write failure marks
// the send side broken.
int IPConnection::WriteNextMessage() {
  if (socketState_ != kSocketConnected) return kNotConnected;
  Msg message;
  std::vector<Msg> unserved;
  {
    std::lock_guard lock(mutex_);
    // Until the server accepts the logon it takes nothing else (anything else ends the
    // connection), and only then is it known which extensions it speaks: the rest waits.
    const bool loggingOn = logonState_ == kLogonConnected || logonState_ == kLogonSent;
    if (loggingOn && !outbound_.empty() && outbound_.front().GetMessageId() != MSGID_LOGON) {
      return kNothingToDo;
    }
    // A server reached again after a lost link may no longer speak an extension
    // that was queued for its predecessor: such a request is handed back unsent.
    while (!outbound_.empty() && ExtensionOfRequest(outbound_.front().GetMessageId()) &&
           !MayRequest(serverCapabilities_, outbound_.front().GetMessageId())) {
      unserved.push_back(std::move(outbound_.front()));
      outbound_.pop_front();
    }
  }
  // The hook runs outside the lock, after which the queue is looked at afresh.
  if (!unserved.empty() && hooks_.requestsAbandoned) hooks_.requestsAbandoned(std::move(unserved));
  {
    std::lock_guard lock(mutex_);
    if (outbound_.empty()) return kNothingToDo;
    // A queued message still lacks a user id only when no logon has been accepted.
    if (outbound_.front().GetUserIdentity().GetUserId() == 0 && outbound_.front().GetMessageId() != MSGID_LOGON) {
      return kNotLoggedOn;
    }
    // Awaited before its first byte leaves: the reply can come back before the write
    // returns, and whatever reached the server may be acted on, so it is never resent.
    message = outbound_.front();
    awaiting_.push_back(std::move(outbound_.front()));
    outbound_.pop_front();
  }
  const MessageId id = message.GetMessageId();
  // A request carries no reply stamp; the send time is stamped just before the write.
  message.SetReplyStamp(0);
  message.StampSendTime();

  SocketTransfer transfer(socket_, sendStop_, retryLimit_, socketWake_);
  const auto fail = [&] {
    MarkBroken(kSendSide);
    return kWriteFailed;
  };

  std::optional<FileRequestBody> files;
  if (CarriesFilesOut(id)) {
    files = FileRequestBody::Parse(BodyText(message));
    // The file list is taken from the body, and the body is replaced by its wire form before the
    // length is read. A body that does not parse ends the link.
    if (!files || !message.SetBody(files->wireBody)) return fail();
  }
  const std::uint32_t length = message.GetBodyLength();
  std::string wire(Msg::kHeaderSize + length, '\0');
  message.WriteHeader(reinterpret_cast<unsigned char*>(wire.data()));
  if (length > 0) std::memcpy(wire.data() + Msg::kHeaderSize, message.GetBody(), length);
  // Only the logon's header uses the library key; every other header, and every body, uses the
  // user key.
  codec_.Encode(id == MSGID_LOGON ? kLibraryKey : kUserKey, Msg::kHeaderSize, wire.data());
  codec_.Encode(kUserKey, length, wire.data() + Msg::kHeaderSize);

  if (transfer.Write(wire.data(), wire.size()) != SocketTransfer::Outcome::Done) {
    TraceError("IPConnection::SendMessage() - Unhandled socket error");
    return fail();
  }
  // The files follow the message's own bytes without a frame of their own.
  if (files && !SendFiles(transfer, *files)) return fail();

  std::lock_guard lock(mutex_);
  // Wakes Logon, which waits for this count to change.
  ++writtenCount_;
  wake_.notify_all();
  return kDone;
}

// Stops at the first file that fails.
bool IPConnection::SendFiles(SocketTransfer& transfer, const FileRequestBody& files) {
  return std::all_of(files.files.begin(), files.files.end(),
                     [&](const FileRequestBody::File& file) { return SendFile(transfer, file.path, file.size); });
}

bool IPConnection::SendFile(SocketTransfer& transfer, const std::string& path, std::int64_t size) {
  // An empty file sends nothing and is not opened.
  if (size == 0) return true;
  const platform::FileDescriptor in(path, O_RDONLY);
  if (!in.IsOpen()) {
    TraceError("IPConnection::SendFile() - Failed to open file for transmission.");
    return false;
  }
  in.AdviseSequential();
  // Blocks are whole keys long, except perhaps the last, matching how ReceiveFile decodes them.
  const std::size_t blockSize = static_cast<std::size_t>(FileBlockSize());
  const auto block = std::make_unique_for_overwrite<char[]>(blockSize);
  for (std::int64_t left = size; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(blockSize)));
    // A file shorter than its row says cannot be framed: the link ends.
    if (!in.ReadExactly(block.get(), n)) return false;
    codec_.Encode(kUserKey, static_cast<std::int64_t>(n), block.get());
    if (transfer.Write(block.get(), n) != SocketTransfer::Outcome::Done) return false;
    left -= static_cast<std::int64_t>(n);
  }
  return true;
}

// ---- reading -----------------------------------------------------------------

int IPConnection::ReadNextMessage(int idleWaitMs, bool& idle) {
  // Returns kDone with `idle` set and no message when nothing arrived within idleWaitMs. Only the
  // header read is given that wait; the body and files are read without it.
  if (socketState_ == kSocketClosed) return kNotConnected;
  // Before the logon is written there is nothing to read.
  if (logonState_ == kLogonConnected) {
    TraceError("IPConnection::ReceiveMessage() - Not logged on");
    return kNotLoggedOn;
  }
  SocketTransfer transfer(socket_, receiveStop_, retryLimit_, socketWake_);
  // Only a logged-on link has lost something: a cut logon is told by Connect.
  const auto lost = [this](const char* why, LinkEnd cause) {
    TraceError(why);
    if (logonState_ == kLoggedOn) NoteEnd(cause);
    MarkBroken(kReceiveSide);
    return kReceiveFailed;
  };

  unsigned char header[Msg::kHeaderSize];
  const SocketTransfer::Outcome headerOutcome =
      transfer.Read(reinterpret_cast<char*>(header), sizeof header, idleWaitMs);
  idle = headerOutcome == SocketTransfer::Outcome::Idle;
  if (idle) return kDone;
  if (headerOutcome != SocketTransfer::Outcome::Done) {
    return lost("IPConnection::ReceiveMessage() - Unknown socket error while receiving header", CauseOf(headerOutcome));
  }
  // Headers from the server are decoded with the user key, the logon's answer included.
  codec_.Decode(kUserKey, sizeof header, header);
  Msg message;
  const std::uint32_t length = message.ReadHeader(header);
  // The length is checked before any room is made for the body.
  if (length > Msg::kMaxBodyLength) {
    return lost("IPConnection::ReceiveMessage() - body length out of range", LinkEnd::kUnreadable);
  }
  if (!message.SetBodyLength(length)) {
    return lost("IPConnection::ReceiveMessage() - no room for the body", LinkEnd::kUnreadable);
  }
  if (length > 0) {
    const SocketTransfer::Outcome bodyOutcome = transfer.Read(message.GetBody(), length);
    if (bodyOutcome != SocketTransfer::Outcome::Done) {
      return lost("IPConnection::ReceiveMessage() - Unknown socket error while receiving body", CauseOf(bodyOutcome));
    }
    codec_.Decode(kUserKey, length, message.GetBody());
  }
  if (CarriesFilesIn(message.GetMessageId())) {
    const LinkEnd filesCause = ReceiveFiles(transfer, message);
    if (filesCause != LinkEnd::kNone) {
      return lost("IPConnection::ReceiveMessage() - files behind the reply not received", filesCause);
    }
  }

  {
    std::lock_guard lock(mutex_);
    inbound_.push_back(message);
    // A reply takes its request off awaiting_ by the original stamp; messages matching no request
    // leave awaiting_ untouched.
    const auto answered = std::find_if(awaiting_.begin(), awaiting_.end(), [&](const Msg& request) {
      return request.GetOriginalStamp() == message.GetOriginalStamp();
    });
    if (answered != awaiting_.end()) awaiting_.erase(answered);
    wake_.notify_all();
  }
  // Handled after the message is already queued, so a refusal or goodbye still reaches
  // ReceiveMessage.
  const int result = TakeInMessage(message);
  if (hooks_.changed) hooks_.changed();
  return result;
}

// While the logon is sent, messages go to TakeLogonReply. A refusal once logged on keeps its text
// and ends the link as a refused logon does.
int IPConnection::TakeInMessage(const Msg& message) {
  if (logonState_ == kLogonSent) {
    const int result = TakeLogonReply(message);
    if (result != kDone) return result;
  } else if (logonState_ == kLoggedOn && message.GetMessageId() == MSGID_LOGON_REFUSED) {
    // The account was locked out, given a new certificate or removed: the server
    // says why before its goodbye, and the link ends as a refused logon does.
    {
      std::lock_guard lock(mutex_);
      refusalText_ = BodyText(message);
    }
    NoteEnd(LinkEnd::kLogonRefused);
  }
  // A goodbye stops both threads and drains the link. After our own logoff it is the expected
  // answer and notes no cause. kNotLoggedOn ends the receive thread.
  if (message.GetMessageId() == MSGID_BYE) {
    {
      std::lock_guard lock(mutex_);
      StopBothLocked();
    }
    linkState_ = kLinkDrained;
    if (logonState_ != kLoggedOff) NoteEnd(LinkEnd::kServerGoodbye);
    TraceError("IPConnection::ReceiveMessage() - Wexmoor sent MSGID_BYE");
    return kNotLoggedOn;
  }
  return kDone;
}

// During the logon, messages other than a refusal or an acceptance are ignored. An accepted body
// holds the new logon code and may hold a stamp counter; an empty body counts as a refusal and
// breaks the receive side.
int IPConnection::TakeLogonReply(const Msg& reply) {
  if (reply.GetMessageId() == MSGID_LOGON_REFUSED) {
    TraceError("IPConnection::ReceiveMessage() - Logon rejected");
    std::lock_guard lock(mutex_);
    refusalText_ = BodyText(reply);
    logonState_ = kLogonRefused;
    wake_.notify_all();
    return kDone;
  }
  if (reply.GetMessageId() != MSGID_LOGON_ACCEPTED) return kDone;
  const std::string body = BodyText(reply);
  if (body.empty()) {
    TraceError("IPConnection::ReceiveMessage() - Logon faulty");
    logonState_ = kLogonRefused;
    MarkBroken(kReceiveSide);
    return kReceiveFailed;
  }
  std::string code;
  const std::string rest = ReadStringField(code, body);
  std::string libraryName;
  int userNumber = 0;
  {
    std::lock_guard lock(mutex_);
    identity_ = reply.GetUserIdentity();
    serverCapabilities_ = WireCapabilities::Announced(WireCapabilities::Side::kServer, reply.GetSecondTime());
    // Stamps keep rising across logons: earlier ones may still be awaited or mapped.
    if (!rest.empty()) {
      std::int32_t counter = 0;
      ReadIntField(counter, rest);
      // The counter only rises: with 5 here and 40 from the server, the next stamp is 41. Zero or
      // negative values are ignored.
      if (counter > 0) stampCounter_ = std::max(stampCounter_, static_cast<std::uint32_t>(counter));
    }
    connection_.SetLogonCode(code);
    libraryName = connection_.GetName();
    userNumber = connection_.GetUserNumber();
  }
  // The hook gets copies taken under the lock and runs outside it.
  if (hooks_.logonCodeChanged) hooks_.logonCodeChanged(libraryName, userNumber, code);
  wasLoggedOn_ = true;
  {
    // Under the lock: the send thread may be about to wait for what the logon frees.
    std::lock_guard lock(mutex_);
    logonState_ = kLoggedOn;
    wake_.notify_all();
  }
  return kDone;
}

// Each flagged row's file follows on the wire in row order and is written to a temporary file
// named by the hook. With no hook, or an empty name, the reply fails. On success the rewritten
// rows become the body, carrying the temporary paths to the caller; on failure every file created
// is removed.
LinkEnd IPConnection::ReceiveFiles(SocketTransfer& transfer, Msg& message) {
  std::optional<FileReplyBody> body = FileReplyBody::Parse(BodyText(message));
  if (!body) return LinkEnd::kUnreadable;
  std::vector<std::string> created;
  LinkEnd cause = LinkEnd::kNone;
  {
    // Each file is decoded and written while the next bytes arrive.
    ReceivedFileWriter writer(static_cast<std::size_t>(FileBlockSize()), [this](char* data, std::size_t length) {
      codec_.Decode(kUserKey, static_cast<std::int64_t>(length), data);
    });
    for (FileReplyRow& row : body->rows) {
      if (!row.flagged) continue;
      row.temporaryPath = hooks_.temporaryFileName ? hooks_.temporaryFileName() : std::string();
      if (row.temporaryPath.empty()) {
        cause = LinkEnd::kFileNotWritten;
        break;
      }
      created.push_back(row.temporaryPath);
      cause = ReceiveFile(transfer, writer, row.temporaryPath, row.size);
      if (cause != LinkEnd::kNone) break;
    }
    // A failure the writer reports only at the end counts, unless an earlier cause stands.
    if (!writer.Finish() && cause == LinkEnd::kNone) cause = LinkEnd::kFileNotWritten;
  }
  fileProgress_.Finish();
  if (cause == LinkEnd::kNone && !message.SetBody(body->Rewrite())) cause = LinkEnd::kUnreadable;
  // A file cut short is never left behind.
  if (cause != LinkEnd::kNone) {
    for (const std::string& path : created) std::remove(path.c_str());
  }
  return cause;
}

// Reads the file in blocks taken from the writer, which decodes and writes each while the next is
// read. A writer failure is checked before each block.
LinkEnd IPConnection::ReceiveFile(SocketTransfer& transfer, ReceivedFileWriter& writer, const std::string& path,
                                  std::int64_t size) {
  writer.Open(path);
  // Blocks are whole keys long, so each decodes from key byte 0 as part of the whole file.
  const std::size_t blockSize = static_cast<std::size_t>(FileBlockSize());
  fileProgress_.Start(size);
  for (std::int64_t left = size; left > 0;) {
    if (writer.Failed()) return LinkEnd::kFileNotWritten;
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(blockSize)));
    std::unique_ptr<char[]> block = writer.TakeBlock();
    const SocketTransfer::Outcome outcome = transfer.Read(block.get(), n);
    // A transfer that did not finish gives its cause through CauseOf.
    if (outcome != SocketTransfer::Outcome::Done) return CauseOf(outcome);
    writer.Write(std::move(block), n);
    left -= static_cast<std::int64_t>(n);
    fileProgress_.Add(static_cast<std::int64_t>(n));
  }
  writer.Close();
  return LinkEnd::kNone;
}
