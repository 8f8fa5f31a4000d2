/*
 * Drives CRowListView as a user would, through a scripted document attached to a client library,
 * checking what it shows and what it sends. RowListViewTest fills the list from cache files it
 * writes itself, then checks the rows with mouse and key events and reads back the rows, tick
 * states and cache files. RowListViewEndToEndTest talks to a live test server: each command runs
 * through queued dialog scripts and notifier answers, and the test then waits for the list, local
 * files and status notices to change. TwoClientsEndToEndTest adds a second account that changes a
 * document behind the list's back. Every dialog or question a command raises must have its script
 * or answer queued before the command runs.
 */
#include "client/ui/CRowListView.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QDrag>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "client/document/ClientHints.h"
#include "client/library/DocumentListTestData_test.h"
#include "client/library/ServerTreeText.h"
#include "client/rules/PaneLayout.h"
#include "client/ui/CBrannockView.h"
#include "client/ui/CHistoryDlg.h"
#include "client/ui/ExternalLaunch.h"
#include "client/ui/CommandIds.h"
#include "client/ui/ModalRunner.h"
#include "common/FileHelpers.h"
#include "common/ui/CDirectoryTree.h"
#include "platform/ScratchFolder.h"
#include "platform/fs.h"
#include "platform/ui/QtTestApplication.h"
#include "platform/ui/ScriptedNotifier.h"
#include "server/store/FileStatistics.h"
#include "server/store/ServerProject.h"
#include "testsupport/ClientLibraryTest.h"
#include "testsupport/TestClient.h"

namespace {

using namespace client_test;
namespace fs = platform::fs;
using platform::NotifyAnswer;

// The tree item the local-cache tests bind the shown project to; SetCurrentProject picks the
// project through this handle, and kItem + 1 is used for the root.
constexpr TreeItem kItem = 11;

using document_list_test::Document;

// "b" (versions 3, 2, 1), "a" (1), "c" (2, 1), each version of 1000 bytes per number.
VersionedDocumentList ThreeDocuments(int selectedOfB = -1) {
  // The list is deliberately unsorted ("b" first), so the sorted rows a, b, c prove the view
  // sorts; `selectedOfB` sets which of b's versions the cache records as chosen (-1 none, 0 its
  // latest).
  return document_list_test::List({Document("b", {{3, "", 3000}, {2, "", 2000}, {1, "", 1000}}, selectedOfB),
                                   Document("a", {{1, "", 1000}}), Document("c", {{2, "", 2000}, {1, "", 1000}})});
}

class RowListViewTest : public ClientLibraryTest {
 protected:
  // The notifier and scripted ModalRunner must exist before the view does, because any box or
  // dialog it raises takes its answer from the queues instead of waiting for the user.
  void SetUp() override {
    ClientLibraryTest::SetUp();
    notifier_ = std::make_unique<platform::ui::ScriptedNotifier>();
    ModalRunner::SetScripted(true);
    doc_ = OpenReady("0");
    ASSERT_NE(doc_, nullptr);
    // The view is attached and initialised in the same order the library window uses: construct,
    // attach to the document's views, then OnInitialUpdate.
    view_ = std::make_unique<CRowListView>(*doc_);
    doc_->GetViews().Attach(*view_);
    view_->OnInitialUpdate();
    view_->resize(1000, 400);
    // Showing the view gives the rows real geometry; the clicks below aim at visualItemRect
    // positions.
    view_->show();
  }
  void TearDown() override {
    // The view is detached before it is destroyed so the document never updates a deleted view;
    // doc_ is null only when SetUp failed before opening.
    if (doc_ != nullptr) doc_->GetViews().Detach(*view_);
    view_.reset();
    ModalRunner::SetScripted(false);
    notifier_.reset();
    // Clears the shown flag some pane-size cases set, so later fixtures start with it off.
    PaneLayout::SetWindowShown(false);
    ClientLibraryTest::TearDown();
  }

  // Project "Alpha" under the root with `list` in its caches, made current.
  void ShowLocalProject(const VersionedDocumentList& list) {
    // Applying the tree again replaces Alpha's node, so each call (the ticks cases call it once
    // per case) starts from a fresh project.
    ASSERT_TRUE(doc_->GetProjectTree().ApplyServerTree(
        ServerTreeText().Node(library_, "Root", 1).Node("Alpha", "PAlpha", 0).Text()));
    ProjectNode& alpha = *doc_->GetProjectTree().FindProjectByPath("PAlpha");
    // The cache file name must exist before either cache path below can be derived from it.
    alpha.MakeCacheFileName();
    // An empty plain document list is written alongside the versions file.
    ASSERT_TRUE(ProjectDocumentList().WriteFile(DocumentListCache::ListFilePath(Library(), alpha.GetCacheFilePath())));
    ASSERT_TRUE(list.WriteFile(VersionsFile()));
    // The view fills itself from the versions file when the project becomes current.
    Show(alpha);
  }
  void Show(ProjectNode& project) {
    doc_->GetProjectTree().SetTreeItem(project, kItem);
    doc_->SetCurrentProject(kItem);
  }
  std::string Library() const { return doc_->GetLibraryFolder(); }
  std::string VersionsFile() {
    return DocumentListCache::VersionsFilePath(
        Library(), doc_->GetProjectTree().FindProjectByPath("PAlpha")->GetCacheFilePath());
  }
  // The selected version of document `name` in the versions cache; -2 when not listed.
  int Selected(const std::string& name) {
    VersionedDocumentList list;
    EXPECT_TRUE(list.ReadFile(VersionsFile()));
    for (int d = 0; d < list.GetCount(); ++d) {
      if (list.GetAt(d)->GetVersion(0)->GetName() == name) return list.GetAt(d)->GetSelectedIndex();
    }
    return -2;
  }
  // The hint carries a view mask; only hints aimed at the document list view make the list react,
  // as the first test checks with a tree-view hint.
  void Hint(int code, std::uint32_t view = UpdateHint::kDocumentListView) {
    const UpdateHint hint(view);
    doc_->GetViews().UpdateAllViews(code, &hint);
  }

