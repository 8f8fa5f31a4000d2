/*
 * Holds and edits one document's record: the header this object itself is, the owning project's
 * name and the list of versions. It reads and writes the record as the framed text file described
 * with the class. Check-out, cancel and check-in find the holder as the first version with a
 * non-empty holder, and each copies the version it changed into the header with SetHeader. Save
 * encodes the whole record into a string before a single atomic write. Load and LoadFrom clear the
 * record and parse the frame, and each parse is counted in a process-wide counter.
 */
#include "server/store/FileStatistics.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string_view>

#include "common/RecordFields.h"
#include "platform/AtomicFile.h"
#include "server/store/RecordLines.h"

namespace {

// Relaxed order is enough: the counter is only read as a total and never orders other memory.
std::atomic<std::uint64_t> parsedRecords{0};

constexpr std::string_view kFrameStart = "Start FileStatistics";
constexpr std::string_view kFrameEnd = "End FileStatistics";
constexpr std::string_view kArrayStart = "Start FileEntry Array";
constexpr std::string_view kArrayEnd = "End FileEntry Array";
constexpr std::string_view kLinksStart = "Start ActiveFileLink";

}  // namespace

void FileStatistics::Clear() {
  ownerProject_.clear();
  Reset();
  versions_.clear();
}

const FileEntry& FileStatistics::GetVersion(int index) const {
  // Out of range, the header stands in, so a caller such as CheckInVersion with index -1 still
  // gets an entry to read.
  if (index < 0 || index >= GetVersionCount()) return *this;
  return versions_[static_cast<std::size_t>(index)];
}

FileEntry& FileStatistics::GetVersion(int index) {
  if (index < 0 || index >= GetVersionCount()) return *this;
  return versions_[static_cast<std::size_t>(index)];
}

// Ties keep the earlier index, and numbers at or below 0 are never chosen: numbers 1, 3, 3, 2 give
// index 1, and all zeros give -1.
int FileStatistics::GetLatestVersionIndex() const {
  int latest = -1;
  int highest = 0;
  for (int i = 0; i < GetVersionCount(); ++i) {
    const int number = versions_[static_cast<std::size_t>(i)].GetVersion();
    if (number > highest) {
      highest = number;
      latest = i;
    }
  }
  return latest;
}

int FileStatistics::FirstCheckedOutIndex() const {
  const auto found = std::find_if(versions_.begin(), versions_.end(),
                                  [](const FileEntry& version) { return !version.GetCheckedOutTo().empty(); });
  return found == versions_.end() ? -1 : static_cast<int>(found - versions_.begin());
}

std::string FileStatistics::GetCheckOutReference() const {
  const int holder = FirstCheckedOutIndex();
  return holder < 0 ? std::string() : GetVersion(holder).GetCheckOutReference();
}

int FileStatistics::CheckOutVersion(const std::string& user, const std::string& reference, int number) {
  // An empty reference would match any other empty one and let a second user
  // believe the check-out was theirs.
  if (user.empty() || reference.empty()) return kCheckOutWithoutHolder;
  // Repeating a check-out under the same reference returns 0 without changing anything, so a
  // retried request succeeds.
  if (FirstCheckedOutIndex() >= 0) return GetCheckOutReference() == reference ? 0 : kAlreadyCheckedOut;
  // Searching from the back picks the last version carrying the number when several do.
  const auto last = std::find_if(versions_.rbegin(), versions_.rend(),
                                 [number](const FileEntry& version) { return version.GetVersion() == number; });
  if (last == versions_.rend()) return kVersionNotFound;

  last->SetCheckedOutTo(user);
  last->SetCheckedOutTime(false);
  last->SetCheckOutReference(reference);
  last->SetCheckOutStatus(kCheckedOut);
  SetHeader(*last);
  return 0;
}

int FileStatistics::CancelCheckOut() {
  const int index = FirstCheckedOutIndex();
  if (index < 0) return 0;
  FileEntry& holder = GetVersion(index);
  holder.SetCheckedOutTo("");
  holder.SetCheckedOutTime(true);
  holder.SetCheckOutStatus(kNotCheckedOut);
  holder.SetCheckInStatus(kCheckedIn);
  SetHeader(holder);
  return 0;
}

int FileStatistics::CheckInVersion(const std::string& user, const std::string& reference, int fileSize,
                                   const std::string& comments, const std::string& internalProjectName,
                                   int linkVersion) {
  const int index = FirstCheckedOutIndex();
  if (index < 0) return kNothingCheckedOut;
  FileEntry& holder = GetVersion(index);
  // An empty reference skips the reference check, but the user must match the holder in every
  // case.
  if (!reference.empty() && reference != holder.GetCheckOutReference()) return kCheckedOutByOther;
  if (holder.GetCheckedOutTo() != user) return kCheckedOutByOther;

  // With no version above 0, latest is -1 and GetVersion gives the header, so the new number is
  // the header's plus 1; with a latest version of 3, the new one is 4.
  const int latest = GetLatestVersionIndex();
  // The new version starts as a copy of the checked-out one, so it keeps every field not set
  // below.
  FileEntry created = holder;
  created.SetAuthor(user);
  created.SetCheckedOutTo("");
  created.SetCheckInStatus(kCheckedIn);
  created.StampCreated();
  created.SetCheckOutReference("");
  created.SetCheckOutStatus(kNotCheckedOut);
  created.SetCheckedOutTime(true);
  created.SetComments(comments);
  created.SetFileSize(fileSize);
  created.SetInternalProjectName(internalProjectName);
  created.SetLinkVersion(linkVersion);
  created.SetOriginalEdition(false);
  created.SetVersion(GetVersion(latest).GetVersion() + 1);

  // The checked-out version itself is released too, so FirstCheckedOutIndex no longer finds it.
  holder.SetCheckedOutTo("");
  holder.SetCheckInStatus(kCheckedIn);
  holder.SetCheckOutReference("");
  holder.SetCheckOutStatus(kNotCheckedOut);

  versions_.push_back(created);
  SetHeader(created);
  return 0;
}

