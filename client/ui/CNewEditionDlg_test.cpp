/*
 * Tests the new-edition dialog through the view's Publish and Confirm commands on the
 * CBrannockViewTest fixture. ModalRunner plays a queued script inside each modal dialog, matched
 * by the dialog's name. Prepare queues the script for CNewEditionDlg and the progress wait, then
 * runs Publish, so the dialog and the preparation both finish before it returns. Confirm then runs
 * the confirm command and passes events until the stored tree and the view show the new edition.
 * ShowLocalTree swaps the store's tree for a small fixed tree for the checks that need supplements
 * and existing editions.
 */
#include "client/ui/CNewEditionDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include "client/document/ClientHints.h"
#include "client/rules/LibraryTreeFixture_test.h"
#include "client/rules/PublicationPreparation.h"
#include "client/ui/CBrannockViewFixture_test.h"
#include "client/ui/CommandIds.h"
#include "client/ui/CRenameDlg.h"
#include "client/ui/ItemDecoration.h"
#include "platform/fs.h"

namespace {

using namespace tree_view_test;

// Controls are found by their numeric id, which the dialogs set as the object name.
template <typename Control>
Control* Find(QDialog& dialog, int id) {
  Control* control = dialog.findChild<Control*>(QString::number(id));
  // A missing id is reported with the id but still returns null, so the caller's dereference is
  // where the test stops.
  EXPECT_NE(control, nullptr) << id;
  return control;
}

// Id 1072 holds the name and 1015 the comments; the tests count on the dialog trimming both.
void Fill(QDialog& dialog, const std::string& name, const std::string& comments) {
  Find<QLineEdit>(dialog, 1072)->setText(QString::fromStdString(name));
  Find<QPlainTextEdit>(dialog, 1015)->setPlainText(QString::fromStdString(comments));
}

// Clicking 1075 makes the dialog check the name and comments and, when they pass, start the
// preparation.
void ShowDetails(QDialog& dialog) { Find<QPushButton>(dialog, 1075)->click(); }

// running_ is constructed before SetUp assigns view_, so it holds a reference to shown_ rather
// than the view itself; SetUp fills shown_ in, and the watch reads the pointer only when a hint
// arrives.
class CNewEditionDlgTest : public CBrannockViewTest {
 protected:
  // Whether Publish and Confirm were off once the publication batch was queued.
  struct RunningWatch : DocumentView {
    explicit RunningWatch(CBrannockView*& view) : DocumentView(UpdateHint::kTreeView), view(view) {}
    void OnUpdate(int code) override {
      // Only the moment the batch is queued is of interest; every other hint is ignored, so the
      // flags keep their last recorded value.
      if (code != ClientHints::kPublicationQueued) return;
      publishOff = !view->QueryCommand(CommandIds::kPublish).enabled;
      confirmOff = !view->QueryCommand(CommandIds::kConfirmPublication).enabled;
    }
    CBrannockView*& view;
    bool publishOff = false;
    bool confirmOff = false;
  };
  CBrannockView* shown_ = nullptr;
  RunningWatch running_{shown_};
  void SetUp() override {
    CBrannockViewTest::SetUp();
    shown_ = view_.get();
  }

