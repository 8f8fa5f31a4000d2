/*
 * Reads client file-request bodies into FileRequest and rebuilds them with each file's temporary
 * path for the handler. It can also recover those paths from such a body, and reads a handler's
 * reply to rewrite it for the wire. Work goes row by row over SplitRecordRows output, and each
 * Read/Append field helper returns the text after or around its field, so calls chain from the
 * innermost outward.
 */
#include "server/engine/connections/FileListBody.h"

#include <climits>
#include <utility>

#include "common/RecordFields.h"

namespace {

// A size as the client writes it: optional blanks, digits, optional blanks.
bool ParseSize(const std::string& text, std::int32_t& size) {
  // All-blank text fails. A sign or an inner blank fails the digit test below, so "-5" and "1 2"
  // are refused.
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const std::size_t last = text.find_last_not_of(' ');
  std::int64_t value = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    // Checked after every digit while value is at most INT32_MAX, so the 64-bit sum cannot
    // overflow; "2147483648" fails on its last digit.
    if (value > INT32_MAX) return false;
  }
  size = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

FileRequestError ParseFileRequest(const std::string& text, FileRequest& request) {
  // Cleared first so nothing from an earlier call mixes in; on an error, the files read before it
  // stay in request.files.
  request = FileRequest{};
  if (text.empty()) return FileRequestError::Empty1;
  const std::vector<std::string> rows = SplitRecordRows(text);
  const std::string head = rows.empty() ? std::string() : rows.front();
  const std::string afterField1 = ReadStringField(request.field1, head);
  // Nothing after field 1 means there is no count.
  if (afterField1.empty()) return FileRequestError::Empty2;
  std::int32_t count = 0;
  ReadIntField(count, afterField1);
  if (count < 0) return FileRequestError::BadCount;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t index = static_cast<std::size_t>(i) + 1;
    // Row 0 is the head, so file i sits in row i+1; rows beyond the count are never read.
    if (index >= rows.size() || rows[index].empty()) return FileRequestError::Empty3;
    ReceivedFile file;
    const std::string afterName = ReadStringField(file.name, rows[index]);
    if (afterName.empty()) return FileRequestError::Empty4;
    const std::size_t comma = afterName.find(',');
    // The size runs up to the first comma, or to the end when there is none, so a bad size is
    // reported before a missing comment.
    if (!ParseSize(afterName.substr(0, comma), file.size)) return FileRequestError::BadSize;
    if (comma == std::string::npos || comma + 1 >= afterName.size()) return FileRequestError::Empty5;
    // Only the comment is kept from the text after the comma.
    ReadStringField(file.third, afterName.substr(comma + 1));
    request.files.push_back(std::move(file));
  }
  return FileRequestError::None;
}

std::string BuildFileRequestBody(const FileRequest& request) {
  // The head row carries the count of files actually held, not the count that was parsed.
  std::string body = EndRecord(
      AppendIntField(static_cast<std::int32_t>(request.files.size()), AppendStringField(request.field1, "")));
  for (const ReceivedFile& file : request.files) {
    body = AppendStringField(file.name, std::move(body));
    body = AppendIntField(file.size, std::move(body));
    body = AppendStringField(file.third, std::move(body));
    // Always written as a fourth field, empty for a file the disk did not take, so every row keeps
    // the same shape.
    body = EndRecord(AppendStringField(file.temporaryPath, std::move(body)));
  }
  return body;
}

std::vector<std::string> TemporaryPathsOf(const std::string& body) {
  std::vector<std::string> paths;
  const std::vector<std::string> rows = SplitRecordRows(body);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::string name, third, path;
    std::int32_t size = 0;
    ReadStringField(path, ReadStringField(third, ReadIntField(size, ReadStringField(name, rows[i]))));
    // Empty paths are skipped, so the result can be shorter than the number of file rows.
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

void ParseFileReply(const std::string& body, std::string& field1, std::vector<OutgoingFile>& files) {
  files.clear();
  const std::vector<std::string> rows = SplitRecordRows(body);
  std::int32_t count = 0;
  ReadIntField(count, ReadStringField(field1, rows.empty() ? std::string() : rows.front()));
  // Stops at the smaller of the count and the rows present: a count of 3 over two rows gives two
  // files.
  for (std::size_t i = 1; i < rows.size() && static_cast<std::int64_t>(i) <= count; ++i) {
    OutgoingFile file;
    std::string rest = ReadStringField(file.name, rows[i]);
    rest = ReadIntField(file.number, rest);
    rest = ReadBoolField(file.send, rest);
    rest = ReadStringField(file.serverPath, rest);
    ReadIntField(file.size, rest);
    files.push_back(std::move(file));
  }
}

std::string BuildWireFileReply(const std::string& field1, const std::vector<OutgoingFile>& files) {
  // No line end follows the count, so the first file's fields continue the head row; the server
  // path is never written.
  std::string body = AppendIntField(static_cast<std::int32_t>(files.size()), AppendStringField(field1, ""));
  for (const OutgoingFile& file : files) {
    body = AppendStringField(file.name, std::move(body));
    body = AppendIntField(file.number, std::move(body));
    body = AppendBoolField(file.send, std::move(body));
    body = EndRecord(AppendIntField(file.size, std::move(body)));
  }
  return body;
}
