/*
 * Finds leftovers in a store's root and project folders. Each is moved into a dated "Leftovers"
 * folder under DeletedProjects, reported as kept in place, or, for a stray version file, renamed
 * aside. SweepOutsideProjects runs first and handles what needs no project records, refusing while
 * the journal holds records. SweepProjects then reads each project's file list and statistics to
 * learn which documents are listed and which version files are their own. For each folder it picks
 * candidates without blocking writers, then re-reads the lists and re-judges each candidate inside
 * the store's WithoutWriters call before acting. Consider and ConsiderFile turn a name into an
 * Action that Apply carries out, and every outcome gathers in result_.
 */
#include "server/store/StoreSweep.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "server/store/CWexmoorDoc.h"
#include "server/store/CleanStopMark.h"
#include "server/store/FileStatistics.h"
#include "server/store/InternalNameCounter.h"
#include "server/store/ProjectFileList.h"
#include "server/store/ServerProject.h"
#include "server/store/ServerSettings.h"
#include "server/store/StoreChange.h"
#include "server/store/StoreFilePaths.h"
#include "server/store/StringList.h"
#include "server/store/TlsSettings.h"

namespace {

using platform::fs::FolderEntry;

// Paths outside the root are rebuilt under this name in the leftovers folder: "/data/x" becomes
// "Outside/data/x".
constexpr const char* kOutsideFolderName = "Outside";
constexpr std::string_view kInternalNamePrefix = "WXFiName_Hi";
// Temporaries end in "-" and exactly this many hex digits.
constexpr std::size_t kTemporarySuffixDigits = 8;

// The kinds of name among the store's own patterns; Other covers everything else, including an
// internal name with an unknown ending.
enum class StoreName { Other, InternalName, Statistics, Backup, FileList, Version };

// False for empty text, so a caller that needs a run of digits or letters also needs it nonempty;
// the cast keeps negative chars away from the ctype functions.
bool AllOf(std::string_view text, int (*test)(int)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [test](char c) {
    return test(static_cast<unsigned char>(c)) != 0;
  });
}

// Length of the internal name "WXFiName_Hi<digits>Lo<digits>" that `name` begins with; 0 when none.
std::size_t InternalNameLength(std::string_view name) {
  // For example, "WXFiName_Hi12Lo3_FileStatistics.wxf" gives 16: 11 for the prefix, 2 digits, "Lo"
  // and 1 digit. Both digit runs must be nonempty.
  if (name.substr(0, kInternalNamePrefix.size()) != kInternalNamePrefix) return 0;
  std::size_t at = kInternalNamePrefix.size();
  const auto skipDigits = [&name, &at] {
    const std::size_t start = at;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])) != 0) ++at;
    return at > start;
  };
  if (!skipDigits() || name.substr(at, 2) != "Lo") return 0;
  at += 2;
  return skipDigits() ? at : 0;
}

// What a name of the store's own patterns is; `internalName` receives its internal name.
StoreName Classify(std::string_view name, std::string& internalName) {
  // internalName is filled for any name that starts with an internal name, even when the ending is
  // unknown and Other comes back.
  const std::size_t length = InternalNameLength(name);
  if (length == 0) return StoreName::Other;
  internalName = std::string(name.substr(0, length));
  const std::string_view rest = name.substr(length);
  if (rest.empty()) return StoreName::InternalName;
  if (rest == "_FileStatistics.wxf") return StoreName::Statistics;
  if (rest == "_FileStatistics.bak") return StoreName::Backup;
  if (rest == "_ProjectFileList.wxf") return StoreName::FileList;
  constexpr std::string_view kVersion = "Ver", kExtension = ".wxf";
  // A version name is "Ver", at least one digit, then ".wxf". "Ver7.wxf" passes, "Ver.wxf" fails
  // the length check and "Ver7a.wxf" fails the digit check.
  if (rest.size() > kVersion.size() + kExtension.size() && rest.substr(0, kVersion.size()) == kVersion &&
      rest.substr(rest.size() - kExtension.size()) == kExtension &&
      AllOf(rest.substr(kVersion.size(), rest.size() - kVersion.size() - kExtension.size()), std::isdigit)) {
    return StoreName::Version;
  }
  return StoreName::Other;
}