  std::vector<std::string> Column(int column) const {
    std::vector<std::string> texts;
    for (int r = 0; r < view_->topLevelItemCount(); ++r) texts.push_back(view_->topLevelItem(r)->text(column).toStdString());
    return texts;
  }
  std::vector<int> States() const {
    std::vector<int> states;
    for (int r = 0; r < view_->topLevelItemCount(); ++r) states.push_back(CListViewEx::GetStateImage(*view_->topLevelItem(r)));
    return states;
  }
  // An x offset of 8 pixels lands on the row's tick box and 60 on its text, both at the row's
  // vertical centre.
  QPoint RowPoint(int row, bool onBox) const {
    const QRect rect = view_->visualItemRect(view_->topLevelItem(row));
    return {rect.left() + (onBox ? 8 : 60), rect.center().y()};
  }
  void ClickBox(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, modifiers, RowPoint(row, true));
  }
  void DoubleClick(int row) { QTest::mouseDClick(view_->viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(row, false)); }
  // Making the row current first gives the key press a focused row to act on.
  void Press(int row, Qt::Key key) {
    view_->setCurrentItem(view_->topLevelItem(row));
    QTest::keyClick(view_.get(), key);
  }
  // Clicks 10 pixels into the section so the click hits that heading and not the border of the one
  // before it.
  void ClickHeading(int column) {
    QHeaderView& header = view_->GetSortHeader();
    QTest::mouseClick(header.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header.sectionViewportPosition(column) + 10, header.height() / 2));
  }
  void Run(int command) { view_->RunCommand(command); }

  std::unique_ptr<platform::ui::ScriptedNotifier> notifier_;
  CBrannockDoc* doc_ = nullptr;
  std::unique_ptr<CRowListView> view_;
};

// Revision shows each document's latest number (b: 3), and sizes use the locale's thousands
// separator; only Revision and File Size are right-aligned.
TEST_F(RowListViewTest, FillsSortedRowsOrNothingWithoutAProjectOrCache) {
  ShowLocalProject(ThreeDocuments());
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"1", "3", "2"}));
  EXPECT_EQ(Column(4), (std::vector<std::string>{"1,000 Bytes", "3,000 Bytes", "2,000 Bytes"}));
  const char* headings[] = {"Document Name", "Revision", "Revision Date", "Status", "File Size", "Summary Information"};
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(view_->headerItem()->text(c).toStdString(), headings[c]);
    EXPECT_EQ(view_->ColumnAlignment(c), c == 1 || c == 4 ? Qt::AlignRight : Qt::AlignLeft);
  }

  // With the cache gone, only a hint for the document list view refills it, and the refill then
  // finds no file.
  ASSERT_TRUE(fs::DeleteFile(VersionsFile()));
  Hint(ClientHints::kDocumentList, UpdateHint::kTreeView);
  EXPECT_EQ(view_->topLevelItemCount(), 3);   // a hint for the tree leaves the list alone
  Hint(ClientHints::kDocumentList);
  EXPECT_EQ(view_->topLevelItemCount(), 0);   // no cache file
  std::string damaged;
  ThreeDocuments().Write(damaged);
  // The last 20 bytes are cut off, so the read fails and the view shows no rows rather than part
  // of the list.
  std::ofstream(VersionsFile(), std::ios::binary) << damaged.substr(0, damaged.size() - 20);
  Hint(ClientHints::kDocumentList);
  EXPECT_EQ(view_->topLevelItemCount(), 0);   // a cache cut short
  ASSERT_TRUE(ThreeDocuments().WriteFile(VersionsFile()));
  // The root is bound to its own tree item; choosing it empties the list even though Alpha's cache
  // file was just restored.
  doc_->GetProjectTree().SetTreeItem(doc_->GetProjectTree().GetRoot(), kItem + 1);
  doc_->SetCurrentProject(kItem + 1);
  EXPECT_EQ(view_->topLevelItemCount(), 0);   // the root
}

// States read 1 for an unticked box and 2 for a ticked one.
TEST_F(RowListViewTest, PlusAndMinusExpandAndCollapseAndBoxesTickOneVersionWithoutSelecting) {
  ShowLocalProject(ThreeDocuments());
  Press(1, Qt::Key_Minus);   // not expanded: nothing to hide
  EXPECT_EQ(view_->topLevelItemCount(), 3);
  Press(1, Qt::Key_Plus);
  // Expanding b inserts one indented row per version (3, 2, 1) under b, so the rows below shift
  // down: c moves from 2 to 5.
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "b", "  -> b", "  -> b", "  -> b", "c"}));
  view_->setCurrentItem(view_->topLevelItem(5));
  // Row 3 is b's second version row, version 2; ticking it also ticks b's own row, whose Revision
  // then shows the chosen version.
  ClickBox(3);   // version 2 of "b"
  EXPECT_EQ(States(), (std::vector<int>{1, 2, 1, 2, 1, 1}));
  EXPECT_EQ(Column(1)[1], "2");
  // The click changed the ticks only: current item and selection stay on row 5.
  EXPECT_EQ(view_->currentItem(), view_->topLevelItem(5));
  EXPECT_EQ(view_->selectedItems(), QList<QTreeWidgetItem*>{view_->topLevelItem(5)});
  // Ticking version 1 unticks version 2, so a document keeps at most one ticked version.
  ClickBox(4);
  EXPECT_EQ(States(), (std::vector<int>{1, 2, 1, 1, 2, 1}));
  // Minus pressed on a version row collapses the document it belongs to.
  Press(4, Qt::Key_Minus);
  EXPECT_EQ(view_->topLevelItemCount(), 3);

  Press(2, Qt::Key_Plus);
  ClickBox(0, Qt::ShiftModifier);   // collapses "c" and ticks every latest version
  EXPECT_EQ(States(), (std::vector<int>{2, 2, 2}));
  ClickBox(1, Qt::ShiftModifier);
  EXPECT_EQ(States(), (std::vector<int>{1, 1, 1}));
}

TEST_F(RowListViewTest, SpaceTicksTheFocusedRowOrEverySelectedRowAlike) {
  ShowLocalProject(ThreeDocuments());   // rows a, b, c
  // Each press starts from the ticks the press before it left, so the cases must run in this
  // order.
  const struct {
    std::vector<int> selected;
    int focused;
    std::vector<int> states;
  } presses[] = {
      {{}, 1, {1, 2, 1}},          // nothing selected: the focused row alone
      {{0, 1, 2}, 0, {2, 2, 2}},   // the focused row gets ticked, and so does every selected row
      {{0, 2}, 2, {1, 2, 1}},      // the focused row gets unticked, and so does every selected row
      {{0}, 2, {1, 2, 2}},         // focus outside the selection: the focused row alone
  };
  for (const auto& press : presses) {
    view_->clearSelection();
    // NoUpdate moves focus without selecting, so the focused row can lie outside the selection, as
    // the last case needs.
    view_->setCurrentItem(view_->topLevelItem(press.focused), 0, QItemSelectionModel::NoUpdate);
    for (const int row : press.selected) view_->topLevelItem(row)->setSelected(true);
    QTest::keyClick(view_.get(), Qt::Key_Space);
    EXPECT_EQ(States(), press.states) << press.focused;
  }
}

