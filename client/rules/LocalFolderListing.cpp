/*
 * Lists one local folder for the file list. Fill asks the Library callbacks which projects are
 * mapped to the folder and which documents they list. It then runs a LocalFolderScan whose lookups
 * treat the folder as one project holding all those documents. After the scan, it marks the files
 * the user holds, adds the "." and ".." rows, and sorts. LibraryOf connects the callbacks to an
 * open CBrannockDoc through its project tree and list cache. The static helpers work on
 * '/'-separated paths.
 */
#include "client/rules/LocalFolderListing.h"

#include <algorithm>
#include <set>
#include <utility>

#include "client/document/CBrannockDoc.h"
#include "client/document/LocalFolderScan.h"
#include "client/rules/LocalAddRules.h"
#include "client/rules/LocalFileOrder.h"
#include "common/StringHelpers.h"
#include "platform/fs.h"

namespace {

// The list shows every file and sub-folder.
FolderRuleSet Everything() {
  FolderRuleSet rules;
  rules.AddInclusion(FolderRule::kAllFolders, "");
  rules.AddInclusion(FolderRule::kAllDocuments, "");
  return rules;
}

// These rows are flagged as directories, so IsNavigationEntry, which checks that flag as well as
// the name, tells them apart from files.
LocalFileEntry NavigationEntry(const char* name) {
  LocalFileEntry entry;
  entry.SetBaseName(name);
  entry.SetDirectory(true);
  entry.SetReadOnly(false);
  return entry;
}

// The index name under which the scan asks for the listed folder's documents.
constexpr const char* kListedFolderProjects = "\x01listed";

}  // namespace

LocalFolderListing::Library LocalFolderListing::LibraryOf(CBrannockDoc& document) {
  Library library;
  // Each callback captures the document by reference, so the Library must not outlive it.
  library.projectsMappedTo = [&document](const std::string& folder) {
    std::vector<std::string> names;
    document.GetProjectTree().FindProjectsMappedToFolder(folder, names);
    return names;
  };
  library.documents = [&document](const std::string& indexName) -> std::optional<std::vector<Document>> {
    ProjectDocumentList list;
    if (!document.GetListCache().GetProjectDocumentList(indexName, document.GetProjectTree(),
                                                        document.GetLibraryFolder(), list)) {
      return std::nullopt;
    }
    std::vector<Document> documents;
    for (int i = 0; i < list.GetCount(); ++i) {
      const DocumentVersionEntry& entry = *list.GetAt(i);
      // A document is held only when it is checked out to exactly the user text of the open
      // library.
      const bool held = entry.IsCheckedOut() && entry.GetCheckedOutTo() == document.GetUserText();
      documents.push_back({entry.GetName(), held});
    }
    return documents;
  };
  library.loadMappedProject = [&document](const std::string& folder) {
    if (ProjectNode* node = document.GetProjectTree().FindProjectByLocalFolder(folder)) {
      document.LoadProjectDocuments(*node);
    }
  };
  return library;
}

LocalFolderListing::LocalFolderListing(Library library) : library_(std::move(library)) {}

void LocalFolderListing::Fill() {
  entries_.clear();
  // The list is cleared first, so a missing or empty folder leaves no rows at all, not even the
  // navigation rows.
  if (folder_.empty() || !platform::fs::IsFolder(folder_)) return;
  const std::vector<std::string> mapped = library_.projectsMappedTo(folder_);
  std::vector<std::string> documents;
  std::set<std::string> held;
  for (const std::string& indexName : mapped) {
    // A root index name is skipped. With the mapping {"Root", "PA", "PB"}, only PA's and PB's
    // documents count.
    if (ProjectNode::IsRootIndexName(indexName)) continue;
    // A project whose list is not in the cache adds nothing. Names from all other mapped projects
    // are merged into one list.
    for (const Document& listed : library_.documents(indexName).value_or(std::vector<Document>())) {
      documents.push_back(listed.name);
      if (listed.heldByUser) held.insert(listed.name);
    }
  }
  // The mapped project is loaded only when some project is mapped to the folder.
  if (!mapped.empty()) library_.loadMappedProject(folder_);

  // The scan's lookups: the listed folder stands for all its projects at once.
  LocalFolderLookups lookups;
  // For the listed folder, the placeholder index name leads the scan to loadProjectDocuments,
  // which returns the merged names whatever it is asked. For any other path, an empty index name
  // marks a folder some project is mapped to, and none marks an unmapped one.
  lookups.findProjectByLocalFolder = [&](const std::string& path) -> std::optional<std::string> {
    if (SameFolder(path, folder_))
      return mapped.empty() ? std::nullopt : std::optional<std::string>(kListedFolderProjects);
    if (library_.projectsMappedTo(path).empty()) return std::nullopt;
    return std::string();
  };
  lookups.loadProjectDocuments = [&](const std::string&) -> std::optional<std::vector<std::string>> {
    return documents;
  };
  // A linked folder is shown wherever it leads, unless back up this folder's own path.
  lookups.linkBound = "/";
  LocalFolderScan(std::move(lookups)).Scan(folder_, Everything(), entries_);
  for (LocalFileEntry& entry : entries_) {
    // The match is exact by base name, so a held "two.txt" does not mark "Two.txt".
    entry.SetCheckedOut(entry.IsProjectMember() && !entry.IsDirectory() && held.count(entry.GetBaseName()) > 0);
  }

  entries_.push_back(NavigationEntry(kChooseEntry));
  // The ".." row is added only when the folder has a parent, so "/" gets none.
  if (ParentOf(folder_)) entries_.push_back(NavigationEntry(kParentEntry));
  LocalFileOrder::Sort(entries_, sortColumn_, ascending_);
}

void LocalFolderListing::SetSort(int column, bool ascending) {
  // For example, SetSort(9, false) sorts by name, descending.
  sortColumn_ = column >= 0 && column < kColumnCount ? column : kName;
  ascending_ = ascending;
}

void LocalFolderListing::ClickColumn(int column) {
  // Clicking the current column flips the direction; any other column starts ascending.
  if (column == sortColumn_) {
    ascending_ = !ascending_;
  } else {
    SetSort(column, true);
  }
}

bool LocalFolderListing::IsNavigationEntry(const LocalFileEntry& entry) {
  return entry.IsDirectory() && (entry.GetBaseName() == kChooseEntry || entry.GetBaseName() == kParentEntry);
}

std::optional<std::string> LocalFolderListing::ParentOf(const std::string& folder) {
  // "/a/b/" and "/a/b" both give "/a". For "/a" the slash is at position 0, which gives "/". A
  // path without '/' gives none.
  const std::string path = StripTrailingBackslash(folder);
  const std::size_t slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos) return std::nullopt;
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string LocalFolderListing::ChildOf(const std::string& folder, const std::string& name) {
  return EnsureTrailingBackslash(folder) + name;
}

bool LocalFolderListing::SameFolder(const std::string& first, const std::string& second) {
  // An empty path never matches, not even another empty path.
  if (first.empty() || second.empty()) return false;
  return first == second || StripTrailingBackslash(first) == StripTrailingBackslash(second);
}

std::string LocalFolderListing::PathOf(const LocalFileEntry& entry) const {
  if (entry.IsDirectory() && entry.GetBaseName() == kChooseEntry) return folder_;
  // For a folder with no parent, ".." falls back to the folder itself.
  if (entry.IsDirectory() && entry.GetBaseName() == kParentEntry) return ParentOf(folder_).value_or(folder_);
  return ChildOf(folder_, entry.GetFileName());
}