// A record file the store writes in the root or in a project folder, each written
// atomically (so a cut write leaves a temporary of it).
bool IsRecordFileName(std::string_view name) {
  for (const char* fixed : {ServerSettings::kUsersFileName, ServerProject::kInventoryFileName,
                            InternalNameCounter::kFileName, CWexmoorDoc::kRootPathFileName,
                            LibraryGroups::kFileName, TlsSettings::kFileName, CleanStopMark::kFileName}) {
    if (name == fixed) return true;
  }
  // Copies kept beside the users file count as record files too.
  if (ServerSettings::IsKeptCopyName(std::string(name))) return true;
  std::string internalName;
  const StoreName kind = Classify(name, internalName);
  // Statistics, their backups, file lists and version files count; a bare internal name does not.
  return kind != StoreName::Other && kind != StoreName::InternalName;
}

// X of a hidden temporary "." + X + "." + tag + "-" + 8 hex digits (a cut atomic write
// or copy of X); "" for any other name.
std::string_view TemporaryTarget(std::string_view name) {
  // For example, in ".WXUsers.wxf.tmp-0123abcd" the dash is followed by 8 hex digits. The last dot
  // before it opens the letter tag "tmp", and the target is "WXUsers.wxf".
  if (name.empty() || name[0] != '.') return {};
  const std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || name.size() - dash - 1 != kTemporarySuffixDigits ||
      !AllOf(name.substr(dash + 1), std::isxdigit)) {
    return {};
  }
  const std::size_t dot = name.rfind('.', dash);
  // A dot before index 2 would leave X empty.
  if (dot == std::string_view::npos || dot < 2 || !AllOf(name.substr(dot + 1, dash - dot - 1), std::isalpha)) {
    return {};
  }
  return name.substr(1, dot - 1);
}

// The temporary of a journal record that was never completed.
bool IsJournalTemporary(std::string_view name) {
  constexpr std::string_view kSuffix = StoreChange::kRecordSuffix;
  const std::string_view target = TemporaryTarget(name);
  // The target must be longer than the suffix, so a bare suffix is no record, and must not itself
  // be hidden.
  return target.size() > kSuffix.size() && target[0] != '.' && target.substr(target.size() - kSuffix.size()) == kSuffix;
}

// The root and project folders are compared as strings, so "/r/p/" and "/r/p" must become the
// same; a lone "/" is kept.
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The pointer points into `entries` and is valid only while that vector is unchanged.
const FolderEntry* FindEntry(const std::vector<FolderEntry>& entries, const std::string& name) {
  const auto found =
      std::find_if(entries.begin(), entries.end(), [&name](const FolderEntry& entry) { return entry.name == name; });
  return found == entries.end() ? nullptr : &*found;
}

// Adds the version files that the statistics at `path` names as its own (not
// references' versions) to `own`; false when the statistics cannot be read.
bool ReadOwnVersions(const std::string& path, std::unordered_set<std::string>& own) {
  FileStatistics statistics;
  int lineCounter = 0;
  // A nonzero result from Load means the statistics could not be read.
  if (statistics.Load(path, lineCounter) != 0) return false;
  for (int v = 0; v < statistics.GetVersionCount(); ++v) {
    const FileEntry& version = statistics.GetVersion(v);
    // A version with a project name belongs to a reference, not to this document.
    if (version.GetInternalProjectName().empty()) own.insert(version.GetVersionFileName());
  }
  return true;
}

// The project data whose fate depends on the records: statistics and version files.
bool NeedsRecords(const FolderEntry& entry) {
  std::string internalName;
  const StoreName kind = Classify(entry.name, internalName);
  // Folders never need records, whatever their name.
  return !entry.isFolder && (kind == StoreName::Statistics || kind == StoreName::Version);
}

}  // namespace

// projects_ keeps the given projects in order with trimmed folders. listedDocuments_ refers to
// them by index, and only the constructor fills projects_, so those indexes stay valid after
// Refresh.
StoreSweep::StoreSweep(const std::string& root, const std::vector<Project>& projects, const platform::LocalTime& now)
    : root_(WithoutTrailingSeparators(root)), stamp_(platform::FileStamp(now)) {
  SetProjects(projects);
  for (Project project : projects) {
    project.folder = WithoutTrailingSeparators(project.folder);
    projects_.push_back(project);
  }
}