// Ctrl+H in the name is reached here through RunCommand(kHistory); the history dialog script only
// counts its rows.
TEST_F(RowListViewTest, EnterAndDoubleClickOpenTheDocumentAndCtrlHShowsItsHistory) {
  ShowLocalProject(ThreeDocuments());   // rows a, b, c
  int historyRows = 0;
  ModalRunner::QueueDialog(
      [&](QDialog& dialog) {
        // The cast is sound only because the script is queued for dialogs named "CHistoryDlg".
        historyRows = static_cast<CHistoryDlg&>(dialog).GetList().topLevelItemCount();
        dialog.reject();
      },
      "CHistoryDlg");
  view_->setCurrentItem(view_->topLevelItem(1));
  EXPECT_TRUE(view_->QueryCommand(CommandIds::kHistory).enabled);
  Run(CommandIds::kHistory);
  EXPECT_EQ(historyRows, 3) << "the versions of b";

  // While a publication is prepared, a double-click expands the row instead of opening it: 3 rows
  // become 6 (b plus its 3 versions).
  doc_->SetPreparingPublication(true);   // the versions are then what is chosen
  DoubleClick(1);
  EXPECT_EQ(view_->topLevelItemCount(), 6);
  Press(1, Qt::Key_Minus);
  doc_->SetPreparingPublication(false);

  // The file is written into the project's mapped local folder, so opening finds the local copy
  // and fetches nothing.
  const std::string folder = doc_->GetProjectTree().FindProjectByPath("PAlpha")->GetLocalFolder();
  ASSERT_TRUE(CreateFolderPath(folder));
  const std::string local = folder + "/a";
  std::ofstream(local) << "mine";
  std::vector<std::string> opened;
  ExternalLaunch::SetHandlerForTesting([&](const std::string& program, const std::vector<std::string>& arguments) {
    // Each open records the launched program joined to its first argument; both opens must yield
    // the local file's path.
    opened.push_back(program + arguments.front());
    return true;
  });
  Press(0, Qt::Key_Return);
  DoubleClick(0);
  EXPECT_EQ(opened, (std::vector<std::string>{local, local}));
  EXPECT_EQ(view_->topLevelItemCount(), 3) << "a double-click no longer expands";
  ExternalLaunch::SetHandlerForTesting(nullptr);
}

// States 3 and 4 are what greyed rows show while preparing; b is 4 because its latest version is
// recorded as chosen.
TEST_F(RowListViewTest, GreyedBoxesAndARunningPublicationIgnoreTheMouse) {
  doc_->SetPreparingPublication(true);
  ShowLocalProject(ThreeDocuments(0));
  EXPECT_EQ(States(), (std::vector<int>{3, 4, 3}));
  ClickBox(0);
  ClickBox(1, Qt::ShiftModifier);
  EXPECT_EQ(States(), (std::vector<int>{3, 4, 3}));

  // A project name gives the queued batch something to publish, so the publication is running and
  // not just prepared.
  doc_->GetPublicationMapping().SetProjectName("Alpha");   // something to publish: the batch runs
  doc_->QueueEditionBatch();
  ASSERT_TRUE(doc_->IsPublicationRunning());
  // Counting the batches lets the end check show that neither disabled command queued another.
  const std::size_t batches = doc_->GetBatches().size();
  // Neither the double-click nor the heading click may change the rows while the publication runs.
  DoubleClick(0);
  ClickHeading(1);
  EXPECT_EQ(view_->topLevelItemCount(), 3);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "b", "c"}));
  for (int command : {CommandIds::kPublish, CommandIds::kConfirmPublication}) {
    EXPECT_FALSE(view_->QueryCommand(command).enabled) << command;
    Run(command);
  }
  EXPECT_TRUE(doc_->IsPublicationRunning());
  EXPECT_EQ(doc_->GetBatches().size(), batches);
}

// Each click starts from the sort the click before it left: the first click on a column sorts
// ascending and a second click flips it.
TEST_F(RowListViewTest, ColumnClicksSortAndMoveTheArrow) {
  ShowLocalProject(ThreeDocuments());
  const struct {
    int column;
    int arrow;
    bool ascending;
    std::string first;
  } clicks[] = {{1, 1, true, "a"}, {1, 1, false, "b"}, {4, 4, true, "a"}, {5, 0, true, "a"}, {5, 0, false, "c"}};
  for (const auto& click : clicks) {
    ClickHeading(click.column);
    EXPECT_EQ(view_->GetSortHeader().GetSortColumn(), click.arrow) << click.column;
    EXPECT_EQ(view_->GetSortHeader().IsAscending(), click.ascending) << click.column;
    EXPECT_EQ(Column(0)[0], click.first) << click.column;
  }
}

// Clicking b's box flips it off its recorded latest version; only a save-ticks hint or a list
// refill writes that to the file (-1), and without a click the file keeps 0.
TEST_F(RowListViewTest, TicksChangedWhilePreparingAreWrittenBySaveOrRefillOnly) {
  const struct {
    int hint;
    bool change;
    int selectedOfB;   // in the file afterwards
  } cases[] = {{ClientHints::kSaveTicks, true, -1}, {ClientHints::kDocumentList, true, -1},
               {ClientHints::kSaveTicks, false, 0}, {ClientHints::kDocumentList, false, 0}};
  doc_->SetPreparingPublication(true);
  // Preparing a publication alone greys the boxes; enabling the boxes lets the clicks below change
  // them.
  doc_->EnableDocumentCheckBoxes();
  for (const auto& c : cases) {
    // Each case rewrites the caches with b's latest version chosen, so no case sees what the one
    // before it wrote.
    ShowLocalProject(ThreeDocuments(0));
    if (c.change) ClickBox(1);
    ClickHeading(0);   // a re-sort in between keeps the change
    Hint(c.hint);
    EXPECT_EQ(Selected("b"), c.selectedOfB) << c.hint << c.change;
  }
}

