/*
 * Moves a library's files from one root folder to another. CheckRootMove asks and refuses through
 * the Notifier. BeginMove lets the document write the library files into the new root, switch to
 * it and keep the old root pending. MoveAllProjects and MoveProject then read that pending pair
 * into oldRoot_ and newRoot_ and walk the project tree. For each project still needing a move,
 * MoveOneProject takes its exclusive lock and the inventory section. It re-reads the folder,
 * copies the list, statistics and version files, and only then has the document switch that
 * project's folder. Files in the old root are never removed.
 */
#include "server/engine/runtime/LibraryRootMove.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <utility>

#include "platform/CriticalSection.h"
#include "platform/Notifier.h"
#include "platform/fs.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/FileStatistics.h"
#include "server/store/LockTable.h"
#include "server/store/ProjectLockSet.h"
#include "server/store/ProjectFileList.h"
#include "server/store/ProjectFolders.h"
#include "server/store/StoreFilePaths.h"

namespace {

namespace stdfs = std::filesystem;

// The canonical form of a path (links of its existing part resolved, "." and ".."
// folded, no trailing separator); the path itself when that fails.
stdfs::path Canonical(const std::string& path) {
  // weakly_canonical resolves only the existing leading part; on error the lexical form is used so
  // a comparison still has something to work on.
  std::error_code error;
  stdfs::path canonical = stdfs::weakly_canonical(path, error);
  if (error) canonical = stdfs::path(path).lexically_normal();
  // A trailing separator leaves an empty filename: "/a/b/" becomes "/a/b", while "/" equals its
  // root path and stays as it is.
  if (!canonical.has_filename() && canonical.has_parent_path() && canonical != canonical.root_path()) {
    canonical = canonical.parent_path();
  }
  return canonical;
}

bool Refuse(const std::string& text) {
  platform::Notify(platform::Notification{text, "", platform::NotifyIcon::Error, platform::NotifyButtons::Ok});
  return false;
}

bool AskYes(const std::string& text) {
  return platform::Notify(platform::Notification{text, "", platform::NotifyIcon::Question,
                                                 platform::NotifyButtons::YesNo}) == platform::NotifyAnswer::Yes;
}

// `text` with the system's reason why no file can be made in `folder` (or in the
// nearest folder above it that exists), found by making and removing a trial file;
// `text` alone when a file can be made there (the failure lay elsewhere).
std::string WithWriteFailureReason(const std::string& text, const std::string& folder) {
  stdfs::path existing = stdfs::path(folder).lexically_normal();
  std::error_code error;
  while (!stdfs::exists(existing, error) && existing.has_relative_path()) existing = existing.parent_path();
  std::string trial = (existing / ".wexmoor-trial-XXXXXX").string();
  // A real trial file makes the system report its own reason (permission, read-only disk, no
  // space) through errno.
  const int fd = ::mkstemp(trial.data());
  if (fd < 0) return text + ": " + std::strerror(errno);
  ::close(fd);
  ::unlink(trial.c_str());
  return text;
}

std::string WithSeparator(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

// Copies over an existing destination even when it is read-only (an interrupted
// run's copy): the bytes go to a temporary name beside it, which is renamed over it.
bool CopyReplacing(const std::string& source, const std::string& destination) {
  const std::string temporary = destination + ".moving";
  // A ".moving" file left by an interrupted run is deleted first, so the FailIfExists copy is not
  // refused by it.
  if (!platform::fs::DeleteFile(temporary) ||
      !platform::fs::CopyFile(source, temporary, platform::fs::CopyMode::FailIfExists)) {
    return false;
  }
  // rename replaces the destination name even when that file is read-only, since it changes the
  // folder entry rather than writing into the file.
  if (std::rename(temporary.c_str(), destination.c_str()) == 0) return true;
  platform::fs::DeleteFile(temporary);
  return false;
}

}  // namespace

LibraryRootMove::LibraryRootMove(CWexmoorDoc& document, Environment environment)
    : document_(document), environment_(std::move(environment)) {}

bool LibraryRootMove::IsSameOrBelow(const std::string& path, const std::string& folder) {
  const stdfs::path inner = Canonical(path);
  const stdfs::path outer = Canonical(folder);
  auto innerPart = inner.begin();
  // Compares whole components: "/lib/abc" against "/lib/ab" fails at "abc" != "ab", where a string
  // prefix test would pass. Equal paths run out together and give true.
  for (auto outerPart = outer.begin(); outerPart != outer.end(); ++outerPart, ++innerPart) {
    if (innerPart == inner.end() || *innerPart != *outerPart) return false;
  }
  return true;
}

bool LibraryRootMove::CheckRootMove(const std::string& oldRoot, const std::string& newRoot) {
  if (Canonical(oldRoot) == Canonical(newRoot)) return Refuse("The library root path cannot be moved to itself");
  // Moving into a sub-folder would put the new root inside the tree being copied.
  if (IsSameOrBelow(newRoot, oldRoot)) {
    return Refuse("You cannot move the library root to a sub-folder of the current library root");
  }
  const int contents = ScanFolderContents(newRoot);
  if ((contents & kHoldsFiles) != 0) {
    return Refuse("The new root folder must be empty of files before you can proceed with a move of the library root");
  }
  if ((contents & kHoldsFolders) != 0 &&
      !AskYes("The new root folder you have specified contains sub-folders.  Do you want to proceed anyway?")) {
    return false;
  }
  // Without a loggedOnNames function, no users are reported and no question is asked.
  const std::vector<std::string> names = environment_.loggedOnNames ? environment_.loggedOnNames()
                                                                    : std::vector<std::string>{};
  if (!names.empty()) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    if (!AskYes("Warning!  The following users are still logged on to the Library.  Do you wish to proceed "
                "anyway?\n" +
                joined)) {
      return false;
    }
  }
  std::uint64_t needed = SumFolderBytes(oldRoot);
  // Asks for 5% over the current size: 1,000,000 bytes in the old root makes 1,050,000 needed.
  needed += needed / 20;
  // Without a freeBytes function, 0 is available, so any non-empty old root is refused.
  const std::uint64_t available = environment_.freeBytes ? environment_.freeBytes(newRoot) : 0;
  if (needed > available) {
    return Refuse("There is not enough storage space to move the library root\n( Bytes needed: " +
                  std::to_string(needed) + "   Bytes available: " + std::to_string(available) + " )");
  }
  return true;
}

