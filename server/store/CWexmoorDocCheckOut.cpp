/*
 * Checks out, checks in and releases versions of a document, and carries each of these along the
 * chains of references that link the same document across projects. Every public operation goes
 * through RunCheckOperation, which holds a shared lock on the requested project and two critical
 * sections while one attempt runs. Any other project's lock is only tried; a refusal makes the
 * attempt return kRetryAfterLockRefusal, so everything is dropped and the attempt runs again from
 * freshly loaded statistics. An attempt loads the document, climbs to the top of its chain with
 * FindTopOfChain, then walks the links downward and collects every changed statistics record in a
 * vector. Nothing is written until the walk succeeds; all records, and for a check-in the received
 * file, are then staged in one RecordChange and committed together.
 */
#include "server/store/CWexmoorDoc.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include "platform/fs.h"
#include "server/store/ProjectFileList.h"
#include "server/store/RecordChange.h"
#include "server/store/StoreFilePaths.h"

// What every document of one check-in is checked in with.
struct CWexmoorDoc::CheckInRequest {
  std::string user;
  // Passed to CheckInVersion and compared with the stored size of the latest version when a
  // check-in might be a repeat.
  int fileSize = 0;
  std::string comments;
  std::string reference;  // the check-out reference of the requested document; may be empty
};

namespace {

// Identifies one document across projects for the visited sets, e.g. project "a" and internal file
// "f1" give "a/f1", so a document reached twice in one walk is noticed.
std::string DocumentKey(const FileStatistics& statistics) {
  return statistics.GetOwnerProject() + "/" + statistics.GetInternalFileName();
}

// Index of the first version that somebody holds; -1 when none.
int FirstCheckedOutIndex(const FileStatistics& statistics) {
  // Scans from index 0 upward, so when several versions are held only the lowest index counts.
  for (int i = 0; i < statistics.GetVersionCount(); ++i) {
    if (!statistics.GetVersion(i).GetCheckedOutTo().empty()) return i;
  }
  return -1;
}

// True when the document is checked out under `reference`, or, for an empty
// reference, when no version of it is checked out at all.
bool IsHeldUnder(const FileStatistics& statistics, const std::string& reference) {
  const int held = FirstCheckedOutIndex(statistics);
  // With nothing held only the empty reference matches: IsHeldUnder(s, "") is true, IsHeldUnder(s,
  // "r1") is false.
  if (held < 0) return reference.empty();
  return !reference.empty() && statistics.GetVersion(held).GetCheckOutReference() == reference;
}

// True when `user` holds version `version` of the document.
bool IsHeldBy(const FileStatistics& statistics, const std::string& user, int version) {
  const int held = FirstCheckedOutIndex(statistics);
  // Compares the version number of the held entry with `version`, not its index.
  return held >= 0 && statistics.GetVersion(held).GetCheckedOutTo() == user &&
         statistics.GetVersion(held).GetVersion() == version;
}

// Index of the held version of `statistics` when it shows version `version` of the
// same document in `project`; -1 otherwise. An older version showing it is no part
// of the check-out: the held one shows one original only, so a document reached
// along two references (a diamond) is taken once, from the original it shows.
int HeldVersionShowing(const FileStatistics& statistics, const std::string& project, int version) {
  const int held = FirstCheckedOutIndex(statistics);
  if (held < 0) return -1;
  const FileEntry& entry = statistics.GetVersion(held);
  // Both the original's project and the version it links must match; a held version linking
  // version 2 does not show version 3.
  return entry.GetInternalProjectName() == project && entry.GetLinkVersion() == version ? held : -1;
}

// Removes the first link by its name until the count reaches zero.
void RemoveAllLinks(FileEntry& entry) {
  while (entry.GetLinkCount() > 0) entry.RemoveLink(entry.GetLinkAt(0).GetName());
}

// The last entry by index, which GetLatestVersionIndex need not return; the document must have at
// least one version.
FileEntry& NewestVersion(FileStatistics& statistics) { return statistics.GetVersion(statistics.GetVersionCount() - 1); }

// Compares two files byte for byte in 64 KiB blocks; a file that cannot be opened makes them
// unequal.
bool HaveSameContent(const std::string& first, const std::string& second) {
  std::ifstream a(first, std::ios::binary);
  std::ifstream b(second, std::ios::binary);
  if (!a || !b) return false;
  std::vector<char> left(1 << 16);
  std::vector<char> right(1 << 16);
  for (;;) {
    a.read(left.data(), static_cast<std::streamsize>(left.size()));
    b.read(right.data(), static_cast<std::streamsize>(right.size()));
    // Blocks of different lengths mean the files differ in size.
    if (a.gcount() != b.gcount() || !std::equal(left.begin(), left.begin() + a.gcount(), right.begin())) return false;
    // A short or empty block ends the loop; the files match only if both reached end of file
    // without a read error. Two 100000-byte files read 65536 bytes, then 34464 with end of file
    // set on both, and return true.
    if (a.gcount() == 0 || !a || !b) return a.eof() && b.eof() && !a.bad() && !b.bad();
  }
}

bool StoredFileHasSize(const std::string& path, int size) {
  std::int64_t actual = -1;
  // False when the path is not a file or its size cannot be read.
  return platform::fs::IsFile(path) && platform::fs::FileSize(path, actual) && actual == size;
}

}  // namespace