TEST_F(RowListViewTest, ConfirmWritesTheTicksAndPublishWhilePreparingAbandons) {
  doc_->SetPreparingPublication(true);
  doc_->EnableDocumentCheckBoxes();
  ShowLocalProject(ThreeDocuments());
  // Row 2 is c after sorting; ticking it chooses c's latest version.
  ClickBox(2);
  ClickHeading(1);
  ASSERT_TRUE(view_->QueryCommand(CommandIds::kConfirmPublication).enabled);
  // Confirming writes the ticks even across the re-sort and ends preparing, even though no project
  // in the tree is ticked.
  Run(CommandIds::kConfirmPublication);   // nothing ticked in the tree: nothing queued, preparing ends
  EXPECT_EQ(Selected("c"), 0);   // "c" selects its latest version
  EXPECT_FALSE(doc_->IsPreparingPublication());

  doc_->SetPreparingPublication(true);
  // While preparing, Publish shows as checked, and running it again abandons the preparation
  // without starting a run.
  EXPECT_TRUE(view_->QueryCommand(CommandIds::kPublish).checked);
  Run(CommandIds::kPublish);
  EXPECT_FALSE(doc_->IsPreparingPublication());
  EXPECT_FALSE(doc_->IsPublicationRunning());
}

TEST_F(RowListViewTest, PaneSizeIsStoredOnlyForRealSizesAfterTheFirstShow) {
  const auto stored = [&] {
    // The profile is read under its lock, as the view writes it under that lock too.
    platform::CriticalSection::Lock lock(app_->GetProfileLock());
    UserProfile* user = app_->GetCurrentUser();
    return std::make_pair(user->GetRowListWidth(UserProfile::kCurrentLayout),
                          user->GetRowListHeight(UserProfile::kCurrentLayout));
  };
  // Taken before the shown flag is set, so the zero-size cases can prove nothing was written.
  const auto before = stored();
  // Sizes are stored only once the window counts as shown.
  PaneLayout::SetWindowShown(true);
  const struct {
    QSize size;
    bool stores;
  } cases[] = {{{0, 300}, false}, {{500, 0}, false}, {{640, 310}, true}};
  for (const auto& c : cases) {
    QResizeEvent event(c.size, view_->size());
    QApplication::sendEvent(view_.get(), &event);
    EXPECT_EQ(stored(), c.stores ? std::make_pair(640, 310) : before) << c.size.width();
  }
}

// ---- through the server --------------------------------------------------------

class RowListViewEndToEndTest : public RowListViewTest {
 protected:
  // Binds the three counters to their message ids; the tests compare them before and after a
  // command to tell whether it sent anything.
  void RegisterCounters() override {
    Count(MSGID_CHECK_IN, checkIns_);
    Count(MSGID_LIST_DOCUMENTS, lists_);
    Count(MSGID_RETRIEVE, retrieves_);
  }
  void SetUp() override {
    RowListViewTest::SetUp();
    // The open's own tree comes first: a later one would replace the shown project's node.
    ASSERT_TRUE(PassUntil([&] { return doc_->GetUnansweredRequestCount() == 0; }));
    ServerProject reports;
    // Reports lives in the server's store only; the client learns of it from the tree request
    // below.
    ASSERT_EQ(server_.Document().CreateProject("", "Reports", "", reports, false), 0);
    project_ = reports.GetInternalName();
    for (const char* name : {"notes.txt", "plan.txt"}) AddDocument(name);
    doc_->RequestProjectTree(true);
    // Waits for the tree reply that carries Reports before the project can be made current.
    ASSERT_TRUE(PassUntil([&] { return doc_->GetProjectTree().FindProjectByPath(project_) != nullptr; }));
    Show(*doc_->GetProjectTree().FindProjectByPath(project_));
    // Two rows mean the list request sent when Reports became current has been answered and shown.
    ASSERT_TRUE(PassUntil([&] { return view_->topLevelItemCount() == 2; }));
  }
  void AddDocument(const std::string& name) {
    // The content "v1" is written into the server's temporary files and then added to Reports as
    // ann's document.
    const std::string received = server_.RootPath() + "/TemporaryFiles/Fixture_" + name;
    std::ofstream(received, std::ios::binary) << "v1";
    FileStatistics result;
    ASSERT_EQ(server_.Document().AddDocument(name, project_, "ann", "", received, 2, result), 0);
  }
  std::string Local(const std::string& name) {
    // Local("") yields the folder followed by a slash, which several tests use as the folder's
    // prefix.
    return doc_->GetProjectTree().FindProjectByPath(project_)->GetLocalFolder() + "/" + name;
  }
  void Accept(const QString& dialog, std::function<void(QDialog&)> fill = nullptr) {
    ModalRunner::QueueDialog(
        [fill](QDialog& shown) {
          if (fill) fill(shown);
          // Fills the named dialog's fields first, then presses the OK button of its button box.
          shown.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        },
        dialog);
  }
  void TickAll() {
    // A shift-click on a box when the first row is unticked ticks every row; when it is already
    // ticked it would untick them all, hence the check.
    if (States()[0] != DocumentRowModel::kTicked) ClickBox(0, Qt::ShiftModifier);
  }
  void CheckOutAll() {
    TickAll();
    Accept("CCheckoutOptionsDlg");
    Run(CommandIds::kCheckOut);
    // Both rows must show version 1 held by ann before the caller goes on.
    ASSERT_TRUE(PassUntil([&] { return Column(3) == std::vector<std::string>(2, "Version 1 ann - Checked out"); }));
  }
  void Comment(const std::string& comments) {
    ModalRunner::QueueDialog(
        [comments](QDialog& shown) {
          // Fills the comments dialog's text field and presses its button, both found by object
          // name.
          shown.findChild<QPlainTextEdit*>("1069")->setPlainText(QString::fromStdString(comments));
          shown.findChild<QPushButton*>("1070")->click();
        },
        "CCommentsDlg");
  }
  // `thenQueue` queues the scripts of what the check-in shows after its comments.
  void CheckInAll(const std::string& comments, const std::function<void()>& thenQueue = nullptr) {
    // Scripts are queued in the order the check-in raises its dialogs: the comments first, then
    // whatever `thenQueue` adds.
    TickAll();
    Comment(comments);
    if (thenQueue) thenQueue();
    Run(CommandIds::kCheckIn);
  }

  std::string project_;
  std::atomic<int> checkIns_{0};
  std::atomic<int> lists_{0};
  std::atomic<int> retrieves_{0};
};

