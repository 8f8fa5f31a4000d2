/*
 * Implements the helpers as in-place edits that return their argument, so calls chain.
 * CapitaliseWords and EscapeLineBreaks both start with QuotesToBars, which trims, and both end
 * with SpaceAfterCommas. Casing maps ASCII letters only, so every other byte passes unchanged, the
 * stored CR and LF among them. WildcardMatch walks the pattern piece by piece with one cursor into
 * the name and never backtracks.
 */
#include "common/StringHelpers.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
// '|' is a separator because apostrophes are bars by then, so "o'neil" gives "O|Neil".
constexpr std::string_view kWordSeparators = "| \r\n\t,";

char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string UpperAscii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ToUpperAscii);
  return s;
}

// Replaces 'from' by 'to' everywhere except in the last position.
void ReplaceExceptLast(std::string& s, char from, char to) {
  // s.end() - 1 would not be a valid iterator on an empty string.
  if (s.empty()) return;
  std::replace(s.begin(), s.end() - 1, from, to);
}

bool IsFolderSeparator(char c) { return c == '/' || c == '\\'; }

// Finds 'piece' at or after 'cursor' and moves the cursor past it. A cursor
// beyond the end of the name finds nothing, not even an empty piece.
bool FindPiece(std::string_view name, std::string_view piece, std::size_t& cursor) {
  if (cursor > name.size()) return false;
  const std::size_t at = name.find(piece, cursor);
  if (at == std::string_view::npos) return false;
  cursor = at + piece.size();
  return true;
}

}  // namespace

std::string& TrimString(std::string& s) {
  const std::size_t first = s.find_first_not_of(kWhiteSpace);
  // An empty or all-white-space string has no first non-blank and is emptied, so " \t " becomes
  // "".
  if (first == std::string::npos) {
    s.clear();
    return s;
  }
  const std::size_t last = s.find_last_not_of(kWhiteSpace);
  // For " ab ", first is 1 and last is 2, so substr(1, 2) keeps "ab".
  s = s.substr(first, last - first + 1);
  return s;
}

std::string& QuotesToBars(std::string& s) {
  TrimString(s);
  std::replace(s.begin(), s.end(), '\'', '|');
  return s;
}

std::string& BarsToQuotes(std::string& s) {
  std::replace(s.begin(), s.end(), '|', '\'');
  return s;
}

std::string& SpaceAfterCommas(std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    const bool last = i + 1 == s.size();
    // So "a,b, c," becomes "a, b, c,": the comma already followed by a blank and the final comma
    // gain nothing.
    if (s[i] == ',' && !last && s[i + 1] != ' ') out += ' ';
  }
  s = std::move(out);
  return s;
}

std::string& CapitaliseWords(std::string& s) {
  QuotesToBars(s);
  std::transform(s.begin(), s.end(), s.begin(), ToLowerAscii);
  if (!s.empty()) s[0] = ToUpperAscii(s[0]);
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (kWordSeparators.find(s[i]) != std::string_view::npos) s[i + 1] = ToUpperAscii(s[i + 1]);
  }
  // Blanks are added after casing: in "a,b" the comma has already raised "b", giving "A, B".
  return SpaceAfterCommas(s);
}

std::string& EscapeLineBreaks(std::string& s) {
  QuotesToBars(s);
  // The trim has already removed any CR or LF at the end, so the last-position exception never
  // applies to them here.
  ReplaceExceptLast(s, kCr, kStoredCr);
  ReplaceExceptLast(s, kLf, kStoredLf);
  return SpaceAfterCommas(s);
}

std::string& UnescapeLineBreaks(std::string& s) {
  // Bars and added blanks stay, so "don|t" keeps its bar after unescaping.
  ReplaceExceptLast(s, kStoredCr, kCr);
  ReplaceExceptLast(s, kStoredLf, kLf);
  return s;
}

std::string StripTrailingBackslash(const std::string& s) {
  if (!s.empty() && s.back() == '/') return s.substr(0, s.size() - 1);
  return s;
}

std::string EnsureTrailingBackslash(const std::string& s) {
  // An empty string stays empty rather than becoming "/".
  if (s.empty() || s.back() == '/') return s;
  return s + '/';
}

std::string LineBreaksToSpaces(const std::string& s) {
  std::string out = s;
  ReplaceExceptLast(out, kCr, ' ');
  ReplaceExceptLast(out, kLf, ' ');
  return out;
}

bool WildcardMatchNoCase(const std::string& name, const std::string& pattern) {
  return WildcardMatch(UpperAscii(name), UpperAscii(pattern));
}

bool WildcardMatch(const std::string& name, const std::string& pattern) {
  std::string_view subject = name;
  const bool patternHasFolder = std::any_of(pattern.begin(), pattern.end(), IsFolderSeparator);
  const auto lastSeparator = std::find_if(subject.rbegin(), subject.rend(), IsFolderSeparator);
  if (!patternHasFolder && lastSeparator != subject.rend()) {
    // rend() - lastSeparator is the separator's index plus one: for "/work/report.doc" it is 6,
    // which drops "/work/".
    subject.remove_prefix(static_cast<std::size_t>(subject.rend() - lastSeparator));
  }

  const std::string_view pat = pattern;
  std::size_t wildcard = pat.find_first_of("*?");
  if (wildcard == std::string_view::npos) return subject == pat;

  // Piece 0 and the wildcard after it.
  std::size_t cursor = 0;
  std::string_view piece = pat.substr(0, wildcard);
  if (piece.empty()) {
    // A pattern starting with a wildcard has an empty first piece; a leading '?' starts the cursor
    // at 1, a leading '*' at 0.
    cursor = pat[wildcard] == '?' ? 1 : 0;
  } else if (!FindPiece(subject, piece, cursor)) {
    return false;
  }
  // Every later piece runs from one wildcard to the next one (or the end); a '?'
  // after a piece moves the cursor on before that piece is searched.
  while (wildcard != std::string_view::npos) {
    const std::size_t start = wildcard + 1;
    wildcard = pat.find_first_of("*?", start);
    const std::size_t end = wildcard == std::string_view::npos ? pat.size() : wildcard;
    piece = pat.substr(start, end - start);
    // Only the wildcard that ends this piece decides the step. For "A?B?" on "AB", "A" leaves the
    // cursor at 1. "B" is followed by '?', so the cursor goes to 2 and the match fails.
    if (wildcard != std::string_view::npos && pat[wildcard] == '?') {
      ++cursor;
      if (cursor >= subject.size()) return false;
    }
    if (!FindPiece(subject, piece, cursor)) return false;
  }
  // The name may go on after the last piece, so "report.docx" matches "*.doc".
  return true;
}

bool HasBalancedQuotes(const std::string& s) {
  std::size_t quotes = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"' && (i == 0 || s[i - 1] != '\\')) ++quotes;
  }
  return quotes % 2 == 0;
}

std::string Counted(long long count, const char* one, const char* many) {
  // Only exactly 1 takes the singular; 0 and negative counts take the plural.
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string NamesListed(const std::vector<std::string>& names, std::size_t shown) {
  const std::size_t listed = std::min(names.size(), shown);
  std::string text;
  for (std::size_t i = 0; i < listed; ++i) {
    // " and " joins the last two only when all names are listed. Otherwise commas run on and the
    // rest is counted, as in "a, b, c and 1 more".
    const bool last = i + 1 == listed && listed == names.size();
    text += (i == 0 ? "" : last ? " and " : ", ") + names[i];
  }
  if (listed < names.size()) text += " and " + std::to_string(names.size() - listed) + " more";
  return text;
}
