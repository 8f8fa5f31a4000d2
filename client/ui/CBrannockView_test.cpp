/*
 * Exercises the library tree view end to end against the fixture's offscreen library: item order
 * and incremental insertion, the publication check boxes, refresh by command and by right
 * double-click, rebuilds that keep what was opened and selected, project and document drags and
 * drops, and the delete, rename, map, retrieve and copy commands against the running server. Tests
 * drive the view with synthetic mouse and drag events or with QueryCommand and RunCommand. Each
 * modal dialog and notifier answer is scripted before the call that opens it. The checks then read
 * the document's queued batches, the items' states and the store.
 */
#include "client/ui/CBrannockView.h"

#include <QCheckBox>
#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "client/document/ClientHints.h"
#include "client/library/ProjectInventory.h"
#include "client/ui/CBrannockViewFixture_test.h"
#include "client/ui/CommandIds.h"
#include "client/ui/DragMime.h"
#include "common/FileHelpers.h"
#include "common/MessageIds.h"
#include "platform/fs.h"

namespace {

using namespace tree_view_test;

// Reads the check-box state held by the view's item list for a node. -1 stands for a null node or
// a node with no item, so a comparison with a real state fails instead of dereferencing null.
int StateOf(const CBrannockView& view, const ProjectNode* node) {
  const LibraryTreeItems::Item* item = node == nullptr ? nullptr : view.GetItems().Find(node->GetTreeItem());
  return item == nullptr ? -1 : item->state;
}

// Starts at index 1, so instruction 0 of a batch never appears and a one-instruction batch gives
// an empty list; every expected kind list below leaves that first instruction out.
std::vector<int> Kinds(const InstructionBatch& batch) {
  std::vector<int> kinds;
  for (int i = 1; i < batch.GetCount(); ++i) kinds.push_back(batch.GetInstruction(i)->GetKind());
  return kinds;
}

// Gives the direct children's first-column texts in display order. A null item gives an empty
// list, so it can take the result of a Widget() lookup that found nothing.
std::vector<std::string> ChildTexts(const QTreeWidgetItem* item) {
  std::vector<std::string> texts;
  for (int i = 0; item != nullptr && i < item->childCount(); ++i) texts.push_back(item->child(i)->text(0).toStdString());
  return texts;
}

// Counts entries directly in the folder, not below it. With the error code ignored, a missing
// folder leaves the iterator at its end and counts as 0; callers only compare counts taken before
// and after.
int FileCount(const std::string& folder) {
  std::error_code ignored;
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(folder, ignored),
                                        std::filesystem::directory_iterator()));
}

// Adds document drags built the way the document list builds them: a list file inside the library
// folder, named in the payload.
class CBrannockViewDropTest : public CBrannockViewTest {
 protected:
  std::string DragFile() { return document_->GetLibraryFolder() + "/DragDropFiles"; }
  // The document list's drag: its list file rewritten with one document.
  std::unique_ptr<QMimeData> DocumentsDrag(const std::string& name) {
    // Every call rewrites the same DragFile, so a drop has to make its own copy before the next
    // drag replaces the file; the first drop test checks exactly that.
    EXPECT_TRUE(OneDocument(alpha_, name, name + "@1", 1).WriteFile(DragFile()));
    return std::unique_ptr<QMimeData>(
        DragMime::Make({DragMime::What::kDocuments, document_->GetLibraryFolder(), DragFile()}));
  }
  // The folder whose file count must be the same before and after refused or cancelled drops, so
  // such a drop must leave no copy behind.
  std::string TemporaryFolder() { return work_ + "/TemporaryFiles"; }
};

// The expected child orders (Alpha before delta, apple before Beta) show the sort ignores letter
// case.
TEST_F(CBrannockViewTest, ItemsAreSortedAndAnAddedProjectInsertsOnlyItsOwnItem) {
  QTreeWidgetItem* root = view_->topLevelItem(0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(0).toStdString(), document_->GetDisplayName());
  EXPECT_EQ(ChildTexts(root), (std::vector<std::string>{"Alpha", "delta"}));
  QTreeWidgetItem* alpha = Widget(alpha_);
  QTreeWidgetItem* beta = Widget(beta_);

  // Adding a project under Alpha must not rebuild the tree: the same widget pointers come back for
  // Alpha and Beta, and the root stays the only top-level item.
  ASSERT_TRUE(document_->SendAddProject(alpha_, "apple"));
  ASSERT_TRUE(PassUntil([&] { return ChildTexts(alpha).size() == 2; }));
  EXPECT_EQ(ChildTexts(alpha), (std::vector<std::string>{"apple", "Beta"}));
  EXPECT_EQ(Widget(alpha_), alpha);
  EXPECT_EQ(Widget(beta_), beta);
  EXPECT_EQ(view_->topLevelItemCount(), 1);
}

