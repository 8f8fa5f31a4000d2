/*
 * Switches a process running as root to the user that owns the working folder. It takes that
 * user's primary and supplementary groups from the password database when the uid has an entry
 * there; otherwise it keeps the folder's group and sets no supplementary groups.
 */
#include "server/admin/LibraryOwner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

std::string LibraryOwner::Become(const std::string& workingFolder) {
  if (::geteuid() != 0) return "";
  struct stat folder {};
  if (::stat(workingFolder.c_str(), &folder) != 0 || folder.st_uid == 0) return "";
  const uid_t uid = folder.st_uid;
  gid_t gid = folder.st_gid;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const bool named = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr;
  if (named) gid = entry.pw_gid;
  const bool groups = named ? ::initgroups(entry.pw_name, gid) == 0 : ::setgroups(0, nullptr) == 0;
  // The groups and the gid are set before setuid, since a process that is no longer root may not
  // change them.
  if (!groups || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
    return "The library of " + workingFolder + " belongs to uid " + std::to_string(uid) +
           ", whom root could not become: " + std::strerror(errno);
  }
  // A changed user makes the process undumpable, which would hide /proc/self/fd,
  // through which it reaches the folders the caller named.
  ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
  return "";
}
