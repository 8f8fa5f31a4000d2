#pragma once
// The start-up sweep of a library's leftovers: what a cut operation left behind and
// no file list, inventory node or journal record names. It looks only at the root,
// "TemporaryFiles", "Journal" and the inventory's project folders, at entries named
// by the store's own patterns, never through symbolic links and never into
// "DeletedProjects". Only what can never hold acknowledged data is moved (never
// deleted): transfer temporaries and the temporaries of cut writes, and folders
// named like a project that hold no project data. They go into one dated folder
// "<root>/DeletedProjects/Leftovers YYYYMMDD-HHMMSS", keeping the layout under the
// root (folders outside the root go under "Outside/<their full path>").
// A file list, statistics or version file, or a folder holding one, stays where it
// is whatever the records say; when nothing owns it, it is reported as kept. A
// version file its listed document does not name gets the suffix ".stray", so
// that no later version of the document can be taken for it or blocked by it.
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Clock.h"
#include "platform/fs.h"

class StoreSweep {
 public:
  // One inventory node: its internal name and folder.
  struct Project {
    std::string internalName;
    std::string folder;
  };
  struct Result {
    int moved = 0;       // entries now in `folder`
    int failed = 0;      // leftovers that could not be moved
    std::string folder;  // the dated folder; "" when nothing was tried
    std::vector<std::string> kept;  // project data nothing owns, left in place (as renamed)
  };
  // What the sweep of the project folders needs of the running store.
  class Store {
   public:
    using Act = std::function<void(const std::string& root, const std::vector<Project>& projects)>;
    // Runs `act` while no store operation is midway, with the root and the
    // inventory's nodes as they are then.
    virtual void WithoutWriters(const Act& act) = 0;
    // True once the server stops: the sweep ends early.
    virtual bool Stopping() const = 0;
    virtual ~Store() = default;
  };

  static constexpr const char* kStraySuffix = ".stray";

  StoreSweep(const std::string& root, const std::vector<Project>& projects, const platform::LocalTime& now);

  // The root's own leftovers, "TemporaryFiles" and "Journal": no record is read.
  // False, with nothing at all moved, while the journal folder holds a record or
  // is not a plain folder, or "DeletedProjects" is not a plain folder.
  bool SweepOutsideProjects();
  // The rest, after SweepOutsideProjects: the project folders and the project data
  // in the root. False when it was cut short: the store stopped, the root moved or
  // a journal record was left by a failed change.
  bool SweepProjects(Store& store);
  const Result& GetResult() const { return result_; }

  // True for a file named as a file list, statistics (or their backup) or a version,
  // and for a folder holding one at any depth (symbolic links are not followed).
  static bool HoldsProjectData(const std::string& path, const platform::fs::FolderEntry& entry);

 private:
  enum class Action { None, Move, Sweep, Keep, RenameStray };
  // A document's records as read afresh while no writer is midway.
  struct FreshDocument {
    bool listed = false;
    bool unread = false;
    std::unordered_set<std::string> ownVersionFiles;
  };

  // Reads every project's file list and each listed document's statistics once;
  // false when the store stops meanwhile.
  bool ReadLists(const Store& store);
  bool JournalIsPending(const std::vector<platform::fs::FolderEntry>& rootEntries) const;
  // Sweeps the folder's entries that `wanted` accepts: what each calls for is
  // found from the records read, then found again and done while no writer is midway.
  bool SweepFolderLater(const std::string& folder, Store& store,
                        const std::function<bool(const platform::fs::FolderEntry&)>& wanted);
  // Takes the current nodes and reads afresh the records that the entries' documents depend on.
  void Refresh(const std::vector<Project>& projects, const std::string& folder,
               const std::vector<platform::fs::FolderEntry>& entries);
  void SetProjects(const std::vector<Project>& projects);
  using LeftoverTest = std::function<bool(const std::string& path, const platform::fs::FolderEntry& entry)>;
  // Moves the entries of `folder` that `isLeftover` accepts; symbolic links never.
  void SweepInside(const std::string& folder, const LeftoverTest& isLeftover);
  // What the entry of `folder` calls for.
  Action Consider(const std::string& folder, const platform::fs::FolderEntry& entry) const;
  Action ConsiderFile(const std::string& folder, const std::string& name) const;
  void Apply(Action action, const std::string& path, const platform::fs::FolderEntry& entry);
  // Moves the file or folder, or keeps it when it holds project data.
  void Sweep(const std::string& path, const platform::fs::FolderEntry& entry);
  // Renames a version file its document does not name out of the version pattern.
  void RenameStrayVersion(const std::string& path);
  bool IsListed(const std::string& document) const;
  bool IsUnread(const std::string& document) const;
  bool IsOwnVersion(const std::string& name, const std::string& document) const;
  // True when `path` is a project folder or holds one below it.
  bool HoldsProjectFolder(const std::string& path) const;
  // True when the folder or a folder above it was seen as a symbolic link.
  bool LiesUnderLink(const std::string& folder) const;
  void Move(const std::string& path);
  bool MakeSweepFolder();

  std::string root_;
  std::string stamp_;
  std::vector<Project> projects_;         // as the lists were read
  std::set<std::string> projectFolders_;  // sorted: a folder before the folders below it
  std::unordered_set<std::string> ownListPaths_;       // the file list path of every node
  std::unordered_map<std::string, std::size_t> listedDocuments_;  // internal file name -> the first node listing it
  std::unordered_set<std::string> unreadDocuments_;    // listed, but their statistics unreadable
  std::unordered_set<std::string> ownVersionFiles_;    // version file names of non-reference versions
  std::unordered_set<std::string> unreadListFolders_;  // folders whose file list could not be read
  std::unordered_map<std::string, FreshDocument> fresh_;  // read again for the folder being acted on
  std::set<std::string> links_;                        // symbolic links met while listing
  Result result_;
};
