#pragma once
// "wexmoor admin" run by root on a library that belongs to another user (the
// service's) works as that user, so that every file it writes or replaces stays
// the owner's with its mode, and the server, which runs as that user, can still
// read all of it afterwards.
#include <string>

class LibraryOwner {
 public:
  // When this process runs as root and `workingFolder` belongs to another user,
  // becomes that user (its groups too) for good. Empty when done or when there is
  // nothing to do; otherwise why not (the command must not go on then).
  static std::string Become(const std::string& workingFolder);
};
