// The main frame and its library windows against a running test server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QMenu>
#include <QTest>
#include <QLocale>
#include <QMdiArea>
#include <QPushButton>
#include <QSplitter>
#include <QHeaderView>
#include <QStatusBar>
#include <QTreeView>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <optional>

#include "client/ui/CAboutDlg.h"
#include "client/ui/CAddToLibraryDlg.h"
#include "client/ui/CBrannockView.h"
#include "client/ui/CCheckoutOptionsDlg.h"
#include "client/ui/CCommentsDlg.h"
#include "client/ui/CCompareDlg.h"
#include "client/ui/CCompareProgramDlg.h"
#include "client/ui/CFindInLibraryDlg.h"
#include "client/ui/DocumentFilterBar.h"
#include "client/ui/CGetProjectFilesDlg.h"
#include "client/ui/CHistoryDlg.h"
#include "client/ui/CInformationDlg.h"
#include "client/ui/CListViewEx.h"
#include "client/ui/CMainFrame.h"
#include "client/ui/CNewEditionDlg.h"
#include "client/ui/COpenLibraryDlg.h"
#include "client/ui/COperationProgressDlg.h"
#include "client/ui/CRenameDlg.h"
#include "client/ui/ClientDialog.h"
#include "client/ui/CommandIds.h"
#include "client/ui/LocalFileListView.h"
#include "client/ui/ModalRunner.h"
#include "client/ui/CRowListView.h"
#include "client/ui/SplitterFrame.h"
#include "common/MessageIds.h"
#include "common/ui/CChooseDirectoryDlg.h"
#include "platform/Socket.h"
#include "platform/fs.h"
#include "platform/ui/KeyboardWalk_test.h"
#include "platform/ui/QtTestApplication.h"
#include "platform/ui/WindowPlacement.h"
#include "server/store/LibraryGroups.h"
#include "testsupport/ClientLibraryTest.h"
#include "testsupport/FreePort.h"

namespace {

using namespace client_test;

// Every window of the client is tried on a small laptop's screen (the screenshots' too).
const bool kLaptopScreen = platform::ui::QtTestApplication::UseOffscreenScreen(1280, 800);

// Fixture for each test below. The base class starts the test server and the app, and each test
// gets a fresh CMainFrame over that app. Dialogs run in ModalRunner's scripted mode, so every
// dialog a command opens must have a script queued for it before the command runs. The atomic
// counters are bumped as the server sees their messages, and tests poll them with PassUntil.
class ClientWindowsTest : public ClientLibraryTest {
 protected:
  // Order matters here. The base SetUp creates app_, which the frame is built on, and scripted
  // mode is switched on before the frame exists so that no dialog it opens can wait for a person.
  void SetUp() override {
    ClientLibraryTest::SetUp();
    ModalRunner::SetScripted(true);
    frame_ = std::make_unique<CMainFrame>(*app_);
  }
  // This undoes SetUp in reverse order: the frame goes before scripted mode ends and before the
  // base tears down the app it refers to. PaneLayout and ClientAppState are set through static
  // calls and outlive the test. They are reset so the next test's window starts from the same
  // state.
  void TearDown() override {
    frame_.reset();
    ModalRunner::SetScripted(false);
    PaneLayout::SetWindowShown(false);
    ClientAppState::SetWindowState(0);
    ClientLibraryTest::TearDown();
  }
  // Each Count ties a message id to a counter. For example, treeRequests_ reaches 1 once the first
  // MSGID_REFRESH_PROJECTS of a visit has arrived.
  void RegisterCounters() override {
    Count(MSGID_REFRESH_PROJECTS, treeRequests_);
    Count(MSGID_LOGOFF, logoffs_);
    Count(MSGID_CHECK_OUT, checkOuts_);
  }

  // Visit Library, choosing the connection in row `row` of the dialog.
  void Visit(int row) {
    // The script is matched to the dialog named COpenLibraryDlg. It makes row `row` of the list
    // "1001" current and clicks button "1083". RunRoutedCommand below runs the dialog through
    // ModalRunner, so the script is queued first.
    ModalRunner::QueueDialog(
        [row](QDialog& dialog) {
          auto* list = dialog.findChild<CListViewEx*>("1001");
          list->setCurrentItem(list->topLevelItem(row));
          dialog.findChild<QPushButton*>("1083")->click();
        },
        "COpenLibraryDlg");
    frame_->RunRoutedCommand(CommandIds::kVisitLibrary);
  }
  // Imports the certificate the server wrote for ann, through the file dialog.
  void ImportThroughTheFileDialog() {
    // The certificate file the server wrote for ann, in the fixture's folder.
    const std::string path = folder_ / "ann.wxc";
    ModalRunner::QueueDialog(
        [path](QDialog& dialog) {
          // The static_cast holds only because the script is matched by the name
          // ImportCertificateDialog, which the import command gives to a QFileDialog.
          static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(path));
          dialog.accept();   // QFileDialog::accept takes the selected file
        },
        "ImportCertificateDialog");
    frame_->RunRoutedCommand(CommandIds::kImportCertificate);
  }
  // Only library windows that still have a document are counted. A sub-window that is not a
  // SplitterFrame, or one whose document is gone, is left out.
  std::vector<SplitterFrame*> Windows() const {
    std::vector<SplitterFrame*> open;
    for (QMdiSubWindow* window : frame_->Area().subWindowList()) {
      auto* library = qobject_cast<SplitterFrame*>(window);
      if (library != nullptr && library->GetDocument() != nullptr) open.push_back(library);
    }
    return open;
  }