// Rebuilt from scratch, so a project removed since no longer protects its folder. ownListPaths_
// holds the current projects' file lists, and any other file list is reported as kept.
void StoreSweep::SetProjects(const std::vector<Project>& projects) {
  projectFolders_.clear();
  ownListPaths_.clear();
  for (const Project& project : projects) {
    const std::string folder = WithoutTrailingSeparators(project.folder);
    projectFolders_.insert(folder);
    ownListPaths_.insert(ProjectFileListPath(folder + "/", project.internalName));
  }
}

bool StoreSweep::SweepOutsideProjects() {
  std::vector<FolderEntry> rootEntries;
  // Nothing happens while the root cannot be listed or the journal holds unfinished changes.
  if (!platform::fs::ListFolder(root_, rootEntries) || JournalIsPending(rootEntries)) return false;
  // The leftovers go below "DeletedProjects": it must be a plain folder or absent.
  const FolderEntry* deleted = FindEntry(rootEntries, CWexmoorDoc::kDeletedProjectsFolder);
  if (deleted != nullptr && (deleted->isLink || !deleted->isFolder)) return false;

  for (const FolderEntry& entry : rootEntries) {
    const std::string path = root_ + "/" + entry.name;
    // Links are noted, never judged or entered; SweepProjects later skips project folders below
    // them.
    if (entry.isLink) {
      links_.insert(path);
    } else if (entry.isFolder && entry.name == CWexmoorDoc::kTemporaryFolderName) {
      SweepInside(path, [this](const std::string& inside, const FolderEntry&) { return !HoldsProjectFolder(inside); });
    } else if (entry.isFolder && entry.name == CWexmoorDoc::kJournalFolderName) {
      // In the journal, only the temporaries of records never completed go; the records themselves
      // are left.
      SweepInside(path, [](const std::string&, const FolderEntry& inside) {
        return !inside.isFolder && IsJournalTemporary(inside.name);
      });
    } else if (!NeedsRecords(entry)) {
      Apply(Consider(root_, entry), path, entry);
    }
  }
  return true;
}

bool StoreSweep::SweepProjects(Store& store) {
  // The root is swept again for only what the first pass left to the records; project folders are
  // swept for every entry.
  if (!ReadLists(store) || !SweepFolderLater(root_, store, NeedsRecords)) return false;
  const std::string deletedPrefix = root_ + "/" + CWexmoorDoc::kDeletedProjectsFolder + "/";
  // A copy, since Refresh rebuilds projectFolders_ during the loop, and iterating the set itself
  // would not survive that.
  const std::vector<std::string> folders(projectFolders_.begin(), projectFolders_.end());
  for (const std::string& folder : folders) {
    // The root is already done, folders under DeletedProjects are past use, and folders under a
    // link are not entered.
    if (folder == root_ || folder.compare(0, deletedPrefix.size(), deletedPrefix) == 0 || LiesUnderLink(folder)) {
      continue;
    }
    if (!SweepFolderLater(folder, store, [](const FolderEntry&) { return true; })) return false;
  }
  return true;
}

bool StoreSweep::JournalIsPending(const std::vector<FolderEntry>& rootEntries) const {
  const FolderEntry* journal = FindEntry(rootEntries, CWexmoorDoc::kJournalFolderName);
  if (journal == nullptr) return false;
  // A journal that is a link or no folder counts as pending too, so the sweep stays away.
  return journal->isLink || !journal->isFolder ||
         StoreChange::HasRecords(root_ + "/" + CWexmoorDoc::kJournalFolderName);
}

// A document listed by two projects has its statistics read once, from the first. An unreadable
// list marks its folder, so that folder's statistics and versions are left alone.
bool StoreSweep::ReadLists(const Store& store) {
  for (std::size_t p = 0; p < projects_.size(); ++p) {
    const std::string folder = projects_[p].folder + "/";
    ProjectFileList list;
    if (!list.Load(ProjectFileListPath(folder, projects_[p].internalName))) {
      unreadListFolders_.insert(projects_[p].folder);
      continue;
    }
    StringList documents;
    list.GetValues(documents);
    for (int i = 0; i < documents.GetSize(); ++i) {
      // Stopping returns false, so no later step acts on half-read lists.
      if (store.Stopping()) return false;
      const std::string& document = documents.GetAt(i);
      if (listedDocuments_.emplace(document, p).second &&
          !ReadOwnVersions(StatisticsPath(folder, document), ownVersionFiles_)) {
        unreadDocuments_.insert(document);
      }
    }
  }
  return true;
}