// --- the operations -------------------------------------------------------------

CWexmoorDoc::CheckOutResult CWexmoorDoc::CheckOutDocuments(const std::string& projectInternalName,
                                                           const std::string& name, int version,
                                                           const std::string& user, bool referencing,
                                                           bool referenced, const ProjectFilter& mayChange) {
  CheckOutResult result;
  // Refused before any lock or section is taken.
  if (user.empty()) {
    result.code = FileStatistics::kCheckOutWithoutHolder;
    return result;
  }
  // The attempt fills `result` through the capture; only the code comes back from
  // RunCheckOperation.
  result.code = RunCheckOperation(projectInternalName, [&](ProjectLockSet& locks) {
    return CheckOutAttempt(projectInternalName, name, version, user, {referencing, referenced, &mayChange}, locks,
                           result);
  });
  return result;
}

bool CWexmoorDoc::CheckInDocuments(const std::string& projectInternalName, const std::string& user,
                                   const std::string& name, int fileSize, const std::string& comments,
                                   const std::string& receivedPath, int& resultCode) {
  // An empty user holds nothing, so the check-in is refused as if another held it.
  if (user.empty()) {
    resultCode = FileStatistics::kCheckedOutByOther;
    return false;
  }
  // The received file reaches the disk before any lock or section is taken, so
  // that a slow flush holds no other writer; one that cannot is not checked in.
  if (platform::fs::IsFile(receivedPath) && !platform::fs::SyncPath(receivedPath)) {
    resultCode = kCheckInNotSaved;
    return false;
  }
  // The reference stays empty here; CheckInAttempt takes it from the stored check-out.
  const CheckInRequest request{user, fileSize, comments, ""};
  resultCode = RunCheckOperation(projectInternalName, [&](ProjectLockSet& locks) {
    return CheckInAttempt(projectInternalName, name, receivedPath, request, locks);
  });
  return resultCode == 0;
}

int CWexmoorDoc::CheckOutReferencingDocuments(std::vector<FileStatistics>& changed, const FileStatistics& document,
                                              const std::string& user, const std::string& reference,
                                              ProjectLockSet& locks) {
  // The walk starts at the document itself, already checked out under `reference`,
  // so its own step changes nothing; only what it takes along is kept. No origin:
  // a chain that leads back to the document is a cycle.
  std::vector<FileStatistics> along;
  const int code = CheckOutAlongReferences(along, document, FileStatistics(), user, reference, locks);
  if (code != 0) return code;
  // The first collected entry is the document itself, which the caller stages separately, so only
  // the rest are appended.
  if (along.size() > 1) changed.insert(changed.end(), along.begin() + 1, along.end());
  return 0;
}

int CWexmoorDoc::CheckInWithReferences(std::vector<FileStatistics>& changed, const FileStatistics& document,
                                       const std::string& user, int fileSize, const std::string& comments,
                                       const std::string& reference, const std::string& originalProject,
                                       int linkVersion, ProjectLockSet& locks) {
  // A fresh visited set per call, so each walk catches its own repeats and cycles.
  std::set<std::string> visited;
  return CheckInAlong(changed, document, CheckInRequest{user, fileSize, comments, reference}, originalProject,
                      linkVersion, locks, visited);
}