TEST_F(RowListViewEndToEndTest, CheckOutMakesCopiesWritableCheckInMakesANewVersion) {
  CheckOutAll();
  // A completed check-out clears the ticks it acted on.
  EXPECT_EQ(States(), (std::vector<int>{1, 1}));
  ASSERT_TRUE(PassUntil([&] { return fs::IsFile(Local("plan.txt")) && !fs::IsReadOnly(Local("plan.txt")); }));

  std::ofstream(Local("plan.txt"), std::ios::binary) << "v2";
  std::ofstream(Local("notes.txt"), std::ios::binary) << "n2";
  // Comments of spaces only count as none: the check-in is refused with kNoComments.
  CheckInAll("   ");
  EXPECT_EQ(notifier_->Received().back().text, CRowListView::kNoComments);
  // A file the wire cannot carry (sparse, so nothing is written) is told and nothing is sent.
  std::filesystem::resize_file(Local("notes.txt"), std::uintmax_t{1} << 31);
  CheckInAll("too large");
  EXPECT_EQ(notifier_->Received().back().text, CRowListView::kCheckInNotSent);
  // Neither refused attempt sent a check-in to the server.
  EXPECT_EQ(checkIns_.load(), 0);
  std::ofstream(Local("notes.txt"), std::ios::binary | std::ios::trunc) << "n2";
  // With both files back to small contents, the check-in goes through and makes version 2 of each.
  CheckInAll("second draft");
  ASSERT_TRUE(PassUntil([&] { return Column(1) == std::vector<std::string>{"2", "2"}; }));
  EXPECT_TRUE(fs::IsReadOnly(Local("plan.txt")));
  // The checked-in copies are read-only again and the ticks are cleared.
  EXPECT_EQ(States(), (std::vector<int>{1, 1}));
}

// A second client, bob, checks plan.txt out and in over the wire: version 2 with his line.
class TwoClientsEndToEndTest : public RowListViewEndToEndTest {
 protected:
  void CheckInAsSecondClient(const std::string& content) {
    // A second account signs on over its own connection, separate from the view's document.
    const std::optional<UserAccount> bob = server_.AddUser("bob", "secret");
    ASSERT_TRUE(bob.has_value());
    std::unique_ptr<TestClient> second = server_.MakeClient(*bob);
    ASSERT_TRUE(second->Connect(server_.Port()));
    TestClient::Reply reply;
    ASSERT_EQ(second->Logon("bob", "secret", bob->GetLogonCode(), reply), TestClient::ReceiveStatus::Ok);
    ASSERT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
    const std::string head = EndRecord(AppendIntField(1, AppendStringField(project_, "")));
    // bob checks plan.txt out first and waits for the checked-out reply, so the server then
    // accepts his check-in.
    ASSERT_NE(second->Send(MSGID_CHECK_OUT, AppendStringField(project_, "") + ",1,0,0\n\"plan.txt\",0\n"), 0u);
    ASSERT_EQ(second->Receive(reply), TestClient::ReceiveStatus::Ok);
    ASSERT_EQ(reply.message.GetMessageId(), MSGID_CHECKED_OUT_DOCUMENTS);
    const std::string row = EndRecord(AppendStringField(
        "bob's line", AppendIntField(static_cast<std::int32_t>(content.size()), AppendStringField("plan.txt", ""))));
    // The file's bytes go with the request; the row gives its name, its byte count and bob's
    // comment.
    ASSERT_NE(second->SendWithFiles(MSGID_CHECK_IN, head + row, {content}, {}), 0u);
    ASSERT_EQ(second->Receive(reply), TestClient::ReceiveStatus::Ok);
    ASSERT_EQ(reply.message.GetMessageId(), MSGID_CHECK_IN_RESULT);
    // The server now holds version 2, while the view's cache still lists only version 1.
    ASSERT_EQ(server_.StoredDocument(project_, "plan.txt")->GetVersionCount(), 2);
  }
  // Runs the check-out of the ticked rows, keeping what its box says.
  void CheckOutTicked() {
    ModalRunner::QueueDialog(
        [this](QDialog& shown) {
          for (const char* label : {"documents", "notLatest"}) {
            const QLabel* text = shown.findChild<QLabel*>(label);
            // A label that is missing or hidden is recorded as "", so an absent not-latest warning
            // reads as empty.
            box_[label] = text != nullptr && !text->isHidden() ? text->text().toStdString() : std::string();
          }
          shown.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        },
        "CCheckoutOptionsDlg");
    Run(CommandIds::kCheckOut);
  }
  int HeldVersion() {
    const FileStatistics stored = *server_.StoredDocument(project_, "plan.txt");
    for (int i = 0; i < stored.GetVersionCount(); ++i) {
      // Scans the stored versions for the one checked out to ann; -1 when none is.
      if (stored.GetVersion(i).GetCheckedOutTo() == "ann") return stored.GetVersion(i).GetVersion();
    }
    return -1;
  }

  std::map<std::string, std::string> box_;
};

// The list still shows version 1 from its cache: the check-out gets the latest
// version's bytes, the list is refreshed and the status line says which version came.
TEST_F(TwoClientsEndToEndTest, ACheckOutFromAnOutdatedListGetsTheLatestVersionAndSaysSo) {
  const std::string bobs = "v1\nbob's line\n";
  ASSERT_NO_FATAL_FAILURE(CheckInAsSecondClient(bobs));
  // The list is not refreshed: plan.txt still shows revision 1.
  ASSERT_EQ(Column(0), (std::vector<std::string>{"notes.txt", "plan.txt"}));
  ASSERT_EQ(Column(1), (std::vector<std::string>{"1", "1"}));
  std::vector<std::string> notices;
  app_->SetStatusNoticeHook([&notices](const std::string& text) { notices.push_back(text); });

  ClickBox(1);
  CheckOutTicked();
  EXPECT_EQ(box_["documents"], "Documents to check out: plan.txt");
  // The list's own latest was ticked, so the box gives no not-latest warning even though the
  // server has moved on.
  EXPECT_EQ(box_["notLatest"], "");
  ASSERT_TRUE(PassUntil([&] { return !notices.empty() && !fs::IsReadOnly(Local("plan.txt")); }));
  // The local copy holds bob's version-2 bytes, not the version 1 the list showed.
  EXPECT_EQ(platform::ScratchFolder::Read(Local("plan.txt")), bobs);
  EXPECT_EQ(HeldVersion(), 2);
  // rfind with position 0 tests that the notice starts with this text.
  EXPECT_EQ(notices.front().rfind("plan.txt: version 2 checked out; your list showed 1. Checked out 1 file", 0), 0u)
      << notices.front();
  EXPECT_TRUE(PassUntil([&] { return Column(3)[1] == "Version 2 ann - Checked out"; })) << Column(3)[1];
  app_->SetStatusNoticeHook(nullptr);
}

