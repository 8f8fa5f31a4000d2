#include "server/engine/requests/RequestDispatcher.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "common/RecordFields.h"
#include "common/RequestTable.h"
#include "server/engine/connections/ReplyText.h"
#include "server/engine/connections/RTE.h"
#include "server/engine/requests/LibraryRequests.h"
#include "server/engine/requests/LogonService.h"
#include "server/engine/requests/RequestRights.h"
#include "server/store/CWexmoorDoc.h"

namespace {

std::mutex replyHookMutex;
std::function<void()> replyQueuedHook;
// Read on every reply, so that replies take no lock shared by all connections
// while no test installs a hook.
std::atomic<bool> replyHookInstalled{false};

// The reply that refuses a request with a lone code, for the requests that have one.
std::optional<MessageId> FailureReplyOf(MessageId request) {
  const RequestEntry* row = FindRequest(request);
  if (row == nullptr || row->failureIsResult) return std::nullopt;
  return row->failureReply;
}

// A body the reply cannot hold is never sent empty: the request's failure reply
// says it was too large. False when the request has none.
bool RefuseAsTooLarge(Msg& reply, const Msg& request, MessageId id) {
  const std::optional<MessageId> failed = FailureReplyOf(request.GetMessageId());
  if (!failed || *failed == id) return false;
  reply.SetMessageId(*failed);
  return reply.SetBody(AppendIntField(RequestDispatcher::kReplyTooLargeCode, ""));
}

// Stamps the engine's reply message for the request and moves it to the outbound
// queue with the charge that counted it.
bool QueueReply(RTE& engine, const Msg& request, TransferBudget::Charge charge) {
  Msg& reply = engine.GetReplyMessage();
  reply.SetOriginalStamp(request.GetOriginalStamp());
  reply.SetReplyStamp(static_cast<std::uint32_t>(engine.NextReplyNumber()));
  const bool queued = engine.QueueMessage(std::move(reply), std::move(charge));
  if (!replyHookInstalled) return queued;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(replyHookMutex);
    hook = replyQueuedHook;
  }
  if (hook) hook();
  return queued;
}

}  // namespace

RequestDispatcher::RequestDispatcher() {
  Register(MSGID_LOGON, [this](RTE& engine, const Msg& request) { return Logon(engine, request); });
  Register(MSGID_LOGOFF, &RequestDispatcher::Logoff);
  RegisterProjectTreeRequests(*this);
  RegisterDocumentListRequests(*this);
  RegisterCheckOutRequests(*this);
  RegisterRetrievalRequests(*this);
  RegisterReferenceRequests(*this);
  RegisterRightsRequests(*this);
}

void RequestDispatcher::Register(MessageId id, Handler handler) {
  if (handler) {
    handlers_[id] = std::move(handler);
  } else {
    handlers_.erase(id);
  }
  served_ = WireCapabilities();
  for (const auto& [served, ignored] : handlers_) {
    if (const std::optional<WireExtension> extension = ExtensionOfRequest(served)) served_ = served_.With(*extension);
  }
}

bool RequestDispatcher::Dispatch(RTE& engine, const Msg& request) const {
  const MessageId id = request.GetMessageId();
  if (!engine.IsLoggedOn() && id != MSGID_LOGON) {
    SendReply(engine, request, MSGID_BYE, "");
    return false;
  }
  if (engine.IsLoggedOn() && !SessionStillValid(engine)) {
    SendReply(engine, request, MSGID_LOGON_REFUSED, kSessionEndedText);
    return false;
  }
  if (!IsRequestId(id) && !MayRequest(engine.GetPeerCapabilities(), id)) return false;
  const auto found = handlers_.find(id);
  if (found == handlers_.end()) return false;
  bool keep = true;
  if (RequestRights::RefuseOutsideRights(engine, request, found->second, keep)) return keep;
  return found->second(engine, request);
}

bool RequestDispatcher::SendReply(RTE& engine, const Msg& request, MessageId id, const std::string& body) {
  Msg& reply = engine.GetReplyMessage();
  reply.SetMessageId(id);
  if (!reply.SetBody(body) && !RefuseAsTooLarge(reply, request, id)) return false;
  return QueueReply(engine, request, engine.NewReplyCharge());
}