int CWexmoorDoc::ReleaseCheckOut(const std::string& projectInternalName, const std::string& name,
                                 std::string& holder, const std::string& onlyFor) {
  return RunCheckOperation(projectInternalName, [&](ProjectLockSet& locks) {
    FileStatistics requested;
    std::string statisticsPath;
    int code = LoadDocument(projectInternalName, name, kProjectNotFound, kDocumentNotListed, kLinkedFileNotLoaded,
                            requested, statisticsPath);
    if (code != 0) return code;
    const int held = FirstCheckedOutIndex(requested);
    // A document with no held version has nothing to release.
    if (held < 0) return FileStatistics::kNothingCheckedOut;
    // The holder is reported to the caller even when the release is refused below.
    holder = requested.GetVersion(held).GetCheckedOutTo();
    // An empty `onlyFor` releases the check-out whoever holds it.
    if (!onlyFor.empty() && holder != onlyFor) return FileStatistics::kCheckedOutByOther;
    const std::string reference = requested.GetCheckOutReference();
    // A check-out without a reference cannot be told apart from others: it stands alone.
    FileStatistics top = requested;
    // With a reference the release starts at the top of the chain, so documents above the
    // requested one are released as well.
    if (!reference.empty()) {
      code = FindTopOfChain(requested, reference, top);
      if (code != 0) return code;
    }
    std::vector<FileStatistics> changed;
    std::set<std::string> visited;
    // With an empty reference ReleaseAlong changes only `top` and follows no link.
    code = ReleaseAlong(changed, top, reference, locks, visited);
    if (code != 0) return code;
    RecordChange change(JournalFolder(), records_);
    // Nothing is committed unless every released record has a path and is staged.
    for (const FileStatistics& member : changed) {
      const std::string path = StatisticsPathOf(member);
      if (path.empty()) return kLinkedProjectMissing;
      if (StageStatistics(change, path, member) != 0) return kCheckInNotSaved;
    }
    return change.Commit() ? 0 : kCheckInNotSaved;
  });
}

// --- steps ----------------------------------------------------------------------

int CWexmoorDoc::RunCheckOperation(const std::string& projectInternalName,
                                   const std::function<int(ProjectLockSet&)>& attempt) {
  // The requested project is locked shared; locks on other projects are added during the attempt.
  ProjectLockSet locks(locks_, {{projectInternalName, LockTable::kShared}});
  for (;;) {
    locks.Acquire();
    {
      // The inventory section keeps every other writer of record files out.
      platform::CriticalSection::Lock tree(projectTreeSection_);
      platform::CriticalSection::Lock inventory(inventorySection_);
      const int code = attempt(locks);
      // Any result except a lock refusal ends the loop, including errors.
      if (code != kRetryAfterLockRefusal) return code;
    }
    // The sections are already left by the end of the block; releasing the locks and waiting for
    // the refused ones lets the other holder finish before the attempt reruns.
    locks.Release();
    locks.WaitForRefused();
  }
}

int CWexmoorDoc::CheckOutAttempt(const std::string& projectInternalName, const std::string& name, int version,
                                 const std::string& user, CheckOutReach reach, ProjectLockSet& locks,
                                 CheckOutResult& result) {
  FileStatistics requested;
  std::string statisticsPath;
  int code = LoadDocument(projectInternalName, name, kProjectNotFound, kDocumentNotListed, kLinkedFileNotLoaded,
                          requested, statisticsPath);
  if (code != 0) return code;
  // A version below 1 asks for the latest version.
  if (version < 1) version = requested.GetVersion(requested.GetLatestVersionIndex()).GetVersion();
  // The holder asking again for the version held: the reply of the first check-out
  // was lost with its link. The file goes again; the check-out stays as it was.
  const bool repeated = IsHeldBy(requested, user, version);
  std::string reference;
  if (repeated) {
    // The header is set to the held version so the path and size checked below are the held
    // version's.
    requested.SetHeader(requested.GetVersion(FirstCheckedOutIndex(requested)));
  } else {
    reference = GenerateInternalName();
    // An empty generated name is refused with kCheckOutWithoutHolder.
    if (reference.empty()) return FileStatistics::kCheckOutWithoutHolder;
    code = requested.CheckOutVersion(user, reference, version);
    if (code != 0) return code;
  }
  // Settled before anything is saved: a version whose file cannot be delivered is
  // not checked out to anybody.
  const std::string path = GetVersionFilePath(requested);
  if (path.empty() || !StoredFileHasSize(path, requested.GetFileSize())) return kLinkedFileNotLoaded;
  // A repeated request saves nothing; it only hands the file out again.
  if (!repeated) {
    code = SaveNewCheckOut(requested, statisticsPath, user, reference, reach, locks);
    if (code != 0) return code;
  }
  result.path = path;
  result.version = requested;
  return 0;
}

