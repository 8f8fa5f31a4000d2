/*
 * Reads and ends what a restore cut short leaves beside a library root, telling the folders apart
 * by where the mark file is. A mark in the root means the swap was made, so Settle gives the
 * staging folder (the library as it was) a dated name and only then removes the root's mark. A
 * mark, or only the start of one, in "<root>.restoring" means a copy that never took the root's
 * place, and Settle removes it. A staging folder with neither is reported and left untouched.
 * Describe follows the same cases without changing anything, and Blocks is true while either the
 * root's mark or the staging folder remains.
 */
#include "server/store/RestoreLeftover.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/fs.h"

namespace {

// Restores within one second get "-2", "-3", ... up to this.
constexpr int kAsideNames = 100;

// The root and the staging folder use the same mark name, so which folder holds it tells the
// state.
std::string MarkPath(const std::string& folder) { return folder + "/" + RestoreLeftover::kMarkName; }

// The state the mark in `folder` holds; none without a readable mark.
std::optional<std::string> MarkIn(const std::string& folder) {
  std::string state;
  // An unreadable mark counts as none here, and StateOf then tries MarkBegun.
  if (!platform::fs::ReadWholeFile(MarkPath(folder), state)) return std::nullopt;
  return state;
}

// Only the existence of the root's mark is checked, not its text: once the staged copy has taken
// the root's place, its mark is in the root.
bool SwapWasMade(const std::string& root) { return platform::fs::Exists(MarkPath(root)); }

// Whether `staging` holds nothing but the beginning of its first mark: a restore
// cut before the copy's first file.
bool MarkBegun(const std::string& staging) {
  std::vector<platform::fs::FolderEntry> entries;
  // A folder that cannot be listed is not taken as a begun mark.
  if (!platform::fs::ListFolder(staging, entries)) return false;
  const std::string temporary = std::string(".") + RestoreLeftover::kMarkName + ".";
  // all_of is true for an empty folder, so an empty staging folder counts as a copy cut during
  // copying and may be removed.
  return std::all_of(entries.begin(), entries.end(), [&temporary](const platform::fs::FolderEntry& entry) {
    return !entry.isFolder && entry.name.rfind(temporary, 0) == 0;
  });
}

// The state of the copy in `staging`: its mark's, kCopying for a mark never finished,
// none for a folder no restore marked.
std::optional<std::string> StateOf(const std::string& staging) {
  if (std::optional<std::string> state = MarkIn(staging)) return state;
  // For example, a staging folder holding only "." + kMarkName + "." plus a suffix gives kCopying,
  // while one that also holds any other entry gives none.
  if (MarkBegun(staging)) return std::string(RestoreLeftover::kCopying);
  return std::nullopt;
}

std::string Unmarked(const std::string& staging, const std::string& root) {
  return staging + " holds no restore's mark (an earlier version's restore may have left it there) and may hold a " +
         "library: compare it with " + root + " and move it away; nothing in it was changed";
}

std::string CopyText(const std::string& state) {
  return state == RestoreLeftover::kReady ? "a whole copy of a backup that a restore cut short never put in place"
                                          : "a partial copy of a backup from a restore cut short during its copy";
}

}  // namespace

std::string RestoreLeftover::StagingPath(const std::string& root) { return root + ".restoring"; }

bool RestoreLeftover::Mark(const std::string& staging, const char* state) {
  return platform::AtomicFile::Write(MarkPath(staging), state);
}

std::string RestoreLeftover::SetAside(const std::string& root) {
  const std::string staging = StagingPath(root);
  const std::string aside = root + ".before-restore-" + platform::FileStamp(platform::Now());
  // MoveNoReplace does not overwrite, so a second restore in the same second gets "-2", and later
  // ones get up to "-99".
  if (platform::fs::MoveNoReplace(staging, aside)) return aside;
  for (int again = 2; again < kAsideNames; ++again) {
    const std::string numbered = aside + "-" + std::to_string(again);
    if (platform::fs::MoveNoReplace(staging, numbered)) return numbered;
  }
  // Returning the staging path means the folder could not move; Settle checks for exactly this
  // value.
  return staging;
}

bool RestoreLeftover::Unmark(const std::string& root) {
  // The root is synced so the deletion is on disk; both steps must succeed.
  return platform::fs::DeleteFile(MarkPath(root)) && platform::fs::SyncPath(root);
}

std::string RestoreLeftover::Describe(const std::string& root) {
  const std::string staging = StagingPath(root);
  const bool staged = platform::fs::Exists(staging);
  // The root's mark is checked first because, after the swap, the staging folder holds the only
  // copy of the old library and must never be described as a copy to remove.
  if (SwapWasMade(root)) {
    return "A restore was cut short after it put a backup in the place of " + root +
           (staged ? ": " + staging + " holds the library as it was, its only copy" : "") +
           "; the server's next start or the next restore finishes it";
  }
  if (!staged) return "";
  const std::optional<std::string> state = StateOf(staging);
  // A staging folder that no restore marked is only reported, never touched.
  if (!state) return Unmarked(staging, root);
  return staging + " holds " + CopyText(*state) + "; " + root +
         " is as it was; the server's next start or the next restore removes the copy";
}

std::string RestoreLeftover::Settle(const std::string& root) {
  const std::string staging = StagingPath(root);
  if (SwapWasMade(root)) {
    const std::string aside = platform::fs::Exists(staging) ? SetAside(root) : "";
    // The mark is left in the root when the rename fails, so the next Settle sees the swap again
    // and retries the rename.
    if (aside == staging) {
      return "A restore cut short put a backup in the place of " + root + "; the library as it was stays in " +
             staging + ", which could not be renamed";
    }
    // If Unmark fails after the folder was named aside, the next Settle finds the mark with no
    // staging folder and only unmarks.
    if (!Unmark(root)) return "The mark of a finished restore, " + MarkPath(root) + ", could not be removed";
    return "A restore cut short was finished: " + root + " holds the backup" +
           (aside.empty() ? "" : "; the library as it was is kept in " + aside);
  }
  if (!platform::fs::Exists(staging)) return "";
  const std::optional<std::string> state = StateOf(staging);
  if (!state) return Unmarked(staging, root);
  std::error_code failed;
  // The error_code overload reports failure without throwing.
  std::filesystem::remove_all(staging, failed);
  if (failed) return staging + " holds " + CopyText(*state) + "; it could not be removed: " + failed.message();
  return "A restore cut short was taken back: " + staging + ", " + CopyText(*state) + ", was removed; " + root +
         " is as it was";
}

bool RestoreLeftover::Blocks(const std::string& root) {
  // Both checks mirror Settle: after a successful Settle neither the mark nor the staging folder
  // remains.
  return SwapWasMade(root) || platform::fs::Exists(StagingPath(root));
}