  // Collects the text of every notification the fixture's notifier received, in order.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const platform::Notification& n : notifier_->Received()) texts.push_back(n.text);
    return texts;
  }
  // Returns -1 when the view holds no item for the node, which keeps it apart from any state the
  // view gives.
  int StateOf(const std::string& index) {
    const LibraryTreeItems::Item* item = view_->GetItems().Find(Node(index)->GetTreeItem());
    return item == nullptr ? -1 : item->state;
  }
  // Publish on the selected project, with the dialog filled in by `fillIn`.
  void Prepare(const std::function<void(QDialog&)>& fillIn) {
    // The script is queued before Publish runs, because the dialog opens modally inside
    // RunCommand.
    ModalRunner::QueueDialog(fillIn, "CNewEditionDlg");
    // The progress dialog that follows is queued too; the first test checks that both were shown
    // and none went unscripted.
    QueueProgress();
    view_->RunCommand(CommandIds::kPublish);
  }
  // Confirm, then pass until the publication ended and the tree shows what it made.
  void Confirm(const std::string& parent, const std::string& name) {
    view_->RunCommand(CommandIds::kConfirmPublication);
    // The predicate needs the preparation over, the queue empty, the new child in the store and a
    // widget for it in the tree; any one alone could hold before the tree is refreshed.
    ASSERT_TRUE(PassUntil(
        [&] {
          const std::string made = StoredChild(parent, name);
          return !document_->IsPreparingPublication() && document_->GetBatches().empty() && !made.empty() &&
                 Widget(made) != nullptr;
        },
        std::chrono::milliseconds(kWaitMs)));
  }
  // Shows the small library of the tree rules' tests instead of the store's tree.
  void ShowLocalTree() {
    tree_test::TreeText text;
    // The tree used below is Alpha (PA) under Main, with two editions (E1, E2) and a supplement
    // (S1). The edition E1 holds Beta, so the dialog on PA finds two editions and one supplement.
    text.Project("Main", "Root", 1)
        .Project("Alpha", "PA", 2)
        .Edition("<E> One", "E1", 2, "Alpha", "PA")
        .Project("Beta", "E1B", 0, {true, true, false})
        .Supplement("<S> May", "S1", "Alpha", "PA")
        .Edition("<E> Two", "E2", 0, "Alpha", "PA");
    // The tree text replaces the document's project tree, and the update hint makes the view
    // rebuild from it.
    ASSERT_TRUE(document_->GetProjectTree().ApplyServerTree(text.Text()));
    const UpdateHint tree(UpdateHint::kTreeView);
    view_->Update(ClientHints::kProjectTree, &tree);
    // expandAll gives every node a row in the view.
    view_->expandAll();
  }
};

TEST_F(CNewEditionDlgTest, AFreshEditionIsPreparedAfterTheWaitAndConfirmingPublishesItWithItsSubProject) {
  // Alpha has no edition yet here, so the based-upon controls are expected to be off.
  Select(alpha_);
  bool groupDisabled = false;
  Prepare([&](QDialog& dialog) {
    // Read before Fill so that the state recorded is the one the dialog opened with.
    groupDisabled = !Find<QCheckBox>(dialog, 1035)->isEnabled() && !Find<QComboBox>(dialog, 1046)->isEnabled();
    // The spaces around both texts are there to show they are trimmed: the name becomes "First"
    // and the comments become "notes".
    Fill(dialog, "  First ", " notes ");
    ShowDetails(dialog);
  });
  EXPECT_TRUE(groupDisabled);
  // The dialog is shown first and then the progress wait, and each had its script.
  EXPECT_EQ(ModalRunner::Shown(), (std::vector<std::string>{"CNewEditionDlg", "COperationProgressDlg"}));
  EXPECT_TRUE(ModalRunner::Unscripted().empty());
  // After Prepare returns, the publication is being prepared but nothing has been queued yet; the
  // batch comes only with Confirm.
  ASSERT_TRUE(document_->IsPreparingPublication());
  EXPECT_TRUE(document_->GetBatches().empty());
  EXPECT_EQ(document_->GetPublicationSelection().baseIndexName, alpha_);
  EXPECT_EQ(document_->GetPublicationName(), "First");
  EXPECT_EQ(document_->GetPublicationComments(), "notes");
  EXPECT_TRUE(view_->IsCheckBoxMode());
  // In checkbox mode each tree item carries a state. The second test expects the base edition to
  // take alpha_'s value here, 2, and alpha_ itself to take 3.
  EXPECT_EQ(StateOf(alpha_), 2);
  EXPECT_EQ(StateOf(beta_), 2);
  EXPECT_EQ(StateOf(delta_), 3);
  // The versions file of Beta's cached list has a "_BPTemp" companion for as long as the
  // preparation lasts; the end of the test checks that it is gone.
  const std::string versions =
      DocumentListCache::VersionsFilePath(document_->GetLibraryFolder(), Node(beta_)->GetCacheFilePath());
  EXPECT_TRUE(platform::fs::Exists(versions + "_BPTemp"));
  VersionedDocumentList list;
  ASSERT_TRUE(list.ReadFile(versions));
  EXPECT_EQ(list.GetAt(0)->GetSelectedIndex(), 0);   // b.txt's latest version pre-ticked

  // Confirming: Publish and Confirm are off while the publication runs.
  document_->GetViews().Attach(running_);
  std::vector<std::string> notices;
  // The hook collects the status notices given while confirming, and it is cleared again before
  // the notices are checked.
  app_->SetStatusNoticeHook([&notices](const std::string& text) { notices.push_back(text); });
  Confirm(alpha_, "<E> First");
  app_->SetStatusNoticeHook(nullptr);
  document_->GetViews().Detach(running_);
  // Both flags are read at the kPublicationQueued hint, so they show the command state while the
  // batch runs, not after it.
  EXPECT_TRUE(running_.publishOff && running_.confirmOff);
  // One notice says what was published, counting the edition's documents and its sub-project's.
  EXPECT_EQ(notices, std::vector<std::string>{"Published \"First\" with 2 documents"});
  const std::string edition = StoredChild(alpha_, "<E> First");
  EXPECT_EQ(StoredDocuments(edition), std::vector<std::string>{"a.txt"});
  // The sub-project is copied under the new edition with its own name and its own documents.
  const std::string copy = StoredChild(edition, "Beta");
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(StoredDocuments(copy), std::vector<std::string>{"b.txt"});
  EXPECT_FALSE(platform::fs::Exists(versions + "_BPTemp"));
}

