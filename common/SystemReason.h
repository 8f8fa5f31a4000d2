#pragma once
// The system's reason for a failed write, as an administrator reads it: the errno
// text, and where that text alone does not say what to do, the remedy. A refusal
// of access names the user the process writes as: the administration runs as the
// library's owner, not as whoever called it.
#include <string>

class SystemReason {
 public:
  // "No space left on device: free space there, then try again", "Permission
  // denied: Wexmoor writes as the user wexmoor (uid 998), ...", or the errno text.
  static std::string Of(int error);
  // The user the process works as: "the user wexmoor (uid 998)", or "uid 4321"
  // for a user without a name.
  static std::string User();
  // "`what` (the reason errno tells now)": call it right after the failure.
  static std::string Failed(const std::string& what);
};