  // Every dialog of the program, for the open library `document`.
  std::vector<std::unique_ptr<QDialog>> AllDialogs(CBrannockDoc& document) {
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<CAboutDlg>(true));
    dialogs.push_back(std::make_unique<CAddToLibraryDlg>(document, work_, "", true));
    dialogs.push_back(std::make_unique<CCheckoutOptionsDlg>());
    dialogs.push_back(std::make_unique<CCommentsDlg>());
    dialogs.push_back(std::make_unique<CGetProjectFilesDlg>(document));
    dialogs.push_back(std::make_unique<CInformationDlg>());
    dialogs.push_back(std::make_unique<CNewEditionDlg>(document));
    dialogs.push_back(std::make_unique<COpenLibraryDlg>(*app_));
    dialogs.push_back(std::make_unique<COperationProgressDlg>(document));
    dialogs.push_back(std::make_unique<CRenameDlg>());
    dialogs.push_back(std::make_unique<CFindInLibraryDlg>(document));
    dialogs.push_back(std::make_unique<CChooseDirectoryDlg>());
    CHistoryDlg::Subject subject{"P", "notes.txt", work_ + "/notes.txt", {}};
    DocumentVersionEntry version;
    version.SetVersion(1);
    subject.versions.AddVersion(version);
    dialogs.push_back(std::make_unique<CHistoryDlg>(document, subject));
    dialogs.push_back(std::make_unique<CCompareDlg>("notes.txt", CCompareDlg::Side{folder_.Put("left", "a\n"), "Version 1"},
                                                    CCompareDlg::Side{folder_.Put("right", "b\n"), "Version 2"},
                                                    std::vector<std::unique_ptr<VersionCopyFolder>>()));
    dialogs.push_back(std::make_unique<CCompareProgramDlg>("", "/usr/bin/meld"));
    return dialogs;
  }

  // Plans holds plan.dwg, notes.txt and plan-b.dwg; the window shows it selected, its
  // documents listed. Null (and a failure) when it does not come to that.
  SplitterFrame* ShowPlans() {
    // Plans is made at the top of the library (empty parent), and each document's content is its
    // own name.
    plans_ = NewProject("", "Plans");
    for (const char* name : {"plan.dwg", "notes.txt", "plan-b.dwg"}) AddDocument(plans_, name, name);
    frame_->ShowAtStart();
    Visit(0);
    // The EXPECT records the failure, and the early return of null lets the caller's ASSERT_NE
    // stop the test without touching a missing window.
    EXPECT_EQ(Windows().size(), 1u);
    if (Windows().size() != 1) return nullptr;
    SplitterFrame* window = Windows().front();
    // The tree fills in after the server answers, so SelectProject is retried through PassUntil
    // until Plans is in it.
    EXPECT_TRUE(PassUntil([&] { return Tree(*window).SelectProject(plans_); }));
    EXPECT_TRUE(PassUntil([&] { return Rows(*window).size() == 3; }));
    // The check is repeated because the PassUntil above may have run out of time. A window is
    // returned only when it really lists the three documents.
    return Rows(*window).size() == 3 ? window : nullptr;
  }
  // Panes are indexed 0 for the tree, 1 for the document list and 2 for the local list, as the
  // pane-size test checks with qobject_cast. These casts rely on that order.
  static CBrannockView& Tree(SplitterFrame& window) { return *static_cast<CBrannockView*>(window.GetPane(0)); }
  static CRowListView& RowList(SplitterFrame& window) { return *static_cast<CRowListView*>(window.GetPane(1)); }
  // The names the document list shows, top to bottom.
  static std::vector<std::string> Rows(SplitterFrame& window) {
    std::vector<std::string> names;
    const CRowListView& list = RowList(window);
    // Column 0 holds the name. The rows come out in the list's own order, which these tests see
    // sorted by name: notes.txt, plan-b.dwg, plan.dwg.
    for (int i = 0; i < list.topLevelItemCount(); ++i) names.push_back(list.topLevelItem(i)->text(0).toStdString());
    return names;
  }
  // Each item of a menu as "object name:text" with " (off)" when disabled.
  static std::vector<std::string> Items(const QMenu& menu) {
    std::vector<std::string> items;
    for (const QAction* action : menu.actions()) {
      if (action->isSeparator()) continue;
      items.push_back(action->objectName().toStdString() + ":" + action->text().toStdString() +
                      (action->isEnabled() ? "" : " (off)"));
    }
    return items;
  }
  // Waits, inside a dialog's own loop, until the Find window's search has ended.
  static bool SearchEnds(CFindInLibraryDlg& dialog) {
    // The dialog's own search only progresses while events are processed, so this loop processes
    // them in slices of up to 5 ms. It gives up after 20 seconds and reports whether the search
    // has ended.
    for (const Clock::time_point end = Clock::now() + seconds(20); dialog.IsSearching() && Clock::now() < end;) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return !dialog.IsSearching();
  }

  // plans_ holds the index name of Plans; it is set by ShowPlans and used by GoToDocument.
  std::string plans_;
  std::atomic<int> checkOuts_{0};
  std::atomic<int> treeRequests_{0};
  std::atomic<int> logoffs_{0};
  std::unique_ptr<CMainFrame> frame_;
};

// A second Visit of the same connection must reuse the open window. One window and one open
// library, with no further logon, show that it did.
TEST_F(ClientWindowsTest, AVisitOpensOneWindowPerLibraryAndClosingItLogsOff) {
  Visit(0);
  ASSERT_EQ(Windows().size(), 1u);
  SplitterFrame* window = Windows().front();
  EXPECT_TRUE(PassUntil([&] { return treeRequests_ == 1; }));

  Visit(0);   // the open library's window comes to the front: no second logon
  EXPECT_EQ(Windows().size(), 1u);
  EXPECT_EQ(app_->GetOpenLibraries().GetCount(), 1);
  EXPECT_EQ(frame_->ActiveLibraryWindow(), window);
  // RefreshCommands is needed before reading an action's enabled state, because the state is only
  // updated on a refresh.
  frame_->RefreshCommands();
  EXPECT_TRUE(frame_->Action(CommandIds::kNextPane)->isEnabled());

  // Closing the window logs off at once: the counter and the open-library count are checked
  // straight after close().
  window->close();
  EXPECT_EQ(logoffs_, 1);
  EXPECT_EQ(app_->GetOpenLibraries().GetCount(), 0);
  EXPECT_TRUE(Windows().empty());
  // A pane command left over from the closed window does nothing.
  frame_->RunRoutedCommand(CommandIds::kNextPane);
  // Closed sub-windows are deleted later by Qt. Flushing the DeferredDelete events empties the MDI
  // area's list.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(frame_->Area().subWindowList().isEmpty());
}

// The fixture had already imported ann's certificate, so importing it again through the dialog
// must report a replacement. That box is the only one shown.
TEST_F(ClientWindowsTest, ACertificateImportedThroughTheFileDialogOpensAndExitClosesTheLibrary) {
  ImportThroughTheFileDialog();
  // The fixture imported the same certificate: this one replaces it.
  EXPECT_EQ(Shown(), std::vector<std::string>{"Certificate imported for library \"" + library_ +
                                              "\", user \"ann\".\nIt replaces this user's earlier certificate of "
                                              "the library; the local folder and its mappings are kept.\n"
                                              "The library is reached without TLS, on port " +
                                              std::to_string(server_.Port()) + "."});
  // An empty Unscripted list means every dialog that ran had a queued script.
  EXPECT_TRUE(ModalRunner::Unscripted().empty());
  Visit(0);
  ASSERT_EQ(Windows().size(), 1u);
  EXPECT_TRUE(PassUntil([&] { return treeRequests_ == 1; }));
  frame_->show();
  // The command holds the active library: the frame's ticks finish the exit.
  frame_->RunRoutedCommand(CommandIds::kExit);
  EXPECT_TRUE(WaitUntil([&] {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    return !frame_->isVisible();
  }));
  EXPECT_EQ(logoffs_, 1);
  EXPECT_EQ(app_->GetOpenLibraries().GetCount(), 0);
  EXPECT_TRUE(Windows().empty());
}