TEST_F(CNewEditionDlgTest, AnEditionBasedUponAnotherTakesTheVersionsOfThatEdition) {
  Select(alpha_);
  // The first edition is made and confirmed without the based-upon option, so it becomes the one
  // the second edition can be based upon.
  Prepare([](QDialog& dialog) {
    Fill(dialog, "First", "one");
    ShowDetails(dialog);
  });
  Confirm(alpha_, "<E> First");
  const std::string first = StoredChild(alpha_, "<E> First");

  Select(alpha_);
  Prepare([](QDialog& dialog) {
    // Checking 1035 bases the new edition on the one chosen in 1046, here the only edition,
    // "First".
    Find<QCheckBox>(dialog, 1035)->setChecked(true);
    Fill(dialog, "Second", "two");
    ShowDetails(dialog);
  });
  ASSERT_TRUE(document_->IsPreparingPublication());
  // The base is now the first edition's index rather than alpha_.
  EXPECT_EQ(document_->GetPublicationSelection().baseIndexName, first);
  EXPECT_EQ(StateOf(first), 2);
  EXPECT_EQ(StateOf(alpha_), 3);
  Confirm(alpha_, "<E> Second");
  // The second edition takes the versions of the first, so it again holds a.txt alone.
  EXPECT_EQ(StoredDocuments(StoredChild(alpha_, "<E> Second")), std::vector<std::string>{"a.txt"});
}

