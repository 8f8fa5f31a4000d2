/*
 * Checks DocumentRowModel against lists built with the document_list_test helpers, filling with
 * keepList so no cache file is read. The cases cover how the fill and refresh scans differ in
 * their shown and status versions, and how the information text keeps its last value and names the
 * project by path. They also cover how a filter keeps or clears ticks as documents leave and
 * return, and which rows end ticked when a context menu opens.
 */
#include "client/rules/DocumentRowModel.h"

#include <gtest/gtest.h>

#include "client/library/DocumentListTestData_test.h"

namespace {

using document_list_test::Document;
using document_list_test::List;

// Default flags: not preparing, not running, no check boxes.
constexpr PublicationFlags kIdle{};

TEST(DocumentRowModel, FillAndRefreshScanForTheShownVersionDifferently) {
  const struct {
    VersionedDocument document;
    DocumentRowModel::ShownVersion fill;
    DocumentRowModel::ShownVersion refresh;
  } cases[] = {
      {Document("d", {{3}, {2}, {1}}), {0, -1}, {0, -1}},
      {Document("d", {{1}, {3}, {2}}), {1, -1}, {1, -1}},
      // A checked-out version ends the fill's scan: the higher one behind it is not shown.
      {Document("d", {{1}, {2, "ann"}, {5}}), {0, 1}, {2, 1}},
      // Two checked out: the fill names the first, the refresh the last.
      {Document("d", {{4, "ann"}, {3}, {2, "bob"}}), {0, 0}, {0, 2}},
      {Document("d", {{0}, {0}}), {0, -1}, {-1, -1}},
  };
  // Each case expects {version, statusVersion}; the all-zero case shows the fill defaulting to
  // version 0 while the refresh finds none.
  for (const auto& c : cases) {
    const auto fill = DocumentRowModel::ScanForFill(c.document);
    const auto refresh = DocumentRowModel::ScanForRefresh(c.document);
    EXPECT_EQ(fill.version, c.fill.version);
    EXPECT_EQ(fill.statusVersion, c.fill.statusVersion);
    EXPECT_EQ(refresh.version, c.refresh.version);
    EXPECT_EQ(refresh.statusVersion, c.refresh.statusVersion);
  }
}

TEST(DocumentRowModel, PlainClientKeepsTheLastInformationWhenNoRowIsHit) {
  DocumentRowModel rows;
  rows.GetList() = List({Document("a", {{1}})});
  // With keepList the rows come from the list just assigned; "cache" is only recorded as the path.
  rows.Fill("cache", true, kIdle);
  const std::string first = rows.BuildRowInformation(0, false, kIdle);
  // An rfind at position 0 returning 0 asserts a prefix: the version's name, then the project
  // line.
  EXPECT_EQ(first.rfind("a\nProject: ", 0), 0u) << first;
  // A miss with keepLast returns the previous text yet still resets the row under the cursor.
  EXPECT_EQ(rows.BuildRowInformation(-1, true, kIdle), first);
  EXPECT_EQ(rows.GetRowUnderCursor(), -1);
  EXPECT_EQ(rows.BuildRowInformation(-1, false, kIdle), "");
  // Details names the project by its whole path, not its last name only.
  rows.SetProjectPath("Alpha/Beta");
  const std::string named = rows.BuildRowInformation(0, false, kIdle);
  EXPECT_EQ(named.rfind("a\nProject: Alpha/Beta\n", 0), 0u) << named;
}

TEST(DocumentRowModel, AFilterKeepsTheTicksOfTheDocumentsItStillShowsAndUnticksTheOthers) {
  DocumentRowModel rows;
  rows.GetList() = List({Document("plan.dwg", {{2}, {1}}), Document("notes.txt", {{1, "ann"}}),
                         Document("plan-b.dwg", {{1}})});
  rows.Fill("cache", true, kIdle);
  // Sorted by name: notes.txt, plan-b.dwg, plan.dwg; plan.dwg expanded, its version 1 ticked.
  rows.Expand(2, kIdle);
  // Row 4 is plan.dwg's second version row (index 1, number 1); ticking it selects that version
  // and the refresh ticks the document row too. Row 0 is notes.txt.
  ASSERT_TRUE(rows.ToggleRowTick(4, false, kIdle));
  ASSERT_TRUE(rows.ToggleRowTick(0, false, kIdle));
  const auto names = [&] {
    // Each row prints its shown version's name, then '/' for a version row or a blank for a
    // document row, then its state number.
    std::string shown;
    for (const auto& row : rows.GetRows()) {
      shown += rows.GetList().GetAt(row.document)->GetVersion(row.version)->GetName() +
               (row.versionRow ? "/" : " ") + std::to_string(row.state) + " ";
    }
    return shown;
  };
  ASSERT_EQ(names(), "notes.txt 2 plan-b.dwg 1 plan.dwg 2 plan.dwg/1 plan.dwg/2 ");

  DocumentFilter plans;
  plans.SetNameContains("PLAN");
  // The expectation relies on the name match ignoring case, since "PLAN" matches the lower-case
  // names.
  rows.SetFilter(plans, "ann", kIdle);
  EXPECT_EQ(names(), "plan-b.dwg 1 plan.dwg 2 plan.dwg/1 plan.dwg/2 ");

  // notes.txt comes back unticked: it was filtered out meanwhile.
  rows.SetFilter(DocumentFilter(), "ann", kIdle);
  EXPECT_EQ(names(), "notes.txt 1 plan-b.dwg 1 plan.dwg 2 plan.dwg/1 plan.dwg/2 ");
  // After Fill's sort, list index 0 is notes.txt, whose selection SetFilter cleared when it hid
  // that ticked row.
  EXPECT_EQ(rows.GetList().GetAt(0)->GetSelectedIndex(), -1);

  DocumentFilter mine;
  mine.SetHolder(DocumentFilter::Holder::kMe);
  // Only notes.txt has a version checked out to the filter's user, so just its row remains.
  rows.SetFilter(mine, "ann", kIdle);
  EXPECT_EQ(names(), "notes.txt 1 ");
  // A refill from the cache keeps the filter.
  rows.Fill("cache", true, kIdle);
  EXPECT_EQ(names(), "notes.txt 1 ");
}

}  // namespace