TEST_F(TwoClientsEndToEndTest, AnOlderVersionChosenOnPurposeIsCheckedOutAndTheBoxSaysItIsNotTheLatest) {
  ASSERT_NO_FATAL_FAILURE(CheckInAsSecondClient("v2"));
  // This time the list is refreshed first, so it knows version 2 is the latest.
  ASSERT_TRUE(doc_->SendListVersions(project_));
  ASSERT_TRUE(PassUntil([&] { return Column(1) == std::vector<std::string>{"1", "2"}; }));
  std::vector<std::string> notices;
  app_->SetStatusNoticeHook([&notices](const std::string& text) { notices.push_back(text); });

  Press(1, Qt::Key_Plus);   // plan.txt, then its versions 2 and 1
  ASSERT_EQ(Column(1), (std::vector<std::string>{"1", "2", "2", "1"}));
  // Row 3 is plan.txt's version 1, an older version chosen on purpose.
  ClickBox(3);
  CheckOutTicked();
  EXPECT_EQ(box_["documents"], "Documents to check out: plan.txt");
  EXPECT_EQ(box_["notLatest"],
            "Version 1 of plan.txt is not the latest (your list shows version 2): checking it in will make a new "
            "latest version from it.");
  ASSERT_TRUE(PassUntil([&] { return !notices.empty() && !fs::IsReadOnly(Local("plan.txt")); }));
  // The older version's bytes are fetched and ann holds version 1.
  EXPECT_EQ(platform::ScratchFolder::Read(Local("plan.txt")), "v1");
  EXPECT_EQ(HeldVersion(), 1);
  EXPECT_EQ(notices.front().rfind("Checked out 1 file", 0), 0u) << notices.front();
  app_->SetStatusNoticeHook(nullptr);
}

// A command the user cancels at its first question leaves the ticks as they were; the
// check-in's comments box names the documents it acts on.
TEST_F(RowListViewEndToEndTest, TicksStayWhenACommandIsCancelled) {
  // Rejects the named dialog and, when asked to, records the text of its documents label first.
  const auto reject = [](const QString& dialog, std::string* documents = nullptr) {
    ModalRunner::QueueDialog(
        [documents](QDialog& shown) {
          if (documents != nullptr) *documents = shown.findChild<QLabel*>("documents")->text().toStdString();
          shown.reject();
        },
        dialog);
  };
  std::string named;
  const struct {
    const char* what;
    bool checkedOut;   // the documents are checked out to the user first
    int command;
    std::function<void()> cancel;
  } cases[] = {
      {"retrieve", false, CommandIds::kRetrieve, [&] { notifier_->QueueAnswer(NotifyAnswer::Cancel); }},
      {"delete", false, CommandIds::kDelete, [&] { notifier_->QueueAnswer(NotifyAnswer::No); }},
      {"check-out", false, CommandIds::kCheckOut, [&] { reject("CCheckoutOptionsDlg"); }},
      {"check-in", true, CommandIds::kCheckIn, [&] { reject("CCommentsDlg", &named); }},
      {"undo check-out", true, CommandIds::kUndoCheckOut, [&] { notifier_->QueueAnswer(NotifyAnswer::No); }},
  };
  for (const auto& c : cases) {
    // Only the check-in case checks out first; it is cancelled, so the documents stay checked out
    // for the undo case after it, which then skips the check-out.
    if (c.checkedOut && Column(3)[0].find("Checked out") == std::string::npos) CheckOutAll();
    TickAll();
    ASSERT_EQ(States(), (std::vector<int>{2, 2})) << c.what;
    c.cancel();
    Run(c.command);
    EXPECT_EQ(States(), (std::vector<int>{2, 2})) << c.what;
    // Each queued dialog script was used, so the cancelled command stopped at the dialog it was
    // meant to.
    EXPECT_EQ(ModalRunner::PendingScripts(), 0) << c.what;
  }
  // Set by the check-in case's rejected comments dialog.
  EXPECT_EQ(named, "Check in to \"Reports\": notes.txt and plan.txt");
}

// A document opened from a copy fetched into the program's temporary files: the
// status line says what was fetched, not where the program keeps it.
TEST_F(RowListViewEndToEndTest, OpeningAFetchedCopyNamesNoTemporaryFolder) {
  std::vector<std::string> notices;
  app_->SetStatusNoticeHook([&notices](const std::string& text) { notices.push_back(text); });
  std::vector<std::string> opened;
  ExternalLaunch::SetHandlerForTesting([&](const std::string&, const std::vector<std::string>& arguments) {
    opened.push_back(arguments.front());
    return true;
  });
  // With no local copy, opening must fetch one before it can launch it.
  ASSERT_FALSE(fs::IsFile(Local("notes.txt")));
  Press(0, Qt::Key_Return);
  // Events are processed on each poll so the fetched copy's launch can run on this thread.
  EXPECT_TRUE(PassUntil([&] {
    QApplication::processEvents();
    return !opened.empty();
  }));
  ExternalLaunch::SetHandlerForTesting(nullptr);
  app_->SetStatusNoticeHook(nullptr);
  ASSERT_EQ(opened.size(), 1u);
  // The launched path is not in the project's local folder, and the notice below names no folder.
  EXPECT_EQ(opened[0].find(Local("")), std::string::npos) << opened[0];
  EXPECT_EQ(notices, std::vector<std::string>{"Retrieved 1 file"});
}