// Preparing a publication with Alpha's selection switches the view to check-box mode. Clicks land
// in the centre of each item's CheckBoxRect, which is empty for the root.
TEST_F(CBrannockViewTest, PublicationBoxesReactToClicksExceptGreyOnesAndSurviveATreeReply) {
  document_->SetPreparingPublication(true);
  document_->SetPublicationSelection(PublicationSelection::OfProject(alpha_, 0), "First", "notes");
  ASSERT_TRUE(view_->IsCheckBoxMode());
  view_->expandAll();
  const auto click = [&](const std::string& index) {
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::NoModifier, view_->CheckBoxRect(Widget(index)).center());
  };
  EXPECT_EQ(StateOf(*view_, Node(alpha_)), 2);
  EXPECT_EQ(StateOf(*view_, Node(delta_)), 3);
  EXPECT_TRUE(view_->CheckBoxRect(view_->topLevelItem(0)).isEmpty());   // the root has no box

  // delta starts at state 3 and a click leaves it there.
  click(delta_);
  EXPECT_EQ(StateOf(*view_, Node(delta_)), 3);
  // From 2, a click on Alpha gives 1, moves its child Beta to 4, turns off the document list's
  // boxes and makes Alpha current. A second click brings Beta back to 2 and the boxes back on.
  click(alpha_);
  EXPECT_EQ(StateOf(*view_, Node(alpha_)), 1);
  EXPECT_EQ(StateOf(*view_, Node(beta_)), 4);
  EXPECT_FALSE(document_->AreDocumentCheckBoxesEnabled());
  EXPECT_EQ(document_->GetCurrentProjectItem(), Node(alpha_)->GetTreeItem());
  click(alpha_);
  EXPECT_EQ(StateOf(*view_, Node(beta_)), 2);
  EXPECT_TRUE(document_->AreDocumentCheckBoxesEnabled());

  // A tree reply while preparing keeps the boxes; the walk then takes only ticked items.
  const UpdateHint tree(UpdateHint::kTreeView);
  // A tree reply while preparing must neither leave box mode nor lose delta's state.
  view_->Update(ClientHints::kProjectTree, &tree);
  EXPECT_TRUE(view_->IsCheckBoxMode());
  EXPECT_EQ(StateOf(*view_, Node(delta_)), 3);
}

// On the root, a right double-click queues one batch. On Beta it queues a batch whose second
// instruction names Beta, and Beta becomes the current project.
TEST_F(CBrannockViewTest, ARightDoubleClickRefreshesAndKeepsTheTreeOnlyWhileItsItemsStillAnswer) {
  QTest::mouseDClick(view_->viewport(), Qt::RightButton, Qt::NoModifier, Center("Root"));
  ASSERT_EQ(document_->GetBatches().size(), 1u);
  EXPECT_EQ(Kinds(document_->GetBatches().back()), std::vector<int>{17});

  QTest::mouseDClick(view_->viewport(), Qt::RightButton, Qt::NoModifier, Center(beta_));
  ASSERT_EQ(document_->GetBatches().size(), 2u);
  EXPECT_EQ(Kinds(document_->GetBatches().back()), (std::vector<int>{11, 10}));
  EXPECT_EQ(document_->GetBatches().back().GetInstruction(1)->GetIndexName(), beta_);
  EXPECT_EQ(document_->GetCurrentProjectItem(), Node(beta_)->GetTreeItem());

  QTreeWidgetItem* beta = Widget(beta_);
  const UpdateHint tree(UpdateHint::kTreeView);
  // The first tree reply after a refresh is skipped, so Beta keeps the same widget item.
  view_->Update(ClientHints::kProjectTree, &tree);
  EXPECT_EQ(Widget(beta_), beta);   // skipped once
  QTest::mouseDClick(view_->viewport(), Qt::RightButton, Qt::NoModifier, Center(beta_));
  // A reply that replaced the tree leaves items that answer to no project: rebuilt.
  document_->GetProjectTree().ClearTreeItems();
  view_->Update(ClientHints::kProjectTree, &tree);
  ASSERT_NE(Widget(beta_), nullptr);
  // 4 items: the root plus Alpha, Beta and delta.
  EXPECT_EQ(view_->GetItems().GetCount(), 4);

  // While a publication is prepared a refresh queues nothing.
  document_->SetPreparingPublication(true);
  // While a publication is prepared, the double-click is still taken but the batch count must not
  // change.
  const std::size_t queued = document_->GetBatches().size();
  QTest::mouseDClick(view_->viewport(), Qt::RightButton, Qt::NoModifier, Center(alpha_));
  EXPECT_EQ(document_->GetBatches().size(), queued);
}

