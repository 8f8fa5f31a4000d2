#include "server/admin/UserCertificateIssuer.h"

#include <cerrno>
#include <optional>

#include "common/CertificateFile.h"
#include "common/SystemReason.h"
#include "platform/CriticalSection.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/TlsSettings.h"

UserCertificateIssuer::Result UserCertificateIssuer::Issue(int userId, const std::string& path,
                                                           std::string& reason) {
  platform::CriticalSection::Lock hold(document_.GetUserTableSection());
  ServerSettings& settings = document_.GetSettings();
  const std::optional<UserAccount> before = settings.FindUser(userId);
  if (!before) return Result::UserAbsent;
  std::string text;
  // The account first: a file is never written whose code the users file lacks.
  if (!settings.BuildCertificateText(settings.FindUserIndex(userId), text)) return Result::UsersNotSaved;
  text += TlsSettings::CertificatePinRecord(document_.GetRootPath(), settings.GetPort());
  if (CertificateFile::Write(path, text, &reason)) return Result::Written;
  // Nobody holds the new code: the previous certificate serves again, once saved.
  const std::optional<UserAccount> issued = settings.FindUser(userId);
  settings.UpdateUser(userId, [&before](UserAccount& account) { account.TakeCertificateOf(*before); });
  if (settings.SaveUsers(document_.GetRootPath())) return Result::FileNotWritten;
  // The users file keeps the new code: memory follows it, so no certificate serves
  // now that would stop serving at the next start.
  reason += UsersNotRestoredText(SystemReason::Of(errno));
  settings.UpdateUser(userId, [&issued](UserAccount& account) { account.TakeCertificateOf(*issued); });
  return Result::FileNotWritten;
}

std::string UserCertificateIssuer::UsersNotRestoredText(const std::string& reason) {
  return "; the users file could not be put back either (" + reason +
         "), so the account's previous certificate no longer logs on: issue a new certificate once the "
         "library's folder can be written";
}

std::string UserCertificateIssuer::WrittenText(const std::string& path) {
  return "Certificate " + path + " created successfully and is now operational";
}

std::string UserCertificateIssuer::NotWrittenText(const std::string& path, const std::string& reason) {
  return "Failed to write certificate " + path + ": " + reason;
}
