/*
 * Checks how CheckOutVersions sorts its entries: a ticked latest version, an older one chosen, a
 * held one and a name the list lacks. For each, it checks the version asked for, whether an older
 * choice is recorded, and the note given when version 4 arrives.
 */
#include "client/document/CheckOutVersions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/library/DocumentListTestData_test.h"

namespace {

using document_list_test::Document;

// "spec" (versions 3, 2, 1), "held" (2 held by ann, 1), "new" not listed at all.
VersionedDocumentList Shown() {
  // "held" is listed with version 2 held by ann, so its entry is the held case.
  return document_list_test::List({Document("spec", {{3}, {2}, {1}}), Document("held", {{2, "ann"}, {1}})});
}

DocumentVersionEntry Entry(const std::string& name, int version, const std::string& holder = "") {
  DocumentVersionEntry entry;
  entry.SetName(name);
  entry.SetVersion(version);
  entry.SetCheckedOutTo(holder);
  return entry;
}

TEST(CheckOutVersions, ATickedDocumentAsksForTheLatestAndAChosenOlderOrHeldVersionForItself) {
  const struct {
    const char* what;
    DocumentVersionEntry chosen;
    int asked;
    bool older;
    std::optional<std::string> noteFor4;   // the note when version 4 came
  } cases[] = {
      {"the latest listed", Entry("spec", 3), 0, false, "spec: version 4 checked out; your list showed 3"},
      {"an older one chosen", Entry("spec", 2), 2, true, std::nullopt},
      {"a held one fetched again", Entry("held", 2, "ann"), 2, false, std::nullopt},
      {"one the list does not know", Entry("new", 1), 0, false, "new: version 4 checked out; your list showed 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProjectDocumentList chosen;
    chosen.Add(c.chosen);
    const CheckOutVersions versions(chosen, Shown());
    EXPECT_EQ(versions.Asked(c.chosen), c.asked);
    EXPECT_EQ(versions.GetOlderChoices().size(), c.older ? 1u : 0u);
    EXPECT_EQ(versions.Note(c.chosen.GetName(), 4), c.noteFor4);
    // When the version that came equals the chosen one, no case gives a note.
    EXPECT_EQ(versions.Note(c.chosen.GetName(), c.chosen.GetVersion()), std::nullopt) << "the version listed came";
  }
  ProjectDocumentList older;
  older.Add(Entry("spec", 1));
  // Version 1 of "spec", below the listed 3, is recorded with both numbers, and these are what an
  // older-choice warning can show.
  const std::vector<CheckOutVersions::OlderChoice> choices = CheckOutVersions(older, Shown()).GetOlderChoices();
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[0].name, "spec");
  EXPECT_EQ(choices[0].version, 1);
  EXPECT_EQ(choices[0].latest, 3);
  // Without a list every entry is asked for as it is.
  EXPECT_EQ(CheckOutVersions().Asked(Entry("spec", 2)), 2);
}

}  // namespace
