/*
 * Opens and serves one library. The root-path file in the working folder names the root, and
 * instance guards keyed on the root and on the port keep a second server off it. The users file,
 * inventory, internal-name counters and groups file are loaded before the project tree is served.
 * OnNewDocument runs the full start, or OpenForReading when read only, and OpenUsers opens only
 * the root and the accounts. The root path, pending old root and only-latest flag share
 * rootMutex_, the project tree and its map share treeLatch_, the name counter sits under
 * inventorySection_, and a process-wide atomic pointer names the current document.
 */
#include "server/store/CWexmoorDoc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/RecordFields.h"
#include "common/SystemReason.h"
#include "common/ServerPathContext.h"
#include "common/StringHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/Notifier.h"
#include "platform/Process.h"
#include "platform/fs.h"
#include "server/store/BackupLeftover.h"
#include "server/store/HiddenProject.h"
#include "server/store/StoreFilePaths.h"
#include "server/store/ProjectFileList.h"
#include "server/store/ProjectFolders.h"
#include "server/store/RestoreLeftover.h"
#include "server/store/TlsIdentityFiles.h"

namespace {

// At most this many bytes of the root-path file are read; text beyond them is ignored.
constexpr std::size_t kRootPathFileLimit = 4096;

// The version number in the header (FileStatistics hides FileEntry::GetVersion()).
int HeaderVersion(const FileStatistics& statistics) { return static_cast<const FileEntry&>(statistics).GetVersion(); }

}  // namespace

// Atomic, so one thread can register or clear the current document while others read it without a
// lock.
std::atomic<CWexmoorDoc*> CWexmoorDoc::current_{nullptr};

CWexmoorDoc* CWexmoorDoc::GetDocument() { return current_.load(); }
void CWexmoorDoc::SetDocument(CWexmoorDoc* document) { current_.store(document); }

// An empty working folder in the setup falls back to the process's working folder, which OpenRoot
// uses as the root when none is recorded.
CWexmoorDoc::CWexmoorDoc(const Setup& setup)
    : settings_(setup.usersFileKey),
      workingFolder_(setup.workingFolder.empty() ? platform::WorkingFolder() : setup.workingFolder),
      lockFolder_(setup.lockFolder),
      administration_(setup.administration),
      readOnly_(setup.readOnly) {
  records_.SetWriteListener(&checkedOut_);
}

CWexmoorDoc::~CWexmoorDoc() {
  // Both background threads are stopped and joined first, so neither runs while the path hooks are
  // removed or the tree is freed.
  stopSweep_ = true;
  if (sweepThread_.joinable()) sweepThread_.join();
  stopCheckedOutWalk_ = true;
  if (checkedOutWalk_.joinable()) checkedOutWalk_.join();
  if (pathHooksInstalled_) ServerPathContext::Uninstall();
  // The flag is cleared only at the end of a successful writable OnNewDocument or OpenUsers, and
  // set again by a refused second instance.
  if (!noSaveOnExit_) {
    settings_.SaveUsers(GetRootPath());
    SaveRootPath();
    RecordCleanStop();
  }
  // The map points into the project tree, so it is emptied before the top-level projects are
  // deleted.
  projectMap_.clear();
  for (int i = 0; i < projects_.GetSize(); ++i) delete projects_.GetAt(i);
  projects_.RemoveAll();
  CWexmoorDoc* self = this;
  // Clears the global pointer only while it still names this document, so a newer document's
  // registration is kept.
  current_.compare_exchange_strong(self, nullptr);
}

// --- start-up -------------------------------------------------------------------

