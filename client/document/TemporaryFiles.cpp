#include "client/document/TemporaryFiles.h"

#include <filesystem>
#include <system_error>

#include "common/NameValidation.h"
#include "common/StringHelpers.h"
#include "common/TempFileCounter.h"

namespace stdfs = std::filesystem;

namespace {

std::string SetName(std::size_t set) { return "Received" + std::to_string(set); }

std::string NumberedName() { return "TemporaryFile_" + std::to_string(TempFileCounter::Client().Next()) + ".wxf"; }

// Makes `folder` unless it is there and deletes every entry in it that is not a
// folder; a folder that is itself a link is left alone.
bool PurgeFolder(const stdfs::path& folder) {
  std::error_code error;
  // Everything below goes by the link's own status: a file is never reached
  // through a link, so nothing outside the folder can be deleted. (Unlinking needs
  // no write permission on the file itself, so no mode is changed first.)
  if (stdfs::is_symlink(stdfs::symlink_status(folder, error))) return false;
  stdfs::create_directory(folder, error);
  if (error) return false;
  stdfs::directory_iterator entry(folder, error);
  for (; !error && entry != stdfs::directory_iterator(); entry.increment(error)) {
    std::error_code ignored;
    if (entry->is_symlink(ignored) || !entry->is_directory(ignored)) stdfs::remove(entry->path(), ignored);
  }
  return !error;
}

}  // namespace

TemporaryFiles::TemporaryFiles(const std::string& workingFolder)
    : folder_(EnsureTrailingBackslash(workingFolder) + kFolderName + "/") {}

std::string TemporaryFiles::MakeTemporaryFileName() const { return folder_ + NumberedName(); }

std::string TemporaryFiles::MakeReceivedFileName(std::size_t reply) const {
  return folder_ + SetName(reply % kReceivedSets) + "/" + NumberedName();
}

bool TemporaryFiles::Holds(const std::string& folder, const std::string& path) {
  if (folder.empty()) return false;
  const std::string prefix = EnsureTrailingBackslash(folder);
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  std::string rest = path.substr(prefix.size());
  for (std::size_t set = 0; set < kReceivedSets; ++set) {
    const std::string setPrefix = SetName(set) + "/";
    if (rest.compare(0, setPrefix.size(), setPrefix) == 0) {
      rest.erase(0, setPrefix.size());
      break;
    }
  }
  return IsValidStoredName(rest);
}

bool TemporaryFiles::PurgeTemporaryFiles() const {
  TempFileCounter::Client().Reset();
  const stdfs::path folder = StripTrailingBackslash(folder_);
  if (!PurgeFolder(folder)) return false;
  bool purged = true;
  for (std::size_t set = 0; set < kReceivedSets; ++set) purged = PurgeFolder(folder / SetName(set)) && purged;
  return purged;
}