bool StoreSweep::SweepFolderLater(const std::string& folder, Store& store,
                                  const std::function<bool(const FolderEntry&)>& wanted) {
  if (store.Stopping()) return false;
  std::vector<FolderEntry> entries, found;
  // A folder that cannot be listed is passed over without ending the sweep.
  if (!platform::fs::ListFolder(folder, entries)) return true;
  for (const FolderEntry& entry : entries) {
    if (entry.isLink) {
      links_.insert(folder + "/" + entry.name);
    } else if (wanted(entry) && Consider(folder, entry) != Action::None) {
      found.push_back(entry);
    }
  }
  if (found.empty()) return true;
  bool goesOn = true;
  // The callback receives the store's current root and projects; each candidate is judged again
  // from those before anything moves.
  store.WithoutWriters([&](const std::string& root, const std::vector<Project>& projects) {
    // A record left now is a change that failed midway: what it names waits for the next start.
    if (WithoutTrailingSeparators(root) != root_ ||
        StoreChange::HasRecords(root_ + "/" + CWexmoorDoc::kJournalFolderName)) {
      goesOn = false;
      return;
    }
    Refresh(projects, folder, found);
    // Nothing is done in a project that went meanwhile.
    if (folder == root_ || projectFolders_.count(folder) != 0) {
      for (const FolderEntry& entry : found) {
        const std::string path = folder + "/" + entry.name;
        // A candidate gone since the listing is skipped.
        if (platform::fs::Exists(path)) Apply(Consider(folder, entry), path, entry);
      }
    }
    // What was read afresh holds for this folder only.
    fresh_.clear();
  });
  return goesOn;
}

void StoreSweep::Refresh(const std::vector<Project>& projects, const std::string& folder,
                         const std::vector<FolderEntry>& entries) {
  // projectFolders_ and ownListPaths_ now follow the current projects.
  SetProjects(projects);
  // The lists read afresh, by path; a list that cannot be read is none.
  std::unordered_map<std::string, std::unordered_set<std::string>> lists;
  // Lists are cached by path for this call only; an unreadable list is not cached and gives
  // nullptr.
  const auto listed = [&lists](const Project& project) -> const std::unordered_set<std::string>* {
    const std::string path = ProjectFileListPath(WithoutTrailingSeparators(project.folder) + "/", project.internalName);
    auto known = lists.find(path);
    if (known == lists.end()) {
      ProjectFileList list;
      if (!list.Load(path)) return nullptr;
      std::unordered_set<std::string>& values = lists[path];
      list.ForEachValue([&values](const std::string& value) { values.insert(value); });
      known = lists.find(path);
    }
    return &known->second;
  };
  std::vector<Project> here;
  // The folder's unread mark is recomputed from the projects that sit in it now.
  unreadListFolders_.erase(folder);
  for (const Project& project : projects) {
    if (WithoutTrailingSeparators(project.folder) != folder) continue;
    here.push_back(project);
    if (listed(project) == nullptr) unreadListFolders_.insert(folder);
  }
  for (const FolderEntry& entry : entries) {
    std::string document;
    // The comma runs Classify first to fill `document`, then tests whether that document was
    // already refreshed, so each document gets one fresh_ record.
    if (!NeedsRecords(entry) || (Classify(entry.name, document), fresh_.count(document) != 0)) continue;
    // The node that listed it first, then the folder's own nodes.
    std::vector<Project> candidates;
    if (const auto first = listedDocuments_.find(document); first != listedDocuments_.end()) {
      candidates.push_back(projects_[first->second]);
    }
    candidates.insert(candidates.end(), here.begin(), here.end());
    // Created even when no candidate lists the document; listed and unread then stay false, so its
    // statistics are kept and its versions reported rather than renamed.
    FreshDocument& fresh = fresh_[document];
    for (const Project& project : candidates) {
      const std::unordered_set<std::string>* values = listed(project);
      if (values == nullptr || values->count(document) == 0) continue;
      fresh.listed = true;
      // The first list that names the document decides, and its statistics give the own versions.
      fresh.unread = !ReadOwnVersions(StatisticsPath(WithoutTrailingSeparators(project.folder) + "/", document),
                                      fresh.ownVersionFiles);
      break;
    }
  }
}