bool CWexmoorDoc::OnNewDocument() {
  // Once the path hooks installed at the end of a start have set started_, a second start is
  // refused.
  if (started_) return false;
  bool rootWasEmpty = false;
  bool usersFileLoaded = false;
  if (!OpenRoot(rootWasEmpty, usersFileLoaded)) return false;
  const std::string root = GetRootPath();
  if (readOnly_) return OpenForReading();

  // Both guards are held: from here on files may be written.
  if (rootWasEmpty) {
    SaveRootPath();
    notes_.Add("No library root was recorded or given with --root: the working folder \"" + root +
               "\" became the library root.");
  }
  // TakeInstanceGuards has already loaded an existing users file; only when none existed is one
  // made and loaded here.
  if (!usersFileLoaded && !LoadUsersFile(root)) return false;
  settings_.SetRootPath(root);
  // A library that cannot be written still starts: the probe only records the fact and adds notes.
  CheckLibraryWritable();
  // The journal is recovered before the inventory is read, and the counters are told the library
  // is new when the loaded tree holds no project.
  RecoverJournal();
  if (!LoadInventory() || !RebaseCopiedProjects() || !LoadInternalNameCounters(projects_.GetSize() == 0)) {
    return FailStart("its records could not be loaded (the reason is above)");
  }
  if (!OpenGroupsFile(root)) return false;
  CreateFolders(EnsureTrailingBackslash(root) + kTemporaryFolderName);
  CreateFolders(JournalFolder());
  SweepLeftovers();
  InstallPathHooks();
  noSaveOnExit_ = false;
  return true;
}

// Read only, no journal is recovered, no counter is loaded, no folder is made or swept, and the
// groups file is opened without the right to write.
bool CWexmoorDoc::OpenForReading() {
  settings_.SetRootPath(GetRootPath());
  if (!LoadInventory() || !RebaseCopiedProjects()) {
    return FailStart("its records could not be loaded (the reason is above)");
  }
  if (!OpenGroupsFile(GetRootPath())) return false;
  InstallPathHooks();
  return true;
}

// The hooks capture this document and are removed by its destructor; setting started_ here makes
// every later OnNewDocument or OpenUsers refuse.
void CWexmoorDoc::InstallPathHooks() {
  ServerPathContext::Install(ServerPathHooks{[this] { return GetRootPath(); },
                                             [this] { return tempFileCounter_.Next(); }});
  pathHooksInstalled_ = true;
  started_ = true;
}

bool CWexmoorDoc::OpenUsers() {
  // Opens only the root and the accounts: no inventory, counters, groups or path hooks are loaded,
  // so started_ stays false. A document already opened is refused.
  if (started_ || !noSaveOnExit_) return false;
  bool rootWasEmpty = false;
  bool usersFileLoaded = false;
  if (!OpenRoot(rootWasEmpty, usersFileLoaded)) return false;
  const std::string root = GetRootPath();
  if (readOnly_) {
    settings_.SetRootPath(root);
    return true;
  }
  if (rootWasEmpty) SaveRootPath();
  if (!usersFileLoaded && !LoadUsersFile(root)) return false;
  settings_.SetRootPath(root);
  noSaveOnExit_ = false;
  return true;
}

bool CWexmoorDoc::OpenRoot(bool& rootWasEmpty, bool& usersFileLoaded) {
  // The root-path file is read first, then a cut backup's leftover is handled, then the root is
  // checked or chosen, and only then are the guards taken. The TLS key pair and a cut restore are
  // settled only after the guards are held, and never when read only.
  startProblem_.clear();
  if (!ReadRootPathFile()) {
    // errno here is the one left by the failed read of the root-path file.
    return FailStart(ServerNotes::WithReason(
        "the file " + EnsureTrailingBackslash(workingFolder_) + kRootPathFileName + " cannot be read", errno));
  }
  // Read only, the leftover is only named; otherwise it is removed. Either way, a working folder
  // with no recorded root is refused.
  if (BackupLeftover::IsIn(workingFolder_) && !(readOnly_ ? NameBackupLeftover() : RemoveBackupLeftover())) {
    return false;
  }
  rootWasEmpty = GetRootPath().empty();
  // Read only, the working folder never becomes the root: a root must already be recorded.
  if (readOnly_ && rootWasEmpty) {
    return FailStart("no library root is recorded in " + EnsureTrailingBackslash(workingFolder_) + kRootPathFileName);
  }
  // A root that is gone (a disk not mounted) is not made anew: that would serve an empty library.
  if (!rootWasEmpty && !platform::fs::IsFolder(GetRootPath())) {
    return FailStart("the library root " + GetRootPath() + ", which " + EnsureTrailingBackslash(workingFolder_) +
                     kRootPathFileName + " names, does not exist");
  }
  // For example, with no root-path file and working folder /srv/x, the root becomes /srv/x, and
  // OnNewDocument then saves it to the root-path file and adds a note.
  if (rootWasEmpty) {
    if (workingFolder_.empty()) {
      platform::NotifyText("_getcwd() error", platform::NotifyIcon::None);
      return FailStart("the current folder is unknown");
    }
    SetRootPath(workingFolder_);
  }
  if (readOnly_ && !HoldsLibrary(GetRootPath())) {
    return FailStart("the folder " + GetRootPath() + " holds no library (it has neither " + kInventoryFileName +
                     " nor " + ServerSettings::kUsersFileName + ")");
  }
  if (!TakeInstanceGuards(GetRootPath(), usersFileLoaded)) return false;
  if (readOnly_) return true;
  // A TLS key switch that a kill cut short is ended before anything reads the pair.
  if (const std::string problem = TlsIdentityFiles::Settle(GetRootPath()); !problem.empty()) notes_.Add(problem);
  // The server's start ends a restore cut short (the administration's restore ends it itself).
  if (!administration_) {
    if (const std::string settled = RestoreLeftover::Settle(GetRootPath()); !settled.empty()) notes_.Add(settled);
  }
  return true;
}

