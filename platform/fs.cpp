/*
 * Implements platform::fs on POSIX and Linux calls, routing the calls that change the disk through
 * BeforeDiskChange, MayChangeDisk or ChangeDisk first. CopyFile writes into a temporary file
 * created beside the destination. It copies content, mode and times, then PlaceFile puts the
 * result in place by rename, link or renameat2. MoveNoReplace tries renameat2 with
 * RENAME_NOREPLACE, then link plus unlink, then copy plus delete. If the last step of a move
 * fails, the new name is removed so that nothing changes. Volume listing parses /proc/self/mounts,
 * unescapes its fields and drops pseudo file systems. VolumeRootOf then picks the longest mount
 * root that holds a path.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <sstream>
#include <string_view>

#include "platform/DiskChangeHook.h"
#include "platform/Random.h"

namespace platform::fs {
namespace {

// Write bits for owner, group and other (0222).
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool StatPath(const std::string& path, struct stat& st) {
  // An empty path fails without a system call. stat follows links, unlike the lstat in Exists.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// The process umask, read without changing it (umask(2) would race other threads).
mode_t CurrentUmask() {
  // Reads the "Umask:" line of /proc/self/status. For example, "Umask:\t0022" is parsed in base 8
  // (strtoul skips the tab), giving 022.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  // 022 is used when no Umask line is found.
  return 022;
}

// rename(2) that fails with EEXIST instead of replacing the destination. ENOSYS or
// EINVAL when the kernel or file system cannot do it.
int RenameNoReplace(const std::string& source, const std::string& destination) {
  BeforeDiskChange();
  // Calls the raw syscall, which returns -1 with errno set on failure.
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD,
                                    destination.c_str(), RENAME_NOREPLACE));
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    // Checked before each write. A refusal stops the copy partway, and CopyFile then removes the
    // temporary file.
    if (!MayChangeDisk()) return false;
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      // An interrupted write is retried. A short write advances `data` and loops for the rest.
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

bool CopyContent(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    // A read of 0 means the source is finished.
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteAll(to, buffer, static_cast<std::size_t>(got))) return false;
  }
}

// Puts the finished temporary file at `destination`, replacing it only in Overwrite mode.
bool PlaceFile(const std::string& temporary, const std::string& destination, CopyMode mode) {
  BeforeDiskChange();
  // Overwrite uses plain rename, which replaces the destination in one step.
  if (mode == CopyMode::Overwrite) return ::rename(temporary.c_str(), destination.c_str()) == 0;
  // link fails with EEXIST when the destination exists, so it never replaces it. Afterwards the
  // temporary name is dropped. That unlink's result is ignored, since the destination already
  // holds the content.
  if (::link(temporary.c_str(), destination.c_str()) == 0) {
    BeforeDiskChange();
    ::unlink(temporary.c_str());
    return true;
  }
  // errno stays EEXIST for the caller.
  if (errno == EEXIST) return false;
  // When link fails for another reason, renameat2 without replacing is tried instead.
  return RenameNoReplace(temporary, destination) == 0;
}

bool MoveByLink(const std::string& source, const std::string& destination) {
  BeforeDiskChange();
  if (::link(source.c_str(), destination.c_str()) != 0) return false;
  BeforeDiskChange();
  // If the source cannot be unlinked, the new link is removed so that both names end as before.
  if (::unlink(source.c_str()) == 0) return true;
  BeforeDiskChange();
  ::unlink(destination.c_str());
  return false;
}

bool MoveByCopy(const std::string& source, const std::string& destination) {
  // Regular files only; FailIfExists keeps an existing destination untouched.
  if (!IsFile(source) || !CopyFile(source, destination, CopyMode::FailIfExists)) return false;
  BeforeDiskChange();
  // On failure the copy is deleted, leaving only the source.
  if (::unlink(source.c_str()) == 0) return true;
  BeforeDiskChange();
  ::unlink(destination.c_str());
  return false;
}

bool IsOneOf(std::string_view type, std::initializer_list<std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// Kernel and process views that hold no user files.
bool IsPseudoFileSystem(const std::string& type, const std::string& root) {
  if (IsOneOf(type, {"proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs", "mqueue", "debugfs",
                     "tracefs", "securityfs", "pstore", "bpf", "autofs", "hugetlbfs", "configfs",
                     "fusectl", "binfmt_misc", "nsfs", "rpc_pipefs", "efivarfs", "selinuxfs"})) {
    return true;
  }
  // Matches the folder itself or anything below it, so "/sysroot" is not under "/sys".
  const auto under = [&root](const std::string& folder) {
    return root == folder || root.rfind(folder + "/", 0) == 0;
  };
  if (under("/proc") || under("/sys")) return true;
  // tmpfs is dropped only under /dev or /run; a tmpfs mounted elsewhere is listed.
  return type == "tmpfs" && (under("/dev") || under("/run"));
}

bool IsRemoteFileSystem(const std::string& type) {
  return IsOneOf(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "sshfs", "fuse.sshfs", "ceph",
                        "fuse.ceph", "glusterfs", "fuse.glusterfs", "afs", "davfs", "fuse.davfs2", "9p"});
}

// Undoes the octal escapes (\040 for a blank, \011, \012, \134) of /proc/self/mounts.
std::string UnescapeMountField(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash needs three more characters after it. Otherwise it is kept as is.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      // A first digit of 0 to 3 keeps the value within one byte: 3*64 + 7*8 + 7 = 255.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        // For example, "\040" gives (0<<6)|(4<<3)|0 = 32, a blank.
        out += static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool IsUnder(const std::string& path, const std::string& root) {
  // "/" holds every absolute path.
  if (root == "/") return !path.empty() && path[0] == '/';
  // A slash must follow the root, so "/mnt/ab" is not under "/mnt/a".
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

}  // namespace

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow the final link, so a dangling symbolic link still counts as existing.
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool FileSize(const std::string& path, std::int64_t& size) {
  struct stat st;
  if (!StatPath(path, st)) return false;
  size = static_cast<std::int64_t>(st.st_size);
  return true;
}

bool ModificationTime(const std::string& path, std::time_t& time) {
  struct stat st;
  if (!StatPath(path, st)) return false;
  time = st.st_mtime;
  return true;
}

bool IsReadOnly(const std::string& path) {
  struct stat st;
  return StatPath(path, st) && (st.st_mode & kWriteBits) == 0;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  struct stat st;
  if (!StatPath(path, st)) return false;
  // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file-type bits.
  mode_t mode = st.st_mode & 07777;
  if (readOnly) {
    mode &= ~kWriteBits;
  } else {
    // Owner may always write; group and other get write back where they may read
    // and the umask allows it.
    const mode_t readersToWriters = static_cast<mode_t>((mode & (S_IRGRP | S_IROTH)) >> 1);
    // The umask is costly to read; a file that has those bits already needs none.
    const mode_t missing = readersToWriters & ~mode;
    // Example: mode 0444 gives readersToWriters 0022 and missing 0022. With umask 022 nothing is
    // added and the mode becomes 0644; with umask 002 it becomes 0664.
    mode |= S_IWUSR | (missing == 0 ? missing : static_cast<mode_t>(missing & ~CurrentUmask()));
  }
  BeforeDiskChange();
  return ::chmod(path.c_str(), mode) == 0;
}

bool SetNewFileMode(const std::string& path, bool readOnly) {
  // Example: umask 022 gives 0644, or 0444 when readOnly.
  mode_t mode = static_cast<mode_t>(0666 & ~CurrentUmask());
  if (readOnly) mode &= ~kWriteBits;
  BeforeDiskChange();
  return !path.empty() && ::chmod(path.c_str(), mode) == 0;
}

bool CopyFile(const std::string& source, const std::string& destination, CopyMode mode, CopySync sync) {
  const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  struct stat st;
  const bool readable = ::fstat(from, &st) == 0;
  if (!readable || !S_ISREG(st.st_mode) || (mode == CopyMode::FailIfExists && Exists(destination))) {
    // errno is chosen before close can change it. A failed fstat keeps its own errno; an existing
    // destination gives EEXIST; a source that is not a regular file gives EINVAL.
    const int error = !readable ? errno : S_ISREG(st.st_mode) ? EEXIST : EINVAL;
    ::close(from);
    errno = error;
    return false;
  }
  std::string temporary;
  // The file is created 0600 while being written; the source's mode is applied by fchmod
  // afterwards.
  const int to = CreateTemporaryBeside(destination, "copy", 0600, temporary);
  if (to < 0) {
    const int error = errno;
    ::close(from);
    errno = error;
    return false;
  }
  // The source's access and modification times.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // The times are set after all content is written, because writing would update the modification
  // time. The chain stops at the first failing step.
  bool ok = CopyContent(from, to) && ChangeDisk([&] { return ::fchmod(to, st.st_mode & 07777); }) &&
            ChangeDisk([&] { return ::futimens(to, times); }) &&
            (sync == CopySync::Unsynced || ChangeDisk([&] { return ::fsync(to); }));
  // close always runs, and its failure also fails the copy.
  ok = (::close(to) == 0) && ok;
  ::close(from);
  // Placed only after the temporary file is complete and closed.
  ok = ok && PlaceFile(temporary, destination, mode);
  if (!ok) {
    const int error = errno;   // the caller names the system's reason
    // Removes the temporary file on any failure. After a link-based PlaceFile succeeds it is
    // already gone; this branch runs only on failure.
    BeforeDiskChange();
    ::unlink(temporary.c_str());
    errno = error;
  }
  return ok;
}

bool MoveNoReplace(const std::string& source, const std::string& destination) {
  if (source.empty() || destination.empty()) return false;
  if (RenameNoReplace(source, destination) == 0) return true;
  const int error = errno;
  // Across devices only a copy can move, and MoveByCopy takes regular files only.
  if (error == EXDEV) return MoveByCopy(source, destination);
  // Any other error, such as EEXIST, means nothing changed.
  if (error != EINVAL && error != ENOSYS) return false;
  // The file system cannot rename without replacing: a hard link cannot replace either.
  if (MoveByLink(source, destination)) return true;
  // If linking also fails across devices, falls back to the copy.
  return errno == EXDEV && MoveByCopy(source, destination);
}

bool RenameOver(const std::string& source, const std::string& destination) {
  BeforeDiskChange();
  return ::rename(source.c_str(), destination.c_str()) == 0;
}

namespace {

// Runs `call` (fsync, syncfs) on `path` opened for reading, as a disk change.
bool SyncThrough(const std::string& path, int (*call)(int)) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Opening read-only works on folders too, so SyncPath can flush a folder's entries.
  const bool ok = ChangeDisk([fd, call] { return call(fd); });
  ::close(fd);
  return ok;
}

}  // namespace

bool SyncPath(const std::string& path) { return SyncThrough(path, ::fsync); }

bool SyncFileSystemOf(const std::string& path) { return SyncThrough(path, ::syncfs); }

CreateResult CreateNewFile(const std::string& path) {
  if (!MayChangeDisk(path)) return CreateResult::Refused;
  // O_EXCL never opens an existing file; EEXIST is reported as Exists and any other failure as
  // Refused.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? CreateResult::Exists : CreateResult::Refused;
  ::close(fd);
  return CreateResult::Created;
}

bool DeleteFile(const std::string& path) {
  BeforeDiskChange();
  // A file that is already missing (ENOENT) counts as success.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool CreateFolder(const std::string& path) {
  if (!MayChangeDisk(path)) return false;
  // mkdir applies the umask to 0777.
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // Something at the path that is not a folder makes this fail.
  return errno == EEXIST && IsFolder(path);
}

bool RemoveFolder(const std::string& path) {
  BeforeDiskChange();
  return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

bool ListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  entries.clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  const int dirFd = ::dirfd(dir);
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry item;
    item.name = name;
    struct stat st;
    // Without following, this tells whether the entry itself is a symbolic link.
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) item.isLink = S_ISLNK(st.st_mode);
    // Following the link first makes a link to a folder count as a folder. A dangling link falls
    // back to the link itself. If both calls fail, the entry keeps its default fields.
    if (::fstatat(dirFd, entry->d_name, &st, 0) == 0 ||
        ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      item.isFolder = S_ISDIR(st.st_mode);
      item.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
      item.modified = st.st_mtime;
    }
    entries.push_back(std::move(item));
  }
  ::closedir(dir);
  // Sorted by byte-wise string comparison of names.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  // IsFile follows links, so a link to a regular file is read.
  if (!IsFile(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool FreeBytes(const std::string& path, std::uint64_t& bytes) {
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) return false;
  // Blocks available to unprivileged users times the fragment size, e.g. 1000 × 4096 = 4096000
  // bytes.
  bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  return true;
}

std::string ParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int CreateTemporaryBeside(const std::string& path, const std::string& tag, unsigned mode,
                          std::string& temporary) {
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Example: "/d/report.txt" with tag "copy" gives "/d/.report.txt.copy-" plus eight hex digits. A
  // path without a slash gets "./." before its name.
  const std::string prefix = ParentFolder(path) + "/." + name + "." + tag + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(RandomBelow(0xffffffffu)));
    temporary = prefix + suffix;
    // Checked before each attempt; a refusal returns -1 at once.
    if (!MayChangeDisk(temporary)) return -1;
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    // Only a name collision (EEXIST) tries a new suffix. Any other failure returns -1 with errno
    // set by open.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  // -1 after 100 colliding names.
  return -1;
}

std::vector<Volume> ParseMounts(const std::string& mountsText) {
  // "/" is seeded first with an empty label. A mount line for "/" later updates this entry in
  // place.
  std::vector<Volume> volumes{Volume{"/", "", false}};
  std::istringstream lines(mountsText);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, root, type;
    // Lines with fewer than three fields are skipped.
    if (!(fields >> device >> root >> type)) continue;
    device = UnescapeMountField(device);
    root = UnescapeMountField(root);
    // Mount points that are not absolute paths are skipped, as are pseudo file systems.
    if (root.empty() || root[0] != '/' || IsPseudoFileSystem(type, root)) continue;
    const std::string label = device + " (" + type + ")";
    const auto known = std::find_if(volumes.begin(), volumes.end(),
                                    [&root](const Volume& v) { return v.root == root; });
    if (known != volumes.end()) {
      // A later mount on the same point hides the earlier one.
      known->label = label;
      known->remote = IsRemoteFileSystem(type);
      continue;
    }
    volumes.push_back(Volume{root, label, IsRemoteFileSystem(type)});
  }
  return volumes;
}

std::vector<Volume> MountedVolumes() {
  std::ifstream file("/proc/self/mounts");
  std::stringstream text;
  text << file.rdbuf();
  return ParseMounts(text.str());
}

std::string VolumeRootOf(const std::string& path) {
  std::string best = "/";
  for (const Volume& volume : MountedVolumes()) {
    // The longest root wins. Example: with "/", "/home" and "/home/u", the path "/home/u/x" gives
    // "/home/u".
    if (volume.root.size() > best.size() && IsUnder(path, volume.root)) best = volume.root;
  }
  return best;
}

}  // namespace platform::fs
