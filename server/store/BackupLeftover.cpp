/*
 * Detects, describes and removes what a cut-short backup leaves in a folder. Remove keeps the copy
 * beside the in-progress folder only when the root-path file exists, deletes the rest, then
 * flushes the folder.
 */
#include "server/store/BackupLeftover.h"

#include <filesystem>
#include <span>
#include <system_error>

#include "platform/fs.h"
#include "server/store/CWexmoorDoc.h"

bool BackupLeftover::IsIn(const std::string& folder) {
  return platform::fs::IsFolder(folder + "/" + kInProgressName);
}

std::string BackupLeftover::CutShortText(const std::string& shown) {
  return shown + " holds only what a backup cut short left (" + kInProgressName + ", no " +
         CWexmoorDoc::kRootPathFileName + "): no whole library is kept there; make the backup again";
}

bool BackupLeftover::Remove(const std::string& folder, std::string& problem) {
  std::string parts[] = {folder + "/" + kInProgressName, folder + "/" + kCopyName};
  const bool copyIsWhole = platform::fs::Exists(folder + "/" + CWexmoorDoc::kRootPathFileName);
  // Only the in-progress folder is removed when the root-path file exists, and both parts
  // otherwise. A part already gone is no error for remove_all, and the first part that fails stops
  // the loop.
  for (const std::string& part : std::span<std::string>(parts, copyIsWhole ? 1 : 2)) {
    std::error_code error;
    std::filesystem::remove_all(part, error);
    if (error) {
      problem = part + " could not be removed: " + error.message();
      return false;
    }
  }
  // A flush failure fails the call even though every part was removed.
  if (!platform::fs::SyncPath(folder)) {
    problem = folder + " could not be flushed to disk";
    return false;
  }
  return true;
}
