#include "server/engine/requests/LogonService.h"

#include <climits>
#include <optional>

#include "common/RecordFields.h"
#include "platform/SecretCompare.h"
#include "server/engine/requests/LogonThrottle.h"
#include "server/store/CWexmoorDoc.h"

bool LogonService::Parse(const Request& request, Fields& fields) {
  std::string rest = ReadStringField(fields.name, request.body);
  rest = ReadStringField(fields.password, rest);
  ReadStringField(fields.code, rest);
  fields.userId = request.userId > static_cast<std::uint32_t>(INT_MAX) ? -1 : static_cast<int>(request.userId);
  const std::optional<UserAccount> account =
      fields.userId < 0 ? std::nullopt : document_.GetSettings().FindUser(fields.userId);
  if (!account) {
    Refuse(request, fields.userId, "", LogonNotice::Refusal::NoSuchAccount);
    return false;
  }
  for (const std::string* field : {&fields.name, &fields.password, &fields.code}) {
    if (field->size() > UserAccount::kMaxLogonFieldLength) {
      Refuse(request, fields.userId, account->GetName(), LogonNotice::Refusal::OverLongField);
      return false;
    }
  }
  return true;
}

LogonService::Result LogonService::Logon(const Request& request) {
  Fields fields;
  if (!Parse(request, fields)) return {};
  return CheckKnownUser(request, fields, false);
}

LogonService::Result LogonService::RefusePlainLogon(const Request& request) {
  Fields fields;
  if (!Parse(request, fields)) return {};
  return CheckKnownUser(request, fields, true);
}

LogonService::Result LogonService::Refuse(const Request& request, int userId, const std::string& accountName,
                                          LogonNotice::Refusal cause) {
  const bool known = cause != LogonNotice::Refusal::NoSuchAccount;
  Result refused;
  refused.delay = throttle_.NoteRefusal(known ? userId : -1, request.peer.address);
  LogonNotice(document_.GetNotes(), request.peer).Refused(userId, accountName, cause, refused.delay);
  return refused;
}

LogonService::Result LogonService::CheckKnownUser(const Request& request, const Fields& fields, bool plainRefused) {
  ServerSettings& settings = document_.GetSettings();
  const UserAccount::LogonAttempt attempt{fields.code, request.peer.tls};
  Result result;
  bool lockedNow = false;
  std::string accountName;
  LogonNotice::Refusal refusal = LogonNotice::Refusal::NoSuchAccount;
  const auto check = [&](UserAccount& account) -> ServerSettings::UserChange {
    accountName = account.GetName();
    // A refusal that changed what the users file holds is saved whatever the once-a-second limit says.
    const auto refuse = [&](LogonNotice::Refusal cause, bool changed = false) {
      refusal = cause;
      const bool due = throttle_.TakeRefusalSave(fields.userId);
      return ServerSettings::UserChange{due || changed, std::nullopt};
    };
    // Both compared in full, in constant time: a right password takes the wrong one's path.
    const bool sameName = platform::SameSecret(account.GetName(), fields.name);
    const bool samePassword = platform::SameSecret(account.GetPassword(), fields.password);
    // Only a request that knows the account's name and password may change it.
    if (!(sameName & samePassword)) return refuse(LogonNotice::Refusal::WrongNameOrPassword);
    const UserAccount::LogonCodes before = account.GetLogonCodes();
    if (plainRefused) {
      refusal = LogonNotice::Refusal::TlsNeeded;
      account.SpendPlainCode(attempt);
      return {true, before};
    }
    if (account.IsLockedOut()) {
      const bool changed = account.NoteRefusedAttempt(attempt);
      return refuse(LogonNotice::Refusal::LockedOut, changed);
    }
    const UserAccount::CodeMatch match = account.CheckLogonCode(attempt);
    if (match != UserAccount::CodeMatch::Current) {
      const bool changed = account.NoteRefusedAttempt(attempt);
      lockedNow = match == UserAccount::CodeMatch::None && account.IsLockoutTrapSet();
      if (lockedNow) account.LockOut();
      // A lock-out is saved whenever it happens: it must hold after a restart.
      return refuse(match == UserAccount::CodeMatch::None ? LogonNotice::Refusal::WrongCode
                                                          : LogonNotice::Refusal::SpentCode,
                    changed || lockedNow);
    }
    account.AcceptLogonCode(attempt);
    result.accepted = true;
    result.code = account.GetLogonCode();
    result.generation = account.GetSessionGeneration();
    return {true, before};
  };
  const ServerSettings::PendingSave pending =
      settings.ChangeUserForSave(fields.userId, check, document_.GetUserTableSection());
  // Outside the section: the save enters it, and logons queued for it meanwhile share the next save.
  const ServerSettings::SaveOutcome outcome =
      settings.WaitForSave(pending, document_.GetRootPath(), document_.GetUserTableSection());
  LogonNotice notice(document_.GetNotes(), request.peer);
  if (!result.accepted) {
    const Result refused = Refuse(request, fields.userId, accountName, refusal);
    if (lockedNow) notice.LockedOut(fields.userId, accountName);
    return refused;
  }
  if (!outcome.saved) {
    // Its spend is not durable: the account went back to its codes, and a kill now
    // must not find a code handed out that the file does not hold.
    notice.Refused(fields.userId, accountName, LogonNotice::Refusal::NotSaved, std::chrono::milliseconds(0));
    return {};
  }
  throttle_.NoteAccepted(fields.userId);
  notice.Accepted(fields.userId, accountName);
  return result;
}
