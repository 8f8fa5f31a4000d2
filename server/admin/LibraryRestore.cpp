/*
 * Replaces a library's root with a backup. It opens the backup read-only and verifies it, settles
 * what a cut-short restore left, and stages a full copy beside the root, keeping the current
 * account files unless withAccounts is set. It then exchanges the staging folder and the root in
 * one rename and sets the old tree aside. Marks on the staging folder (copying, then ready) let
 * the next start or restore finish or drop a restore that was cut short. Each Outcome pairs
 * success with the text told to the administrator.
 */
#include "server/admin/LibraryRestore.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "common/BuiltInKeys.h"
#include "common/SystemReason.h"
#include "platform/DiskChangeHook.h"
#include "platform/fs.h"
#include "server/admin/LibraryTreeCopy.h"
#include "server/store/BackupLeftover.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/LibraryGroups.h"
#include "server/store/RestoreLeftover.h"
#include "server/store/ServerSettings.h"
#include "server/store/TlsSettings.h"

namespace {

// Errors are ignored: this runs only on a failure path whose own reason is what gets reported.
std::string Removed(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return folder;
}

}  // namespace

// The files taken from the current library instead of the backup when accounts are not restored.
const char* const LibraryRestore::kAccountFiles[] = {
    ServerSettings::kUsersFileName,      LibraryGroups::kFileName,  TlsSettings::kFileName,
    TlsSettings::kCertificateFileName,   TlsSettings::kKeyFileName,
};

LibraryRestore::Outcome LibraryRestore::Restore(const std::string& folder, const std::string& namedFolder,
                                                bool withAccounts) {
  const std::string nothing = "; nothing changed";
  // A backup names its root-path file last, so without that file there is no whole backup; a
  // cut-short one is told apart by its leftover.
  if (!platform::fs::IsFile(folder + "/" + CWexmoorDoc::kRootPathFileName)) {
    if (BackupLeftover::IsIn(folder)) return {false, BackupLeftover::CutShortText(namedFolder) + nothing};
    return {false, namedFolder + " holds no backup (it has no " + CWexmoorDoc::kRootPathFileName + ")" + nothing};
  }
  CWexmoorDoc backup(
      {folder, document_.GetLockFolder(), CertificateBuiltInKey(), /*administration=*/true, /*readOnly=*/true});
  if (!backup.OpenUsers()) {
    return {false, "The backup in " + namedFolder + " cannot be opened: " + backup.GetStartProblem() + nothing};
  }
  const LibraryVerifier::Report restored = LibraryVerifier(backup).Verify();
  // A backup with any problem is refused before anything changes; the text gives the count and the
  // first problem.
  if (!restored.problems.empty()) {
    return {false, "The backup in " + namedFolder + " has " + std::to_string(restored.problems.size()) +
                       " problem(s), the first: " + restored.problems.front() +
                       " (wexmoor admin --workdir " + namedFolder + " verify lists them)" + nothing};
  }
  // The current library is verified only for the counts in the "before" part of the text.
  const LibraryVerifier::Report current = LibraryVerifier(document_).Verify();
  // Worked out before the exchange, while the backup and the current settings still sit in their
  // own roots.
  const std::string reissue = withAccounts ? NewCertificatesText(backup) : "";

  const std::string root = document_.GetRootPath();
  const std::string staging = RestoreLeftover::StagingPath(root);
  // What a restore cut short left is ended first; only a folder no restore marked stays.
  std::string settled = RestoreLeftover::Settle(root);
  if (RestoreLeftover::Blocks(root)) return {false, settled + nothing};
  if (!settled.empty()) settled += ".\n";
  if (const std::string problem = Stage(backup.GetRootPath(), staging, withAccounts); !problem.empty()) {
    Removed(staging);
    return {false, settled + problem + nothing};
  }
  // One step: the root holds the whole backup or is as it was.
  if (!platform::ChangeDisk(
          [&] { return ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, root.c_str(), RENAME_EXCHANGE); })) {
    const std::string why = SystemReason::Of(errno);
    Removed(staging);
    return {false, settled + "The backup could not take the place of " + root + " (" + why + ")" + nothing};
  }
  // Keeps the document opened on the replaced tree from writing its state into the restored root
  // on shutdown.
  document_.SkipShutdownSave();
  // Syncing the parent makes the exchanged names last through a crash; the second sync does the
  // same for the setting aside.
  platform::fs::SyncPath(platform::fs::ParentFolder(root));
  const std::string aside = RestoreLeftover::SetAside(root);
  platform::fs::SyncPath(platform::fs::ParentFolder(root));
  // Left marked, the next start or restore tries the naming again.
  if (aside != staging) RestoreLeftover::Unmark(root);
  return {true, settled + "The backup in " + namedFolder + " is the library now: " + Counts(restored) +
                    " (before: " + Counts(current) + ").\n" +
                    (withAccounts ? "Its accounts, groups and TLS key are the backup's too.\n" + reissue
                                  : "The accounts with their codes and keys, the groups and the TLS key are kept.\n") +
                    "The library as it was is kept in " + aside};
}