bool RequestDispatcher::SendReply(RTE& engine, const Msg& request, MessageId id, std::string_view head,
                                  ReplyText& tail) {
  Msg& reply = engine.GetReplyMessage();
  reply.SetMessageId(id);
  if (!tail.MoveInto(reply, head) && !RefuseAsTooLarge(reply, request, id)) return false;
  return QueueReply(engine, request, tail.TakeCharge());
}

std::optional<std::string> RequestDispatcher::ActingUserName(const RTE& engine) {
  if (!engine.IsLoggedOn()) return std::nullopt;
  const std::optional<UserAccount> account =
      engine.GetDocument().GetSettings().FindUser(static_cast<int>(engine.GetUserIdentity().GetUserId()));
  if (!account) return std::nullopt;
  return account->GetName();
}

void RequestDispatcher::SetReplyQueuedHookForTesting(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(replyHookMutex);
  replyHookInstalled = static_cast<bool>(hook);
  replyQueuedHook = std::move(hook);
}

bool RequestDispatcher::Logon(RTE& engine, const Msg& request) const {
  CWexmoorDoc& document = engine.GetDocument();
  const UserIdentity identity = request.GetUserIdentity();
  const LogonService::Request logon{identity.GetUserId(), request.GetBody() ? request.GetBody() : "",
                                    engine.GetLogonSession().GetPeer()};
  // An address with refusals waiting already is closed before anything is judged,
  // so the close says nothing about the name, password or code it sent.
  if (!throttle_.MayJudge(logon.peer.address)) return false;
  LogonService service(document, throttle_);
  // The plain wire must not carry a logon: a matching one spends its code.
  if (engine.LogonNeedsTls()) {
    return RefuseLogon(engine, request, service.RefusePlainLogon(logon).delay, kTlsNeededText);
  }
  const LogonService::Result result = service.Logon(logon);
  if (!result.accepted) return RefuseLogon(engine, request, result.delay, "");
  // The connection counts as logged on before 5009 is queued, so a request sent
  // the moment 5009 arrives is already read with the user's key.
  // The session first: once the connection counts as logged on, the console checks it.
  engine.GetLogonSession().Begin(result.generation, result.code);
  if (!engine.CompleteLogon(identity)) return RefuseLogon(engine, request, {}, "");
  engine.SetPeerCapabilities(WireCapabilities::Announced(WireCapabilities::Side::kClient, request.GetSecondTime()));
  Msg& reply = engine.GetReplyMessage();
  reply.SetSecondTime(served_.Announcement(WireCapabilities::Side::kServer));
  const bool sent = SendReply(engine, request, MSGID_LOGON_ACCEPTED, result.code);
  reply.SetSecondTime({});
  return sent;
}

bool RequestDispatcher::RefuseLogon(RTE& engine, const Msg& request, std::chrono::milliseconds delay,
                                    const char* text) const {
  if (delay.count() > 0) {
    const std::string& address = engine.GetLogonSession().GetPeer().address;
    // Beyond the address's few places a refusal waits still counted among the
    // connections not logged on, whose bound then holds it.
    const bool placed = throttle_.TryBeginWait(address);
    if (placed) engine.BeginRefusalWait();
    if (refusalWait_) {
      refusalWait_(engine, delay);
    } else {
      engine.PauseUnlessStopped(delay);   // the connection's own thread; a stop ends it
    }
    if (placed) throttle_.EndWait(address);
  }
  SendReply(engine, request, MSGID_LOGON_REFUSED, text);
  return false;
}

bool RequestDispatcher::SessionStillValid(RTE& engine) {
  ServerSettings& settings = engine.GetDocument().GetSettings();
  const int userId = static_cast<int>(engine.GetUserIdentity().GetUserId());
  if (!engine.GetLogonSession().StillValid(settings, userId)) return false;
  const std::string handedOut = engine.GetLogonSession().TakeUnconfirmedCode();
  if (!handedOut.empty()) {
    settings.UpdateUser(userId, [&handedOut](UserAccount& account) { account.ConfirmCodeReceived(handedOut); });
  }
  return true;
}

bool RequestDispatcher::Logoff(RTE& engine, const Msg& request) {
  // The answer is a reply like any other: the 5008's stamp and a fresh reply number.
  Msg& reply = engine.GetReplyMessage();
  reply.SetOriginalStamp(request.GetOriginalStamp());
  reply.SetReplyStamp(static_cast<std::uint32_t>(engine.NextReplyNumber()));
  engine.Logoff();
  return true;
}