std::size_t FileStatistics::ApproximateBytes() const {
  // Counts the header's own bytes, the part of this object beyond its FileEntry base, the owner
  // name's characters and each version's estimate.
  std::size_t bytes = FileEntry::ApproximateBytes() + sizeof(FileStatistics) - sizeof(FileEntry) + ownerProject_.size();
  for (const FileEntry& version : versions_) bytes += version.ApproximateBytes();
  return bytes;
}

std::string FileStatistics::EncodeVersions(std::pair<std::size_t, std::size_t>* latestRow) const {
  const auto original = std::find_if(versions_.begin(), versions_.end(),
                                     [](const FileEntry& version) { return version.IsOriginalEdition(); });
  const int originalIndex = original == versions_.end() ? -1 : static_cast<int>(original - versions_.begin());
  std::string body = AppendIntField(GetVersionCount(), "");
  body = EndRecord(AppendIntField(originalIndex, body));
  const int latest = GetLatestVersionIndex();
  if (latestRow != nullptr) *latestRow = {0, 0};
  // Rows go newest first by walking the indexes backwards; when the latest version is the last
  // index, its row starts right after the count line, so latestRow gets that line's length as its
  // start.
  for (int index = GetVersionCount() - 1; index >= 0; --index) {
    const std::size_t start = body.size();
    versions_[static_cast<std::size_t>(index)].EncodeRow(body);
    if (index == latest && latestRow != nullptr) *latestRow = {start, body.size() - start};
  }
  return body;
}

int FileStatistics::Save(const std::string& path) const {
  // Checked first, so a missing folder fails with kCannotOpen before anything is encoded.
  if (!RecordFolderExists(path)) return kCannotOpen;
  std::string content;
  const int result = Encode(content);
  if (result != 0) return result;
  return platform::AtomicFile::Write(path, content) ? 0 : kCannotOpen;
}

int FileStatistics::Encode(std::string& text) const {
  std::ostringstream content;
  WriteRecordLine(content, kFrameStart);
  WriteRecordLine(content, ownerProject_);
  int result = FileEntry::Write(content);
  if (result != 0) return result;
  WriteRecordLine(content, kArrayStart);
  for (const FileEntry& version : versions_) {
    result = version.Write(content);
    if (result != 0) return result;
  }
  WriteRecordLine(content, kArrayEnd);
  WriteRecordLine(content, kFrameEnd);
  // A failed stream returns kCannotOpen and leaves text as it was; an early section failure also
  // leaves it untouched.
  if (!content) return kCannotOpen;
  text = content.str();
  return 0;
}

int FileStatistics::Load(const std::string& path, int& lineCounter) {
  Clear();
  std::ifstream in;
  if (OpenRecordFile(path, in) != RecordFileOpening::Opened) return kCannotOpen;
  return LoadFrom(in, lineCounter);
}

std::uint64_t FileStatistics::ParsedCount() { return parsedRecords.load(std::memory_order_relaxed); }

int FileStatistics::LoadFrom(std::istream& in, int& lineCounter) {
  // Counted before parsing, so failed parses count too.
  parsedRecords.fetch_add(1, std::memory_order_relaxed);
  Clear();
  // lineCounter restarts at 1 for each file, so a failure code comes with a line number inside
  // this file.
  lineCounter = 1;

  int result = 0;
  std::string line = ReadRecordLine(in, lineCounter, kFrameEndOfFile, result);
  if (result != 0 || line != kFrameStart) return kFrameStartMissing;
  ownerProject_ = ReadRecordLine(in, lineCounter, kFrameEndOfFile, result);
  if (result != 0) return result;
  result = FileEntry::Read(in, lineCounter, "");
  if (result != 0) return result;
  line = ReadRecordLine(in, lineCounter, kFrameEndOfFile, result);
  if (result != 0) return result;
  if (line != kArrayStart) return kArrayStartMissing;

  // The first pass gives Read an empty line, so Read reads the section's first line itself; later
  // passes give it the line just read, which opened the next version's section.
  line.clear();
  // Besides the array's end, the frame's end or a link section also stops the loop, but only the
  // array's end is accepted after it.
  while (line != kFrameEnd && line != kArrayEnd && line != kLinksStart) {
    FileEntry version;
    result = version.Read(in, lineCounter, line);
    if (result != 0) return result;
    versions_.push_back(version);
    line = ReadRecordLine(in, lineCounter, kFrameEndOfFile, result);
    if (result != 0) return result;
  }
  if (line != kArrayEnd) return kArrayNotClosed;
  line = ReadRecordLine(in, lineCounter, kFrameEndOfFile, result);
  if (result != 0) return result;
  return line == kFrameEnd ? 0 : kFrameEndMissing;
}
