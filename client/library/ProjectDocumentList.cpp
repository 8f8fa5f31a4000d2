/*
 * Holds one project's name, index name and document entries, and converts them to and from their
 * file text. Encode writes a header record of name, index name and entry count, followed by each
 * entry's row; DecodeLines reads the same order back. ReadFile accepts any readable file, while
 * ReadCompleteFile also requires a final newline and a whole decode; WriteFile writes through
 * AtomicFile.
 */
#include "client/library/ProjectDocumentList.h"

#include "client/records/FieldCursor.h"
#include "client/records/TextFileLines.h"
#include "common/RecordFields.h"
#include "common/StringHelpers.h"
#include "platform/AtomicFile.h"

void ProjectDocumentList::Clear() {
  projectName_.clear();
  projectIndexName_.clear();
  entries_.clear();
}

void ProjectDocumentList::SetProjectName(const std::string& name) {
  projectName_ = name;
  // The name is trimmed on every set, including during decoding.
  TrimString(projectName_);
}

DocumentVersionEntry* ProjectDocumentList::GetAt(int i) {
  // An index out of range gives null rather than throwing.
  return i >= 0 && i < GetCount() ? &entries_[static_cast<std::size_t>(i)] : nullptr;
}

const DocumentVersionEntry* ProjectDocumentList::GetAt(int i) const {
  return i >= 0 && i < GetCount() ? &entries_[static_cast<std::size_t>(i)] : nullptr;
}

std::string ProjectDocumentList::Encode() const {
  std::string text = AppendStringField(projectName_, "");
  text = AppendStringField(projectIndexName_, std::move(text));
  // The count closes the header record; DecodeLines reads exactly that many rows after it.
  text = EndRecord(AppendIntField(GetCount(), text));
  for (const DocumentVersionEntry& entry : entries_) text += entry.Encode();
  return text;
}

bool ProjectDocumentList::DecodeLines(QuotedLines& lines) {
  Clear();
  std::string header;
  if (!lines.Next(header)) return false;
  std::string name;
  std::int32_t count = 0;
  // The header's result is returned only after the rows, so a missing row returns false first.
  const bool whole = FieldCursor(header).String(name).String(projectIndexName_).Int(count).Ok();
  SetProjectName(name);
  DocumentVersionEntry entry;
  for (std::int32_t i = 0; i < count; ++i) {
    // When rows run out before the count, the entries read so far stay in the list, but the result
    // is false.
    if (!entry.ReadRow(lines)) return false;
    Add(entry);
  }
  return whole;
}

std::vector<std::string> ProjectDocumentList::GetNames() const {
  std::vector<std::string> names;
  for (const DocumentVersionEntry& entry : entries_) names.push_back(entry.GetName());
  return names;
}

bool ProjectDocumentList::ReadFile(const std::string& path) {
  std::string content;
  if (!ReadWholeFile(path, content)) return false;
  QuotedLines lines(std::move(content));
  // The decode result is ignored: a cut or malformed file still returns true with whatever was
  // decoded.
  DecodeLines(lines);
  return true;
}

bool ProjectDocumentList::ReadCompleteFile(const std::string& path) {
  std::string content;
  // A file whose last line was cut short fails here; a file cut at a line end must still fail in
  // DecodeLines.
  if (!ReadWholeFile(path, content) || content.empty() || content.back() != '\n') return false;
  QuotedLines lines(std::move(content));
  return DecodeLines(lines);
}

bool ProjectDocumentList::WriteFile(const std::string& path) const {
  return platform::AtomicFile::Write(path, Encode());
}
