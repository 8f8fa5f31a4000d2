#pragma once
// The files and folders an administration command names are the caller's: the
// command line opens the folder of each, as the caller, in the caller's own view
// of the file system (a service's private /tmp is not the caller's /tmp), and the
// command reaches the file through that open folder (/proc/self/fd/N/name), on a
// running server after the folder went over the administration socket. So a file
// lands where the caller's shell would put it, or the command refuses. What the
// command says names the files as the caller wrote them.
#include <string>
#include <vector>


class CallerPaths {
 public:
  CallerPaths() = default;
  ~CallerPaths();
  CallerPaths(const CallerPaths&) = delete;
  CallerPaths& operator=(const CallerPaths&) = delete;

  // Makes the path arguments of `command` full paths of the caller's and opens the
  // folder of each; false, with why, when a folder cannot be opened (nothing stays
  // open then).
  bool Open(std::vector<std::string>& command, std::string& error);
  const std::vector<int>& Descriptors() const { return descriptors_; }

  // The command with its path arguments reached through `descriptors` (one per
  // path argument, in order: opened here or received); the command unchanged when
  // their number does not match.
  static std::vector<std::string> Reached(std::vector<std::string> command, const std::vector<int>& descriptors);
  // `text` with each folder reached through a descriptor named as the caller named it.
  static std::string Shown(std::string text, const std::vector<std::string>& command,
                           const std::vector<int>& descriptors);

 private:
  std::vector<int> descriptors_;
};
