/*
 * Rewrites the path arguments of an administration command so they are reached through open folder
 * descriptors, and turns those descriptor paths in output text back into the caller's folders.
 * Open runs on the caller's side: it opens each argument's folder and replaces the argument with
 * its full path. Reached maps the arguments onto /proc/self/fd paths, given the descriptors in the
 * same order, and Shown undoes that mapping in text. All three find the arguments through
 * PathPlaces, so they agree on which words are paths and in which order.
 */
#include "server/admin/CallerPaths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/PathParser.h"
#include "platform/fs.h"
#include "server/admin/LibraryAdministrator.h"

namespace {

// Where each path argument sits in the command (its name first).
std::vector<std::size_t> PathPlaces(const std::vector<std::string>& command) {
  LibraryAdministrator::Needs needs;
  std::string error;
  std::vector<std::size_t> places;
  // A command that fails the check, or takes no path, has no places.
  if (!LibraryAdministrator::Check(command, needs, error) || needs.pathArgument < 0) return places;
  for (int n = 0; n < needs.pathCount; ++n) {
    // pathArgument counts the arguments after the command's name, hence the plus one: pathArgument
    // 0 with {"backup", "/x"} gives place 1.
    const std::size_t at = static_cast<std::size_t>(needs.pathArgument + n) + 1;
    if (at < command.size()) places.push_back(at);
  }
  return places;
}

std::string Through(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

std::string NameIn(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

CallerPaths::~CallerPaths() {
  for (const int fd : descriptors_) ::close(fd);
}

bool CallerPaths::Open(std::vector<std::string>& command, std::string& error) {
  for (const std::size_t at : PathPlaces(command)) {
    std::string path = PathParser::FullPath(command[at]);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string folder = platform::fs::ParentFolder(path);
    // O_PATH gives a handle that only names the folder, which is enough to reach files under it
    // through /proc.
    const int fd = ::open(folder.empty() ? "/" : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // errno is saved here, before the calls below can change it.
    const int openError = errno;
    // A path of "/" has no name within its folder, so it is refused as well.
    if (fd < 0 || NameIn(path).empty()) {
      error = "Nothing can be written or read at " + command[at] + ": " +
              (fd < 0 ? "its folder " + folder + " cannot be opened (" + std::strerror(openError) + ")"
                      : std::string("the path names no file")) +
              "; nothing changed";
      if (fd >= 0) ::close(fd);
      // A refusal closes the descriptors opened for earlier arguments, so Open keeps either one
      // per path or none.
      for (const int open : descriptors_) ::close(open);
      descriptors_.clear();
      return false;
    }
    command[at] = path;
    descriptors_.push_back(fd);
  }
  return true;
}

std::vector<std::string> CallerPaths::Reached(std::vector<std::string> command, const std::vector<int>& descriptors) {
  const std::vector<std::size_t> places = PathPlaces(command);
  if (places.size() != descriptors.size()) return command;
  for (std::size_t i = 0; i < places.size(); ++i) {
    // Example: "/home/u/out.wxc" with descriptor 7 becomes "/proc/self/fd/7/out.wxc".
    command[places[i]] = Through(descriptors[i]) + "/" + NameIn(command[places[i]]);
  }
  return command;
}

std::string CallerPaths::Shown(std::string text, const std::vector<std::string>& command,
                               const std::vector<int>& descriptors) {
  const std::vector<std::size_t> places = PathPlaces(command);
  if (places.size() != descriptors.size()) return text;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::string through = Through(descriptors[i]);
    const std::string folder = platform::fs::ParentFolder(command[places[i]]);
    // After a replacement the search resumes past the folder just put in, so a folder that itself
    // contains the descriptor path is not rewritten again.
    for (std::size_t at = text.find(through); at != std::string::npos; at = text.find(through, at + folder.size())) {
      // "/proc/self/fd/1" must not match the start of "/proc/self/fd/12".
      const std::size_t end = at + through.size();
      if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        at += 1;
        continue;
      }
      // With the command as Open left it, "/proc/self/fd/7/out.wxc" in the text reads
      // "/home/u/out.wxc" again.
      text.replace(at, through.size(), folder);
    }
  }
  return text;
}