TEST_F(RowListViewEndToEndTest, UndoCheckOutFreesTheDocumentsAndKeepsOrReplacesTheLocalCopies) {
  const struct {
    NotifyAnswer replace;
    const char* plan;     // the edited copy afterwards
    bool notesBack;       // the missing copy afterwards
  } cases[] = {{NotifyAnswer::No, "mine", false}, {NotifyAnswer::Yes, "v1", true}};
  std::vector<std::string> notices;
  app_->SetStatusNoticeHook([&notices](const std::string& text) { notices.push_back(text); });
  for (const auto& c : cases) {
    CheckOutAll();
    ASSERT_TRUE(PassUntil([&] { return fs::IsFile(Local("plan.txt")) && !fs::IsReadOnly(Local("plan.txt")); }));
    std::ofstream(Local("plan.txt"), std::ios::binary) << "mine";
    ASSERT_TRUE(fs::DeleteFile(Local("notes.txt")));
    TickAll();
    // The first answer confirms the undo; the second answers kReplaceUndoneCopies.
    notifier_->QueueAnswer(NotifyAnswer::Yes);
    notifier_->QueueAnswer(c.replace);
    notices.clear();
    Run(CommandIds::kUndoCheckOut);
    ASSERT_TRUE(PassUntil([&] { return !notices.empty(); })) << c.plan;
    EXPECT_EQ(notices.front(), "Undid the check-out of 2 documents") << c.plan;
    ASSERT_TRUE(PassUntil([&] {
      const std::vector<std::string> states = Column(3);
      return std::none_of(states.begin(), states.end(),
                          [](const std::string& state) { return state.find("Checked out") != std::string::npos; });
    }));
    // Undoing a check-out makes no new version.
    EXPECT_EQ(Column(1), (std::vector<std::string>{"1", "1"}));  // no version made
    ASSERT_TRUE(PassUntil([&] { return platform::ScratchFolder::Read(Local("plan.txt")) == c.plan; })) << c.plan;
    // Either way, the copy that remains is read-only again.
    EXPECT_TRUE(fs::IsReadOnly(Local("plan.txt")));
    ASSERT_TRUE(PassUntil([&] { return fs::IsFile(Local("notes.txt")) == c.notesBack; })) << c.plan;
    // Clears read-only so the next case's check-out starts from a writable copy.
    if (fs::IsFile(Local("plan.txt"))) fs::SetReadOnly(Local("plan.txt"), false);
  }
  app_->SetStatusNoticeHook(nullptr);
}

TEST_F(RowListViewEndToEndTest, CheckInListsMissingAndUnsafeNamesAndNoSendsNothing) {
  CheckOutAll();
  ASSERT_TRUE(PassUntil([&] { return fs::IsFile(Local("plan.txt")); }));
  ASSERT_TRUE(fs::DeleteFile(Local("notes.txt")));
  // A listed name that would probe outside the project's folder.
  const ProjectNode& project = *doc_->GetProjectTree().FindProjectByPath(project_);
  VersionedDocumentList list;
  ASSERT_TRUE(list.ReadFile(DocumentListCache::VersionsFilePath(Library(), project.GetCacheFilePath())));
  // A name holding ".." is added to the cached list, so the check-in looks for a path outside the
  // project's folder.
  list.Add(Document("../x", {{1, "ann"}}));
  ASSERT_TRUE(list.WriteFile(DocumentListCache::VersionsFilePath(Library(), project.GetCacheFilePath())));
  Hint(ClientHints::kDocumentList);
  // The hint reloads the altered cache: three rows, with "../x" among them.
  ASSERT_EQ(view_->topLevelItemCount(), 3);

  std::string information;
  CheckInAll("why", [&] {
    ModalRunner::QueueDialog(
        [&](QDialog& shown) {
          information = shown.findChild<QPlainTextEdit*>("1003")->toPlainText().toStdString();
          shown.accept();
        },
        "CInformationDlg");
    // No answers kProceedWithCheckIn, so nothing is sent.
    notifier_->QueueAnswer(NotifyAnswer::No);
  });
  EXPECT_NE(information.find("cannot be found.  Check the local folder mapping"), std::string::npos);
  EXPECT_NE(information.find(Local("notes.txt")), std::string::npos);
  // The information box lists the path built from the unsafe name among the missing files.
  EXPECT_NE(information.find(Local("../x")), std::string::npos);
  EXPECT_EQ(notifier_->Received().back().text, CRowListView::kProceedWithCheckIn);
  // A later request on the same link has reached the server: a check-in would have too.
  // (A list still awaited for the project would be the one sent: its reply is taken first.)
  ASSERT_TRUE(PassUntil([&] { return !doc_->IsListRequestPending(project_); }));
  // Counts the lists already sent, so a rise after the request below proves it reached the server.
  const int lists = lists_;
  ASSERT_TRUE(doc_->SendListDocuments(project_));
  ASSERT_TRUE(WaitUntil([&] { return lists_ > lists; }));
  EXPECT_EQ(checkIns_, 0);
}

TEST_F(RowListViewEndToEndTest, RetrieveReadOnlyThenRenameAndDelete) {
  std::vector<std::string> notices;
  app_->SetStatusNoticeHook([&notices](const std::string& text) { notices.push_back(text); });
  ClickBox(0, Qt::ShiftModifier);
  // Reports is mapped to no folder of the user's, so the retrieval first asks where its documents
  // go.
  notifier_->QueueAnswer(NotifyAnswer::No);   // the program's own folder
  notifier_->QueueAnswer(NotifyAnswer::No);
  Run(CommandIds::kRetrieve);
  // The last question asked was whether the copies should be writable; No left them read-only.
  EXPECT_EQ(notifier_->Received().back().text, CRowListView::kWritableOnRetrieval);
  ASSERT_TRUE(PassUntil([&] { return !notices.empty(); }));
  EXPECT_TRUE(fs::IsFile(Local("plan.txt")) && fs::IsFile(Local("notes.txt")));
  EXPECT_TRUE(fs::IsReadOnly(Local("plan.txt")));
  const std::string folder = doc_->GetProjectTree().FindProjectByPath(project_)->GetLocalFolder();
  // The notice names the program's own folder, which the project's local folder resolves to here.
  EXPECT_EQ(notices, std::vector<std::string>{"Retrieved 2 files into " + folder});
  notices.clear();

  ClickBox(1);   // plan.txt
  // Sets the rename dialog's new-name field, found by object name, before pressing OK.
  Accept("CRenameDlg", [](QDialog& shown) { shown.findChild<QLineEdit*>("1002")->setText("final.txt"); });
  Run(CommandIds::kRename);
  // The renamed document sorts first: final.txt before notes.txt.
  ASSERT_TRUE(PassUntil([&] { return Column(0) == std::vector<std::string>{"final.txt", "notes.txt"}; }));

  // A sibling's name is refused before anything is sent, naming the document that holds it.
  ClickBox(0);   // final.txt
  Accept("CRenameDlg", [](QDialog& shown) { shown.findChild<QLineEdit*>("1002")->setText("notes.txt"); });
  Run(CommandIds::kRename);
  EXPECT_EQ(notifier_->Received().back().text,
            "\"final.txt\" cannot be renamed to \"notes.txt\".\nThe project \"Reports\" already holds a document "
            "named \"notes.txt\". Choose another name, or rename that document first.");
  // No request was left unanswered, so the refused rename sent nothing.
  EXPECT_EQ(doc_->GetUnansweredRequestCount(), 0);

  ClickBox(1);   // notes.txt
  notifier_->QueueAnswer(NotifyAnswer::Yes);
  Run(CommandIds::kDelete);
  // The question names the project and the count, and lists each document on an indented line.
  EXPECT_EQ(notifier_->Received().back().text,
            "Delete 1 document from the project \"Reports\", with every version of it?\n    notes.txt");
  ASSERT_TRUE(PassUntil([&] { return Column(0) == std::vector<std::string>{"final.txt"}; }));
  // Each ends with its status line, as every other operation does.
  EXPECT_EQ(notices, (std::vector<std::string>{"Renamed the document \"plan.txt\" to \"final.txt\"",
                                               "Deleted 1 document from the project \"Reports\""}));
  app_->SetStatusNoticeHook(nullptr);
}

