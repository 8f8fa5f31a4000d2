#include "server/engine/requests/LogonService.h"

#include <climits>
#include <optional>

#include "common/RecordFields.h"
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
  const UserAccount::LogonAttempt attempt{fields.code, request.fingerprint, request.peer.tls};
  Result result;
  bool lockedNow = false;
  std::string accountName;
  LogonNotice::Refusal refusal = LogonNotice::Refusal::NoSuchAccount;
  const auto check = [&](UserAccount& account) -> ServerSettings::UserChange {
    accountName = account.GetName();
    // Only a request that knows the account's name and password may change it.
    if (account.GetName() != fields.name || account.GetPassword() != fields.password) {
      refusal = LogonNotice::Refusal::WrongNameOrPassword;
      return {};
    }
    const UserAccount::LogonCodes before = account.GetLogonCodes();
    if (plainRefused) {
      refusal = LogonNotice::Refusal::TlsNeeded;
      account.SpendPlainCode(attempt);
      return {true, before};
    }
    if (account.IsLockedOut()) {
      refusal = LogonNotice::Refusal::LockedOut;
      account.NoteRefusedAttempt(attempt);   // its bytes must not log on once the account is unlocked
      return {true, std::nullopt};
    }
    const UserAccount::CodeMatch match = account.CheckLogonCode(attempt);
    if (match == UserAccount::CodeMatch::Spent) {
      refusal = LogonNotice::Refusal::SpentCode;
      account.NoteRefusedAttempt(attempt);
      return {true, std::nullopt};
    }
    if (match == UserAccount::CodeMatch::None) {
      refusal = LogonNotice::Refusal::WrongCode;
      account.NoteRefusedAttempt(attempt);
      lockedNow = account.IsLockoutTrapSet();
      if (lockedNow) account.LockOut();
      return {true, std::nullopt};
    }
    account.AcceptLogonCode(match, attempt);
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
  if (!result.accepted) {
    const Result refused = Refuse(request, fields.userId, accountName, refusal);
    if (lockedNow) LogonNotice(document_.GetNotes(), request.peer).LockedOut(fields.userId, accountName);
    return refused;
  }
  if (!outcome.saved) {
    // Handing out a code the file does not hold would make the next logon fail once
    // the server restarts: the account went back to the code the file holds.
    if (!outcome.codeKept) return {};
    result.code = *outcome.codeKept;
  }
  throttle_.NoteAccepted(fields.userId);
  LogonNotice(document_.GetNotes(), request.peer).Accepted(fields.userId, accountName);
  return result;
}
