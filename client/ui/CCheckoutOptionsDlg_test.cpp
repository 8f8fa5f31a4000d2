/*
 * Checks the two static text builders of the check-out options dialog directly, without showing a
 * dialog: the document list with its cut-off after kNamesShown names, and one warning line per
 * older version.
 */
#include "client/ui/CCheckoutOptionsDlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CCheckoutOptionsDlgTest, TheBoxNamesItsDocumentsAndEachVersionBelowTheLatest) {
  std::vector<std::string> twelve;
  // Twelve names is two more than kNamesShown, so only d1 to d10 are listed, followed by "and 2
  // more".
  for (int i = 1; i <= 12; ++i) twelve.push_back("d" + std::to_string(i));
  const struct {
    std::vector<std::string> names;
    std::string text;
  } cases[] = {
      {{"spec4"}, "Documents to check out: spec4"},
      {{"a", "b", "c"}, "Documents to check out: a, b and c"},
      {twelve, "Documents to check out: d1, d2, d3, d4, d5, d6, d7, d8, d9, d10 and 2 more"},
  };
  for (const auto& c : cases) EXPECT_EQ(CCheckoutOptionsDlg::DocumentsText(c.names), c.text);

  EXPECT_EQ(CCheckoutOptionsDlg::OlderText({}), "");
  // Each brace gives name, version and latest in that order, as the expected text shows: {"spec4",
  // 2, 3} becomes "Version 2 of spec4 ... version 3".
  EXPECT_EQ(CCheckoutOptionsDlg::OlderText({{"spec4", 2, 3}, {"plan", 1, 5}}),
            "Version 2 of spec4 is not the latest (your list shows version 3): checking it in will make a new latest "
            "version from it.\n"
            "Version 1 of plan is not the latest (your list shows version 5): checking it in will make a new latest "
            "version from it.");
}

}  // namespace
