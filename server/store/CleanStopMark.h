#pragma once
// The mark a clean stop leaves in the library root, "WexmoorCleanStop.wxf": written
// atomically as a server stops with nothing owed (no operation midway, no journal
// record, no sweep of the project folders unfinished), and taken away by the next
// start before it serves, so that a start after a kill never finds one. It names
// the root it was written in: a library copied or restored elsewhere is swept whole.
#include <string>

class CleanStopMark {
 public:
  static constexpr const char* kFileName = "WexmoorCleanStop.wxf";

  // Leaves the mark in `root`; false when it could not be written.
  static bool Write(const std::string& root);
  // Whether `root` held the mark of its own clean stop. The mark is removed (and
  // the removal synced) either way; one that cannot be removed counts as none.
  static bool Take(const std::string& root);
};