// A server that takes the connection and never answers: while the visit waits, the
// wait cursor shows and the status line names the library; both go when it ends.
TEST_F(ClientWindowsTest, AVisitThatWaitsShowsTheBusyCursorAndAStatusLineUntilItEnds) {
  // The socket listens on loopback with a backlog of 4 and is never read from, so the client's
  // connection is taken but gets no answer and the visit keeps waiting.
  const platform::Socket silent = platform::Socket::Listen(testsupport::FreeListeningPort(), 4, "127.0.0.1");
  ASSERT_TRUE(silent.IsOpen());
  {
    // The profile lock is held while connection 0's port is rewritten to the silent socket's port.
    platform::CriticalSection::Lock lock(app_->GetProfileLock());
    app_->GetCurrentUser()->GetConnection(0)->SetPort(silent.LocalPort());
  }
  const QString connecting = QString::fromStdString("Connecting to the library \"" + library_ + "\" at " +
                                                    Connection(0).GetHost() + ":" +
                                                    std::to_string(silent.LocalPort()) + " as \"ann\"...");
  // This waits until both the override cursor (a wait cursor or not, as `busy` says) and the
  // status line match. Events are processed between checks because both change through the event
  // loop.
  const auto shows = [&](bool busy, const QString& line) {
    return WaitUntil([&] {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      const QCursor* cursor = QApplication::overrideCursor();
      return (cursor != nullptr && cursor->shape() == Qt::WaitCursor) == busy &&
             frame_->statusBar()->currentMessage() == line;
    });
  };
  frame_->show();
  Visit(0);
  ASSERT_EQ(Windows().size(), 1u);
  EXPECT_TRUE(shows(true, connecting)) << frame_->statusBar()->currentMessage().toStdString();
  Windows().front()->close();
  EXPECT_TRUE(shows(false, CMainFrame::kIdlePrompt)) << frame_->statusBar()->currentMessage().toStdString();
}

// The date column is the header's last section. It must be wider than a late-in-the-year,
// late-in-the-day date in the locale's short format, and it must end inside the viewport, so no
// horizontal scrolling is needed at first size.
TEST_F(ClientWindowsTest, TheImportDialogShowsTheWholeDateModifiedColumnAtItsFirstSize) {
  bool checked = false;
  ModalRunner::QueueDialog(
      [&checked](QDialog& dialog) {
        auto* view = dialog.findChild<QTreeView*>("treeView");
        ASSERT_NE(view, nullptr);
        const QHeaderView* header = view->header();
        const int date = header->count() - 1;
        const QString widest =
            QLocale().toString(QDateTime(QDate(2028, 12, 28), QTime(23, 48, 58)), QLocale::ShortFormat);
        EXPECT_GT(header->sectionSize(date), view->fontMetrics().horizontalAdvance(widest));
        EXPECT_LE(header->sectionViewportPosition(date) + header->sectionSize(date), view->viewport()->width());
        checked = true;
        dialog.reject();
      },
      "ImportCertificateDialog");
  frame_->RunRoutedCommand(CommandIds::kImportCertificate);
  EXPECT_TRUE(checked);
}

TEST_F(ClientWindowsTest, TheLibraryWindowTakesTheStoredPaneSizesAndF6GoesRoundThePanes) {
  {
    platform::CriticalSection::Lock lock(app_->GetProfileLock());
    // The assertions below read these sizes as a tree width of 280 and a 200 to 300 split between
    // the two right-hand rows.
    app_->GetCurrentUser()->SetPaneSizes(280, 100, 0, 200, 0, 300, UserProfile::kCurrentLayout);
  }
  frame_->resize(1000, 800);
  frame_->ShowAtStart();
  // Stored pane sizes are only applied or saved once the frame counts as shown; ShowAtStart above
  // is what allows it.
  EXPECT_TRUE(PaneLayout::MayStorePaneSizes());
  Visit(0);
  ASSERT_EQ(Windows().size(), 1u);
  SplitterFrame* window = Windows().front();
  const auto* outer = window->findChild<QSplitter*>("OuterSplitter");
  const auto* inner = window->findChild<QSplitter*>("InnerSplitter");
  ASSERT_TRUE(outer != nullptr && inner != nullptr);
  EXPECT_NE(qobject_cast<CBrannockView*>(outer->widget(0)), nullptr);
  EXPECT_NE(qobject_cast<CRowListView*>(inner->widget(0)), nullptr);
  EXPECT_NE(qobject_cast<LocalFileListView*>(inner->widget(1)), nullptr);
  EXPECT_EQ(outer->sizes().value(0), 280);
  // The rows share the height in the stored proportion.
  const QList<int> rows = inner->sizes();
  ASSERT_EQ(rows.size(), 2);
  // Only the proportion is compared, since the absolute heights depend on the window. For example,
  // rows of 300 and 450 give 300 * 300 / 450 = 200.
  EXPECT_NEAR(rows[0] * 300.0 / rows[1], 200.0, 6.0);

  const auto view = [&](int pane) { return dynamic_cast<CommandTarget*>(window->GetPane(pane)); };
  EXPECT_EQ(window->GetActiveView(), view(0));
  // Next Pane goes round 0, 1, 2 and back to 0. Previous Pane from 0 wraps to 2.
  for (const int expected : {1, 2, 0}) {
    frame_->RunRoutedCommand(CommandIds::kNextPane);
    EXPECT_EQ(window->GetActiveView(), view(expected)) << expected;
  }
  frame_->RunRoutedCommand(CommandIds::kPreviousPane);
  EXPECT_EQ(window->GetActiveView(), view(2));
}

TEST_F(ClientWindowsTest, ALinkThatEndsUnderADialogClosesTheWindowOnceTheDialogReturns) {
  Visit(0);
  ASSERT_EQ(Windows().size(), 1u);
  SplitterFrame* window = Windows().front();
  CBrannockDoc* document = window->GetDocument();
  ASSERT_TRUE(PassUntil([&] { return document->IsFirstRequestSent(); }));
  bool pendingUnderTheDialog = false;
  bool viewsKept = false;
  // The server is stopped while the About dialog is open. The document must be marked
  // close-pending while the window still keeps its document and panes, and the window closes only
  // after the dialog returns.
  ModalRunner::QueueDialog(
      [&](QDialog& dialog) {
        server_.Stop();
        // The dialog's loop runs the passes; the command's hold keeps the library.
        pendingUnderTheDialog = PassUntil([&] { return document->IsClosePending(); });
        viewsKept = window->GetDocument() == document && window->GetPane(0) != nullptr;
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      },
      "CAboutDlg");
  frame_->RunRoutedCommand(CommandIds::kAbout);
  EXPECT_TRUE(pendingUnderTheDialog);
  EXPECT_TRUE(viewsKept);
  EXPECT_TRUE(PassUntil([&] { return app_->GetOpenLibraries().GetCount() == 0; }));
  EXPECT_TRUE(Windows().empty());
}

