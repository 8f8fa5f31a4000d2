/*
 * Checks TreeCommandRules against a LibraryTreeFixture whose tree is rebuilt plain under the name
 * "Lib", with a CollectingView attached to the document for the length of each fixture test. Tests
 * pick the current project by index name, then read the nine command states as one string, the
 * information text under fixed number and date locales, and the drag and drop answers for a table
 * of targets. A second group calls the two static members with no fixture: the mapping notice for
 * each flag pair, and the local folder shown for missing, unmapped, absent and existing folders.
 */
#include "client/rules/TreeCommandRules.h"

#include <gtest/gtest.h>

#include "client/library/ProjectDocumentList.h"
#include "client/rules/LibraryTreeFixture_test.h"
#include "platform/Clock.h"
#include "platform/NumberLocale.h"
#include "platform/ScratchFolder.h"
#include "client/rules/LibraryTreeItems.h"

namespace {

using namespace tree_test;
using Command = TreeCommandRules::Command;

class TreeCommandRulesTest : public LibraryTreeFixture {
 protected:
  void SetUp() override {
    LibraryTreeFixture::SetUp();
    items_.RebuildPlain("Lib");
    document_.GetViews().Attach(tree_);
  }
  void TearDown() override { document_.GetViews().Detach(tree_); }
  // An empty index name sets current project item 0, which leaves the document with no current
  // project.
  void Select(const std::string& index) { document_.SetCurrentProject(index.empty() ? 0 : Node(index).GetTreeItem()); }
  // A publication whose batch is queued and not yet run.
  void StartPublication() {
    // The publication is prepared first, then given a selection of project "PA" before its batch
    // is queued; the test expects IsPublicationRunning to be true afterwards.
    document_.SetPreparingPublication(true);
    document_.SetPublicationSelection(PublicationSelection::OfProject("PA", 0), "First", "why");
    document_.QueueEditionBatch();
  }
  std::string Enabled() {
    std::string flags;
    for (Command c : {Command::kMap, Command::kRetrieve, Command::kChooseLocalFolder, Command::kAdd, Command::kPublish,
                      Command::kConfirm, Command::kTips, Command::kDelete, Command::kRename}) {
      const TreeCommandRules::State state = rules_.Query(c);
      // One character per command, in the order of the list above: '-' unhandled, 'E' enabled, '.'
      // handled but off. "..E...E.." thus means only Choose folder and Tips are on.
      flags += !state.handled ? '-' : state.enabled ? 'E' : '.';
    }
    return flags;
  }

  // The tree collects one ticked project when asked, so the publication's batch is queued.
  class CollectingView : public DocumentView {
   public:
    explicit CollectingView(CBrannockDoc& document) : DocumentView(UpdateHint::kTreeView), document_(document) {}

   protected:
    void OnUpdate(int code) override {
      // Only hint code -1030 is acted on: it gives the publication mapping the project name
      // "Alpha". Every other code is ignored.
      if (code == -1030) document_.GetPublicationMapping().SetProjectName("Alpha");
    }
    CBrannockDoc& document_;
  };