bool CWexmoorDoc::HoldsLibrary(const std::string& rootPath) {
  // Either the inventory or the users file is enough for a folder to count as a library.
  const std::string base = EnsureTrailingBackslash(rootPath);
  return platform::fs::Exists(base + kInventoryFileName) || platform::fs::Exists(base + ServerSettings::kUsersFileName);
}

bool CWexmoorDoc::LoadUsersFile(const std::string& rootPath) {
  // Read only, a library without a users file has the accounts of a new one: none.
  if (readOnly_ && !platform::fs::Exists(EnsureTrailingBackslash(rootPath) + ServerSettings::kUsersFileName)) {
    return true;
  }
  // When writable, a missing users file is created before loading. When loading fails, the file is
  // opened once more only to tell an unreadable file, reported with errno from that open, from one
  // that opens but is damaged.
  if ((readOnly_ || settings_.EnsureUsersFile(rootPath)) && settings_.LoadUsers(rootPath, NoteLine())) return true;
  const std::string path = EnsureTrailingBackslash(rootPath) + ServerSettings::kUsersFileName;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FailStart(ServerNotes::WithReason("the users file " + path + " cannot be read", errno));
  ::close(fd);
  return FailStart("the users file " + path + " is damaged");
}

bool CWexmoorDoc::OpenGroupsFile(const std::string& rootPath) {
  std::vector<int> accounts;
  // The ids of all loaded accounts are passed to the groups file. A failure's text becomes the
  // start problem, and FailStart's false makes the whole result false.
  for (int index = 0; index < settings_.GetUserCount(); ++index) accounts.push_back(settings_.GetUser(index)->GetId());
  std::string problem;
  return groups_.Open(rootPath, accounts, problem, !readOnly_) || FailStart(problem);
}

bool CWexmoorDoc::FailStart(const std::string& problem) {
  // Always returns false, so callers can return its result; the refusal is marked as not caused by
  // another running server.
  startProblem_ = problem;
  refusedByAnother_ = false;
  return false;
}

void CWexmoorDoc::CheckLibraryWritable() {
  const std::string root = GetRootPath();
  std::string probe;
  // Writability is probed by creating a temporary file beside the inventory and deleting it again.
  // On failure, errno is the one that create left, and libraryWritable_ later chooses the
  // inventory message.
  const int fd = platform::fs::CreateTemporaryBeside(LibraryFilePath(kInventoryFileName), "probe", 0600, probe);
  if (fd >= 0) {
    ::close(fd);
    platform::fs::DeleteFile(probe);
    return;
  }
  libraryWritable_ = false;
  notes_.Add(ServerNotes::WithReason("The library folder \"" + root + "\" cannot be written", errno));
  notes_.Add("Every change to the library will be refused until the server is restarted with write access to it.");
}

