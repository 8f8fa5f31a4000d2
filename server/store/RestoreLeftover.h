#pragma once
// What a restore cut short leaves beside the library root, and how it is ended. A
// restore copies the backup into "<root>.restoring" marked "copying", marks the
// copy "ready" once it is whole and flushed, swaps it with the root in one step,
// names the library as it was "<root>.before-restore-<time>" and only then takes
// the mark out of the root. So the mark tells what each folder holds:
// - in the root: the swap was made, the root holds the backup and
//   "<root>.restoring", when there, the library as it was (its only copy);
// - in "<root>.restoring": a copy of the backup, cut or whole, that never took
//   the root's place;
// - in neither: "<root>.restoring" is no restore's copy, and may hold a library.
#include <string>

class RestoreLeftover {
 public:
  static constexpr const char* kMarkName = "WexmoorRestore.wxf";
  static constexpr const char* kCopying = "copying";
  static constexpr const char* kReady = "ready";

  // "<root>.restoring".
  static std::string StagingPath(const std::string& root);
  // Marks the copy in `staging` as kCopying or kReady (written and flushed).
  static bool Mark(const std::string& staging, const char* state);
  // After the swap: gives the library as it was (in the staging folder) its dated
  // name beside the root; the name it got, or the staging folder's when it could not move.
  static std::string SetAside(const std::string& root);
  // After the library as it was is named: the restore is over.
  static bool Unmark(const std::string& root);

  // What a cut restore left beside `root`, in one line; empty when nothing. Reads only.
  static std::string Describe(const std::string& root);
  // Ends a cut restore: one cut after its swap is finished (the library as it was
  // named, the mark removed), a copy that never took the root's place is removed;
  // a folder no restore marked is left alone. What was done, or what stays and why;
  // empty when nothing was left.
  static std::string Settle(const std::string& root);
  // Whether what Settle left still stops a restore.
  static bool Blocks(const std::string& root);
};