bool LibraryRootMove::BeginMove(const std::string& newRoot) {
  if (document_.BeginRootMove(newRoot)) return true;
  return Fail(WithWriteFailureReason("Failed to write the library files into " + newRoot, newRoot));
}

bool LibraryRootMove::MoveAllProjects() {
  oldRoot_ = document_.GetPendingOldRoot();
  newRoot_ = document_.GetRootPath();
  // An empty pending old root means no move is in progress, so this counts as done.
  if (oldRoot_.empty()) return true;
  std::vector<std::string> topLevel;
  {
    std::shared_lock<std::shared_mutex> latch(document_.GetProjectTreeLatch());
    const CWexmoorDoc::ProjectArray& projects = document_.GetProjects();
    for (int i = 0; i < projects.GetSize(); ++i) topLevel.push_back(projects.GetAt(i)->GetInternalName());
  }
  for (const std::string& project : topLevel) {
    if (!MoveProject(project)) return false;
  }
  return true;
}

bool LibraryRootMove::MoveProject(const std::string& internalName) {
  // Lets MoveProject be called directly, without MoveAllProjects having set the roots.
  if (oldRoot_.empty()) {
    oldRoot_ = document_.GetPendingOldRoot();
    newRoot_ = document_.GetRootPath();
  }
  const ProjectFolder project = ReadProject(internalName);
  if (!project.found) return true;  // deleted meanwhile: nothing left to move
  // Sub-projects are still visited when the parent was already moved, since they may lie elsewhere
  // or not have been moved yet.
  if (NeedsMoving(project.folder) && !MoveOneProject(internalName, project.folder)) return false;
  for (const std::string& subProject : project.subProjects) {
    if (!MoveProject(subProject)) return false;
  }
  return true;
}