TEST_F(CBrannockViewTest, ARebuiltTreeKeepsWhatWasOpenedAndSelectedWhereItStillExists) {
  // The fixture expanded everything, so delta is closed here; otherwise "kept closed" would prove
  // nothing.
  Widget(delta_)->setExpanded(false);   // the fixture opened every item
  Select(beta_);
  const UpdateHint tree(UpdateHint::kTreeView);
  // Clearing the tree items forces the next reply to rebuild. Alpha must come back opened, delta
  // closed and Beta selected, and Beta must also be the document's current project.
  document_->GetProjectTree().ClearTreeItems();   // a reply that replaced the tree
  view_->Update(ClientHints::kProjectTree, &tree);
  ASSERT_NE(Widget(beta_), nullptr);
  EXPECT_TRUE(Widget(alpha_)->isExpanded());
  EXPECT_FALSE(Widget(delta_)->isExpanded());
  EXPECT_EQ(view_->currentItem(), Widget(beta_));
  EXPECT_EQ(document_->GetCurrentProjectItem(), Node(beta_)->GetTreeItem());

  // The selected project deleted: the root is selected instead.
  ASSERT_TRUE(document_->SendDeleteProject(alpha_, beta_));
  EXPECT_TRUE(PassUntil([&] { return Node(beta_) == nullptr && view_->currentItem() == view_->topLevelItem(0); }));
}

TEST_F(CBrannockViewTest, TheRefreshCommandQueuesWhatARightDoubleClickOnTheCurrentItemQueues) {
  const struct {
    std::string select;   // "" leaves the rebuilt tree's own selection, the library
    std::vector<int> kinds;
  } cases[] = {{"", {17}}, {beta_, {11, 10}}, {"Root", {17}}};
  for (const auto& c : cases) {
    if (!c.select.empty()) Select(c.select);
    ASSERT_TRUE(view_->QueryCommand(CommandIds::kRefresh).enabled) << c.select;
    const std::size_t queued = document_->GetBatches().size();
    view_->RunCommand(CommandIds::kRefresh);
    ASSERT_EQ(document_->GetBatches().size(), queued + 1) << c.select;
    EXPECT_EQ(Kinds(document_->GetBatches().back()), c.kinds) << c.select;
  }
  // During preparation, Refresh is reported disabled.
  document_->SetPreparingPublication(true);
  EXPECT_FALSE(view_->QueryCommand(CommandIds::kRefresh).enabled);
}