void StoreSweep::SweepInside(const std::string& folder, const LeftoverTest& isLeftover) {
  std::vector<FolderEntry> entries;
  // An unreadable folder is skipped, and links inside are never swept.
  if (!platform::fs::ListFolder(folder, entries)) return;
  for (const FolderEntry& entry : entries) {
    const std::string path = folder + "/" + entry.name;
    if (!entry.isLink && isLeftover(path, entry)) Sweep(path, entry);
  }
}

StoreSweep::Action StoreSweep::Consider(const std::string& folder, const FolderEntry& entry) const {
  if (!entry.isFolder) return ConsiderFile(folder, entry.name);
  std::string internalName;
  // Only a folder named by a bare internal name, with no project folder at or below it, is swept.
  return Classify(entry.name, internalName) == StoreName::InternalName && !HoldsProjectFolder(folder + "/" + entry.name)
             ? Action::Sweep
             : Action::None;
}

StoreSweep::Action StoreSweep::ConsiderFile(const std::string& folder, const std::string& name) const {
  // A cut temporary of any record file goes, whatever else its name says.
  if (IsRecordFileName(TemporaryTarget(name))) return Action::Move;
  std::string internalName;
  const StoreName kind = Classify(name, internalName);
  const std::string path = folder + "/" + name;
  // Statistics backups, and file lists not belonging to a current project, are reported and left
  // in place.
  if (kind == StoreName::Backup || (kind == StoreName::FileList && ownListPaths_.count(path) == 0)) {
    return Action::Keep;
  }
  if (kind != StoreName::Statistics && kind != StoreName::Version) return Action::None;
  // Without the folder's list, or the document's statistics, its files are unknown.
  if (unreadListFolders_.count(folder) != 0 || IsUnread(internalName)) return Action::None;
  const bool listed = IsListed(internalName);
  // Unlisted statistics are kept; listed ones belong to their document.
  if (kind == StoreName::Statistics) return listed ? Action::None : Action::Keep;
  if (IsOwnVersion(name, internalName)) return Action::None;
  // A version file the statistics do not name is renamed aside when its document is listed, and
  // only reported when it is not.
  return listed ? Action::RenameStray : Action::Keep;
}

void StoreSweep::Apply(Action action, const std::string& path, const FolderEntry& entry) {
  switch (action) {
    case Action::None:
      break;
    case Action::Move:
      Move(path);
      break;
    case Action::Sweep:
      Sweep(path, entry);
      break;
    // Keep moves nothing; it only reports the path.
    case Action::Keep:
      result_.kept.push_back(path);
      break;
    case Action::RenameStray:
      RenameStrayVersion(path);
      break;
  }
}

void StoreSweep::Sweep(const std::string& path, const FolderEntry& entry) {
  // Anything holding store files anywhere inside stays where it is and is reported.
  if (HoldsProjectData(path, entry)) {
    result_.kept.push_back(path);
  } else {
    Move(path);
  }
}

void StoreSweep::RenameStrayVersion(const std::string& path) {
  std::string renamed = path + kStraySuffix;
  // The first free name wins: the suffix, then the suffix with 2, 3 and so on. MoveNoReplace will
  // not overwrite a name taken meanwhile, and a failure is reported with a note.
  for (int n = 2; platform::fs::Exists(renamed); ++n) renamed = path + kStraySuffix + std::to_string(n);
  result_.kept.push_back(platform::fs::MoveNoReplace(path, renamed) ? renamed : path + " (could not be renamed)");
}

bool StoreSweep::IsListed(const std::string& document) const {
  const auto fresh = fresh_.find(document);
  // Fresh facts from the re-read made inside WithoutWriters take precedence over those read at the
  // start.
  return fresh != fresh_.end() ? fresh->second.listed : listedDocuments_.count(document) != 0;
}

