#include "server/admin/UserCertificateIssuer.h"

#include "common/CertificateFile.h"
#include "platform/CriticalSection.h"
#include "server/store/CWexmoorDoc.h"
#include "platform/fs.h"
#include "server/store/TlsSettings.h"

UserCertificateIssuer::Result UserCertificateIssuer::Issue(int userId, const std::string& path,
                                                           std::string& reason) {
  platform::CriticalSection::Lock hold(document_.GetUserTableSection());
  ServerSettings& settings = document_.GetSettings();
  const std::string root = document_.GetRootPath();
  UserAccount issued;
  std::string text;
  if (!settings.DraftCertificateText(settings.FindUserIndex(userId), text, issued)) return Result::UserAbsent;
  text += TlsSettings::CertificatePinRecord(root, settings.GetPort());
  // The file first: until the users file holds its code, the old certificate stays valid.
  if (!CertificateFile::Write(path, text, &reason)) return Result::FileNotWritten;
  std::optional<UserAccount> before;
  const bool present = settings.UpdateUser(userId, [&](UserAccount& account) {
    before = account;
    account.RestoreLogonCodes(issued.GetLogonCodes());
    account.SetKeyText(issued.GetKeyText());
  });
  if (present && settings.SaveUsers(root)) return Result::Written;
  if (present) {
    settings.UpdateUser(userId, [&before](UserAccount& account) {
      account.RestoreLogonCodes(before->GetLogonCodes());
      account.SetKeyText(before->GetKeyText());
    });
  }
  // A certificate whose code was never saved would be refused at its first logon.
  platform::fs::DeleteFile(path);
  return present ? Result::UsersNotSaved : Result::UserAbsent;
}

std::string UserCertificateIssuer::WrittenText(const std::string& path) {
  return "Certificate " + path + " created successfully and is now operational";
}

std::string UserCertificateIssuer::NotWrittenText(const std::string& path, const std::string& reason) {
  return "Failed to write certificate " + path + ": " + reason;
}