TEST_F(CBrannockViewTest, AProjectDropsOnlyAwayFromItselfAndItsParent) {
  Select(beta_);
  const std::unique_ptr<QMimeData> drag(DragMime::Make({DragMime::What::kProject, document_->GetLibraryFolder(), beta_}));
  struct Case {
    std::string target;
    bool taken;
  } cases[] = {{beta_, false}, {alpha_, false}, {delta_, true}, {"Root", true}};
  for (const Case& c : cases) EXPECT_EQ(DragOver(*drag, Center(c.target)), c.taken) << c.target;
  // A payload from another library folder is refused even over a target that would take it.
  const std::unique_ptr<QMimeData> foreign(DragMime::Make({DragMime::What::kProject, "/elsewhere", beta_}));
  EXPECT_FALSE(DragOver(*foreign, Center(delta_)));

  // A real drag from the selected project onto the root asks for comments after the drag.
  bool droppedInDrag = false;
  // The scripted drag replaces the drag loop. Its drop at the root runs inside the loop, and no
  // dialog may have shown yet, because the comments are asked only after the loop ends.
  ModalRunner::QueueDrag([&](QDrag& drag) {
    droppedInDrag = Drop(*drag.mimeData(), Center("Root"));
    EXPECT_TRUE(ModalRunner::Shown().empty());
    return Qt::CopyAction;
  });
  QueueComments("moved");
  // The move goes 2 pixels past startDragDistance, which is enough to start a drag from the
  // pressed item.
  SendMouse(QEvent::MouseButtonPress, Center(beta_), Qt::LeftButton, Qt::LeftButton);
  SendMouse(QEvent::MouseMove, Center(beta_) + QPoint(QApplication::startDragDistance() + 2, 0), Qt::NoButton,
            Qt::LeftButton);
  EXPECT_TRUE(droppedInDrag);
  ASSERT_EQ(document_->GetBatches().size(), 1u);
  const InstructionBatch& batch = document_->GetBatches().back();
  EXPECT_EQ(Kinds(batch), (std::vector<int>{11, 10, 2, 13}));
  // Instruction 0, which Kinds skips, names the drop target. The typed comments travel on the
  // batch itself.
  EXPECT_EQ(batch.GetInstruction(0)->GetIndexName(), "Root");
  EXPECT_EQ(batch.GetComments(), "moved");
}

TEST_F(CBrannockViewTest, ADragStartsOnlyFromTheSelectedPlainProjectAndNeverDuringAPublication) {
  // The queued drag script is used only when a drag really starts. PendingScripts staying at 1
  // shows that neither the root nor Alpha during preparation started one; the last drag from Alpha
  // uses it up.
  ModalRunner::QueueDrag([](QDrag&) { return Qt::IgnoreAction; });
  const auto dragFrom = [&](const std::string& index) {
    SendMouse(QEvent::MouseButtonPress, Center(index), Qt::LeftButton, Qt::LeftButton);
    SendMouse(QEvent::MouseMove, Center(index) + QPoint(0, QApplication::startDragDistance() + 2), Qt::NoButton,
              Qt::LeftButton);
    SendMouse(QEvent::MouseButtonRelease, Center(index), Qt::LeftButton, Qt::NoButton);
  };
  dragFrom("Root");
  EXPECT_EQ(ModalRunner::PendingScripts(), 1);
  document_->SetPreparingPublication(true);
  dragFrom(alpha_);
  EXPECT_EQ(ModalRunner::PendingScripts(), 1);
  // During preparation, Retrieve is disabled and running it opens nothing, while confirming the
  // publication stays enabled.
  EXPECT_FALSE(view_->QueryCommand(CommandIds::kRetrieve).enabled);
  EXPECT_TRUE(view_->QueryCommand(CommandIds::kConfirmPublication).enabled);
  view_->RunCommand(CommandIds::kRetrieve);
  EXPECT_TRUE(ModalRunner::Shown().empty());
  document_->SetPreparingPublication(false);
  dragFrom(alpha_);
  EXPECT_EQ(ModalRunner::PendingScripts(), 0);
}

