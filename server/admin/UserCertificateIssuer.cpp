#include "server/admin/UserCertificateIssuer.h"

#include <optional>

#include "common/CertificateFile.h"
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
  settings.UpdateUser(userId, [&before](UserAccount& account) { account.TakeCertificateOf(*before); });
  settings.SaveUsers(document_.GetRootPath());
  return Result::FileNotWritten;
}

std::string UserCertificateIssuer::WrittenText(const std::string& path) {
  return "Certificate " + path + " created successfully and is now operational";
}

std::string UserCertificateIssuer::NotWrittenText(const std::string& path, const std::string& reason) {
  return "Failed to write certificate " + path + ": " + reason;
}
