/*
 * Places each received file from the client's temporary folder into the project folder. Place
 * moves a file straight in when nothing is at the target. Otherwise it makes any backup the
 * replace mode asks for at once and hands the pair to a DurableReplacements, which Finish commits
 * by syncing the sources and renaming them over their targets. Finish must run before
 * DeleteTemporaryFiles, because held sources stay in the temporary folder until Commit renames
 * them. Messages go to the shared ReplyMessages, and backupFolder_, backedUp_ and placed_ feed
 * TellWhereFilesWent.
 */
#include "client/document/FilePlacement.h"

#include <algorithm>
#include <utility>

#include "client/document/FileComparison.h"
#include "client/document/TemporaryFiles.h"
#include "common/FileHelpers.h"
#include "common/NameValidation.h"
#include "common/StringHelpers.h"
#include "platform/fs.h"

namespace fs = platform::fs;

namespace {

// The path with every run of '/' made one: the same folder, in the form
// CreateFolderPath accepts.
std::string CollapseSeparators(const std::string& path) {
  std::string collapsed;
  for (const char c : path) {
    // A '/' is kept only when the text so far does not already end in one, so "/bk//Library"
    // becomes "/bk/Library"; every other character passes unchanged.
    if (c != '/' || collapsed.empty() || collapsed.back() != '/') collapsed += c;
  }
  return collapsed;
}

}  // namespace

void DurableReplacements::Add(std::string source, std::string target) {
  // targets_ lets Place ask whether a target is already held; Place commits what is held before
  // adding a target it already holds.
  targets_.insert(target);
  held_.push_back(Replacement{std::move(source), std::move(target)});
}

bool DurableReplacements::SyncSourceFileSystems() const {
  std::vector<std::string> synced;
  for (const Replacement& replacement : held_) {
    const std::string folder = fs::ParentFolder(replacement.source);
    // Sources are grouped by parent folder, so three files in one folder cost one sync; the first
    // failure ends the loop and makes Commit sync each file by itself instead.
    if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
    if (!fs::SyncFileSystemOf(folder)) return false;
    synced.push_back(folder);
  }
  return true;
}

std::vector<std::string> DurableReplacements::Commit() {
  // One flush of the file system costs less than one per file, but more than one file's.
  const bool allSynced = held_.size() > 1 && SyncSourceFileSystems();
  std::vector<bool> synced;
  synced.reserve(held_.size());
  for (const Replacement& replacement : held_) synced.push_back(allSynced || fs::SyncPath(replacement.source));
  std::vector<std::string> kept;
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    const Replacement& replacement = held_[i];
    // A source whose sync failed is never renamed, so its target keeps the user's file. CopyFile
    // with overwrite is tried only when RenameOver fails, and a pair that neither call replaces
    // goes to kept.
    const bool replaced = synced[i] && (fs::RenameOver(replacement.source, replacement.target) ||
                                        fs::CopyFile(replacement.source, replacement.target, fs::CopyMode::Overwrite));
    if (!replaced) {
      kept.push_back(replacement.target);
      continue;
    }
    const std::string folder = fs::ParentFolder(replacement.target);
    // Each distinct target folder is recorded once, so one call below syncs its new entries.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  // Each file is whole on disk under either name; this only keeps the new names.
  for (const std::string& folder : folders) fs::SyncPath(folder);
  // Cleared whatever the outcome, so Holds is false afterwards and a second Commit does nothing
  // for these pairs.
  held_.clear();
  targets_.clear();
  return kept;
}

FilePlacement::FilePlacement(FilePlacementSettings settings, ReplyMessages& messages)
    : settings_(std::move(settings)), messages_(messages) {}

bool FilePlacement::MakeFolder() {
  if (CreateFolderPath(settings_.folder)) return true;
  messages_.Add(kFolderNotMade, settings_.folder);
  return false;
}

void FilePlacement::NoteRefused(const std::string& name) {
  if (settings_.checkOut) messages_.Add(kCheckedOutElsewhere, name);
}

