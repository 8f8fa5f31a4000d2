/*
 * Tests the texts the document list shows for a version: the size cell grouped by the user's
 * number locale, the one-line summary of a comment, and the information text of a row. For the
 * information text, a version list is encoded as the server writes it and then read back through
 * the client's list reader and row model. Locale hooks are replaced for testing and set back to
 * nullptr before the test ends, so later tests see the normal locales.
 */
#include "client/rules/DocumentRowTexts.h"

#include <gtest/gtest.h>

#include "client/library/VersionedDocumentList.h"
#include "client/rules/DocumentRowModel.h"
#include "server/store/FileStatistics.h"

namespace {

// The default locale groups by three with ",". {4, "."} groups by four with ".", so 1234567
// becomes "123.4567 Bytes".
TEST(DocumentRowTexts, SizeCellIsGroupedByTheUsersLocale) {
  const struct {
    std::int32_t size;
    platform::NumberLocale locale;
    std::string expected;
  } cases[] = {
      {999, {}, "999 Bytes"},
      {1000, {}, "1,000 Bytes"},
      {1234567, {}, "1,234,567 Bytes"},
      {1234567, {4, "."}, "123.4567 Bytes"},
  };
  for (const auto& c : cases) {
    // UserNumberLocale calls this hook, so each case's locale reaches Cells through its locale
    // argument.
    platform::SetNumberLocaleForTesting([&] { return c.locale; });
    DocumentVersionEntry version;
    version.SetFileSize(c.size);
    // Cell 4 of the row is the size cell.
    EXPECT_EQ(DocumentRowTexts::Cells(version, false, " ", platform::UserNumberLocale(), platform::UserDateLocale())[4], c.expected);
  }
  platform::SetNumberLocaleForTesting(nullptr);
}

// Each of CR, LF and the \1 and \2 field breaks becomes one space, so "\r\n" leaves two spaces.
// The cut counts characters, not bytes: 149 a's followed by the three-byte euro sign keep the euro
// as the 150th character. With 148 a's and "\r\n" the two spaces fill the 150 characters, and the
// euro is dropped.
TEST(DocumentRowTexts, SummaryKeepsTheFirst150CharactersOnOneLine) {
  const std::string hundred(100, 'x');
  const std::string euro = "\xe2\x82\xac";
  const struct {
    std::string comment;
    std::string expected;
  } cases[] = {
      {"short", "short"},
      {"two\r\nlines\nand\rmore", "two  lines and more"},
      {"field\1\2breaks", "field  breaks"},                      // as stored in record files
      {hundred + std::string(60, 'y'), hundred + std::string(50, 'y')},
      {std::string(149, 'a') + euro + "tail", std::string(149, 'a') + euro},   // whole character at the cut
      {std::string(148, 'a') + "\r\n" + euro, std::string(148, 'a') + "  "},
  };
  // The input is printed on failure, since several cases differ only in unprintable characters.
  for (const auto& c : cases) EXPECT_EQ(DocumentRowTexts::Summary(c.comment), c.expected) << c.comment;
}

// A version-list reply of one document as the server writes it, read as the client
// reads it: the original edition is version 1 of 3.
// The details of a version in user-facing names, with date and size in the user's
// locales; the original edition as the server's list marks it.
TEST(DocumentRowTexts, InformationShowsUserFacingNamesDateAndSizeAndTheOriginalEdition) {
  // Three-digit groups with "." give "1.234.567". The day-first date format sets the order of the
  // date in the expected text.
  platform::SetNumberLocaleForTesting([] { return platform::NumberLocale{3, "."}; });
  platform::SetDateLocaleForTesting([] { return platform::DateLocale{"DD.MM.YYYY", "."}; });
  FileStatistics statistics;
  // Each version's size is 1234567 times its number, so version 2 shows 2.469.134 Bytes. The
  // created time differs only by day.
  for (int number = 1; number <= 3; ++number) {
    FileEntry version;
    version.SetName("plan.dwg");
    version.SetInternalFileName("F_" + std::to_string(number));
    version.SetVersion(number);
    version.SetAuthor("ann");
    version.SetFileSize(1234567 * number);
    DateTime created;
    ASSERT_TRUE(created.Parse("2026120" + std::to_string(number) + "093000"));
    version.SetCreatedTime(created);
    // Only version 2 is checked out, so only row 2 shows the "Checked out to bob" line.
    if (number == 2) {
      version.SetCheckedOutTo("bob");
      version.SetCheckedOutTime(created);
    }
    version.SetComments("first\1\2second\1third");
    // Only version 1 carries the original-edition mark.
    version.SetOriginalEdition(number == 1);
    statistics.AddVersion(version);
  }
  // A header line naming the project, its index name and a count is followed by the encoded
  // versions, as the list reader expects.
  QuotedLines lines("\"Drawings\",\"P_1\",1\n" + statistics.EncodeVersions());
  VersionedDocumentList list;
  ASSERT_TRUE(list.Read(lines));
  VersionedDocument& document = *list.GetAt(0);
  document.SetSelectedIndexOldestFirst(document.GetSelectedIndex());
  ASSERT_EQ(document.GetVersionCount(), 3);

  DocumentRowModel rows;
  rows.GetList() = list;
  rows.Fill("unused", true, {});
  rows.Expand(0, {});
  // One document row plus three version rows, newest first: row 1 is version 3, row 2 is version 2
  // and row 3 is version 1.
  ASSERT_EQ(rows.GetRowCount(), 4);
  const std::string shown = rows.BuildRowInformation(3, false, {});
  EXPECT_EQ(shown,
            "plan.dwg\nProject: Drawings\nVersion: 1\nThis is the original file for this edition\nAuthor: ann\n"
            "Date: 01.12.2026 09:30:00\nSize: 1.234.567 Bytes\n\nComment:\nfirst \nsecond\nthird\n");
  EXPECT_NE(rows.BuildRowInformation(2, false, {}).find("\nSize: 2.469.134 Bytes\nChecked out to bob on 02.12.2026"),
            std::string::npos)
      << rows.BuildRowInformation(2, false, {});
  // From here on, the checks look only for the "original file" text, so they hold under any
  // locale.
  platform::SetNumberLocaleForTesting(nullptr);
  platform::SetDateLocaleForTesting(nullptr);
  for (int row : {0, 1, 2}) {
    EXPECT_EQ(rows.BuildRowInformation(row, false, {}).find("original file"), std::string::npos) << row;
  }
  // With these publication flags, row 3 leaves out the original-edition line as well.
  EXPECT_EQ(rows.BuildRowInformation(3, false, {true, false, true}).find("original file"), std::string::npos);
  // A version ticked for a command is chosen, not made the edition's original.
  ASSERT_TRUE(rows.ToggleRowTick(1, false, {}));
  // Ticking row 1 does not move the original-edition line, which stays on row 3.
  EXPECT_EQ(rows.BuildRowInformation(1, false, {}).find("original file"), std::string::npos);
  EXPECT_NE(rows.BuildRowInformation(3, false, {}).find("original file"), std::string::npos);
}

}  // namespace