std::string LibraryRestore::Stage(const std::string& backupRoot, const std::string& staging, bool withAccounts) const {
  // The copying mark is set before anything is copied, so a staging folder cut short midway is
  // known as unfinished.
  if (!platform::fs::CreateFolder(staging) || !RestoreLeftover::Mark(staging, RestoreLeftover::kCopying)) {
    return "The folder " + staging + " could not be made";
  }
  LibraryTreeCopy copy(backupRoot, staging);
  if (std::string problem = copy.Pass(); !problem.empty()) return "The backup could not be copied: " + problem;
  if (!withAccounts) {
    const std::string root = document_.GetRootPath();
    for (const char* name : kAccountFiles) {
      const std::string kept = root + "/" + name;
      const std::string replaced = staging + "/" + name;
      // A current file that does not exist is deleted from the staging folder; for example, with
      // no TLS key in the current library, the backup's key does not come back.
      const bool ok = platform::fs::Exists(kept)
                          ? platform::fs::CopyFile(kept, replaced, platform::fs::CopyMode::Overwrite)
                          : platform::fs::DeleteFile(replaced);
      if (!ok) return "The current " + kept + " could not be kept in " + staging;
    }
  }
  // The ready mark comes only after the flush, so a staging folder marked ready is whole on disk.
  if (!platform::fs::SyncFileSystemOf(staging) || !RestoreLeftover::Mark(staging, RestoreLeftover::kReady)) {
    return "The copy in " + staging + " could not be flushed";
  }
  return "";
}

// Names the backup's TCP/IP accounts whose certificates fail once it is restored. When the TLS key
// fingerprints differ, that is all of them; otherwise it is those whose current account with the
// same id has another logon code or key text. The names are joined with ", ".
std::string LibraryRestore::NewCertificatesText(const CWexmoorDoc& backup) const {
  const ServerSettings& before = backup.GetSettings();
  const ServerSettings& now = document_.GetSettings();
  // A certificate pins the TLS key it was made with.
  const bool newKey = TlsSettings::Fingerprint(backup.GetRootPath()) != TlsSettings::Fingerprint(document_.GetRootPath());
  std::string names;
  for (int index = 0; index < before.GetUserCount(); ++index) {
    const std::optional<UserAccount> account = before.GetUser(index);
    if (account->GetConnectionType() != UserAccount::kTcpIp) continue;
    const std::optional<UserAccount> current = now.FindUser(account->GetId());
    // Its user holds the current code and key, which the backup never saw.
    const bool stale = current && (current->GetLogonCode() != account->GetLogonCode() ||
                                   current->GetKeyText() != account->GetKeyText());
    if (newKey || stale) names += (names.empty() ? "" : ", ") + account->GetName();
  }
  if (names.empty()) return "";
  return "These accounts' certificates no longer log on: issue each a new one (certificate NAME FILE): " + names +
         ".\n";
}

// For example, "2 projects, 4 documents, 6 versions".
std::string LibraryRestore::Counts(const LibraryVerifier::Report& report) {
  return std::to_string(report.projects) + " projects, " + std::to_string(report.documents) + " documents, " +
         std::to_string(report.versions) + " versions";
}