bool CWexmoorDoc::TakeInstanceGuards(const std::string& rootPath, bool& usersFileLoaded) {
  // The guard's name comes from the root path, so two servers on the same root collide here
  // whatever ports they use.
  rootGuard_ = std::make_unique<platform::InstanceGuard>(RootGuardName(rootPath), kGuardTimeoutMs, lockFolder_);
  if (!rootGuard_->Held()) {
    return RefuseSecondInstance(*rootGuard_, "a running server holds it (stop the server first)");
  }

  // The port comes from an existing users file, read without writing anything.
  int port = kDefaultPort;
  if (platform::fs::Exists(EnsureTrailingBackslash(rootPath) + ServerSettings::kUsersFileName)) {
    if (!LoadUsersFile(rootPath)) {
      rootGuard_.reset();
      return false;
    }
    usersFileLoaded = true;
    port = settings_.GetPort();
  }
  // The administration takes only the root guard, so it never contends for the port.
  if (administration_) return true;
  portGuard_ = std::make_unique<platform::InstanceGuard>("WX" + std::to_string(port), kGuardTimeoutMs, lockFolder_);
  if (!portGuard_->Held()) {
    return RefuseSecondInstance(*portGuard_, "another server listens on the same port " + std::to_string(port));
  }
  return true;
}

bool CWexmoorDoc::RefuseSecondInstance(const platform::InstanceGuard& refused, const std::string& heldText) {
  // An empty problem means another instance holds the guard; otherwise the lock itself failed, and
  // its problem becomes the start problem. Both guards are released, and noSaveOnExit_ keeps the
  // destructor from saving.
  const std::string problem = refused.Problem();
  const std::string text =
      problem.empty() ? kAlreadyRunningText
                      : "Wexmoor cannot take its instance lock: " + problem + ".  Application aborting!";
  platform::Notify(platform::Notification{text, "", platform::NotifyIcon::Error, platform::NotifyButtons::Ok});
  startProblem_ = problem.empty() ? heldText : problem;
  refusedByAnother_ = problem.empty();
  portGuard_.reset();
  rootGuard_.reset();
  noSaveOnExit_ = true;
  return false;
}

std::string CWexmoorDoc::RootGuardName(const std::string& rootPath) {
  // For example, root /srv/lib.a gives "WX_srv_lib_a": slashes, backslashes, colons and dots all
  // become underscores.
  std::string name = "WX" + rootPath;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == ':' || c == '/' || c == '\\' || c == '.'; }, '_');
  return name;
}

// --- the root-path file ---------------------------------------------------------

bool CWexmoorDoc::RemoveBackupLeftover() {
  std::string problem;
  std::string refusal;
  // The working folder is refused when a part cannot be removed. It is also refused after a full
  // removal when no root is recorded, since that folder held only the cut backup.
  if (!BackupLeftover::Remove(workingFolder_, problem)) {
    refusal = "A backup cut short left its files in " + workingFolder_ + ": " + problem +
              ". Remove them before starting Wexmoor here.";
  } else if (GetRootPath().empty()) {
    refusal = "The folder " + workingFolder_ +
              " held only a backup that was cut short, which was removed: it holds no library, and none is made "
              "here. Run the backup again, or start with --root.";
  }
  if (!refusal.empty()) {
    platform::NotifyText(refusal, platform::NotifyIcon::Error);
    return FailStart(refusal);
  }
  notes_.Add("A backup cut short had left its files in \"" + workingFolder_ + "\"; they were removed.");
  return true;
}

bool CWexmoorDoc::NameBackupLeftover() {
  // Read only, nothing is removed; only a working folder without a recorded root is refused.
  if (GetRootPath().empty()) {
    return FailStart(BackupLeftover::CutShortText("the folder " + workingFolder_));
  }
  notes_.Add("A backup cut short left its files in \"" + workingFolder_ + "\"; the server's next start removes them.");
  return true;
}

