#pragma once
// The client's folder of temporary files, "TemporaryFiles/" in the working folder,
// and the names handed out in it: "TemporaryFile_<n>.wxf", n from the client's
// temporary-file counter (TempFileCounter::Client), which the common
// MakeTempFileName shares, so no two names of a run carry the same number.
// Received files go to its sets "Received<k>/" in turn, one set a reply: while one
// reply's files are moved out of their set, the next reply's are made in another,
// and neither waits on the other's changes of one folder.
#include <cstddef>
#include <string>

class TemporaryFiles {
 public:
  static constexpr const char* kFolderName = "TemporaryFiles";

  explicit TemporaryFiles(const std::string& workingFolder);

  const std::string& GetFolder() const { return folder_; }   // ends in '/'

  static constexpr std::size_t kReceivedSets = 3;

  // The next name in the folder; any thread may call it.
  std::string MakeTemporaryFileName() const;
  // The next name in received set `reply` modulo kReceivedSets; any thread may call it.
  std::string MakeReceivedFileName(std::size_t reply) const;

  // True when `path` names an entry directly in `folder` (a temporary-file folder)
  // or directly in one of its received sets.
  static bool Holds(const std::string& folder, const std::string& path);

  // Makes sure the folder and its received sets exist, deletes everything in them
  // that is not a folder and restarts the counter at 0. Links are removed
  // themselves and never followed, and a folder that is itself a link is left
  // alone. False when a folder cannot be made or listed (the counter is restarted
  // all the same).
  bool PurgeTemporaryFiles() const;

 private:
  std::string folder_;
};