LibraryRootMove::ProjectFolder LibraryRootMove::ReadProject(const std::string& internalName) {
  ProjectFolder result;
  std::shared_lock<std::shared_mutex> latch(document_.GetProjectTreeLatch());
  const ServerProject* project = document_.FindProjectByInternalName(internalName);
  if (project == nullptr) return result;
  result.found = true;
  result.folder = project->GetFolderPath();
  while (result.folder.size() > 1 && result.folder.back() == '/') result.folder.pop_back();
  for (int i = 0; i < project->GetSubProjectCount(); ++i) {
    result.subProjects.push_back(project->GetSubProjects().GetAt(i)->GetInternalName());
  }
  return result;
}

bool LibraryRootMove::NeedsMoving(const std::string& folder) const {
  // When the old root lies at or below the new one (old "/data/lib", new "/data"), every old
  // folder is already under the new root. So the test becomes "still under the old root":
  // "/data/lib/p1" needs moving, "/data/p1" does not.
  if (IsSameOrBelow(oldRoot_, newRoot_)) return IsSameOrBelow(folder, oldRoot_);
  return !IsSameOrBelow(folder, newRoot_);
}

bool LibraryRootMove::MoveOneProject(const std::string& internalName, const std::string& oldFolder) {
  ProjectLockSet lock(document_.GetLocks(), {{internalName, LockTable::kExclusive}});
  lock.Acquire();
  std::string problem;
  {
    // A backup's last pass holds this section: no file of the library changes under it.
    platform::CriticalSection::Lock inventory(document_.GetInventorySection());
    problem = MoveHeldProject(internalName, oldFolder);
  }
  // Fail always returns false, so a non-empty problem is reported and gives false.
  return problem.empty() || Fail(problem);
}

std::string LibraryRootMove::MoveHeldProject(const std::string& internalName, const std::string& oldFolder) {
  // The folder is read again under the lock: a writer that held it may have moved on.
  const ProjectFolder current = ReadProject(internalName);
  // A vanished project, or one whose folder changed since it was first read, was dealt with by
  // someone else, so this is not a failure.
  if (!current.found || current.folder != oldFolder) return "";
  if (!IsSameOrBelow(oldFolder, oldRoot_)) {
    return "MoveProject(): " + oldFolder + " lies under neither the old nor the new root";
  }
  // The project keeps its place relative to the root: folder "/old/a/b" under root "/old" becomes
  // "/new/a/b".
  const stdfs::path relative = Canonical(oldFolder).lexically_relative(Canonical(oldRoot_));
  std::string newFolder = (stdfs::path(newRoot_) / relative).lexically_normal().string();
  while (newFolder.size() > 1 && newFolder.back() == '/') newFolder.pop_back();
  // The files lie where each root's layout puts them.
  const std::string oldDiskFolder = ProjectFolderOnDisk(oldFolder, oldRoot_);
  const std::string newDiskFolder = ProjectFolderOnDisk(newFolder, newRoot_);
  if (!CreateFolders(newDiskFolder)) {
    return WithWriteFailureReason("MoveProject(): Failed to create path " + newDiskFolder, newDiskFolder);
  }
  // A separator is added because CopyProjectFiles joins file names straight onto these folders.
  if (std::string problem = CopyProjectFiles(internalName, WithSeparator(oldDiskFolder), WithSeparator(newDiskFolder));
      !problem.empty()) {
    return problem;
  }
  // The document switches only after every file is copied, so a failed copy leaves the project on
  // its old files.
  if (!document_.SwitchProjectFolder(internalName, newFolder)) {
    return "MoveProject(): Failed to save inventory for project " + internalName;
  }
  return "";
}