TEST_F(CNewEditionDlgTest, NamesAreCheckedAndSupplementsToggleOnlyOnTheirIcon) {
  ShowLocalTree();
  // "PA" is Alpha's index in the local tree.
  Select("PA");
  std::vector<bool> included;
  ModalRunner::QueueDialog(
      [&](QDialog& dialog) {
        // The script runs on the dialog itself, so the cast reaches the dialog's own accessors.
        auto& self = static_cast<CNewEditionDlg&>(dialog);
        QComboBox* editions = Find<QComboBox>(dialog, 1046);
        EXPECT_EQ(editions->count(), 2);
        // Each entry of the editions box starts with the edition's name followed by " (".
        EXPECT_TRUE(editions->itemText(0).startsWith("<E> One ("));
        // The supplements list follows 1035: it is off until that option is checked.
        EXPECT_FALSE(self.GetSupplementsList().isEnabled());
        Find<QCheckBox>(dialog, 1035)->setChecked(true);
        EXPECT_TRUE(self.GetSupplementsList().isEnabled());
        QTreeWidget& list = self.GetSupplementsList();
        ASSERT_EQ(list.topLevelItemCount(), 1);
        QTreeWidgetItem* may = list.topLevelItem(0);
        EXPECT_EQ(may->text(0).toStdString(), "<S> May");
        // A click on the middle of the row leaves "<S> May" included (the first recorded value is
        // true); only the click on the item's 16-pixel decoration toggles it.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualItemRect(may).center());
        included.push_back(self.IsIncluded(0));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier,
                          ItemDecoration::Rect(list, may, 16).center());
        included.push_back(self.IsIncluded(0));

        // In turn, the names are empty, an edition name Alpha already has, and a name with a
        // slash; each is refused, and the dialog stays open for the next attempt.
        for (const char* name : {"", "One", "bad/name"}) {
          Fill(dialog, name, "why");
          ShowDetails(dialog);
          EXPECT_TRUE(dialog.isVisible()) << name;
        }
        // 1076 ends the dialog without preparing; because text was typed, it first asks whether to
        // discard it, which is the last notice checked below.
        Find<QPushButton>(dialog, 1076)->click();
      },
      "CNewEditionDlg");
  view_->RunCommand(CommandIds::kPublish);
  EXPECT_EQ(included, (std::vector<bool>{true, false}));
  // The expected notices come in the order the names were tried, ending with the discard question.
  EXPECT_EQ(Texts(), (std::vector<std::string>{PublicationPreparation::kNameAndComments,
                                               PublicationPreparation::kEditionNotUnique,
                                               CRenameDlg::UnusableNameText("bad/name"),
                                               "Discard what you have typed?"}));
  // The preparation and the queue are both left empty.
  EXPECT_FALSE(document_->IsPreparingPublication());   // Cancel abandons it
  EXPECT_TRUE(document_->GetBatches().empty());

}

TEST_F(CNewEditionDlgTest, TheDialogSaysWhatItMakesAndOfWhat) {
  ShowLocalTree();
  const auto purpose = [&](const char* index) {
    // The dialog is built on the current project, so the current project is set before each dialog
    // is constructed.
    document_->SetCurrentProject(document_->GetProjectTree().FindProjectByPath(index)->GetTreeItem());
    // Label 1078 states what the dialog will make. On a project it makes an edition, and on an
    // edition it makes a supplement of that edition.
    return CNewEditionDlg(*document_).findChild<QLabel*>("1078")->text().toStdString();
  };
  EXPECT_EQ(purpose("PA"), "Makes a new edition of the project \"Alpha\".");
  EXPECT_EQ(purpose("E1"), "Makes a new supplement of the edition \"<E> One\" of the project \"Alpha\".");
}

TEST_F(CNewEditionDlgTest, WithoutACurrentProjectShowDetailsPreparesNothing) {
  // With no current project, Show Details has nothing to prepare.
  document_->SetCurrentProject(0);
  CNewEditionDlg dialog(*document_);
  ModalRunner::QueueDialog([](QDialog& shown) {
    Fill(shown, "First", "why");
    ShowDetails(shown);
  });
  // The dialog ends rejected, with no batch queued and no notification given.
  EXPECT_EQ(ModalRunner::Exec(dialog), QDialog::Rejected);
  EXPECT_TRUE(document_->GetBatches().empty());
  EXPECT_TRUE(notifier_->Received().empty());
}

TEST_F(CNewEditionDlgTest, AServerGoneDuringTheWaitClosesTheDialogAndTheLibraryInBounds) {
  Select(alpha_);
  ModalRunner::QueueDialog(
      [](QDialog& dialog) {
        Fill(dialog, "First", "why");
        ShowDetails(dialog);
      },
      "CNewEditionDlg");
  ModalRunner::QueueDialog(
      [&](QDialog&) {
        // The server stops while the progress wait is open, and the script waits until the
        // document sees the link end.
        server_.Stop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return document_->IsLinkEnded(); }, kWaitMs));
      },
      "COperationProgressDlg");
  view_->RunCommand(CommandIds::kPublish);
  // Losing the link during the wait ends the preparation as well as the dialog.
  EXPECT_FALSE(document_->IsPreparingPublication());
  // The view is detached and destroyed before the check below, so the only thing still holding the
  // library open is the document.
  document_->GetViews().Detach(*view_);
  view_.reset();
  // Passing events until the library is closed shows that it closes within the wait's bounds.
  EXPECT_TRUE(PassUntil([&] { return !IsOpen(); }));
}

}  // namespace