int CWexmoorDoc::SaveNewCheckOut(const FileStatistics& requested, const std::string& statisticsPath,
                                 const std::string& user, const std::string& reference, CheckOutReach reach,
                                 ProjectLockSet& locks) {
  std::vector<FileStatistics> changed;
  int code = 0;
  if (reach.referenced) {
    FileStatistics top;
    // An empty reference makes the climb pass only originals whose latest version is linked and
    // held by nobody; the walk then goes down from that top with `requested` as origin.
    code = FindTopOfChain(requested, "", top);
    if (code == 0) code = CheckOutAlongReferences(changed, top, requested, user, reference, locks);
    if (code != 0) return code;
  }
  if (reach.referencing) {
    code = CheckOutReferencingDocuments(changed, requested, user, reference, locks);
    if (code != 0) return code;
  }
  // Rights are checked only when a filter is given and set, and only for the documents taken
  // along, never the requested one; a refusal comes before anything is saved.
  if (reach.mayChange != nullptr && *reach.mayChange) {
    for (const FileStatistics& member : changed) {
      if (!(*reach.mayChange)(member.GetOwnerProject())) return kCheckOutOutsideRights;
    }
  }
  // Without reach only the requested record is written.
  if (!reach.referenced && !reach.referencing) {
    RecordChange change(JournalFolder(), records_);
    if (StageStatistics(change, statisticsPath, requested) != 0 || !change.Commit()) return kCheckOutNotSaved;
    return 0;
  }
  return SaveCheckedOut(changed, requested, statisticsPath);
}

int CWexmoorDoc::CheckInAttempt(const std::string& projectInternalName, const std::string& name,
                                const std::string& receivedPath, const CheckInRequest& request,
                                ProjectLockSet& locks) {
  FileStatistics requested;
  std::string statisticsPath;
  int code = LoadDocument(projectInternalName, name, kProjectNotFound, kDocumentNotListed, kLinkedFileNotLoaded,
                          requested, statisticsPath);
  if (code != 0) return code;
  // The reply of a finished check-in may have been lost: the same check-in again
  // changes nothing and succeeds.
  if (IsRepeatedCheckIn(requested, request, receivedPath)) {
    platform::fs::DeleteFile(receivedPath);
    return 0;
  }
  CheckInRequest along = request;
  // The reference always comes from the stored check-out, never from the request.
  along.reference = requested.GetCheckOutReference();
  const int held = FirstCheckedOutIndex(requested);
  // With nothing held the latest version stands in, and CheckInVersion decides what to report.
  requested.SetHeader(requested.GetVersion(held >= 0 ? held : requested.GetLatestVersionIndex()));

  // A check-out without a reference cannot be told apart from others: it stands alone.
  FileStatistics top = requested;
  if (!along.reference.empty()) {
    code = FindTopOfChain(requested, along.reference, top);
    if (code != 0) return code;
  }
  std::vector<FileStatistics> changed;
  std::set<std::string> visited;
  // The top of the chain gets no original and link version -1.
  code = CheckInAlong(changed, top, along, "", -1, locks, visited);
  if (code != 0) return code;

  // The first record collected is the top of the chain, so the received file becomes the version
  // file of `top`, which need not be the requested document.
  const FileStatistics& stored = changed.front();
  const std::string folder = FolderOfProject(stored.GetOwnerProject());
  if (folder.empty()) return kLinkedProjectMissing;
  const std::string target = folder + stored.GetVersionFileName();
  // An existing target is never overwritten, and a missing received file cannot be checked in.
  if (!platform::fs::IsFile(receivedPath) || platform::fs::Exists(target)) return kVersionFileNotMoved;
  RecordChange change(JournalFolder(), records_);
  change.MoveFile(receivedPath, target, false, true);
  for (const FileStatistics& member : changed) {
    const std::string path = StatisticsPathOf(member);
    if (path.empty()) return kLinkedProjectMissing;
    if (StageStatistics(change, path, member) != 0) return kCheckInNotSaved;
  }
  return change.Commit() ? 0 : kCheckInNotSaved;
}

