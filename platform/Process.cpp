/*
 * Answers questions about the process and its user from system calls, turning failures into a
 * fixed fallback or an empty string rather than an error. The working folder is read once and
 * kept. Paths are taken from getcwd, with the buffer grown as needed, and from the /proc/self/exe
 * link.
 */
#include "platform/Process.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// The buffer starts at PATH_MAX and doubles on each ERANGE; any other error gives "/". Trailing
// slashes are trimmed but the root stays: "/a/b/" becomes "/a/b".
std::string CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  std::string folder = buffer.data();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string WorkingFolder() {
  // Read at the first call; a later chdir does not change it.
  static const std::string folder = CurrentFolder();
  return folder;
}

std::string UserName(uid_t uid) {
  struct passwd entry;
  struct passwd* found = nullptr;
  // Entries that need more than this buffer make getpwuid_r fail, and the name is then empty.
  std::vector<char> buffer(16384);
  const bool named = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
                     found->pw_name != nullptr;
  return named ? found->pw_name : "";
}

std::string LoginName() {
  if (std::string name = UserName(::geteuid()); !name.empty()) return name;
  const char* user = std::getenv("USER");
  return user != nullptr && user[0] != '\0' ? user : "user";
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // Passing one byte less keeps a final zero, since gethostname need not end a truncated name with
  // one.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

std::string ProgramFolder() {
  std::vector<char> buffer(PATH_MAX);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // A length equal to the buffer size may be truncated, so it counts as unknown.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return "";
  const std::string program(buffer.data(), static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  if (slash == std::string::npos) return "";
  // "/usr/bin/prog" gives "/usr/bin", and "/prog" gives "/" rather than an empty string.
  return slash == 0 ? "/" : program.substr(0, slash);
}

std::string InstalledDataFolder() {
  const std::string folder = ProgramFolder();
  // WEX_DATA_FROM_PROGRAM is joined as a path relative to the program's folder.
  return folder.empty() ? folder : folder + "/" + WEX_DATA_FROM_PROGRAM;
}

}  // namespace platform