TEST_F(CBrannockViewDropTest, EachDropReadsItsOwnCopyOfTheDraggedDocuments) {
  Select(alpha_);
  InstructionBatch waiting;
  waiting.AddInstruction(Instruction());
  // This one-instruction batch stays queued, so both drops' batches wait behind it and both list
  // copies must still exist when they are checked.
  document_->QueueBatch(waiting);   // a running batch the drops queue behind
  // Settle lets the dialogs opened after each hint finish before the next drop scripts its
  // comments.
  ASSERT_TRUE(Settle());

  QueueComments("first");
  ASSERT_TRUE(Drop(*DocumentsDrag("one.txt"), Center(beta_)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return document_->GetBatches().size() == 2; }, kWaitMs));
  ASSERT_TRUE(Settle());
  QueueComments("second");
  ASSERT_TRUE(Drop(*DocumentsDrag("two.txt"), Center(delta_)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return document_->GetBatches().size() == 3; }, kWaitMs));
  ASSERT_TRUE(Settle());

  std::vector<std::string> copies;
  // Indexes 1 and 2 follow the waiting batch at 0. Each second instruction names its target and
  // points at a copy, not at DragFile. Each copy still holds its own drag's document, although
  // DragFile was rewritten between the drops.
  for (const auto& [index, target, name] : {std::tuple{1, beta_, "one.txt"}, std::tuple{2, delta_, "two.txt"}}) {
    const InstructionBatch& batch = document_->GetBatches()[static_cast<std::size_t>(index)];
    EXPECT_EQ(Kinds(batch), (std::vector<int>{13, 11, 10}));
    EXPECT_EQ(batch.GetInstruction(1)->GetIndexName(), target);
    const std::string copy = batch.GetInstruction(1)->GetSourceFolder();
    EXPECT_NE(copy, DragFile());
    ProjectDocumentList list;
    ASSERT_TRUE(list.ReadFile(copy));
    EXPECT_EQ(list.GetAt(0)->GetName(), name);
    copies.push_back(copy);
  }
  // The copies go with their batches.
  ASSERT_TRUE(WaitForQueueEmpty());
  for (const std::string& copy : copies) EXPECT_FALSE(platform::fs::Exists(copy)) << copy;
}

TEST_F(CBrannockViewDropTest, RefusedTargetsCancelAndEmptyCommentsQueueNothingAndLeaveNoCopy) {
  Select(alpha_);
  const int files = FileCount(TemporaryFolder());
  // The dragged documents belong to Alpha (OneDocument names alpha_), so Alpha and the root refuse
  // both the hover and the drop.
  for (const std::string& target : {std::string("Root"), alpha_}) {
    EXPECT_FALSE(DragOver(*DocumentsDrag("x.txt"), Center(target))) << target;
    EXPECT_FALSE(Drop(*DocumentsDrag("x.txt"), Center(target))) << target;
  }
  // A cancelled comments dialog and whitespace-only comments each queue nothing and leave the
  // temporary folder's count unchanged. Only the blank comments raise a notice: one error with
  // kCommentsRequired.
  QueueComments("", false);
  ASSERT_TRUE(Drop(*DocumentsDrag("x.txt"), Center(beta_)));
  ASSERT_TRUE(Settle());
  QueueComments("   ");
  ASSERT_TRUE(Drop(*DocumentsDrag("x.txt"), Center(beta_)));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(document_->GetBatches().empty());
  EXPECT_EQ(FileCount(TemporaryFolder()), files);
  ASSERT_EQ(notifier_->Received().size(), 1u);
  EXPECT_EQ(notifier_->Received()[0].text, CBrannockView::kCommentsRequired);
  EXPECT_EQ(notifier_->Received()[0].icon, platform::NotifyIcon::Error);
}

// The commands against the running server; the deletion requests are recorded.
class CBrannockViewCommandsTest : public CBrannockViewTest {
 protected:
  // Wraps the delete-project handler. Each request body is recorded under the lock, since the
  // dispatcher and Deletions() touch the list from different calls. The request is then passed to
  // the standard handler, so the deletion still happens.
  void RegisterCounters() override {
    server_.Dispatcher().Register(MSGID_DELETE_PROJECT, [this](RTE& engine, const Msg& request) {
      {
        std::lock_guard lock(bodiesMutex_);
        deletions_.push_back(request.GetBody());
      }
      return standard_.Dispatch(engine, request);
    });
  }
  // Returns a copy taken under the lock, so callers never read the list while a handler appends to
  // it.
  std::vector<std::string> Deletions() {
    std::lock_guard lock(bodiesMutex_);
    return deletions_;
  }
  // Reads a whole file as bytes; a missing file gives an empty string.
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::mutex bodiesMutex_;
  std::vector<std::string> deletions_;
};