bool CWexmoorDoc::IsRepeatedCheckIn(const FileStatistics& document, const CheckInRequest& request,
                                    const std::string& receivedPath) {
  // A document still held has not finished a check-in.
  if (FirstCheckedOutIndex(document) >= 0) return false;
  FileStatistics latest = document;
  latest.SetHeader(latest.GetVersion(latest.GetLatestVersionIndex()));
  if (latest.GetAuthor() != request.user || latest.GetComments() != request.comments ||
      latest.GetFileSize() != request.fileSize || latest.GetVersion() < 2) {
    return false;
  }
  const std::string stored = GetVersionFilePath(latest);
  // Matching fields are not enough: the stored file must have the received content.
  return !stored.empty() && HaveSameContent(stored, receivedPath);
}

int CWexmoorDoc::CheckInAlong(std::vector<FileStatistics>& changed, FileStatistics document,
                              const CheckInRequest& request, const std::string& originalProject, int linkVersion,
                              ProjectLockSet& locks, std::set<std::string>& visited) {
  // A document met twice in one walk, or a walk longer than kMaxReferenceDepth documents, ends the
  // whole check-in with an error.
  if (!visited.insert(DocumentKey(document)).second || visited.size() > static_cast<std::size_t>(kMaxReferenceDepth)) {
    return kReferenceWalkFailed;
  }
  const std::string owner = document.GetOwnerProject();
  // A refused lock makes RunCheckOperation rerun the whole check-in.
  if (!locks.TryAdd(owner, LockTable::kShared)) return kRetryAfterLockRefusal;
  const int held = FirstCheckedOutIndex(document);
  const int oldVersion =
      held >= 0 && document.GetCheckOutReference() == request.reference ? document.GetVersion(held).GetVersion() : -1;
  int code = document.CheckInVersion(request.user, request.reference, request.fileSize, request.comments,
                                     originalProject, linkVersion);
  if (code != 0) return code;

  // The new version links only the references that receive a version pointing at it.
  const ActiveFileLink formerLinks = document.GetLinks();
  RemoveAllLinks(document);
  RemoveAllLinks(NewestVersion(document));
  const std::size_t self = changed.size();
  // Later entries are reached through the index `self`, since the recursive calls append to
  // `changed` and may move it.
  changed.push_back(document);
  // A check-out without a reference takes no other document along.
  if (request.reference.empty()) return 0;

  const int newVersion = document.GetVersion();
  for (int i = 0; i < formerLinks.GetCount(); ++i) {
    const std::string project = formerLinks.GetAt(i).GetName();
    FileStatistics referencing;
    std::string ignoredPath;
    // Each link names a project that holds a document of the same name.
    code = LoadDocument(project, document.GetName(), kLinkedProjectMissing, kLinkedFileNotLoaded, kLinkedFileNotLoaded,
                        referencing, ignoredPath);
    if (code != 0) return code;
    // If the owner held version 3, a reference whose held version links version 3 of the owner is
    // checked in too; one linking another version is skipped.
    const int shown = HeldVersionShowing(referencing, owner, oldVersion);
    if (shown < 0) continue;
    referencing.SetHeader(referencing.GetVersion(shown));
    // The reference's new version links the owner's new version.
    code = CheckInAlong(changed, referencing, request, owner, newVersion, locks, visited);
    // A reference not held, or held by someone else, gets no link from the new version and does
    // not stop the check-in.
    if (code == FileStatistics::kNothingCheckedOut || code == FileStatistics::kCheckedOutByOther) continue;
    if (code != 0) return code;
    // Only references that received a new version are linked again, on the document and on its
    // newest version.
    changed[self].AddLink(project);
    NewestVersion(changed[self]).AddLink(project);
  }
  return 0;
}