std::string LibraryRootMove::CopyProjectFiles(const std::string& internalName, const std::string& oldFolder,
                                              const std::string& newFolder) {
  ProjectFileList list;
  const std::string oldListPath = ProjectFileListPath(oldFolder, internalName);
  // A list that is there but cannot be read fails the project: saving what was read
  // of it would lose documents.
  if (!list.Load(oldListPath)) return "MoveProject(): Failed to read " + oldListPath;
  const std::string newListPath = ProjectFileListPath(newFolder, internalName);
  // The list is written before the documents it names. A failure after this leaves the project on
  // the old root, and a rerun copies again.
  if (!list.Save(newListPath)) return "MoveProject(): pfl.Save(" + newListPath + ") failed";

  StringList documents;
  list.GetValues(documents);
  for (int d = 0; d < documents.GetSize(); ++d) {
    const std::string document = documents.GetAt(d);
    FileStatistics statistics;
    int lines = 0;
    const std::string oldStatistics = StatisticsPath(oldFolder, document);
    // A non-zero result is a failure; the line count read here is not used.
    if (statistics.Load(oldStatistics, lines) != 0) {
      return "MoveProject(): FileStatistics.Load(" + oldStatistics + ") failed";
    }
    const std::string newStatistics = StatisticsPath(newFolder, document);
    if (statistics.Save(newStatistics) != 0) return "MoveProject(): Failed to save " + newStatistics;
    for (int v = 0; v < statistics.GetVersionCount(); ++v) {
      const FileEntry& version = statistics.GetVersion(v);
      // A reference version has no file of its own: it points at its original's.
      if (!version.GetInternalProjectName().empty()) continue;
      const std::string source = oldFolder + version.GetVersionFileName();
      const std::string destination = newFolder + version.GetVersionFileName();
      if (!CopyReplacing(source, destination)) {
        // The failure reason is probed in the new folder, where the write was refused.
        return WithWriteFailureReason("MoveProject(): Failed to Copy from " + source + " to " + destination,
                                      newFolder);
      }
    }
  }
  return "";
}

bool LibraryRootMove::Fail(const std::string& text) {
  platform::NotifyText(text, platform::NotifyIcon::Error);
  return false;
}

int LibraryRootMove::ScanFolderContents(const std::string& folder) {
  std::vector<platform::fs::FolderEntry> entries;
  if (!platform::fs::IsFolder(folder) || !platform::fs::ListFolder(folder, entries)) return 0;
  int flags = 0;
  for (const platform::fs::FolderEntry& entry : entries) {
    // A link, even one to a folder, counts as a file, so it blocks a move as a file would.
    flags |= entry.isFolder && !entry.isLink ? kHoldsFolders : kHoldsFiles;
  }
  return flags;
}

std::uint64_t LibraryRootMove::SumFolderBytes(const std::string& folder) {
  std::vector<platform::fs::FolderEntry> entries;
  // A folder that cannot be listed counts as 0 bytes, just like a missing one.
  if (!platform::fs::IsFolder(folder) || !platform::fs::ListFolder(folder, entries)) return 0;
  std::uint64_t total = 0;
  for (const platform::fs::FolderEntry& entry : entries) {
    if (entry.isLink) continue;
    total += entry.isFolder ? SumFolderBytes(WithSeparator(folder) + entry.name)
                            : static_cast<std::uint64_t>(entry.size);
  }
  return total;
}

std::uint64_t LibraryRootMove::GetFreeBytes(const std::string& folder) {
  // A root that does not exist yet will be made on the disk of its nearest existing parent.
  std::string existing = folder;
  // The climb stops when ParentFolder returns its own argument, at the top of the path.
  while (!existing.empty() && !platform::fs::IsFolder(existing)) {
    const std::string parent = platform::fs::ParentFolder(existing);
    if (parent == existing) break;
    existing = parent;
  }
  std::uint64_t bytes = 0;
  // When the free space cannot be read, 0 is returned, which CheckRootMove treats as no room.
  return platform::fs::FreeBytes(existing, bytes) ? bytes : 0;
}
