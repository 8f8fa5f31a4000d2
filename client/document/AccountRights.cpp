/*
 * Turns the server's rights list into rows of role, project path and group, and answers which role
 * the account holds in a shown project. Decode reads a count record and then one record per row,
 * and refuses the whole list on a bad field, an unknown role or a count mismatch. RoleOf keeps the
 * highest role among rows whose path, with the library name dropped, is a prefix of the shown
 * path.
 */
#include "client/document/AccountRights.h"

#include <algorithm>
#include <cstdint>

#include "client/records/FieldCursor.h"
#include "common/QuotedLines.h"

namespace {

constexpr const char* kLevelMark = "->";

// The project names of a path below the library's name, which the path starts with;
// the library's name is left out, so a renamed library's rows still match.
std::vector<std::string> NamesBelowLibrary(const std::string& path) {
  std::vector<std::string> names;
  // Example: "Lib->A->B" finds the mark at 3 and takes "A" from 5 up to the next mark at 6, then
  // "B" to the end, giving {"A", "B"}; a path without a mark gives no names.
  std::size_t from = path.find(kLevelMark);
  while (from != std::string::npos) {
    from += 2;
    const std::size_t next = path.find(kLevelMark, from);
    names.push_back(path.substr(from, next == std::string::npos ? std::string::npos : next - from));
    from = next;
  }
  return names;
}

bool Covers(const std::string& rowPath, const std::vector<std::string>& shownPath) {
  if (rowPath.empty()) return true;
  const std::vector<std::string> names = NamesBelowLibrary(rowPath);
  // A row of "Lib->A" covers {"A"} and {"A", "B"} but not {"B"} or the root's {}; a path with no
  // "->" covers every project, as an empty one does.
  return names.size() <= shownPath.size() && std::equal(names.begin(), names.end(), shownPath.begin());
}

}  // namespace

std::optional<AccountRights> AccountRights::Decode(const std::string& body) {
  QuotedLines lines(body);
  std::string line;
  std::int32_t count = -1;
  // The count starts at -1 so that a failed read cannot pass as zero rows; it is compared with the
  // rows only after every line is read.
  if (!lines.Next(line) || !FieldCursor(line).Int(count).Ok() || count < 0) return std::nullopt;
  AccountRights rights;
  while (lines.Next(line)) {
    Row row;
    std::int32_t role = 0;
    if (!FieldCursor(line).Int(role).String(row.projectPath).String(row.group).Ok()) return std::nullopt;
    if (role < static_cast<int>(AccountRole::kReader) || role > static_cast<int>(AccountRole::kPublisher)) {
      return std::nullopt;
    }
    row.role = static_cast<AccountRole>(role);
    rights.rows_.push_back(std::move(row));
  }
  if (rights.rows_.size() != static_cast<std::size_t>(count)) return std::nullopt;
  return rights;
}

AccountRole AccountRights::RoleOf(const std::vector<std::string>& shownPath) const {
  AccountRole best = AccountRole::kNone;
  for (const Row& row : rows_) {
    // The role test comes first, so Covers runs only for rows that would raise the result.
    if (row.role > best && Covers(row.projectPath, shownPath)) best = row.role;
  }
  return best;
}

const char* AccountRights::RoleName(AccountRole role) {
  switch (role) {
    case AccountRole::kReader: return "reader";
    case AccountRole::kAuthor: return "author";
    case AccountRole::kPublisher: return "publisher";
    case AccountRole::kNone: break;
  }
  return "";
}

AccountRole AccountRoleOf(ProjectRole role) {
  switch (role) {
    case ProjectRole::kReader: return AccountRole::kReader;
    case ProjectRole::kAuthor: return AccountRole::kAuthor;
    // Any value other than reader or author falls through to publisher.
    case ProjectRole::kPublisher: break;
  }
  return AccountRole::kPublisher;
}