// A dialog working on the library does not outlive its link: it closes with a notice
// naming it, and what it held is not sent.
TEST_F(ClientWindowsTest, ADialogOfTheLibraryClosesWithANoticeWhenItsLinkEnds) {
  Visit(0);
  ASSERT_EQ(Windows().size(), 1u);
  SplitterFrame* window = Windows().front();
  CBrannockDoc* document = window->GetDocument();
  ASSERT_TRUE(PassUntil([&] { return document->IsFirstRequestSent(); }));
  bool closedByItself = false;
  // This script does not answer the dialog. It stops the server and then processes events and the
  // app's work until the dialog hides itself, which is the behaviour under test.
  ModalRunner::QueueDialog(
      [&](QDialog& dialog) {
        server_.Stop();
        closedByItself = WaitUntil([&] {
          QApplication::processEvents(QEventLoop::AllEvents, 20);
          app_->DoProcessing();
          return !dialog.isVisible();
        });
      },
      "CAddToLibraryDlg");
  int result = QDialog::Accepted;
  std::string title;
  {
    // The Hold keeps the document alive for the dialog's lifetime, as a command would. It is
    // scoped so it is released before the checks below expect the library to go.
    OpenLibraries::Hold hold(app_->GetOpenLibraries(), *document);
    CAddToLibraryDlg dialog(*document, work_, "", true, window->GetPane(2));
    title = dialog.windowTitle().toStdString();
    result = ModalRunner::Exec(dialog);
  }
  EXPECT_TRUE(closedByItself);
  // The dialog closed itself without an OK, so Exec returns Rejected.
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_TRUE(ModalRunner::Unscripted().empty());
  std::string notice = SplitterFrame::kDialogsClosed;
  // The notice text carries a %s, which is replaced with the library's display name. The dialog's
  // title then follows after four spaces, ending with CRLF.
  notice.replace(notice.find("%s"), 2, document->GetDisplayName());
  EXPECT_EQ(Shown().back(), notice + "    " + title + "\r\n");
  EXPECT_TRUE(PassUntil([&] { return app_->GetOpenLibraries().GetCount() == 0; }));
}

TEST_F(ClientWindowsTest, PublishShowsItsCheckMarkWhileAPublicationIsPrepared) {
  Visit(0);
  ASSERT_EQ(Windows().size(), 1u);
  CBrannockDoc* document = Windows().front()->GetDocument();
  QAction* publish = frame_->Action(CommandIds::kPublish);
  const auto* button =
      qobject_cast<QToolButton*>(frame_->findChild<QToolBar*>("ToolBar128")->widgetForAction(publish));
  ASSERT_NE(button, nullptr);
  // Both values are tried in turn. The action and its tool button must follow the document's flag
  // after each refresh, in both directions.
  for (const bool preparing : {true, false}) {
    document->SetPreparingPublication(preparing);
    frame_->RefreshCommands();
    EXPECT_EQ(publish->isChecked(), preparing);
    EXPECT_EQ(button->isChecked(), preparing);
  }
}

TEST_F(ClientWindowsTest, TheSplitTheUserLeftComesBackAfterARestart) {
  // The same steps open the window before and after the restart, so the two splitters are measured
  // at the same frame size of 1000 by 800.
  const auto openWindow = [this] {
    frame_->resize(1000, 800);
    frame_->ShowAtStart();
    Visit(0);
    EXPECT_EQ(Windows().size(), 1u);
    return Windows().empty() ? nullptr : Windows().front()->findChild<QSplitter*>("InnerSplitter");
  };
  QSplitter* inner = openWindow();
  ASSERT_NE(inner, nullptr);
  inner->setSizes({150, 450});
  const QList<int> left = inner->sizes();
  ASSERT_EQ(left.size(), 2);

  // The restart destroys the frame before the app it refers to and clears the shown flag, the same
  // as TearDown. A new app is then built on the same work folder, so it reads the profile the
  // first one left.
  frame_.reset();
  app_.reset();
  PaneLayout::SetWindowShown(false);
  app_ = std::make_unique<CBrannockApp>(work_, "login");
  ASSERT_TRUE(app_->InitInstance());
  frame_ = std::make_unique<CMainFrame>(*app_);
  inner = openWindow();
  ASSERT_NE(inner, nullptr);
  const QList<int> back = inner->sizes();
  ASSERT_EQ(back.size(), 2);
  // Only the ratio is compared, allowing 0.05. For example, a split of 150 and 450 gives 3.0, so a
  // split that comes back as 160 and 480 still passes.
  EXPECT_NEAR(back[1] * 1.0 / back[0], left[1] * 1.0 / left[0], 0.05);
}

TEST_F(ClientWindowsTest, EveryDialogFitsASmallScreenWithItsWholeTitleAndTheListsShowDatesAndHeadings) {
  frame_->ShowAtStart();
  Visit(0);
  ASSERT_EQ(Windows().size(), 1u);
  SplitterFrame* window = Windows().front();
  // The library's name, never the program's own copy of it.
  EXPECT_EQ(window->windowTitle().toStdString(), window->GetDocument()->GetDisplayName());

  // Every dialog must fit into 1000 pixels on the 1280 by 800 offscreen screen, and must be at
  // least as wide as its title bar needs to show the whole title.
  for (const std::unique_ptr<QDialog>& dialog : AllDialogs(*window->GetDocument())) {
    dialog->show();
    const std::string name = dialog->objectName().toStdString();
    EXPECT_LE(dialog->width(), 1000) << name;
    EXPECT_GE(dialog->width(), platform::ui::TitleBarWidth(*dialog)) << name;
    dialog->hide();
  }

  const auto* rows = static_cast<CListViewEx*>(window->GetPane(1));
  const auto* local = static_cast<CListViewEx*>(window->GetPane(2));
  for (const CListViewEx* list : {rows, local}) {
    const QHeaderView& header = list->GetSortHeader();
    const int blank = header.fontMetrics().horizontalAdvance(' ');
    for (int c = 0; c < list->columnCount(); ++c) {
      const QString heading = list->headerItem()->text(c);
      // Each heading needs its text width plus four blanks of room, which leaves space for the
      // sort indicator and margins.
      EXPECT_GE(header.sectionSize(c), header.fontMetrics().horizontalAdvance(heading) + 4 * blank)
          << heading.toStdString();
    }
  }
  // Two date formats are tried, 12-hour with AM/PM and 24-hour with seconds. The document list's
  // date is column 2 and the local list's is column 1.
  for (const QString date : {"12/09/2026 09:41 PM", "28.12.2026 23:48:58"}) {
    EXPECT_GE(rows->GetSortHeader().sectionSize(2), rows->CellWidthToShow(2, date)) << date.toStdString();
    EXPECT_GE(local->GetSortHeader().sectionSize(1), local->CellWidthToShow(1, date)) << date.toStdString();
  }
}

