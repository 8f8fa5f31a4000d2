/*
 * Turns an errno value into a message for an administrator, adding a remedy for a full disk, a
 * refused write or a read-only disk. Of names the effective user through User, and Failed reads
 * errno at the moment it is called.
 */
#include "common/SystemReason.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Process.h"

std::string SystemReason::User() {
  const uid_t uid = ::geteuid();
  const std::string name = platform::UserName(uid);
  const std::string number = "uid " + std::to_string(uid);
  return name.empty() ? number : "the user " + name + " (" + number + ")";
}

std::string SystemReason::Of(int error) {
  // Zero has no system message, so it reads as "unknown error" and falls through to the default
  // case.
  const std::string text = error != 0 ? std::error_code(error, std::generic_category()).message() : "unknown error";
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return text + ": free space there, then try again";
    case EACCES:
    case EPERM:
      return text + ": Wexmoor writes as " + User() + ", who may not write there; name a folder that user may write";
    case EROFS:
      return text + ": name a folder on a writable disk";
    default:
      return text;
  }
}

std::string SystemReason::Failed(const std::string& what) { return what + " (" + Of(errno) + ")"; }