TEST_F(CBrannockViewCommandsTest, DeletingAsksFirstAndNamesTheParent) {
  Select(beta_);
  // The first answer is No, so nothing is deleted. The question must begin with kDeleteQuestion
  // followed by a line naming Beta with its sub-project count. rfind(..., 0) == 0 is a prefix
  // test, because the rest of the line varies.
  notifier_->QueueAnswer(platform::NotifyAnswer::No);
  view_->RunCommand(CommandIds::kDelete);
  ASSERT_EQ(notifier_->Received().size(), 1u);
  EXPECT_EQ(notifier_->Received()[0].text.rfind(std::string(CBrannockView::kDeleteQuestion) +
                                                    "\n\"Beta\" is deleted with 0 sub-projects and ",
                                                0),
            0u)
      << notifier_->Received()[0].text;
  EXPECT_EQ(notifier_->Received()[0].buttons, platform::NotifyButtons::YesNo);

  notifier_->QueueAnswer(platform::NotifyAnswer::Yes);
  view_->RunCommand(CommandIds::kDelete);
  ASSERT_TRUE(PassUntil([&] { return Node(beta_) == nullptr; }));
  // The request body is the parent's and the project's index names, each quoted, comma-separated,
  // ending in a newline.
  EXPECT_EQ(Deletions(), std::vector<std::string>{"\"" + alpha_ + "\",\"" + beta_ + "\"\n"});
  EXPECT_TRUE(StoredChild(alpha_, "Beta").empty());
}

// A project's rename and deletion each end with a status line; the deleted project's
// local copies, read-only while the library held them, become writable, and the
// line says so. A file of the user's own in the folder is left alone.
TEST_F(CBrannockViewCommandsTest, ARenameAndADeletionSayWhatTheyDidAndFreeTheLocalCopies) {
  std::vector<std::string> notices;
  // Collects status notices in the order they appear; the hook is cleared at the end.
  app_->SetStatusNoticeHook([&notices](const std::string& text) { notices.push_back(text); });
  const std::string folder = Node(beta_)->GetLocalFolder();
  ASSERT_TRUE(CreateFolderPath(folder));
  // Both files are read-only. Only b.txt is a library document, so only it may become writable;
  // mine.txt is the user's own.
  for (const char* name : {"b.txt", "mine.txt"}) {
    std::ofstream(folder + "/" + name) << name;
    ASSERT_TRUE(platform::fs::SetReadOnly(folder + "/" + name, true));
  }
  // The deletion learns which local files belong to the library from the list cache, so the test
  // waits until Beta's list is held there.
  document_->LoadProjectDocuments(*Node(beta_));   // asks the library when no list is held
  ProjectDocumentList held;
  ASSERT_TRUE(PassUntil([&] {
    return document_->GetListCache().GetProjectDocumentList(beta_, document_->GetProjectTree(),
                                                           document_->GetLibraryFolder(), held);
  }));

  Select(delta_);
  ModalRunner::QueueDialog(
      [](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("1002")->setText("epsilon");
        dialog.accept();
      },
      "CRenameDlg");
  view_->RunCommand(CommandIds::kRename);
  ASSERT_TRUE(PassUntil([&] { return Node(delta_) != nullptr && Node(delta_)->GetName() == "epsilon"; }));

  Select(beta_);
  notifier_->QueueAnswer(platform::NotifyAnswer::Yes);
  view_->RunCommand(CommandIds::kDelete);
  ASSERT_TRUE(PassUntil([&] { return Node(beta_) == nullptr; }));
  // Both notices, rename first. The count says 1 because only b.txt was in Beta's list.
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "Renamed the project \"delta\" to \"epsilon\"",
                         "Deleted the project \"Beta\"; 1 local copy made writable, no longer in the library"}));
  EXPECT_FALSE(platform::fs::IsReadOnly(folder + "/b.txt"));
  EXPECT_TRUE(platform::fs::IsReadOnly(folder + "/mine.txt"));
  app_->SetStatusNoticeHook(nullptr);
}