  LibraryTreeItems items_{Tree()};
  TreeCommandRules rules_{document_};
  CollectingView tree_{document_};
};

TEST_F(TreeCommandRulesTest, CommandsFollowTheCurrentProjectTheProgramAndThePublication) {
  // Map, Retrieve, Choose folder, Add, Publish, Confirm, Tips, Delete, Rename.
  Select("");
  // With no current project, only choosing the local folder and the tips are on.
  EXPECT_EQ(Enabled(), "..E...E..");
  Select("Root");
  // On the root, Add, Confirm, Delete and Rename stay off.
  EXPECT_EQ(Enabled(), "EEE.E.E..");
  Select("PG");
  document_.SetLocalSelection(true);
  // A plain project with a local selection enables everything but Confirm.
  EXPECT_EQ(Enabled(), "EEEEE.EEE");
  Node("PG").DecodeServer(TreeText().Project("Gamma", "PG", 0, {false, true, false}).Text());
  EXPECT_EQ(rules_.Query(Command::kPublish).enabled, false);   // a project published elsewhere
  Select("E1");
  EXPECT_EQ(rules_.Query(Command::kPublish).enabled, true);

  document_.SetPreparingPublication(true);
  // While preparing, only Choose folder, Publish, Confirm and Tips remain, and Publish shows as
  // checked.
  EXPECT_EQ(Enabled(), "..E.EEE..");
  EXPECT_TRUE(rules_.Query(Command::kPublish).checked);
  StartPublication();
  EXPECT_TRUE(document_.IsPublicationRunning());
  EXPECT_EQ(Enabled(), "..E...E..");

  document_.SetPublisher(false);
  document_.AbandonPublication();
  // Once the account is no longer the publisher, Delete and Rename are not handled at all ('-'),
  // and Publish is off.
  EXPECT_EQ(Enabled(), "EEEE..E--");
}

// The details name what a user sees (no internal names), with size and dates.
TEST_F(TreeCommandRulesTest, TheInformationTextDescribesTheCurrentProjectInUserTerms) {
  // Digits grouped by three with a comma, which is how three files of 600000 bytes show as
  // "1,800,000".
  platform::SetNumberLocaleForTesting([] { return platform::NumberLocale{3, ","}; });
  platform::SetDateLocaleForTesting([] { return platform::DateLocale{"DD.MM.YYYY", "."}; });
  ProjectDocumentList documents;
  // The dates are not in order, so the "Last change" line must come from the latest of the three,
  // not the last one added.
  for (const char* date : {"20261201093000", "20261203100000", "20261202080000"}) {
    DocumentVersionEntry entry;
    DateTime changed;
    ASSERT_TRUE(changed.Parse(date));
    entry.SetVersionDate(changed);
    entry.SetFileSize(600000);
    documents.Add(entry);
  }
  Select("PB");
  EXPECT_EQ(rules_.InformationText(&documents),
            "Beta\nLocal folder: /l/Alpha/Beta\nSub-projects: 3\nDocuments: 3, 1,800,000 Bytes in their latest "
            "versions\nLast change: 03.12.2026 10:00:00");
  // The first 49 characters are the lines before the documents: "Beta\n" (5), the local folder
  // line (28) and the sub-projects line (16).
  EXPECT_EQ(rules_.InformationText(nullptr).substr(49), "Documents: not listed yet; select the project to list them.");
  Select("S1");
  // rfind from position 0 returning 0 checks only the text's start, since the author and time that
  // follow vary.
  EXPECT_EQ(rules_.InformationText(&documents).rfind("<S> May\nSupplement of the project \"Alpha\", made by ", 0), 0u);
  // The locale overrides are cleared so later tests use the user's locales again.
  platform::SetNumberLocaleForTesting(nullptr);
  platform::SetDateLocaleForTesting(nullptr);
}

TEST_F(TreeCommandRulesTest, DragsStartFromTheCurrentPlainProjectAndDropOnlyWhereTheyMay) {
  Select("PB");
  struct Case {
    std::string node;
    bool startProject, documents, project;
  } cases[] = {
      {"PB", true, false, false},      // itself
      {"PA", false, true, false},      // its parent takes documents but not the project
      {"PD", false, true, true},
      {"PG", false, true, true},       // its own child
      {"Root", false, false, true},    // the root takes a project only
      {"E1", false, false, true},      // so does an edition
      {"S1", false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules_.CanStartProjectDrag(&Node(c.node)), c.startProject) << c.node;
    EXPECT_EQ(rules_.MayDropDocuments(&Node(c.node)), c.documents) << c.node;
    EXPECT_EQ(rules_.MayDropProject("PB", &Node(c.node)), c.project) << c.node;
  }
  // A drop with no project under the cursor is refused.
  EXPECT_FALSE(rules_.MayDropProject("PB", nullptr));
  Select("Root");
  EXPECT_FALSE(rules_.CanStartProjectDrag(&Tree().GetRoot()));
  Select("E1");
  EXPECT_FALSE(rules_.CanStartProjectDrag(&Node("E1")));
  EXPECT_FALSE(rules_.MayDropDocuments(&Node("PD")));   // documents of an edition stay there
}

}  // namespace

namespace {

TEST(TreeCommandRulesMappingTest, TheNoticeNamesProjectAndFolderAndTheListShowsOnlyAFolderThatIsThere) {
  const struct {
    bool derived;
    bool saved;
    std::string notice;
  } notices[] = {
      {false, true, "The project \"Plans\" is mapped to the local folder\n/w/p"},
      {true, true,
       "The project \"Plans\" is mapped to the local folder\n/w/p\nIts sub-projects are mapped to the folders of "
       "their names below it."},
      {false, false,
       "The project \"Plans\" is mapped to the local folder\n/w/p\nThe library's inventory could not be saved: the "
       "mapping may be lost when the library closes."},
  };
  for (const auto& n : notices) EXPECT_EQ(TreeCommandRules::MappingNotice("Plans", "/w/p", n.derived, n.saved), n.notice);

  const platform::ScratchFolder scratch;
  ProjectNode node;
  EXPECT_EQ(TreeCommandRules::LocalFolderToShow(nullptr), std::nullopt);
  EXPECT_EQ(TreeCommandRules::LocalFolderToShow(&node), std::nullopt);   // not mapped
  node.SetLocalFolder(scratch.Path() + "/not made", false);
  // A folder that is mapped but absent on disk is not shown.
  EXPECT_EQ(TreeCommandRules::LocalFolderToShow(&node), std::nullopt);
  node.SetLocalFolder(scratch.Path(), false);
  EXPECT_EQ(TreeCommandRules::LocalFolderToShow(&node), scratch.Path());
}

}  // namespace