// An unmapped project's documents go nowhere unasked: to a chosen folder, to the
// program's own folder when the user says so, or not at all.
TEST_F(RowListViewEndToEndTest, RetrievingAnUnmappedProjectAsksWhereTheDocumentsGo) {
  platform::ScratchFolder chosen;
  struct Case {
    NotifyAnswer answer;
    std::string folder;   // empty: nothing retrieved
  };
  // Each case re-ticks the rows only when the case before it left them unticked; a completed
  // retrieval clears them.
  for (const Case& c : {Case{NotifyAnswer::Cancel, ""}, Case{NotifyAnswer::Yes, chosen.Path()},
                        Case{NotifyAnswer::No, Local("")}}) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    if (States()[0] != DocumentRowModel::kTicked) ClickBox(0, Qt::ShiftModifier);
    notifier_->QueueAnswer(c.answer);
    // A retrieval that goes ahead asks the writable question next; No keeps the copies read-only.
    if (!c.folder.empty()) notifier_->QueueAnswer(NotifyAnswer::No);   // read-only copies
    if (c.answer == NotifyAnswer::Yes) {
      ModalRunner::QueueDialog(
          [&](QDialog& shown) {
            auto* tree = shown.findChild<CDirectoryTree*>();
            // The folder tree is pointed at the scratch folder and its change signal is raised by
            // hand before the dialog is accepted.
            tree->DisplayPath(chosen.Path());
            emit tree->PathChanged();
            shown.accept();
          });
    }
    const std::size_t asked = notifier_->Received().size();
    Run(CommandIds::kRetrieve);
    ASSERT_GT(notifier_->Received().size(), asked);
    // The where-to question is the first asked and offers Yes, No and Cancel.
    EXPECT_EQ(notifier_->Received()[asked].buttons, platform::NotifyButtons::YesNoCancel);
    // The trailing slash is dropped, so the question must quote the program's folder itself.
    EXPECT_NE(notifier_->Received()[asked].text.find(Local("").substr(0, Local("").size() - 1)), std::string::npos);
    if (c.folder.empty()) {
      EXPECT_EQ(notifier_->Received().size(), asked + 1) << "given up before the writable question";
    } else {
      EXPECT_TRUE(PassUntil([&] { return fs::IsFile(c.folder + "/plan.txt") && fs::IsFile(c.folder + "/notes.txt"); }));
    }
  }
  // Three cases ran; only the two that were not cancelled sent a retrieval.
  EXPECT_EQ(retrieves_, 2) << "the cancelled retrieval sent nothing";
}

TEST_F(RowListViewEndToEndTest, PublishOpensTheEditionDialogAndItsCancelAbandons) {
  ASSERT_TRUE(view_->QueryCommand(CommandIds::kPublish).enabled);
  // The edition dialog is rejected at once, which must leave no preparation and no run behind.
  ModalRunner::QueueDialog([](QDialog& shown) { shown.reject(); }, "CNewEditionDlg");
  Run(CommandIds::kPublish);
  EXPECT_EQ(ModalRunner::Shown().back(), "CNewEditionDlg");
  EXPECT_FALSE(doc_->IsPreparingPublication());
  EXPECT_FALSE(doc_->IsPublicationRunning());
}

TEST_F(RowListViewEndToEndTest, DocumentsDroppedOnAnotherProjectAreReferencedThere) {
  ServerProject others;
  ASSERT_EQ(server_.Document().CreateProject("", "Others", "", others, false), 0);
  // A project tree view is attached to the same document so there is a place to drop the drag.
  CBrannockView tree(*doc_);
  doc_->GetViews().Attach(tree);
  tree.OnInitialUpdate();
  tree.resize(300, 400);
  tree.show();
  doc_->RequestProjectTree(true);
  const auto item = [&](const char* name) { return tree.findItems(name, Qt::MatchRecursive).value(0); };
  ASSERT_TRUE(PassUntil([&] { return item("Others") != nullptr; }));
  // Choosing Reports in the tree makes it current, and the list waits for its two documents.
  tree.setCurrentItem(item("Reports"));
  ASSERT_TRUE(PassUntil([&] { return view_->topLevelItemCount() == 2; }));

  ClickBox(0, Qt::ShiftModifier);
  // The queued drag script replays enter, move and drop on the Others item; its result tells the
  // view whether the drop was taken.
  ModalRunner::QueueDrag([&](QDrag& drag) {
    const QPoint at = tree.visualItemRect(item("Others")).center();
    QDragEnterEvent enter(at, Qt::CopyAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &drop);
    return drop.isAccepted() ? Qt::CopyAction : Qt::IgnoreAction;
  });
  // The drop asks for comments, so their answer is queued before the drag starts.
  Comment("shared");
  QTest::mousePress(view_->viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(0, false));
  // The move carries the left button as held, so it starts the drag the press armed.
  QMouseEvent move(QEvent::MouseMove, RowPoint(1, false), view_->viewport()->mapToGlobal(RowPoint(1, false)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_->viewport(), &move);
  QTest::mouseRelease(view_->viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(1, false));
  // The file listing the dragged documents is gone once the drag ends.
  EXPECT_FALSE(fs::IsFile(view_->DragFilePath()));
  EXPECT_EQ(ModalRunner::PendingScripts(), 1);   // the drop's comments come after the drag

  ProjectDocumentList referenced;
  EXPECT_TRUE(PassUntil([&] {
    QApplication::processEvents();
    // Others' list cache is read on each poll until both referenced documents appear in it.
    return doc_->GetListCache().GetProjectDocumentList(others.GetInternalName(), doc_->GetProjectTree(), Library(),
                                                       referenced) &&
           referenced.GetCount() == 2;
  }));
  // Detached before the stack-built tree view is destroyed, so the document holds no dangling
  // view.
  doc_->GetViews().Detach(tree);
}

}  // namespace
