/*
 * Checks the string helpers against literal expected outputs, mostly through Applied, so that an
 * in-place helper can be tested in one expression. The stored CR and LF bytes are remade here as
 * one-byte strings for concatenation. Inside the anonymous namespace they hide the header's char
 * constants of the same names. Several cases run two helpers on one variable to show what a round
 * trip keeps and what it changes.
 */
#include "common/StringHelpers.h"

#include <gtest/gtest.h>

namespace {

// s is a copy, so the literal passed in is untouched; the returned reference is copied out before
// s goes.
std::string Applied(std::string& (*helper)(std::string&), std::string s) { return helper(s); }

const std::string kStoredCr(1, static_cast<char>(0xFE));
const std::string kStoredLf(1, static_cast<char>(0xFF));

TEST(StringHelpersTest, TrimRemovesAllSixWhiteSpaceBytesAtBothEnds) {
  EXPECT_EQ(Applied(TrimString, " \t\n\v\f\ra b\r\n"), "a b");
  EXPECT_EQ(Applied(TrimString, " \t "), "");
  EXPECT_EQ(Applied(TrimString, ""), "");
}

TEST(StringHelpersTest, QuotesAndBarsSwapApostrophes) {
  // QuotesToBars trims before swapping and BarsToQuotes does not, so only the second result keeps
  // its outer blanks.
  EXPECT_EQ(Applied(QuotesToBars, "  it's '  "), "it|s |");
  EXPECT_EQ(Applied(BarsToQuotes, " |a| "), " 'a' ");
}

TEST(StringHelpersTest, SpaceAfterCommasSkipsFollowedAndFinalCommas) {
  EXPECT_EQ(Applied(SpaceAfterCommas, "a,b, c,"), "a, b, c,");
  // The first comma is followed by a comma, not a blank, so it gains a blank too.
  EXPECT_EQ(Applied(SpaceAfterCommas, ",,x"), ", , x");
}

TEST(StringHelpersTest, CapitaliseWordsNormalisesRecordLines) {
  EXPECT_EQ(Applied(CapitaliseWords, "  start FILEENTRY  "), "Start Fileentry");
  std::string name = "o'neil,smith";
  EXPECT_EQ(CapitaliseWords(name), "O|Neil, Smith");
  // name was changed in place, so only the bar goes back to an apostrophe; the casing and the
  // added blank stay.
  EXPECT_EQ(BarsToQuotes(name), "O'Neil, Smith");
  EXPECT_EQ(Applied(CapitaliseWords, "a,b"), "A, B");
  EXPECT_EQ(Applied(CapitaliseWords, "x\ty\rz\nw"), "X\tY\rZ\nW");
  EXPECT_EQ(Applied(CapitaliseWords, ""), "");
}

TEST(StringHelpersTest, CasingLeavesNonAsciiBytesAlone) {
  const std::string text = "\xc3\xa9t\xc3\xa9 " + kStoredCr + kStoredLf + "x";
  EXPECT_EQ(Applied(CapitaliseWords, text), "\xc3\xa9t\xc3\xa9 " + kStoredCr + kStoredLf + "x");
  EXPECT_TRUE(WildcardMatchNoCase("\xc3\xa9.TXT", "\xc3\xa9*.txt"));
  // The two sequences differ in their second byte, which is above 0x7F, so ASCII upper-casing
  // cannot bring them together.
  EXPECT_FALSE(WildcardMatchNoCase("\xc3\x89.txt", "\xc3\xa9.txt"));
}

TEST(StringHelpersTest, LineBreaksSurviveEscapeAndUnescape) {
  std::string value = "x\r\ny ";
  // The trailing blank is trimmed before escaping, so the result ends in "y".
  EXPECT_EQ(EscapeLineBreaks(value), "x" + kStoredCr + kStoredLf + "y");
  EXPECT_EQ(UnescapeLineBreaks(value), "x\r\ny");

  std::string quoted = "don't\nstop,now";
  EscapeLineBreaks(quoted);
  EXPECT_EQ(quoted, "don|t" + kStoredLf + "stop, now");
  EXPECT_EQ(UnescapeLineBreaks(quoted), "don|t\nstop, now");
}

TEST(StringHelpersTest, ByteInLastPositionIsNotConverted) {
  // The final 0xFF stays stored, because the last position is never converted.
  EXPECT_EQ(Applied(UnescapeLineBreaks, "a" + kStoredCr + "b" + kStoredLf), "a\rb" + kStoredLf);
  EXPECT_EQ(Applied(UnescapeLineBreaks, kStoredCr), kStoredCr);
  // Each byte of CR LF becomes its own blank.
  EXPECT_EQ(LineBreaksToSpaces("a\r\nb"), "a  b");
  EXPECT_EQ(LineBreaksToSpaces("a\nb\n"), "a b\n");
  EXPECT_EQ(LineBreaksToSpaces(""), "");
}

TEST(StringHelpersTest, TrailingSeparatorHelpersUseSlash) {
  EXPECT_EQ(StripTrailingBackslash("/srv/dir/"), "/srv/dir");
  EXPECT_EQ(StripTrailingBackslash("/srv/dir"), "/srv/dir");
  EXPECT_EQ(StripTrailingBackslash(""), "");
  EXPECT_EQ(StripTrailingBackslash("/"), "");
  EXPECT_EQ(EnsureTrailingBackslash("/srv/dir"), "/srv/dir/");
  EXPECT_EQ(EnsureTrailingBackslash("/srv/dir/"), "/srv/dir/");
  EXPECT_EQ(EnsureTrailingBackslash(""), "");
}

TEST(StringHelpersTest, WildcardPiecesAreNotAnchored) {
  EXPECT_TRUE(WildcardMatchNoCase("report.doc", "*.DOC"));
  EXPECT_TRUE(WildcardMatchNoCase("report.docx", "*.doc"));
  EXPECT_TRUE(WildcardMatchNoCase("old report.doc.bak", "*.doc"));
  EXPECT_FALSE(WildcardMatchNoCase("report.txt", "*.doc"));
  EXPECT_TRUE(WildcardMatch("ABC", "*"));
  EXPECT_TRUE(WildcardMatch("", "*"));
}

TEST(StringHelpersTest, WithoutWildcardsTheNameMustBeEqual) {
  EXPECT_TRUE(WildcardMatchNoCase("report.doc", "report.doc"));
  EXPECT_FALSE(WildcardMatchNoCase("report.doc", "report.do"));
  EXPECT_TRUE(WildcardMatch("", ""));
}

TEST(StringHelpersTest, QuestionMarkMovesTheCursorByOne) {
  EXPECT_TRUE(WildcardMatch("XAB", "?AB"));
  EXPECT_FALSE(WildcardMatch("AB", "?AB"));
  // The '?' between A and B moves nothing, because only a '?' after a piece steps the cursor. "B"
  // is then found at index 1.
  EXPECT_TRUE(WildcardMatch("AB", "A?B"));
  EXPECT_FALSE(WildcardMatch("AB", "A?B?"));
  // The '?' after a later piece moves the cursor before that piece is searched.
  EXPECT_TRUE(WildcardMatch("AXB", "A?B?"));
  // The step takes the cursor to 2, past the only "B", so the search finds none.
  EXPECT_FALSE(WildcardMatch("ABC", "A?B?"));
  // A '?' wants a character even in an empty name; the search never starts past the end.
  EXPECT_FALSE(WildcardMatch("", "?"));
  EXPECT_TRUE(WildcardMatch("A", "?"));
}

TEST(StringHelpersTest, OnlyTheFileNamePartIsMatchedWhenThePatternHasNoFolder) {
  EXPECT_TRUE(WildcardMatchNoCase("C:\\work\\report.doc", "*.doc"));
  EXPECT_TRUE(WildcardMatchNoCase("/work/report.doc", "report.doc"));
  // Only the upper-cased "REPORT.DOC" is matched, and from index 1 it holds no "WORK".
  EXPECT_FALSE(WildcardMatchNoCase("/work/report.doc", "?work*"));
  // The pattern names a folder, so the whole path is matched against it.
  EXPECT_TRUE(WildcardMatchNoCase("/work/report.doc", "/work/*.doc"));
}

TEST(StringHelpersTest, AnyNumberOfWildcardsIsMatched) {
  std::string pattern;
  std::string name;
  // Each "*a" piece finds the next of the 120 "a"s; one piece more finds none left.
  for (int i = 0; i < 120; ++i) {
    pattern += "*a";
    name += "xa";
  }
  EXPECT_TRUE(WildcardMatch(name, pattern));
  EXPECT_FALSE(WildcardMatch(name, pattern + "*a"));
  // Each '*' yields an empty piece, found wherever the cursor stands.
  EXPECT_TRUE(WildcardMatch("a", std::string(200, '*') + "a" + std::string(200, '*')));
}

TEST(StringHelpersTest, BalancedQuotesIgnoreEscapedOnes) {
  EXPECT_TRUE(HasBalancedQuotes("say \"hi\""));
  EXPECT_TRUE(HasBalancedQuotes("\"a \\\" b\""));
  EXPECT_FALSE(HasBalancedQuotes("say \"hi"));
  EXPECT_TRUE(HasBalancedQuotes("no quotes"));
  EXPECT_TRUE(HasBalancedQuotes(""));
  EXPECT_FALSE(HasBalancedQuotes("\""));
}

}  // namespace

TEST(StringHelpersTest, CountsAndListsOfNamesReadAsSentences) {
  EXPECT_EQ(Counted(1, "copy", "copies"), "1 copy");
  EXPECT_EQ(Counted(0, "copy", "copies"), "0 copies");
  EXPECT_EQ(Counted(12, "copy", "copies"), "12 copies");
  const struct {
    std::vector<std::string> names;
    std::size_t shown;
    const char* text;
  } cases[] = {
      {{}, 3, ""},
      {{"a"}, 3, "a"},
      {{"a", "b"}, 3, "a and b"},
      {{"a", "b", "c"}, 3, "a, b and c"},
      {{"a", "b", "c", "d"}, 3, "a, b, c and 1 more"},
      {{"a", "b", "c", "d", "e"}, 1, "a and 4 more"},
  };
  // The expected text is streamed on failure to tell the cases apart.
  for (const auto& c : cases) EXPECT_EQ(NamesListed(c.names, c.shown), c.text) << c.text;
}
