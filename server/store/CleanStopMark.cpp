#include "server/store/CleanStopMark.h"

#include "common/StringHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/fs.h"

namespace {

std::string MarkPath(const std::string& root) { return EnsureTrailingBackslash(root) + CleanStopMark::kFileName; }

}  // namespace

bool CleanStopMark::Write(const std::string& root) { return platform::AtomicFile::Write(MarkPath(root), root); }

bool CleanStopMark::Take(const std::string& root) {
  const std::string path = MarkPath(root);
  std::string content;
  if (!platform::fs::ReadWholeFile(path, content)) return false;
  // Until the removal is on disk, a kill could leave the mark for the start after it.
  const bool removed = platform::fs::DeleteFile(path) && platform::fs::SyncPath(platform::fs::ParentFolder(path));
  return removed && content == root;
}