// F1 in a dialog opens the help page at the section of that dialog, its own.
TEST_F(ClientWindowsTest, EveryDialogsHelpTopicIsASectionOfItsOwnInTheHelpPage) {
  QFile file(":/brannock/brannock-help.html");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString page = QString::fromUtf8(file.readAll());
  Visit(0);
  ASSERT_EQ(Windows().size(), 1u);
  std::map<int, std::string> owners;
  for (const std::unique_ptr<QDialog>& dialog : AllDialogs(*Windows().front()->GetDocument())) {
    const auto* client = qobject_cast<const ClientDialog*>(dialog.get());
    if (client == nullptr) continue;
    const std::string name = dialog->objectName().toStdString();
    // emplace fails when a topic is already taken. `owner` then points at the dialog that took it
    // first, which names the clash in the failure.
    const auto [owner, first] = owners.emplace(client->GetHelpTopic(), name);
    EXPECT_TRUE(first) << name << " shares its help topic with " << owner->second;
    // Each topic must have exactly one anchor in the help page. Dialogs that are not ClientDialogs
    // were skipped above.
    const QString anchor = QString("<a name=\"topic%1\"></a>").arg(client->GetHelpTopic());
    EXPECT_EQ(page.count(anchor), 1) << name;
  }
  // The History dialog's anchor must also be followed directly by its heading text.
  const QString history = QString("<a name=\"topic%1\"></a>History<").arg(ClientDialog::HelpTopic(CHistoryDlg::kDialogId));
  EXPECT_TRUE(page.contains(history));
}

TEST_F(ClientWindowsTest, TabVisitsEveryDialogsControlsInTheOrderOfItsLayout) {
  using Chain = std::vector<std::string>;
  // The map is keyed by object name. The folder chooser has an empty object name, and its buttons
  // and check box are known by their text. Each chain lists the controls in the order Tab reaches
  // them.
  const std::map<std::string, Chain> orders = {
      {"CAboutDlg", {"1"}},
      // The parent tree on the left, then what stands beside it, then the rules below.
      {"CAddToLibraryDlg",
       {"1004", "1013", "1014", "1066", "1021", "1007", "1005", "1006", "1008", "1012", "1009", "1010", "1011", "1",
        "2"}},
      {"CCheckoutOptionsDlg", {"1053", "1027", "1028", "1029", "OK", "Cancel"}},
      {"CCommentsDlg", {"1069", "1070", "1071"}},
      // Project and folder, the four boxes, the editions group, the backup group, the buttons.
      {"CGetProjectFilesDlg",
       {"1023", "1024", "1077", "1085", "1042", "1030", "1060", "1055", "1057", "1056", "1026", "1080", "1081",
        "1082", "1058", "1059", "1078", "1079"}},
      {"CInformationDlg", {"1003", "1"}},
      {"CNewEditionDlg", {"1035", "1046", "1047", "1051", "1073", "1074", "1072", "1015", "1075", "1076"}},
      {"COpenLibraryDlg", {"1001", "1083", "1084"}},
      {"COperationProgressDlg", {"1064", "2"}},
      {"CRenameDlg", {"1002", "OK", "Cancel"}},
      {"CHistoryDlg", {"1001", "1002", "1003", "1004", "1005", "Close"}},
      {"CCompareDlg", {"1001", "Close"}},
      {"CCompareProgramDlg", {"1001", "OK", "Cancel"}},
      {"CFindInLibraryDlg", {"1201", "1202", "1203", "1204", "1206", "1207", "1208"}},
      {"", {"pathEdit", "CDirectoryTree", "CDriveComboBox", "Derive all sub-project mappings from this path", "Accept",
            "newFolder", "Cancel"}},   // the folder chooser
  };
  Visit(0);
  ASSERT_EQ(Windows().size(), 1u);
  for (const std::unique_ptr<QDialog>& dialog : AllDialogs(*Windows().front()->GetDocument())) {
    dialog->show();
    const std::string name = dialog->objectName().toStdString();
    // A dialog missing from the map fails here. Any new dialog added to AllDialogs therefore needs
    // its order written down too.
    ASSERT_EQ(orders.count(name), 1u) << name;
    EXPECT_EQ(platform::ui::TabChain(*dialog), orders.at(name)) << name;
    dialog->hide();
  }
}

TEST_F(ClientWindowsTest, TheFilterBoxFiltersAsOneTypesAndEscapeClearsIt) {
  SplitterFrame* window = ShowPlans();
  ASSERT_NE(window, nullptr);
  auto* name = window->GetFilterBar()->findChild<QLineEdit*>("1301");
  auto* holder = window->GetFilterBar()->findChild<QComboBox*>("1302");
  ASSERT_TRUE(name != nullptr && holder != nullptr);
  using Names = std::vector<std::string>;
  const struct {
    const char* typed;
    Names shown;
  } cases[] = {
      {"p", {"plan-b.dwg", "plan.dwg"}},
      {"LA", {"plan-b.dwg", "plan.dwg"}},
      {"n.", {"plan.dwg"}},
  };
  // keyClicks appends to what is already typed, so the box holds "p", then "pLA", then "pLAn.".
  // These match without regard to case, and only plan.dwg contains "plan." at the end.
  for (const auto& c : cases) {
    QTest::keyClicks(name, c.typed);
    EXPECT_EQ(Rows(*window), c.shown) << c.typed;
  }
  // Index 1 of the holder box shows only documents checked out by the user; none are, so the list
  // empties.
  holder->setCurrentIndex(1);   // checked out by me: nothing is
  EXPECT_EQ(Rows(*window), Names{});
  // Escape clears both the name box and the holder choice, bringing back all three rows.
  QTest::keyClick(name, Qt::Key_Escape);
  EXPECT_EQ(Rows(*window), (Names{"notes.txt", "plan-b.dwg", "plan.dwg"}));
  EXPECT_TRUE(name->text().isEmpty());
  EXPECT_EQ(holder->currentIndex(), 0);
}