int CWexmoorDoc::ReleaseAlong(std::vector<FileStatistics>& changed, FileStatistics document,
                              const std::string& reference, ProjectLockSet& locks, std::set<std::string>& visited) {
  if (!visited.insert(DocumentKey(document)).second || visited.size() > static_cast<std::size_t>(kMaxReferenceDepth)) {
    return kReferenceWalkFailed;
  }
  const std::string owner = document.GetOwnerProject();
  if (!locks.TryAdd(owner, LockTable::kShared)) return kRetryAfterLockRefusal;
  const int held = FirstCheckedOutIndex(document);
  // Read before CancelCheckOut, which ends the hold.
  const int heldVersion = held >= 0 ? document.GetVersion(held).GetVersion() : -1;
  document.CancelCheckOut();
  changed.push_back(document);
  // Without a reference nothing else is part of the check-out.
  if (reference.empty()) return 0;
  const ActiveFileLink links = document.GetLinks();
  for (int i = 0; i < links.GetCount(); ++i) {
    FileStatistics referencing;
    std::string ignoredPath;
    const int code = LoadDocument(links.GetAt(i).GetName(), document.GetName(), kLinkedProjectMissing,
                                  kLinkedFileNotLoaded, kLinkedFileNotLoaded, referencing, ignoredPath);
    if (code != 0) return code;
    // References held otherwise, or by nobody, or holding a version that shows
    // another original, are not part of this check-out.
    if (!IsHeldUnder(referencing, reference) || HeldVersionShowing(referencing, owner, heldVersion) < 0) continue;
    if (const int along = ReleaseAlong(changed, referencing, reference, locks, visited); along != 0) return along;
  }
  return 0;
}

// Climbs from `start` while the current document refers to an original; each original is compared
// by its latest version.
int CWexmoorDoc::FindTopOfChain(const FileStatistics& start, const std::string& reference, FileStatistics& top) {
  top = start;
  std::set<std::string> visited{DocumentKey(start)};
  while (!top.GetInternalProjectName().empty()) {
    FileStatistics original;
    std::string ignoredPath;
    const int code = LoadDocument(top.GetInternalProjectName(), top.GetName(), kLinkedProjectMissing,
                                  kOriginalNotListed, kOriginalNotLoaded, original, ignoredPath);
    if (code != 0) return code;
    original.SetHeader(original.GetVersion(original.GetLatestVersionIndex()));
    // The climb stops at the current document when the original's latest version is not the one
    // linked or is not held under `reference`. If B links version 4 of A and A's latest, version
    // 4, is held under the reference, A becomes the top; if A's latest is 5, B stays.
    if (original.GetVersion() != top.GetLinkVersion() || !IsHeldUnder(original, reference)) return 0;
    // A repeated document or a chain longer than kMaxReferenceDepth ends the climb with an error.
    if (!visited.insert(DocumentKey(original)).second ||
        visited.size() > static_cast<std::size_t>(kMaxReferenceDepth)) {
      return kReferenceWalkFailed;
    }
    top = original;
  }
  return 0;
}

int CWexmoorDoc::LoadDocument(const std::string& project, const std::string& name, int projectMissing,
                              int notListed, int notLoaded, FileStatistics& statistics, std::string& statisticsPath) {
  // The caller chooses the error code for each failing step, so the same lookup reports a missing
  // original differently from a missing reference.
  const std::string folder = FolderOfProject(project);
  if (folder.empty()) return projectMissing;
  const RecordCache::ListRecord list = records_.List(ProjectFileListPath(folder, project));
  // A file list that fails to load is treated as not listing the name.
  const std::string internalFileName = list->LoadFailed() ? "" : list->Lookup(name);
  if (internalFileName.empty()) return notListed;
  // The path is set even when loading the statistics then fails.
  statisticsPath = StatisticsPath(folder, internalFileName);
  return LoadStatistics(statisticsPath, statistics) ? 0 : notLoaded;
}

std::string CWexmoorDoc::StatisticsPathOf(const FileStatistics& statistics) {
  const std::string folder = FolderOfProject(statistics.GetOwnerProject());
  // Empty when the owner project has no known folder.
  return folder.empty() ? "" : StatisticsPath(folder, statistics.GetInternalFileName());
}

int CWexmoorDoc::SaveCheckedOut(const std::vector<FileStatistics>& changed, const FileStatistics& requested,
                                const std::string& requestedPath) {
  RecordChange change(JournalFolder(), records_);
  for (const FileStatistics& member : changed) {
    const std::string path = StatisticsPathOf(member);
    // Any failure before the commit is reported as kCheckOutRolledBack.
    if (path.empty() || StageStatistics(change, path, member) != 0) return kCheckOutRolledBack;
  }
  // The requested record is staged after every document taken along.
  if (StageStatistics(change, requestedPath, requested) != 0) return kCheckOutRolledBack;
  return change.Commit() ? 0 : kCheckOutRolledBack;
}