bool StoreSweep::IsUnread(const std::string& document) const {
  const auto fresh = fresh_.find(document);
  return fresh != fresh_.end() ? fresh->second.unread : unreadDocuments_.count(document) != 0;
}

bool StoreSweep::IsOwnVersion(const std::string& name, const std::string& document) const {
  // A version once named stays named while its file is there: only a document's
  // deletion takes a version away, and it takes the file with it.
  if (ownVersionFiles_.count(name) != 0) return true;
  const auto fresh = fresh_.find(document);
  return fresh != fresh_.end() && fresh->second.ownVersionFiles.count(name) != 0;
}

bool StoreSweep::HoldsProjectData(const std::string& path, const FolderEntry& entry) {
  // A link holds nothing here, since it is not followed.
  if (entry.isLink) return false;
  if (!entry.isFolder) {
    std::string internalName;
    const StoreName kind = Classify(entry.name, internalName);
    // Any store name except a bare internal name counts.
    return kind != StoreName::Other && kind != StoreName::InternalName;
  }
  std::vector<FolderEntry> entries;
  // A folder that cannot be read may hold anything.
  if (!platform::fs::ListFolder(path, entries)) return true;
  // The folder counts as soon as any entry inside it does, at any depth.
  return std::any_of(entries.begin(), entries.end(),
                     [&path](const FolderEntry& inside) { return HoldsProjectData(path + "/" + inside.name, inside); });
}

bool StoreSweep::HoldsProjectFolder(const std::string& path) const {
  if (projectFolders_.count(path) != 0) return true;
  const std::string below = path + "/";
  // Every project folder below `path` starts with path + "/", and in order they come right after
  // that string, so the first one not less than it decides. For example, "/r/t/a" finds
  // "/r/t/a/b", while "/r/t/ab" does not match because the slash is part of the prefix.
  const auto next = projectFolders_.lower_bound(below);
  return next != projectFolders_.end() && next->compare(0, below.size(), below) == 0;
}

bool StoreSweep::LiesUnderLink(const std::string& folder) const {
  // Climbs from the folder itself through its parents, stopping before "/".
  for (std::string at = folder; at.size() > 1; at = platform::fs::ParentFolder(at)) {
    if (links_.count(at) != 0) return true;
  }
  return false;
}

void StoreSweep::Move(const std::string& path) {
  // Failing to make the leftovers folder counts the entry as failed; the next Move tries again.
  if (!MakeSweepFolder()) {
    ++result_.failed;
    return;
  }
  const std::string underRoot = root_ + "/";
  // With root "/r", "/r/p/x.wxf" gives "p/x.wxf", while "/o/x" outside the root gives
  // "Outside/o/x".
  const std::string relative = path.compare(0, underRoot.size(), underRoot) == 0
                                   ? path.substr(underRoot.size())
                                   : kOutsideFolderName + path;
  // The layout above the entry is rebuilt inside the dated folder.
  bool placed = true;
  // Each level above the entry is created in turn: for "p/q/x", first "p", then "p/q".
  for (std::size_t slash = relative.find('/'); placed && slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    placed = platform::fs::CreateFolder(result_.folder + "/" + relative.substr(0, slash));
  }
  // MoveNoReplace leaves anything already at the target in place and counts the entry as failed.
  if (placed && platform::fs::MoveNoReplace(path, result_.folder + "/" + relative)) {
    ++result_.moved;
  } else {
    ++result_.failed;
  }
}

bool StoreSweep::MakeSweepFolder() {
  // The folder is made once per sweep and reused by every later move.
  if (!result_.folder.empty()) return true;
  const std::string deleted = root_ + "/" + CWexmoorDoc::kDeletedProjectsFolder;
  if (!platform::fs::CreateFolder(deleted)) return false;
  const std::string base = deleted + "/Leftovers " + stamp_;
  std::string folder = base;
  // A clash with a folder of the same stamp adds " (2)", " (3)" and so on.
  for (int n = 2; platform::fs::Exists(folder); ++n) folder = base + " (" + std::to_string(n) + ")";
  if (!platform::fs::CreateFolder(folder)) return false;
  result_.folder = folder;
  return true;
}