TEST_F(ClientWindowsTest, EachPaneHasAContextMenuOfItsCommandsEnabledAsItsRulesSay) {
  SplitterFrame* window = ShowPlans();
  ASSERT_NE(window, nullptr);
  const bool publisher = app_->IsPublisher();
  // For publishers, the extra items go just before the last item, so Details stays at the end.
  const auto publisherOnly = [&](std::vector<std::string> items, const std::vector<std::string>& extra) {
    if (publisher) items.insert(items.end() - 1, extra.begin(), extra.end());
    return items;
  };
  CRowListView& rows = RowList(*window);
  const struct {
    int pane;
    QPoint at;
    std::vector<std::string> items;
  } cases[] = {
      {0, Tree(*window).visualItemRect(Tree(*window).currentItem()).center(),
       publisher ? std::vector<std::string>{"32780:&Retrieve documents from Library ...",
                                            "32781:&Map project to local folder ...", "32777:&Add to Library ... (off)",
                                            "32788:&Refresh", "32786:&Delete from Library ...",
                                            "32787:Re&name folder or document ...",
                                            "32782:&Publish new Edition or Supplement ...",
                                            "32783:&Confirm publication details (off)"}
                 : std::vector<std::string>{"32780:&Retrieve documents from Library ...",
                                            "32781:&Map project to local folder ...", "32777:&Add to Library ... (off)",
                                            "32788:&Refresh"}},
      // Nothing ticked: the row pointed at is, and the commands count it.
      {1, rows.visualItemRect(rows.topLevelItem(2)).center(),
       publisherOnly({"32780:&Retrieve 1 document from Library ...", "32779:Check-&out 1 document ...",
                      "32778:Check-&in documents ... (off)", "32789:&Undo check-out ... (off)",
                      "32790:&History ...", "32792:De&tails ..."},
                     {"32786:&Delete 1 document from Library ...", "32787:Re&name 1 document ..."})},
      {2, QPoint(1, 1), {"32777:&Add to Library ... (off)", "1025:Choose local folder"}},
  };
  for (const auto& c : cases) {
    QMenu* menu = window->OpenContextMenu(c.pane, c.at);
    ASSERT_NE(menu, nullptr) << c.pane;
    EXPECT_EQ(Items(*menu), c.items) << c.pane;
    menu->close();
  }
  EXPECT_TRUE(rows.QueryCommand(CommandIds::kCheckOut).enabled);

  // The keyboard opens the menu too, on the focused row: it acts on that row, not on
  // the row ticked before; on a ticked row it acts on all the ticked ones.
  const auto ticked = [&rows] {
    std::vector<int> ticks;
    for (int i = 0; i < rows.topLevelItemCount(); ++i) {
      if (CListViewEx::GetStateImage(*rows.topLevelItem(i)) == DocumentRowModel::kTicked) ticks.push_back(i);
    }
    return ticks;
  };
  // Opening the menu on row 2 with nothing ticked ticked that row.
  ASSERT_EQ(ticked(), std::vector<int>{2});
  rows.setCurrentItem(rows.topLevelItem(1));
  // Shift+F10 opens the menu on the current row, 1. Row 2's tick moves to row 1, and the check-out
  // item counts one document.
  QTest::keyClick(window->GetPane(1), Qt::Key_F10, Qt::ShiftModifier);
  auto* menu = window->findChild<QMenu*>("ContextMenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(ticked(), std::vector<int>{1});
  EXPECT_EQ(menu->findChild<QAction*>("32779")->text(), "Check-&out 1 document ...");
  menu->close();
  rows.setCurrentItem(rows.topLevelItem(0));
  // Space both ticks row 0 and keeps row 1 ticked. The menu opened next then acts on both, without
  // changing the ticks.
  QTest::keyClick(window->GetPane(1), Qt::Key_Space);   // ticks it too
  QTest::keyClick(window->GetPane(1), Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_EQ(ticked(), (std::vector<int>{0, 1}));
  menu = window->findChild<QMenu*>("ContextMenu");
  ASSERT_NE(menu, nullptr);
  menu->close();
  // The Menu key in the tree gives the tree's own items, whatever is ticked in the document list.
  QTest::keyClick(window->GetPane(0), Qt::Key_Menu);
  menu = window->findChild<QMenu*>("ContextMenu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Items(*menu).front(), "32780:&Retrieve documents from Library ...");   // the tree's own
  menu->close();
  QMenu* onRow = window->OpenContextMenu(1, rows.visualItemRect(rows.topLevelItem(0)).center());
  ASSERT_NE(onRow, nullptr);
  frame_->statusBar()->showMessage("the prompt of the item pointed at");
  // Details runs only once the menu has closed, so events are processed until its box shows. The
  // box's text starts with the name of row 0, notes.txt.
  onRow->findChild<QAction*>("32792")->trigger();
  ASSERT_TRUE(PassUntil([&] {
    QCoreApplication::processEvents();   // the item runs once the menu has closed
    return !Shown().empty();
  }));
  EXPECT_EQ(Shown().back().rfind("notes.txt\n", 0), 0u) << Shown().back();
  // The prompt the item showed while pointed at goes once it has run and its box is answered.
  EXPECT_EQ(frame_->statusBar()->currentMessage(), CMainFrame::kIdlePrompt);
}

TEST_F(ClientWindowsTest, OperationsActOnTheTickedDocumentsWhicheverPaneHasTheFocusAndCountThem) {
  SplitterFrame* window = ShowPlans();
  ASSERT_NE(window, nullptr);
  CRowListView& rows = RowList(*window);
  // Space on row 2 (plan.dwg) ticks it.
  rows.setCurrentItem(rows.topLevelItem(2));
  QTest::keyClick(&rows, Qt::Key_Space);
  // With the tree focused, check-out still acts on the ticked document.
  while (window->GetActiveView() != &Tree(*window)) frame_->RunRoutedCommand(CommandIds::kNextPane);
  frame_->RefreshCommands();
  EXPECT_TRUE(frame_->Action(CommandIds::kCheckOut)->isEnabled());
  EXPECT_EQ(frame_->Action(CommandIds::kCheckOut)->text().toStdString(), "Check-&out 1 document ...");
  EXPECT_EQ(frame_->Action(CommandIds::kRetrieve)->text().toStdString(), "&Retrieve 1 document from Library ...");
  ModalRunner::QueueDialog([](QDialog& dialog) { dialog.accept(); }, "CCheckoutOptionsDlg");
  frame_->RunRoutedCommand(CommandIds::kCheckOut);
  // The check-out options dialog is accepted as it is, and the server must then see exactly one
  // check-out.
  EXPECT_TRUE(PassUntil([&] { return checkOuts_ == 1; }));
  EXPECT_TRUE(ModalRunner::Unscripted().empty());
  // Nothing ticked now: the tree answers for its own commands again, in their own words.
  frame_->RefreshCommands();
  EXPECT_FALSE(frame_->Action(CommandIds::kCheckOut)->isEnabled());
  EXPECT_EQ(frame_->Action(CommandIds::kCheckOut)->text().toStdString(), "Check-&out documents ...");
  EXPECT_EQ(frame_->Action(CommandIds::kRetrieve)->text().toStdString(), "&Retrieve documents from Library ...");
  EXPECT_TRUE(frame_->Action(CommandIds::kRetrieve)->isEnabled());
}

TEST_F(ClientWindowsTest, FindInLibraryGoesToTheChosenDocumentInItsProject) {
  // Archive/2004 is a nested project, made inside a new top-level Archive.
  const std::string archive = NewProject(NewProject("", "Archive"), "2004");
  AddDocument(archive, "old plan.txt", "old");
  SplitterFrame* window = ShowPlans();
  ASSERT_NE(window, nullptr);
  // The filter hides every row but notes.txt. Going to a found document must clear it so that the
  // document's row can show.
  QTest::keyClicks(window->GetFilterBar()->findChild<QLineEdit*>("1301"), "notes");   // hides it: cleared on arrival
  std::vector<std::string> found;
  ModalRunner::QueueDialog(
      [&](QDialog& dialog) {
        auto& find = static_cast<CFindInLibraryDlg&>(dialog);
        // The search text is upper case while the name is lower case, so finding it shows the
        // search ignores case.
        QTest::keyClicks(dialog.findChild<QLineEdit*>("1201"), "OLD");
        dialog.findChild<QPushButton*>("1203")->click();
        ASSERT_TRUE(SearchEnds(find));
        const auto* results = dialog.findChild<CListViewEx*>("1206");
        for (int i = 0; i < results->topLevelItemCount(); ++i) {
          // Each result is read as column 1, the project path, then column 0, the name. "1207" is
          // the button that goes to the chosen result.
          found.push_back(results->topLevelItem(i)->text(1).toStdString() + ":" +
                          results->topLevelItem(i)->text(0).toStdString());
        }
        dialog.findChild<QPushButton*>("1207")->click();
      },
      "CFindInLibraryDlg");
  frame_->RunRoutedCommand(CommandIds::kFindInLibrary);
  EXPECT_TRUE(ModalRunner::Unscripted().empty());
  EXPECT_EQ(found, std::vector<std::string>{"Archive/2004:old plan.txt"});
  // After Go To, the document's current project is the nested Archive/2004, and the document list
  // selects the found row once it has filled in.
  const ProjectNode* current =
      window->GetDocument()->GetProjectTree().FindProjectByTreeItem(window->GetDocument()->GetCurrentProjectItem());
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->GetIndexName(), archive);
  CRowListView& rows = RowList(*window);
  EXPECT_TRUE(PassUntil([&] { return rows.currentItem() != nullptr && rows.currentItem()->text(0) == "old plan.txt"; }));
}

// Mapping says what was mapped where; the local list shows the mapped folder at once,
// its Choose Directory starts there, and it goes along with Find's Go To.
TEST_F(ClientWindowsTest, AMappingIsNamedAndTheLocalListFollowsIt) {
  SplitterFrame* window = ShowPlans();
  ASSERT_NE(window, nullptr);
  auto& local = *static_cast<LocalFileListView*>(window->GetPane(2));
  const std::string mapped = work_ + "/plans here";
  ASSERT_TRUE(platform::fs::CreateFolder(mapped));
  // The script fills in the folder chooser's path box; it has no name to match, so it is taken by
  // the next dialog that runs.
  ModalRunner::QueueDialog([&](QDialog& dialog) {
    dialog.findChild<QLineEdit*>("pathEdit")->setText(QString::fromStdString(mapped));
    dialog.accept();
  });
  frame_->RunRoutedCommand(CommandIds::kMapToFolder);
  EXPECT_EQ(Shown(), std::vector<std::string>{"The project \"Plans\" is mapped to the local folder\n" + mapped});
  EXPECT_EQ(local.GetFolder(), mapped);

  std::string offered;
  ModalRunner::QueueDialog([&](QDialog& dialog) {
    offered = dialog.findChild<QLineEdit*>("pathEdit")->text().toStdString();
    dialog.reject();
  });
  const QList<QTreeWidgetItem*> choose = local.findItems("Choose Directory", Qt::MatchExactly);
  ASSERT_EQ(choose.size(), 1);
  // Double-clicking the Choose Directory row opens the chooser. The script records the path it
  // offers, which must be the mapped folder.
  emit local.itemDoubleClicked(choose.front(), 0);
  EXPECT_EQ(offered, mapped);

  // The local list is pointed elsewhere first, so the check below shows that GoToDocument brings
  // it back to Plans' mapping.
  local.ShowFolder(work_);
  window->GoToDocument(plans_, "notes.txt");
  EXPECT_EQ(local.GetFolder(), mapped);
  EXPECT_TRUE(ModalRunner::Unscripted().empty());
}

TEST_F(ClientWindowsTest, MyCheckOutsListsEveryDocumentTheUserHolds) {
  const std::string other = NewProject("", "Other");
  AddDocument(other, "held.txt", "held");
  AddDocument(other, "free.txt", "free");
  // The check-out goes straight to the store as ann, before the window opens; code 0 is taken as
  // success.
  EXPECT_EQ(Store().CheckOutDocuments(other, "held.txt", -1, "ann", false, false).code, 0);
  SplitterFrame* window = ShowPlans();
  ASSERT_NE(window, nullptr);
  std::vector<std::string> found;
  ModalRunner::QueueDialog(
      [&](QDialog& dialog) {
        // My Check-outs starts its search by itself, so the script only waits for it to end.
        // Column 3 holds the holder's name.
        ASSERT_TRUE(SearchEnds(static_cast<CFindInLibraryDlg&>(dialog)));
        const auto* results = dialog.findChild<CListViewEx*>("1206");
        for (int i = 0; i < results->topLevelItemCount(); ++i) {
          found.push_back(results->topLevelItem(i)->text(0).toStdString() + " by " +
                          results->topLevelItem(i)->text(3).toStdString());
        }
        dialog.findChild<QPushButton*>("1208")->click();
      },
      "CFindInLibraryDlg");
  frame_->RunRoutedCommand(CommandIds::kMyCheckOuts);
  EXPECT_EQ(found, std::vector<std::string>{"held.txt by ann"});
}

// What of `view`'s columns does not show whole: a column narrower than its heading's or
// its cells' size hint, and a last column that ends beyond the viewport.
std::vector<std::string> CutColumns(const QTreeView& view) {
  std::vector<std::string> cut;
  const QHeaderView& header = *view.header();
  int end = 0;
  for (int c = 0; c < header.count(); ++c) {
    if (header.isSectionHidden(c)) continue;
    int wanted = header.sectionSizeHint(c);
    for (int r = 0; r < view.model()->rowCount(view.rootIndex()); ++r) {
      wanted = std::max(wanted, view.sizeHintForIndex(view.model()->index(r, c, view.rootIndex())).width());
    }
    if (header.sectionSize(c) < wanted) {
      cut.push_back(view.model()->headerData(c, Qt::Horizontal).toString().toStdString());
    }
    end = std::max(end, header.sectionViewportPosition(c) + header.sectionSize(c));
  }
  if (end > view.viewport()->width()) cut.push_back("columns end at " + std::to_string(end));
  return cut;
}

// Each list of the client at the size its window opens with, holding the rows the
// library gives it: every column shows its heading and its cells whole.
TEST_F(ClientWindowsTest, EveryListShowsItsColumnsWholeAtItsWindowsFirstSize) {
  const std::string archive = NewProject("", "Archive");
  // The long name makes the Archive rows wider than the Plans names, to test the find results and
  // My Check-outs lists.
  AddDocument(archive, "a rather longer name of an old plan.txt", "old");
  // Held, so that My Check-outs lists it.
  EXPECT_EQ(Store().CheckOutDocuments(archive, "a rather longer name of an old plan.txt", -1, "ann", false, false).code,
            0);
  SplitterFrame* window = ShowPlans();
  ASSERT_NE(window, nullptr);
  CRowListView& rows = RowList(*window);
  rows.setCurrentItem(rows.topLevelItem(0));
  // History asks the document list, so focus moves there from the tree to let it act on row 0.
  window->ActivateNextPane(true);   // History asks the document list
  // The dialog a command opens, its list `list` checked once `ready` has run in it.
  const auto inDialog = [this](const char* dialog, const char* list, int command,
                               std::function<void(QDialog&)> ready = [](QDialog&) {}) {
    std::vector<std::string> cut{"did not open"};
    ModalRunner::QueueDialog(
        [&, list](QDialog& shown) {
          ready(shown);
          cut = CutColumns(*shown.findChild<QTreeView*>(list));
          shown.reject();
        },
        dialog);
    frame_->RunRoutedCommand(command);
    return cut;
  };
  const auto searchEnds = [](QDialog& dialog) { EXPECT_TRUE(SearchEnds(static_cast<CFindInLibraryDlg&>(dialog))); };
  // Searching for "." lists every document whose name has a dot, which every name added in this
  // test has.
  const auto findAll = [&searchEnds](QDialog& dialog) {
    dialog.findChild<QLineEdit*>("1201")->setText(".");
    dialog.findChild<QPushButton*>("1203")->click();
    searchEnds(dialog);
  };
  const std::pair<const char*, std::function<std::vector<std::string>()>> lists[] = {
      {"document list", [&] { return CutColumns(rows); }},
      {"local list", [&] { return CutColumns(*static_cast<QTreeView*>(window->GetPane(2))); }},
      {"history", [&] { return inDialog("CHistoryDlg", "1001", CommandIds::kHistory); }},
      {"find results", [&] { return inDialog("CFindInLibraryDlg", "1206", CommandIds::kFindInLibrary, findAll); }},
      {"my check-outs", [&] { return inDialog("CFindInLibraryDlg", "1206", CommandIds::kMyCheckOuts, searchEnds); }},
      {"open library", [&] { return inDialog("COpenLibraryDlg", "1001", CommandIds::kVisitLibrary); }},
      {"import dialog", [&] { return inDialog("ImportCertificateDialog", "treeView", CommandIds::kImportCertificate); }},
  };
  // Each list is measured in turn, in the order given. An empty result means every column showed
  // whole.
  for (const auto& [what, cut] : lists) EXPECT_EQ(cut(), std::vector<std::string>()) << what;
  EXPECT_TRUE(ModalRunner::Unscripted().empty());
}

// The status bar tells whether the active library's link is encrypted.
class ClientWindowsTlsTest : public ClientWindowsTest {
 protected:
  void RegisterCounters() override {
    ClientWindowsTest::RegisterCounters();
    ASSERT_TRUE(server_.EnableTls(TlsSettings::Mode::Required));
  }
};

// The label is empty while no library window is open. It names the link's security only while a
// window is open, and it empties again once that window has closed.
TEST_F(ClientWindowsTest, ThePlainLinkIsShownAsNotEncryptedWhileItsWindowIsOpen) {
  auto* indicator = frame_->findChild<QLabel*>("LinkSecurity");
  ASSERT_NE(indicator, nullptr);
  EXPECT_TRUE(indicator->text().isEmpty());
  Visit(0);
  ASSERT_EQ(Windows().size(), 1u);
  EXPECT_EQ(indicator->text(), "Not encrypted");
  EXPECT_TRUE(indicator->toolTip().contains("plain TCP"));
  Windows().front()->close();
  EXPECT_TRUE(indicator->text().isEmpty());
}

TEST_F(ClientWindowsTlsTest, ATlsLinkIsShownAsTls) {
  Visit(0);
  ASSERT_EQ(Windows().size(), 1u);
  // The indicator is read only once the document is ready, after the link is set up. Its tooltip
  // must name the server's TLS port.
  EXPECT_TRUE(PassUntil([&] { return Windows().front()->GetDocument()->IsReady(); }));
  auto* indicator = frame_->findChild<QLabel*>("LinkSecurity");
  ASSERT_NE(indicator, nullptr);
  EXPECT_EQ(indicator->text(), "TLS");
  EXPECT_TRUE(indicator->toolTip().contains(QString::number(server_.TlsPort()))) << indicator->toolTip().toStdString();
}

// The tree's Delete for the project "Plans" when the account's role there is `role`
// (none: a server of an earlier build, without rights), with the line the command shows.
struct DeleteCase {
  const char* what;
  std::optional<AccountRole> role;
  bool enabled;
  const char* note;   // null: the command's own tip
};

// Parameterised over DeleteCase. With no role, MSGID_LIST_RIGHTS is registered with an empty
// handler, so the document ends up with no rights, as checked below.
class ClientWindowsRightsTest : public ClientWindowsTest, public ::testing::WithParamInterface<DeleteCase> {
 protected:
  void RegisterCounters() override {
    ClientWindowsTest::RegisterCounters();
    if (!GetParam().role) server_.Dispatcher().Register(MSGID_LIST_RIGHTS, {});
  }
};

TEST_P(ClientWindowsRightsTest, DeleteFollowsTheRoleInTheSelectedProject) {
  const DeleteCase& c = GetParam();
  const std::string plans = NewProject("", "Plans");
  // ann is taken out of the publishers, and a Planners group with the case's role over Plans alone
  // is added. Her role in Plans is then the only one that decides.
  if (c.role) {   // the role over Plans only: out of the publishers, into a group of its own
    ASSERT_TRUE(Store().GetGroups().Change([&](GroupTable& table) {
      std::erase(table.Find(LibraryGroups::kPublishers)->members, ann_.GetId());
      table.groups.push_back({"Planners", static_cast<GroupRole>(*c.role), {plans}, {ann_.GetId()}});
      return true;
    }));
  }
  QAction* remove = frame_->Action(CommandIds::kDelete);
  const QString plainTip = remove->toolTip();
  const QString plainPrompt = remove->statusTip();
  Visit(0);
  ASSERT_EQ(Windows().size(), 1u);
  CBrannockDoc* document = Windows().front()->GetDocument();
  // This waits until Plans has a tree item and, when a role was set, until the rights have
  // arrived, so the refresh below sees both.
  const auto shown = [&] {
    const ProjectNode* node = document->GetProjectTree().FindProjectByPath(plans);
    return node != nullptr && node->GetTreeItem() != 0 && (!c.role || document->GetRights().has_value());
  };
  ASSERT_TRUE(PassUntil(shown));
  EXPECT_EQ(document->GetRights().has_value(), c.role.has_value());
  document->SetCurrentProject(document->GetProjectTree().FindProjectByPath(plans)->GetTreeItem());
  frame_->RefreshCommands();
  EXPECT_EQ(remove->isEnabled(), c.enabled);
  // A disabled Delete puts its reason into both the tooltip and the status prompt. Otherwise both
  // keep the texts the action had before the visit.
  EXPECT_EQ(remove->toolTip(), c.note == nullptr ? plainTip : QString(c.note));
  EXPECT_EQ(remove->statusTip(), c.note == nullptr ? plainPrompt : QString(c.note));
}

INSTANTIATE_TEST_SUITE_P(
    Roles, ClientWindowsRightsTest,
    ::testing::Values(
        DeleteCase{"author", AccountRole::kAuthor, false,
                   "Your account may not delete in this project. Ask the administrator for the publisher role here."},
        DeleteCase{"publisher", AccountRole::kPublisher, true, nullptr},
        DeleteCase{"earlier server", std::nullopt, true, nullptr}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) {
      // Test names may hold only letters, digits and underscores, so "earlier server" becomes
      // "earlier_server".
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

}  // namespace