bool FilePlacement::Place(const std::string& name, const std::string& temporaryPath) {
  // The name is checked before any path is built, so a name such as ".." or "a/b" is reported as
  // given and never joined to the folder.
  if (!IsValidStoredName(name)) {
    messages_.Add(kNotPlaced, name);
    return false;
  }
  const std::string target = EnsureTrailingBackslash(settings_.folder) + name;
  // A name met again replaces what its earlier row put there, in row order.
  if (replacements_.Holds(target)) Finish();
  // Only a file held by the temporary-file folder is ever moved, so a path elsewhere is never
  // renamed into the project.
  if (!IsTemporaryFile(temporaryPath)) {
    messages_.Add(kNotPlaced, target);
    return false;
  }
  // The file keeps its mode bits when moved, so the bit is set here first.
  const bool marked = fs::SetReadOnly(temporaryPath, settings_.readOnly) || !settings_.readOnly;
  // Nothing of the user's is at the target, so a new file needs no sync; the move
  // itself finds out whether something is there.
  if (fs::MoveNoReplace(temporaryPath, target)) {
    // Recorded so DeleteTemporaryFiles skips this path.
    movedTemporaries_.insert(temporaryPath);
    if (!marked) messages_.Add(kNotReadOnly, target);
    placed_ = true;
    return true;
  }
  // Reached only when the no-replace move failed. A missing target means the move failed for some
  // other reason, a folder is never replaced, and a due backup that fails keeps the user's file.
  const bool kept = !fs::Exists(target) || fs::IsFolder(target) ||
                    (IsBackupDue(target, temporaryPath) && !BackUp(target, name));
  if (kept) {
    messages_.Add(kNotPlaced, target);
    return false;
  }
  // Any due backup is already made by this point, before the replacement is committed.
  replacements_.Add(temporaryPath, target);
  // The read-only failure is held until Finish, so it is reported only when the replacement
  // actually happens.
  if (!marked) notMarked_.push_back(target);
  placed_ = true;
  return true;
}

std::vector<std::string> FilePlacement::Finish() {
  const std::vector<std::string> kept = replacements_.Commit();
  for (const std::string& target : kept) messages_.Add(kNotPlaced, target);
  // A target left as it was gets kNotPlaced only, not kNotReadOnly as well.
  for (const std::string& target : notMarked_) {
    if (std::find(kept.begin(), kept.end(), target) == kept.end()) messages_.Add(kNotReadOnly, target);
  }
  notMarked_.clear();
  return kept;
}

void FilePlacement::DeleteTemporaryFiles(const std::vector<std::string>& temporaryPaths) const {
  for (const std::string& path : temporaryPaths) {
    // Moved paths are skipped, and a path outside the temporary folder or no longer a file is left
    // alone.
    if (movedTemporaries_.count(path) == 0 && IsTemporaryFile(path)) fs::DeleteFile(path);
  }
}

void FilePlacement::TellWhereFilesWent() {
  if (settings_.ownFolder && placed_) messages_.Add(kPlacedInOwnFolder, settings_.folder);
  // backedUp_ is set only by BackUp after backupFolder_ has a value, so the dereference always
  // finds one.
  if (backedUp_) messages_.Add(kBackedUpIn, *backupFolder_);
}

std::string FilePlacement::BackupFolderFor(const std::string& backupRoot, const std::vector<std::string>& shownPath) {
  if (backupRoot.empty() || shownPath.empty()) return "";
  std::string backup = backupRoot;
  for (std::string name : shownPath) {
    TrimString(name);
    // One bad level empties the whole result, which BackUp then treats as having no backup folder.
    if (!IsValidStoredName(name)) return "";
    backup = EnsureTrailingBackslash(backup) + name;
  }
  return CollapseSeparators(backup);
}

bool FilePlacement::IsTemporaryFile(const std::string& path) const {
  return TemporaryFiles::Holds(settings_.temporaryFolder, path) && fs::IsFile(path);
}

bool FilePlacement::IsBackupDue(const std::string& target, const std::string& temporaryPath) const {
  switch (settings_.replaceMode) {
    case 1:
      return true;
    case 2:
      return !fs::IsReadOnly(target);
    case 3:
      // Mode 3 compares bytes: "local" against "locaL" makes a backup due, while identical content
      // does not.
      return !FilesHaveSameContent(target, temporaryPath);
    default:
      return false;
  }
}

bool FilePlacement::BackUp(const std::string& target, const std::string& name) {
  if (!backupFolder_) {
    // Worked out once and kept even when empty, so after one such failure every later backup in
    // this placement fails too.
    backupFolder_ = BackupFolderFor(settings_.backupRoot, settings_.shownPath);
  }
  if (backupFolder_->empty() || !CreateFolderPath(*backupFolder_)) return false;
  const std::string base = EnsureTrailingBackslash(*backupFolder_) + name;
  // Tries base, then base.1 up to base.9999. The first name not present is used, and if all 10000
  // are taken the result is false.
  for (int number = 0; number <= kMaxBackupNumber; ++number) {
    const std::string candidate = number == 0 ? base : base + "." + std::to_string(number);
    if (fs::Exists(candidate)) continue;
    // FailIfExists keeps a backup that appeared after the Exists check; the loop returns at the
    // first free name whether or not the copy worked.
    const bool copied = fs::CopyFile(target, candidate, fs::CopyMode::FailIfExists);
    backedUp_ = backedUp_ || copied;
    return copied;
  }
  return false;
}
