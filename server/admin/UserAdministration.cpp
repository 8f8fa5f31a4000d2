/*
 * Makes the user-table changes behind UserAdministration's results, each under the document's
 * user-table section. Remove and Change apply the change in memory, save the users file, and on
 * failure undo the in-memory change before returning NotSaved. errno is taken right after the
 * failed save and set again on return, since the undo can overwrite it. Add relies on the
 * document's AddUser for its save. The static helpers build the texts the administrator is shown.
 */
#include "server/admin/UserAdministration.h"

#include <cerrno>
#include <optional>

#include "platform/CriticalSection.h"
#include "server/store/CWexmoorDoc.h"
#include "common/SystemReason.h"

namespace {

// NotSaved, with errno as the failed save left it: undoing the change in memory may not change it.
UserAdministration::Result NotSavedBecause(int error) {
  errno = error;
  return UserAdministration::Result::NotSaved;
}

}  // namespace

UserAdministration::Result UserAdministration::Add(UserAccount& account) {
  platform::CriticalSection::Lock hold(document_.GetUserTableSection());
  // -1 means no duplicate; checking under the section keeps two concurrent adds from both passing.
  if (document_.GetSettings().FindDuplicate(account) != -1) return Result::Duplicate;
  if (document_.AddUser(account)) return Result::Done;
  // AddUser's failure leaves errno as its save set it, and it is passed through.
  return NotSavedBecause(errno);
}

UserAdministration::Result UserAdministration::Remove(int id) {
  platform::CriticalSection::Lock hold(document_.GetUserTableSection());
  ServerSettings& settings = document_.GetSettings();
  const std::optional<UserAccount> before = settings.FindUser(id);
  if (!before) return Result::Absent;
  settings.RemoveUser(id);
  if (settings.SaveUsers(document_.GetRootPath())) {
    // Not saved, the next start drops the membership all the same.
    document_.GetGroups().ForgetAccount(id);
    return Result::Done;
  }
  // errno is kept before AddUser puts the account back, since that call may change it.
  const int error = errno;
  settings.AddUser(*before);
  return NotSavedBecause(error);
}

UserAdministration::Result UserAdministration::Change(int id, const std::function<void(UserAccount&)>& change) {
  platform::CriticalSection::Lock hold(document_.GetUserTableSection());
  ServerSettings& settings = document_.GetSettings();
  const std::optional<UserAccount> before = settings.FindUser(id);
  // Whatever changed, sessions opened under the account as it was end.
  const auto changeAndEnd = [&change](UserAccount& account) {
    change(account);
    account.EndSessions();
  };
  // A failed lookup, or UpdateUser finding no account, gives Absent with nothing saved.
  if (!before || !settings.UpdateUser(id, changeAndEnd)) return Result::Absent;
  if (settings.SaveUsers(document_.GetRootPath())) return Result::Done;
  const int error = errno;
  // The whole account copy taken before the change is written back over the changed one.
  settings.UpdateUser(id, [&before](UserAccount& account) { account = *before; });
  return NotSavedBecause(error);
}

std::string UserAdministration::SaveFailedText(int error) {
  return std::string(kSaveFailedText) + ": " + SystemReason::Of(error);
}

std::string UserAdministration::LeftOutText(const ServerSettings::LeftOutAccount& account) {
  return ServerSettings::LeftOutText(account) + " That file keeps its record as it was; to serve its user again: add-user " +
         account.name + ", then a new certificate";
}

std::string UserAdministration::DuplicateText(const std::string& name) {
  return std::string(kNotUniqueText) + "\n\nUsername: an account named " + name +
         " with this connection type and IP address already exists";
}

const char* UserAdministration::ConnectionTypeText(int type) {
  static const char* const kTexts[] = {"Unknown", "TCP/IP", "Email", "RAS", "Dialin", "FTP"};
  // Types 0 to 5 index the table; anything else, for example 6 or -1, gives "".
  return type >= 0 && type < 6 ? kTexts[type] : "";
}