bool CWexmoorDoc::ReadRootPathFile() {
  std::string root;
  std::string pendingOldRoot;
  // Starting from the current flag lets a root-path file without the third field keep it; the
  // three values are then stored together under rootMutex_.
  bool onlyLatest = IsOnlyLatestCheckOut();
  if (!ParseRootPathFile(workingFolder_, root, pendingOldRoot, onlyLatest)) return false;
  std::lock_guard<std::mutex> hold(rootMutex_);
  rootPath_ = root;
  pendingOldRoot_ = pendingOldRoot;
  onlyLatestCheckOut_ = onlyLatest;
  return true;
}

bool CWexmoorDoc::ParseRootPathFile(const std::string& workingFolder, std::string& root, std::string& pendingOldRoot,
                                    bool& onlyLatest) {
  // A missing file is no error and leaves all three outputs untouched; a file that exists but
  // cannot be opened gives false.
  const std::string path = EnsureTrailingBackslash(workingFolder) + kRootPathFileName;
  if (!platform::fs::Exists(path)) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The buffer is cut to what was read, then at the first NUL if there is one. The fields read are
  // root, pending old root and an optional only-latest flag.
  std::string text(kRootPathFileLimit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  text.resize(std::min(text.size(), text.find('\0')));
  std::string rest = ReadStringField(pendingOldRoot, ReadStringField(root, text));
  if (!rest.empty()) ReadBoolField(onlyLatest, rest);
  return true;
}

std::string CWexmoorDoc::RecordedRootPath(const std::string& workingFolder) {
  // Reads another working folder's root-path file without touching this document; the result is
  // empty when the file cannot be read or names no root.
  std::string root;
  std::string pendingOldRoot;
  bool onlyLatest = false;
  return ParseRootPathFile(workingFolder, root, pendingOldRoot, onlyLatest) ? root : std::string();
}

bool CWexmoorDoc::SaveRootPath() {
  std::string line;
  {
    std::lock_guard<std::mutex> hold(rootMutex_);
    // The fields are built under the lock in the order ParseRootPathFile reads them back: root,
    // pending old root, only-latest flag.
    line = AppendBoolField(onlyLatestCheckOut_, AppendStringField(pendingOldRoot_, AppendStringField(rootPath_, "")));
  }
  return platform::AtomicFile::Write(EnsureTrailingBackslash(workingFolder_) + kRootPathFileName, line);
}

std::string CWexmoorDoc::GetRootPath() const {
  // Returned by value under rootMutex_, so no caller keeps a reference into a string that another
  // thread may set.
  std::lock_guard<std::mutex> hold(rootMutex_);
  return rootPath_;
}

void CWexmoorDoc::SetRootPath(const std::string& rootPath) {
  std::lock_guard<std::mutex> hold(rootMutex_);
  rootPath_ = rootPath;
}

std::string CWexmoorDoc::GetPendingOldRoot() const {
  std::lock_guard<std::mutex> hold(rootMutex_);
  return pendingOldRoot_;
}

void CWexmoorDoc::SetPendingOldRoot(const std::string& oldRoot) {
  std::lock_guard<std::mutex> hold(rootMutex_);
  pendingOldRoot_ = oldRoot;
}

bool CWexmoorDoc::IsOnlyLatestCheckOut() const {
  std::lock_guard<std::mutex> hold(rootMutex_);
  return onlyLatestCheckOut_;
}

void CWexmoorDoc::SetOnlyLatestCheckOut(bool onlyLatest) {
  std::lock_guard<std::mutex> hold(rootMutex_);
  onlyLatestCheckOut_ = onlyLatest;
}

std::string CWexmoorDoc::LibraryFilePath(const std::string& name) const {
  return EnsureTrailingBackslash(GetRootPath()) + name;
}

// --- inventory and internal names -----------------------------------------------

bool CWexmoorDoc::LoadInventory() {
  // Exclusive latch: the tree and its map are replaced while nothing else reads them.
  std::unique_lock<std::shared_mutex> latch(treeLatch_);
  const std::string path = LibraryFilePath(kInventoryFileName);
  std::string fault;
  const bool existed = platform::fs::Exists(path);
  // Read only, a library without an inventory holds no project yet.
  if (readOnly_ && !existed) return true;
  // Only a failed open sets errno: a damaged file the server may read is no access problem.
  errno = 0;
  if (!ServerProject::ReadInventoryFile(path, projects_, fault)) {
    const int error = errno;
    // Serving a partial tree would let the next change save it over the whole one.
    const bool refused = existed && (error == EACCES || error == EPERM);
    // There are three messages: no inventory in an unwritable folder, an inventory whose owner or
    // mode keeps the server out, and anything else, which is treated as damage to repair.
    const std::string remedy =
        !existed && !libraryWritable_
            ? ".\nThe library folder cannot be written: give the server's user write access to \"" + GetRootPath() +
                  "\" or choose another library root, then start again."
        : refused
            ? " (" + std::string(std::strerror(error)) + "): its owner or mode keeps out " + SystemReason::User() +
                  ", as whom Wexmoor runs. Wexmoor stops without changing it; give the file back to that user " +
                  "(owner and mode as the library's other files), then start again."
            : ". Wexmoor stops without changing it; repair or restore the file, then start again.";
    platform::NotifyText("The library's inventory " + path + " cannot be read: " + fault + remedy,
                         platform::NotifyIcon::Error);
    return false;
  }
  // The map is sized from the node count at every depth and then filled, so each project and
  // sub-project is found by its internal name.
  int nodeCount = 0;
  for (int i = 0; i < projects_.GetSize(); ++i) nodeCount += CountProjectNodes(*projects_.GetAt(i));
  projectMap_.clear();
  projectMap_.rehash(static_cast<std::size_t>(GetHashTableSize(nodeCount)));
  for (int i = 0; i < projects_.GetSize(); ++i) MapProjectNodes(*projects_.GetAt(i));
  return true;
}

int CWexmoorDoc::CountProjectNodes(const ServerProject& project) {
  int count = 1;
  for (int i = 0; i < project.GetSubProjectCount(); ++i) count += CountProjectNodes(*project.GetSubProjects().GetAt(i));
  return count;
}

void CWexmoorDoc::MapProjectNodes(ServerProject& project) {
  projectMap_[project.GetInternalName()] = &project;
  for (int i = 0; i < project.GetSubProjectCount(); ++i) MapProjectNodes(*project.GetSubProjects().GetAt(i));
}

int CWexmoorDoc::GetHashTableSize(int nodeCount) {
  // Returns the first prime above m = max(nodeCount, 50000), found by trial division over the 6k±1
  // candidates using the primes gathered so far; for example, 9 nodes give the first prime above
  // 50000. When no candidate below 1000000 exceeds m, m plus a fifth is returned, capped at
  // INT_MAX, so 2000000 nodes give 2400000.
  constexpr int kLimit = 1000000;
  const int m = std::max(nodeCount, 50000);
  std::vector<int> primes{2, 3};
  const auto isPrime = [&primes](int candidate) {
    for (const int p : primes) {
      if (p * p > candidate) return true;
      if (candidate % p == 0) return false;
    }
    return true;
  };
  for (int k = 1; 6 * k < kLimit; ++k) {
    for (const int candidate : {6 * k - 1, 6 * k + 1}) {
      if (!isPrime(candidate)) continue;
      if (candidate > m) return candidate;
      primes.push_back(candidate);
    }
  }
  const long long grown = static_cast<long long>(m) + m / 5;
  return static_cast<int>(std::min<long long>(grown, INT_MAX));
}

bool CWexmoorDoc::SaveInventory() {
  // A shared latch is enough, since writing the file only reads the tree.
  std::shared_lock<std::shared_mutex> latch(treeLatch_);
  return ServerProject::WriteInventoryFile(LibraryFilePath(kInventoryFileName), projects_);
}

bool CWexmoorDoc::LoadInternalNameCounters(bool newLibrary) {
  platform::CriticalSection::Lock hold(inventorySection_);
  // The counter object is replaced under inventorySection_, the same section Generate takes, so a
  // name is never generated from a half-made counter.
  nameCounter_ = std::make_unique<InternalNameCounter>(LibraryFilePath(InternalNameCounter::kFileName));
  return nameCounter_->Load(newLibrary);
}

std::string CWexmoorDoc::GenerateInternalName() {
  platform::CriticalSection::Lock hold(inventorySection_);
  // Before the counters are loaded, as after OpenUsers or a read-only start, an empty name or an
  // empty list is returned.
  return nameCounter_ ? nameCounter_->Generate() : "";
}

std::vector<std::string> CWexmoorDoc::GenerateInternalNames(int count) {
  platform::CriticalSection::Lock hold(inventorySection_);
  return nameCounter_ ? nameCounter_->Generate(count) : std::vector<std::string>();
}

bool CWexmoorDoc::AddUser(UserAccount& account) {
  platform::CriticalSection::Lock hold(userTableSection_);
  // The account is added under userTableSection_. Failing to admit it to the groups file is only
  // noted, and the add still succeeds.
  if (!settings_.AddUserChecked(account)) return false;
  // Not saved, the next start places the account in the default group all the same.
  if (!groups_.AdmitAccount(account.GetId())) {
    notes_.Add("The groups file could not be saved: " + account.GetName() + " joins the default group at the next start.");
  }
  return true;
}

// --- look-ups -------------------------------------------------------------------

ServerProject* CWexmoorDoc::FindProjectByInternalName(const std::string& internalName) {
  // Hidden names are never found. No latch is taken here; the callers in this file hold treeLatch_
  // shared.
  if (HiddenProject::Hides(internalName)) return nullptr;
  auto found = projectMap_.find(internalName);
  return found == projectMap_.end() ? nullptr : found->second;
}

std::string CWexmoorDoc::GetProjectFolderPath(const std::string& internalName) {
  // Internal names are unique: the map finds what a walk of the whole tree would.
  std::shared_lock<std::shared_mutex> latch(treeLatch_);
  const ServerProject* project = FindProjectByInternalName(internalName);
  return project ? DiskFolder(project->GetFolderPath()) : "";
}

std::string CWexmoorDoc::DiskFolder(const std::string& recordedFolder) const {
  // For example, with root /a/b and pending old root /a, a folder under /a/b keeps /a/b, the
  // longer root, while a folder under /a only is laid out from /a.
  std::string layoutRoot = GetRootPath();
  const std::string pending = GetPendingOldRoot();
  // Of two roots that hold the folder, the deeper one made its layout.
  if (!pending.empty() && IsFolderOrBelow(recordedFolder, pending) &&
      !(IsFolderOrBelow(recordedFolder, layoutRoot) && layoutRoot.size() > pending.size())) {
    layoutRoot = pending;
  }
  return ProjectFolderOnDisk(recordedFolder, layoutRoot);
}

std::string CWexmoorDoc::GetProjectDisplayPath(const std::string& folderPath) {
  // Each part of the folder path that starts at the marker and runs to the next '/' or the end is
  // looked up. Found projects append "->" and their name to the library name, unknown ones are
  // skipped, and the next search starts at that part's end.
  static const std::string kMarker = "WXFiName_Hi";
  std::string display = settings_.GetLibraryName();
  std::shared_lock<std::shared_mutex> latch(treeLatch_);
  for (std::size_t at = folderPath.find(kMarker); at != std::string::npos; at = folderPath.find(kMarker, at)) {
    const std::size_t end = std::min(folderPath.find('/', at), folderPath.size());
    if (const ServerProject* project = FindProjectByInternalName(folderPath.substr(at, end - at))) {
      display += "->" + project->GetName();
    }
    at = end;
  }
  return display;
}

std::string CWexmoorDoc::FolderOfProject(const std::string& internalName) {
  std::shared_lock<std::shared_mutex> latch(treeLatch_);
  const ServerProject* project = FindProjectByInternalName(internalName);
  // Ends with a separator so a file name can be appended; empty for a hidden or unknown project.
  return project ? EnsureTrailingBackslash(DiskFolder(project->GetFolderPath())) : "";
}

// --- reference walks ------------------------------------------------------------

std::string CWexmoorDoc::GetVersionFilePath(const FileStatistics& statistics) {
  // Follows a reference chain. While the entry names another project, that project's record of the
  // same document name is loaded, and its version equal to the link version becomes the next
  // entry. An entry naming no project gives folder plus its version file name. The result is empty
  // on a repeated step (keyed on project, name and link version), a missing folder, record or
  // version, or after kMaxReferenceDepth + 1 steps.
  FileEntry walk = statistics;
  std::string folder = FolderOfProject(statistics.GetOwnerProject());
  std::set<std::string> visited;
  for (int depth = 0; !folder.empty() && depth <= kMaxReferenceDepth; ++depth) {
    if (walk.GetInternalProjectName().empty()) return folder + walk.GetVersionFileName();
    const int linkVersion = walk.GetLinkVersion();
    const std::string project = walk.GetInternalProjectName();
    if (!visited.insert(project + "/" + walk.GetName() + "/" + std::to_string(linkVersion)).second) return "";
    folder = FolderOfProject(project);
    const RecordCache::StatisticsRecord original =
        folder.empty() ? nullptr : DocumentStatistics(folder, project, walk.GetName());
    if (!original) return "";
    int found = -1;
    for (int i = 0; i < original->GetVersionCount() && found < 0; ++i) {
      if (original->GetVersion(i).GetVersion() == linkVersion) found = i;
    }
    if (found < 0) return "";
    walk = original->GetVersion(found);
  }
  return "";
}

int CWexmoorDoc::CheckOutAlongReferences(std::vector<FileStatistics>& changed, const FileStatistics& current,
                                         const FileStatistics& origin, const std::string& user,
                                         const std::string& reference, ProjectLockSet& locks) {
  // Each outer call starts with an empty visited set, which the whole recursive walk then shares.
  std::set<std::string> visited;
  return CheckOutAlong(changed, current, origin, user, reference, locks, visited);
}

int CWexmoorDoc::CheckOutAlong(std::vector<FileStatistics>& changed, FileStatistics current,
                               const FileStatistics& origin, const std::string& user, const std::string& reference,
                               ProjectLockSet& locks, std::set<std::string>& visited) {
  // Checks out the given version, then recursively every referencing project whose latest version
  // shows this very document and version, each under a shared lock. The walk ends without change
  // at the origin's own project and refuses a repeat or more than kMaxReferenceDepth visited
  // documents. It returns the retry code when a lock is refused, and otherwise the first nonzero
  // result, keeping what was already pushed into changed.
  const std::string owner = current.GetOwnerProject();
  if (owner == origin.GetOwnerProject()) return 0;
  if (!visited.insert(owner + "/" + current.GetInternalFileName()).second ||
      visited.size() > static_cast<std::size_t>(kMaxReferenceDepth)) {
    return kReferenceWalkFailed;
  }
  if (!locks.TryAdd(owner, LockTable::kShared)) return kRetryAfterLockRefusal;
  // current is a copy, so the check-out changes only this copy, which is then recorded in changed.
  const int checkedOut = current.CheckOutVersion(user, reference, HeaderVersion(current));
  if (checkedOut != 0) return checkedOut;
  changed.push_back(current);

  for (int i = 0; i < current.GetLinkCount(); ++i) {
    const std::string project = current.GetLinkAt(i).GetName();
    const std::string folder = FolderOfProject(project);
    // 15001 here and 15002 below are distinct codes: one for a referencing project without a
    // folder, one for a missing record of the document there.
    if (folder.empty()) return 15001;
    // The referencing project's files are read only under its lock.
    if (!locks.TryAdd(project, LockTable::kShared)) return kRetryAfterLockRefusal;
    const RecordCache::StatisticsRecord record = DocumentStatistics(folder, project, current.GetName());
    if (!record) return 15002;
    FileStatistics referencing = *record;
    // Only a latest version showing this very document and version is taken: one
    // showing the same version number of another project's document is not.
    const int latestIndex = referencing.GetLatestVersionIndex();
    // A referencing document with no latest version is skipped.
    if (latestIndex < 0) continue;
    const FileEntry& latest = referencing.GetVersion(latestIndex);
    if (latest.GetInternalProjectName() != owner || latest.GetLinkVersion() != HeaderVersion(current)) continue;
    // The latest version becomes the header, so the recursive call checks out that version and
    // compares against it.
    referencing.SetHeader(latest);
    const int result = CheckOutAlong(changed, referencing, origin, user, reference, locks, visited);
    if (result != 0) return result;
  }
  return 0;
}
