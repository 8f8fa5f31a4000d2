// Creating, deleting and renaming projects, editions and supplements, and the lock
// and tree helpers that the document operations share.
#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/NameValidation.h"
#include "common/StringHelpers.h"
#include "platform/fs.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/HiddenProject.h"
#include "server/store/ProjectFolders.h"
#include "server/store/RecordChange.h"
#include "server/store/StoreFilePaths.h"

namespace {

// Edition names are this prefix plus the caller's name, and the whole string then passes through
// Trimmed, so a blank name leaves the prefix alone, less whatever Trimmed strips from its end.
constexpr const char* kEditionPrefix = "<E> ";
constexpr const char* kSupplementPrefix = "<S> ";

// Takes its argument by value, so the caller's string is never changed.
std::string Trimmed(std::string text) { return TrimString(text); }

// A library name made fit to be one folder name.
std::string SafeFolderName(const std::string& name) {
  // The name is trimmed first, so edge spaces never reach the folder name.
  std::string safe = Trimmed(name);
  for (char& c : safe) {
    const auto byte = static_cast<unsigned char>(c);
    // Path separators, control bytes below 0x20 and DEL become '_', so "Main/Lib" yields
    // "Main_Lib" and can never add a folder level.
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  // An empty result, "." or ".." would name no folder or a step upward; prefixing gives "_", "_."
  // or "_..".
  if (safe.empty() || safe == "." || safe == "..") safe = "_" + safe;
  return safe;
}

// Grows the array by one, shifts every element from index onward one place right, then writes node
// at index; index must lie between 0 and the old size. Example: [A,B,C] with index 1 becomes
// [A,B,C,N], then [A,B,B,C], then [A,N,B,C].
void InsertAt(PointerArray<ServerProject>& array, int index, ServerProject* node) {
  array.Add(node);
  for (int i = array.GetSize() - 1; i > index; --i) array.SetAt(i, array.GetAt(i - 1));
  array.SetAt(index, node);
}

// Linear search of one sibling list by internal name; -1 when no element matches.
int IndexOf(const PointerArray<ServerProject>& array, const std::string& internalName) {
  for (int i = 0; i < array.GetSize(); ++i) {
    if (array.GetAt(i)->GetInternalName() == internalName) return i;
  }
  return -1;
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
  const std::string prefix = EnsureTrailingBackslash(folder);
  // The prefix ends in a backslash and the path must be strictly longer, so the folder itself is
  // not inside, and "X\ab" is not inside "X\a".
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// --- shared helpers -------------------------------------------------------------------

int CWexmoorDoc::RunUnderLocks(const std::function<LockRequests()>& requests,
                               const std::function<int(ProjectLockSet&)>& body) {
  // Each pass asks requests() afresh, so a retry locks what the tree says now, not what it said on
  // the last pass.
  for (;;) {
    ProjectLockSet locks(locks_, requests());
    // Locks are taken before inventorySection_, and body runs while both are held.
    locks.Acquire();
    {
      platform::CriticalSection::Lock hold(inventorySection_);
      const int result = body(locks);
      // Every result except kRetryAfterLockRefusal ends the loop, success and errors alike.
      if (result != kRetryAfterLockRefusal) return result;
    }
    // The section is already left and the locks are let go before waiting for the refused ones, so
    // the next pass starts holding nothing.
    locks.Release();
    locks.WaitForRefused();
  }
}

bool CWexmoorDoc::HoldOrTake(ProjectLockSet& locks, const std::string& name, int mode) {
  // Reuses a lock already in the set; otherwise tries to add it. Callers here turn false into
  // kRetryAfterLockRefusal.
  return locks.Holds(name) || locks.TryAdd(name, mode);
}

// Reads under a shared latch and returns false for an unknown internal name; the stored folder is
// the disk folder with a trailing backslash.
bool CWexmoorDoc::SnapshotProject(const std::string& internalName, ProjectSnapshot& snapshot) {
  std::shared_lock<std::shared_mutex> latch(treeLatch_);
  const ServerProject* project = FindProjectByInternalName(internalName);
  if (project == nullptr) return false;
  snapshot = ProjectSnapshot{project->GetName(), project->GetInternalName(),
                             EnsureTrailingBackslash(DiskFolder(project->GetFolderPath()))};
  return true;
}

// Pre-order: the node comes before its children, so subtree[0] is always the project that was
// passed in.
void CWexmoorDoc::AppendSubtree(const ServerProject& project, std::vector<ProjectSnapshot>& subtree) {
  subtree.push_back(ProjectSnapshot{project.GetName(), project.GetInternalName(),
                                    EnsureTrailingBackslash(DiskFolder(project.GetFolderPath()))});
  for (int i = 0; i < project.GetSubProjectCount(); ++i) AppendSubtree(*project.GetSubProjects().GetAt(i), subtree);
}

namespace {

// Returns the node one of whose direct children has the internal name, searching depth-first;
// nullptr when no descendant matches.
ServerProject* FindParentBelow(ServerProject& node, const std::string& internalName) {
  for (int i = 0; i < node.GetSubProjectCount(); ++i) {
    ServerProject* child = node.GetSubProjects().GetAt(i);
    if (child->GetInternalName() == internalName) return &node;
    if (ServerProject* parent = FindParentBelow(*child, internalName)) return parent;
  }
  return nullptr;
}

}  // namespace

ServerProject* CWexmoorDoc::FindParentProject(const std::string& internalName) {
  // A hidden name never reports a parent. nullptr is also the answer for a top-level project and
  // for an unknown name, so callers cannot tell these apart.
  if (HiddenProject::Hides(internalName)) return nullptr;
  for (int i = 0; i < projects_.GetSize(); ++i) {
    if (ServerProject* parent = FindParentBelow(*projects_.GetAt(i), internalName)) return parent;
  }
  return nullptr;
}

bool CWexmoorDoc::HasSiblingNamed(const ServerProject* parent, const std::string& name,
                                  const std::string& exceptInternalName) {
  // A null parent means the top-level list.
  const ProjectArray& siblings = parent ? parent->GetSubProjects() : projects_;
  for (int i = 0; i < siblings.GetSize(); ++i) {
    const ServerProject* sibling = siblings.GetAt(i);
    // RenameProject passes the renamed node's own internal name, so keeping its present name is
    // not a duplicate.
    if (sibling->GetName() == name && sibling->GetInternalName() != exceptInternalName) return true;
  }
  return false;
}

// Encodes the whole tree from projects_; every call site in this file holds treeLatch_
// exclusively.
bool CWexmoorDoc::WriteInventoryLatched() {
  return ServerProject::WriteInventoryFile(LibraryFilePath(kInventoryFileName), projects_);
}

void CWexmoorDoc::UnmapProjectNodes(const ServerProject& project) {
  // Children are unmapped before the node itself, so the whole subtree leaves projectMap_.
  for (int i = 0; i < project.GetSubProjectCount(); ++i) UnmapProjectNodes(*project.GetSubProjects().GetAt(i));
  projectMap_.erase(project.GetInternalName());
}

// --- creating -------------------------------------------------------------------------

int CWexmoorDoc::CreateProject(const std::string& parentInternalName, const std::string& name,
                               const std::string& folderPath, ServerProject& created, bool originalProject) {
  // Cleared first, so every early return leaves created empty.
  created.Clear();
  const std::string trimmed = Trimmed(name);
  // The trimmed name is both what is validated and what is stored.
  if (!IsValidStoredName(trimmed)) return kBadProjectName;
  return CreateNode(NodeKind::Project, parentInternalName, trimmed, folderPath, "", "", originalProject, created);
}

int CWexmoorDoc::CreateEdition(const std::string& parentInternalName, const std::string& name,
                               const std::string& folderPath, const std::string& creator,
                               const std::string& comments, ServerProject& created) {
  created.Clear();
  // A blank name is allowed and gives a bare prefix; a non-blank one is validated untrimmed.
  if (!Trimmed(name).empty() && !IsValidStoredName(name)) return kBadProjectName;
  return CreateNode(NodeKind::Edition, parentInternalName, Trimmed(kEditionPrefix + name), folderPath, creator,
                    comments, false, created);
}

int CWexmoorDoc::CreateSupplement(const std::string& parentInternalName, const std::string& name,
                                  const std::string& folderPath, const std::string& creator,
                                  const std::string& comments, ServerProject& created) {
  created.Clear();
  if (!Trimmed(name).empty() && !IsValidStoredName(name)) return kBadProjectName;
  return CreateNode(NodeKind::Supplement, parentInternalName, Trimmed(kSupplementPrefix + name), folderPath,
                    creator, comments, false, created);
}

int CWexmoorDoc::CreateNode(NodeKind kind, const std::string& parentInternalName, const std::string& fullName,
                            const std::string& folderPath, const std::string& creator,
                            const std::string& comments, bool originalProject, ServerProject& created) {
  const auto requests = [&] {
    // A top-level node takes no lock; otherwise the parent is held shared, which DeleteProject's
    // exclusive request on that parent cannot get past.
    return parentInternalName.empty() ? LockRequests{} : LockRequests{{parentInternalName, LockTable::kShared}};
  };
  return RunUnderLocks(requests, [&](ProjectLockSet&) {
    ServerProject node;
    node.SetName(fullName);
    // A blank folderPath falls back to the parent's recorded folder, or to the root for a
    // top-level node.
    std::string baseFolder = Trimmed(folderPath);
    {
      std::shared_lock<std::shared_mutex> latch(treeLatch_);
      const ServerProject* parent = nullptr;
      if (!parentInternalName.empty()) {
        parent = FindProjectByInternalName(parentInternalName);
        // The parent named by the caller no longer exists in the tree.
        if (parent == nullptr) return kNoProjectMatch;
      }
      if (HasSiblingNamed(parent, fullName, "")) return kDuplicateProjectName;
      if (baseFolder.empty()) baseFolder = parent ? parent->GetFolderPath() : GetRootPath();
      if (kind == NodeKind::Project) {
        node.SetOriginalProject(originalProject);
        // A project is within an edition when its parent is an edition or is itself within one;
        // supplements follow the same rule.
        node.SetWithinEdition(parent && (parent->HasEdition() || parent->IsWithinEdition()));
        node.SetWithinSupplement(parent && (parent->HasSupplement() || parent->IsWithinSupplement()));
      } else if (kind == NodeKind::Edition && parent) {
        node.GetEdition().SetProjectName(parent->GetName());
        node.GetEdition().SetProjectInternalName(parent->GetInternalName());
      } else if (kind == NodeKind::Supplement && parent) {
        // The supplement copies the project fields from the parent's edition record and records
        // the parent as its edition.
        node.GetSupplement().SetProjectName(parent->GetEdition().GetProjectName());
        node.GetSupplement().SetProjectInternalName(parent->GetEdition().GetProjectInternalName());
        node.GetSupplement().SetEditionInternalName(parent->GetInternalName());
      }
    }
    const std::string internalName = GenerateInternalName();
    // An empty generated name is reported as kProjectFolderNotCreated.
    if (internalName.empty()) return kProjectFolderNotCreated;
    node.SetInternalName(internalName);
    // The node's folder is the base folder plus its internal name, so "D:\Lib" and "X1" give
    // "D:\Lib\X1".
    const std::string folder = EnsureTrailingBackslash(baseFolder) + internalName;
    node.SetFolderPath(folder);
    DateTime now;
    now.SetNow();
    if (kind == NodeKind::Edition) {
      EditionRecord& edition = node.GetEdition();
      edition.SetName(fullName);
      edition.SetInternalName(internalName);
      edition.SetComments(comments);
      edition.SetCreator(creator);
      edition.SetCreationTime(now);
    } else if (kind == NodeKind::Supplement) {
      SupplementRecord& supplement = node.GetSupplement();
      supplement.SetName(fullName);
      supplement.SetInternalName(internalName);
      supplement.SetComments(comments);
      supplement.SetCreator(creator);
      supplement.SetCreationTime(now);
    }
    // These disk checks and folder creation run with no latch held; an existing folder is refused
    // rather than reused.
    const std::string diskFolder = DiskFolder(folder);
    if (!CanHoldDocuments(diskFolder)) return kProjectFolderTooDeep;
    if (platform::fs::IsFolder(diskFolder)) return kProjectFolderExists;
    if (!CreateFolders(diskFolder)) return kProjectFolderNotCreated;

    // Readers are shut out only for the in-memory insert and the inventory write.
    std::unique_lock<std::shared_mutex> latch(treeLatch_);
    // The parent cannot have gone: its lock is held.
    ServerProject* parent = parentInternalName.empty() ? nullptr : FindProjectByInternalName(parentInternalName);
    ProjectArray& siblings = parent ? parent->GetSubProjects() : projects_;
    ServerProject* added = new ServerProject(node);
    // The node is appended last, which is why the rollback removes the last element.
    siblings.Add(added);
    // On a failed write the insert, the object and the new folder are all undone, leaving tree and
    // disk as before.
    if (!WriteInventoryLatched()) {
      siblings.RemoveAt(siblings.GetSize() - 1);
      delete added;
      platform::fs::RemoveFolder(diskFolder);
      return ServerProject::kWriteFailed;
    }
    // The node is mapped only after the inventory is saved; created receives a copy, not the
    // stored node.
    projectMap_[internalName] = added;
    created = *added;
    return 0;
  });
}

// --- deleting -------------------------------------------------------------------------

int CWexmoorDoc::DeleteProject(const std::string& projectInternalName,
                               [[maybe_unused]] const std::string& parentInternalName, StringList& report) {
  // Only the tree says which node is the parent; the one a caller names may be wrong.
  std::string parentName;
  // The parent is looked up under a shared latch and remembered in parentName; both node and
  // parent are requested exclusively.
  const auto requests = [&] {
    std::shared_lock<std::shared_mutex> latch(treeLatch_);
    const ServerProject* parent = FindParentProject(projectInternalName);
    parentName = parent ? parent->GetInternalName() : "";
    LockRequests wanted{{projectInternalName, LockTable::kExclusive}};
    if (parent) wanted.push_back({parentName, LockTable::kExclusive});
    return wanted;
  };
  return RunUnderLocks(requests, [&](ProjectLockSet& locks) {
    std::vector<ProjectSnapshot> subtree;
    ServerProject copy;
    {
      std::shared_lock<std::shared_mutex> latch(treeLatch_);
      const ServerProject* project = FindProjectByInternalName(projectInternalName);
      // Deleting a node that is already gone counts as success.
      if (project == nullptr) return 0;  // gone already
      const ServerProject* parent = FindParentProject(projectInternalName);
      // The node moved to another parent between the lookup and the lock, so the locks are wrong;
      // retrying recomputes them.
      if ((parent ? parent->GetInternalName() : "") != parentName) return kRetryAfterLockRefusal;
      AppendSubtree(*project, subtree);
      // The copy keeps the folder tree for the move staged after the node leaves the tree.
      copy = *project;
    }
    // Every node below is read and removed under its own exclusive lock.
    for (const ProjectSnapshot& node : subtree) {
      // One refused descendant lock restarts the whole deletion with nothing held.
      if (!HoldOrTake(locks, node.internalName, LockTable::kExclusive)) return kRetryAfterLockRefusal;
    }
    if (CheckProjectDependents(subtree, report)) return kHasDependents;
    std::vector<ReferenceVersion> references;
    for (const ProjectSnapshot& node : subtree) {
      const RecordCache::ListRecord list = records_.List(ProjectFileListPath(node.folder, node.internalName));
      // A file list that fails to load contributes no references.
      if (list->LoadFailed()) continue;
      StringList values;
      list->GetValues(values);
      for (int i = 0; i < values.GetSize(); ++i) {
        const RecordCache::StatisticsRecord statistics =
            records_.Statistics(StatisticsPath(node.folder, values.GetAt(i)));
        if (statistics) CollectReferences(*statistics, node.internalName, references);
      }
    }
    // The projects the collected references point to must also be held; refusal restarts
    // everything.
    if (!HoldOriginals(locks, references)) return kRetryAfterLockRefusal;

    // One change: the originals' counts, the inventory without the node, then the folders.
    RecordChange change(JournalFolder(), records_);
    StageReleasedReferences(references, change);
    // Deleted projects go under the deleted-projects folder, grouped by parent internal name, or
    // by the cleaned library name for a top-level project: library "My/Lib" gives ".../My_Lib".
    const std::string target = EnsureTrailingBackslash(GetRootPath()) + kDeletedProjectsFolder + "/" +
                               (parentName.empty() ? SafeFolderName(settings_.GetLibraryName()) : parentName);
    std::unique_lock<std::shared_mutex> latch(treeLatch_);
    ServerProject* parent = parentName.empty() ? nullptr : FindProjectByInternalName(parentName);
    ProjectArray& siblings = parent ? parent->GetSubProjects() : projects_;
    const int index = IndexOf(siblings, projectInternalName);
    // Not among the remembered parent's children; treated as already deleted.
    if (index < 0) return 0;
    ServerProject* node = siblings.GetAt(index);
    // The node leaves the in-memory tree first, so the encoded inventory no longer contains it.
    siblings.RemoveAt(index);
    std::string inventory;
    const bool encoded = ServerProject::EncodeInventory(projects_, inventory);
    if (encoded) {
      change.WriteFile(LibraryFilePath(kInventoryFileName), std::move(inventory));
      StageProjectTreeMove(copy, {}, target, change);
    }
    // When encoding or commit fails, the node returns to its old index and nothing else has
    // changed.
    if (!encoded || !change.Commit()) {
      InsertAt(siblings, index, node);
      return ServerProject::kWriteFailed;
    }
    // Map entries and memory are freed only after the change is committed.
    UnmapProjectNodes(*node);
    delete node;
    return 0;
  });
}

void CWexmoorDoc::StageProjectTreeMove(const ServerProject& project, std::vector<std::string> movedFolders,
                                       const std::string& targetFolder, RecordChange& change) {
  const std::string folder = DiskFolder(project.GetFolderPath());
  // movedFolders is taken by value, so each branch sees only the moves of its own ancestors; a
  // folder inside one of them travels with it.
  const bool movesAlong = std::any_of(movedFolders.begin(), movedFolders.end(),
                                      [&](const std::string& moved) { return IsInsideFolder(folder, moved); });
  // A missing folder is skipped, and its children are still visited.
  if (!movesAlong && platform::fs::IsFolder(folder)) {
    // Side by side, not nested: a deep tree's nested copy could pass the path limit.
    change.MoveFolder(folder, EnsureTrailingBackslash(targetFolder) + project.GetInternalName());
    movedFolders.push_back(folder);
  }
  for (int i = 0; i < project.GetSubProjectCount(); ++i) {
    StageProjectTreeMove(*project.GetSubProjects().GetAt(i), movedFolders, targetFolder, change);
  }
}

// --- renaming -------------------------------------------------------------------------

int CWexmoorDoc::RenameProject(const std::string& projectInternalName, const std::string& newName) {
  const std::string name = Trimmed(newName);
  // Validated before any lock is requested.
  if (!IsValidStoredName(name)) return kBadProjectName;
  const auto requests = [&] { return LockRequests{{projectInternalName, LockTable::kExclusive}}; };
  return RunUnderLocks(requests, [&](ProjectLockSet&) {
    std::unique_lock<std::shared_mutex> latch(treeLatch_);
    ServerProject* project = FindProjectByInternalName(projectInternalName);
    if (project == nullptr) return kNoProjectMatch;
    // Only siblings under the same parent are checked, the node itself excepted.
    if (HasSiblingNamed(FindParentProject(projectInternalName), name, projectInternalName)) {
      return kDuplicateProjectName;
    }
    const std::string oldName = project->GetName();
    project->SetName(name);
    // A failed inventory write puts the old name back, so memory matches the saved inventory.
    if (!WriteInventoryLatched()) {
      project->SetName(oldName);
      return ServerProject::kWriteFailed;
    }
    return 0;
  });
}