TEST_F(CBrannockViewCommandsTest, MappingDerivesTheSubProjectsFoldersAndSavesTheInventory) {
  Select(alpha_);
  const std::string mapped = folder_.Path() + "/mapped";
  ASSERT_TRUE(CreateFolderPath(mapped));
  // Alpha is given a folder that exists before mapping. The dialog must offer to derive the
  // sub-projects' folders, enabled and ticked, and accepting gives Beta mapped/Beta. The inventory
  // file in the library folder must mention that path.
  Node(alpha_)->SetLocalFolder(mapped, false);
  bool deriveOffered = false;
  ModalRunner::QueueDialog([&](QDialog& dialog) {
    const QCheckBox* derive = dialog.findChild<QCheckBox*>();
    deriveOffered = derive != nullptr && derive->isEnabled() && derive->isChecked();
    dialog.accept();
  });
  view_->RunCommand(CommandIds::kMapToFolder);
  EXPECT_TRUE(deriveOffered);
  EXPECT_EQ(Node(beta_)->GetLocalFolder(), mapped + "/Beta");
  EXPECT_NE(Read(document_->GetLibraryFolder() + "/" + ProjectInventory::kFileName).find(mapped + "/Beta"),
            std::string::npos);
}

TEST_F(CBrannockViewCommandsTest, RetrievingTwoLevelsKeepsTheAskedForBackupAndTheReadOnlyChoice) {
  // Into Alpha's own folder, the dialog's first offer.
  const std::string target = Node(alpha_)->GetLocalFolder();
  const std::string backups = folder_.Path() + "/backups";
  ASSERT_TRUE(CreateFolderPath(target));
  // a.txt is edited so that the retrieve must replace it and back up the edited copy.
  std::ofstream(target + "/a.txt") << "changed locally";
  const auto retrieve = [&](bool writeable) {
    Select(alpha_);
    ModalRunner::QueueDialog(
        [&, writeable](QDialog& dialog) {
          dialog.findChild<QLineEdit*>("1058")->setText(QString::fromStdString(backups));
          dialog.findChild<QAbstractButton*>("1080")->click();
          dialog.findChild<QCheckBox*>("1030")->setChecked(true);
          dialog.findChild<QCheckBox*>("1060")->setChecked(writeable);
          dialog.findChild<QPushButton*>("1078")->click();
        },
        "CGetProjectFilesDlg");
    view_->RunCommand(CommandIds::kRetrieve);
    // One batch is queued and the document's replace mode is 1 while it runs; the helper then
    // waits for the queue to empty.
    ASSERT_EQ(document_->GetBatches().size(), 1u);
    EXPECT_EQ(document_->GetReplaceMode(), 1);
    ASSERT_TRUE(WaitForQueueEmpty());
  };
  // Without the writable choice, both levels come back with the store's contents and read-only,
  // and the edited a.txt is found somewhere under the backup folder.
  retrieve(false);
  EXPECT_EQ(Read(target + "/a.txt"), "alpha");
  EXPECT_EQ(Read(target + "/Beta/b.txt"), "beta");
  EXPECT_TRUE(platform::fs::IsReadOnly(target + "/a.txt"));
  EXPECT_TRUE(platform::fs::IsReadOnly(target + "/Beta/b.txt"));
  bool backedUp = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(backups)) {
    backedUp = backedUp || (entry.path().filename() == "a.txt" && Read(entry.path()) == "changed locally");
  }
  EXPECT_TRUE(backedUp);

  // With the writable choice, the sub-project's file is left writable.
  retrieve(true);
  EXPECT_FALSE(platform::fs::IsReadOnly(target + "/Beta/b.txt"));
}

// Alpha is copied onto delta although Beta's documents were never loaded in the view. The copy
// must still hold a.txt, plus a copy of Beta holding b.txt.
TEST_F(CBrannockViewCommandsTest, DroppingAProjectWhoseSubProjectWasNeverOpenedReferencesBoth) {
  Select(alpha_);
  const std::unique_ptr<QMimeData> drag(
      DragMime::Make({DragMime::What::kProject, document_->GetLibraryFolder(), alpha_}));
  QueueComments("copied");
  ASSERT_TRUE(Drop(*drag, Center(delta_)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !document_->GetBatches().empty(); }, kWaitMs));
  ASSERT_TRUE(WaitForQueueEmpty());
  const std::string copy = StoredChild(delta_, "Alpha");
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(StoredDocuments(copy), std::vector<std::string>{"a.txt"});
  const std::string subCopy = StoredChild(copy, "Beta");
  ASSERT_FALSE(subCopy.empty());
  EXPECT_EQ(StoredDocuments(subCopy), std::vector<std::string>{"b.txt"});
}

}  // namespace