namespace {

TEST(DocumentRowModel, AContextMenuActsOnTheRowPointedAtUnlessItIsOneOfTheTicked) {
  const struct {
    const char* what;
    std::vector<int> tickedBefore;
    int pointed;
    PublicationFlags flags;
    std::vector<int> tickedAfter;
  } cases[] = {
      {"nothing ticked", {}, 1, {}, {1}},
      {"another row ticked", {0, 2}, 1, {}, {1}},
      {"a ticked row", {0, 2}, 2, {}, {0, 2}},
      {"no row", {0}, -1, {}, {0}},
      {"while a publication is prepared the ticks choose versions", {0}, 1, {true, false, true}, {0}},
  };
  // Flags {true, false, true} mean preparing with check boxes: the ticks set before are accepted,
  // but TickForContextMenu refuses, so only row 0 stays ticked.
  for (const auto& c : cases) {
    DocumentRowModel rows;
    rows.GetList() = List({Document("a", {{1}}), Document("b", {{1}}), Document("c", {{1}})});
    // Each case gets a fresh model filled under its own flags, so no ticks carry over between
    // cases.
    rows.Fill("cache", true, c.flags);
    for (int row : c.tickedBefore) ASSERT_TRUE(rows.ToggleRowTick(row, false, c.flags)) << c.what;
    rows.TickForContextMenu(c.pointed, c.flags);
    std::vector<int> ticked;
    for (int r = 0; r < rows.GetRowCount(); ++r) {
      if (rows.IsTicked(r)) ticked.push_back(r);
    }
    EXPECT_EQ(ticked, c.tickedAfter) << c.what;
  }
}

}  // namespace
