#include "client/ui/CMainFrame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <chrono>
#include <memory>
#include <thread>

#include "client/document/CBrannockApp.h"
#include "client/records/ClientAppState.h"
#include "client/ui/CAboutDlg.h"
#include "client/ui/CCheckoutOptionsDlg.h"
#include "client/ui/CInformationDlg.h"
#include "client/ui/CListViewEx.h"
#include "client/ui/CommandIds.h"
#include "client/ui/ModalRunner.h"
#include "common/Version.h"
#include "common/ui/CChooseDirectoryDlg.h"
#include "platform/ScratchFolder.h"
#include "platform/ui/HelpWindow.h"
#include "platform/ui/KeyboardWalk_test.h"
#include "platform/ui/QtTestApplication.h"
#include "platform/ui/ScriptedNotifier.h"

namespace {

// A library that only counts the passes that reach it.
class CountingLibrary : public LibraryDocument {
 public:
  // The pass count is held by reference so the test can read it while the frame runs passes; a
  // null thread pointer means the calling thread is not recorded.
  explicit CountingLibrary(int& passes, std::thread::id* passThread = nullptr)
      : passes_(passes), passThread_(passThread) {}
  // Each state query answers as an open, ready library whose link has not ended, so that only
  // ProcessMessages does anything.
  bool IsFirstRequestSent() const override { return true; }
  void SetFirstRequestSent() override {}
  bool IsReady() const override { return true; }
  bool IsLinkEnded() const override { return false; }
  void RequestProjectTree(bool) override {}
  // Each call counts one pass and notes the thread it ran on, which the threading test compares
  // with its own thread.
  bool ProcessMessages(bool) override {
    ++passes_;
    if (passThread_ != nullptr) *passThread_ = std::this_thread::get_id();
    return false;
  }
  void Close() override {}

 private:
  int& passes_;
  std::thread::id* passThread_;
};

class CMainFrameTest : public ::testing::Test {
 protected:
  // In scripted mode a modal dialog runs a script queued for it rather than waiting for input.
  void SetUp() override { ModalRunner::SetScripted(true); }
  // The frame is dropped before the application it refers to; the static layout flag, stored
  // window state and users-modified flag are cleared so that the next test starts from a clean
  // state.
  void TearDown() override {
    frame_.reset();
    app_.reset();
    ModalRunner::SetScripted(false);
    PaneLayout::SetWindowShown(false);
    ClientAppState::SetWindowState(0);
    ClientAppState::ClearUsersModified();
  }
  // Each call makes a new application, so a test can build the publisher and the plain program in
  // turn; the old frame is destroyed first because it holds a reference to the old application.
  CMainFrame& Make(bool publisher) {
    frame_.reset();   // the frame goes before its application
    app_ = std::make_unique<CBrannockApp>(folder_.Path(), "login");
    app_->SetPublisher(publisher);
    EXPECT_TRUE(app_->InitInstance());
    frame_ = std::make_unique<CMainFrame>(*app_);
    return *frame_;
  }
  // Pumps the event loop in 20 ms slices for up to ten seconds and returns the final check, so a
  // timeout reports false rather than hanging.
  static bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  // Records every notification shown to the user; tests compare its list before and after an
  // action.
  platform::ui::ScriptedNotifier notifier_;
  platform::ScratchFolder folder_;
  std::unique_ptr<CBrannockApp> app_;
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(CMainFrameTest, CommandsCarryTheirIdsPromptsAndToolTips) {
  CMainFrame& frame = Make(true);
  struct Case {
    int id;
    const char* statusTip;
    const char* toolTip;
  };
  const Case cases[] = {
      {CommandIds::kVisitLibrary, "Visit a library", "Visit library"},
      {CommandIds::kImportCertificate, "Import library certificate", "Import Certificate ..."},
      {CommandIds::kRetrieve, "Retrieve versions of the selected project(s) and/or documents from the Library",
       "Get document version"},
      {CommandIds::kDelete, "Delete the active highlighted item from the library", "Delete from Library ..."},
      {CommandIds::kChooseLocalFolder, "Choose local folder", "Choose folder"},
  };
  for (const Case& c : cases) {
    const QAction* action = frame.Action(c.id);
    ASSERT_NE(action, nullptr) << c.id;
    // The object name is the decimal command id, which is how the toolbar check below maps buttons
    // back to commands.
    EXPECT_EQ(action->objectName(), QString::number(c.id));
    EXPECT_EQ(action->statusTip(), c.statusTip) << c.id;
    EXPECT_EQ(action->toolTip(), c.toolTip) << c.id;
  }
  EXPECT_EQ(frame.Action(CommandIds::kVisitLibrary)->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(frame.Action(CommandIds::kRefresh)->shortcut(), QKeySequence("F5"));
  EXPECT_TRUE(frame.findChild<QMenu*>("View")->actions().contains(frame.Action(CommandIds::kRefresh)));
  EXPECT_EQ(frame.windowTitle(), "Brannock Publisher");
  EXPECT_EQ(frame.statusBar()->currentMessage(), CMainFrame::kIdlePrompt);

  QStringList menus;
  for (const QAction* menu : frame.menuBar()->actions()) menus << menu->text();
  EXPECT_EQ(menus, QStringList({"&Library", "&View", "&Operations", "&Publications", "&Help"}));
  QList<int> buttons;
  // A separator is listed as 0 and every other button as its command id, so the expected list
  // gives the toolbar's full order.
  for (const QAction* action : frame.findChild<QToolBar*>("ToolBar128")->actions()) {
    buttons << (action->isSeparator() ? 0 : action->objectName().toInt());
  }
  EXPECT_EQ(buttons, QList<int>({57601, 0, 1025, 0, 32784, 0, 32777, 32778, 32779, 32780, 0, 32781, 0, 32782, 32783,
                                 0, 57664, 57669}));
  // Without a library, only the frame's own commands are enabled.
  EXPECT_TRUE(frame.Action(CommandIds::kVisitLibrary)->isEnabled());
  EXPECT_FALSE(frame.Action(CommandIds::kRetrieve)->isEnabled());
  EXPECT_FALSE(frame.Action(CommandIds::kNextPane)->isEnabled());
}

// AccessKeyFaults walks the whole menu bar and returns one entry per problem, so an empty list
// means that every item has its own access key.
TEST_F(CMainFrameTest, EveryMenuItemOfBothProgramsHasAnAccessKeyOfItsOwn) {
  for (const bool publisher : {true, false}) {
    CMainFrame& frame = Make(publisher);
    EXPECT_EQ(platform::ui::AccessKeyFaults(*frame.menuBar()), std::vector<std::string>{}) << publisher;
  }
}

// The dialogs are built without a program flag yet show different titles, so they take the title
// from the application name; that is why the name is set per program here and restored at the end.
TEST_F(CMainFrameTest, EachProgramIsCalledByItsOwnTitleInItsWindowsAndPrompts) {
  const QString before = QApplication::applicationName();
  for (const QString title : {"Brannock Publisher", "Brannock"}) {
    // Only the title "Brannock" is the plain program; the other is the publisher.
    const bool publisher = title != "Brannock";
    QApplication::setApplicationName(CAboutDlg::ProgramTitle(publisher));   // as the program starts
    CMainFrame& frame = Make(publisher);
    EXPECT_EQ(frame.windowTitle(), title);
    EXPECT_EQ(frame.Action(CommandIds::kToolTips)->statusTip(), "Toggles " + title + " tips on and off");
    const CAboutDlg about(publisher);
    EXPECT_EQ(about.windowTitle(), "About " + title);
    EXPECT_EQ(about.findChild<QLabel*>("1000")->text(), title + " Version " + kWexVersion);
    EXPECT_EQ(frame.Action(CommandIds::kAbout)->text(), "&About " + title + "...");
    const CCheckoutOptionsDlg options;
    EXPECT_EQ(options.windowTitle(), title + " - Document checkout options");
    const CInformationDlg information;
    EXPECT_EQ(information.windowTitle(), title + " Information");
    const CChooseDirectoryDlg chooser;
    EXPECT_EQ(chooser.windowTitle(), title + " - Choose Directory / Path");
  }
  QApplication::setApplicationName(before);
}

TEST_F(CMainFrameTest, TheStatusBarReturnsToItsIdleTextOnceACommandHasRun) {
  CMainFrame& frame = Make(true);
  QAction* statusBar = frame.Action(CommandIds::kViewStatusBar);
  // The first trigger hides the status bar and the second shows it again; the idle prompt must
  // return in both cases.
  for (int run = 0; run < 2; ++run) {   // hidden, then shown again
    statusBar->showStatusText();        // as the pointer on the menu item shows it
    EXPECT_EQ(frame.statusBar()->currentMessage(), statusBar->statusTip());
    statusBar->trigger();
    EXPECT_EQ(frame.statusBar()->currentMessage(), CMainFrame::kIdlePrompt) << run;
  }
}

// In the plain program Delete and Rename are never created, while Publish exists but is disabled
// and no target handles it.
TEST_F(CMainFrameTest, ThePlainProgramHasNoDeleteOrRenameAndNoPublishing) {
  CMainFrame& frame = Make(false);
  EXPECT_EQ(frame.Action(CommandIds::kDelete), nullptr);
  EXPECT_EQ(frame.Action(CommandIds::kRename), nullptr);
  ASSERT_NE(frame.Action(CommandIds::kPublish), nullptr);
  EXPECT_FALSE(frame.Action(CommandIds::kPublish)->isEnabled());
  EXPECT_FALSE(frame.QueryCommand(CommandIds::kPublish).handled);
}

// From the first show on, a pass asked for on any thread runs on the window's thread;
// one slow timer stays as a safety net.
TEST_F(CMainFrameTest, FromTheFirstShowAskedPassesRunOnTheWindowThread) {
  CMainFrame& frame = Make(true);
  int passes = 0;
  std::thread::id passThread;
  // The library is opened and a pass is asked for before the window has ever been shown.
  app_->GetOpenLibraries().Open(std::make_unique<CountingLibrary>(passes, &passThread));
  app_->GetOpenLibraries().GetPassRequests().Request();
  QApplication::processEvents();
  EXPECT_EQ(passes, 0);   // nobody runs passes before the first show
  // The safety-net timer is only created by the first show.
  EXPECT_TRUE(frame.findChildren<QTimer*>("ProcessingTimer").isEmpty());
  // Hiding and showing again must not add a second timer, so exactly one is expected afterwards.
  frame.ShowAtStart();
  frame.hide();
  frame.show();
  const QList<QTimer*> timers = frame.findChildren<QTimer*>("ProcessingTimer");
  ASSERT_EQ(timers.size(), 1);
  // At least kTimerMs, so the timer alone cannot account for prompt passes.
  EXPECT_GE(timers.front()->interval(), 1000);
  EXPECT_TRUE(WaitFor([&] { return passes >= 1; }));
  timers.front()->stop();   // only the ask can bring the next pass
  const int before = passes;
  // Asking from another thread must still make the pass run on this thread, which is also the
  // window's thread.
  std::thread link([&] { app_->GetOpenLibraries().GetPassRequests().Request(); });
  link.join();
  EXPECT_TRUE(WaitFor([&] { return passes > before; }));
  EXPECT_EQ(passThread, std::this_thread::get_id());
  frame.close();   // closes the counting library too
  EXPECT_EQ(app_->GetOpenLibraries().GetCount(), 0);
}

// Showing before ShowAtStart stores nothing; after it, minimising leaves the stored state and the
// modified flag alone, while a normal show stores 0 both in the global state and on the current
// user.
TEST_F(CMainFrameTest, TheStoredStateMaximisesTheFirstShowAndMinimisingStoresNothing) {
  CMainFrame& frame = Make(true);
  frame.showNormal();   // before the first show is complete: nothing stored
  EXPECT_FALSE(ClientAppState::AreUsersModified());
  frame.hide();
  ClientAppState::SetWindowState(ClientAppState::kMaximised);
  frame.ShowAtStart();
  EXPECT_TRUE(frame.isMaximized());
  ClientAppState::ClearUsersModified();
  frame.showMinimized();
  EXPECT_EQ(ClientAppState::GetWindowState(), ClientAppState::kMaximised);
  EXPECT_FALSE(ClientAppState::AreUsersModified());
  frame.showNormal();
  EXPECT_EQ(ClientAppState::GetWindowState(), 0);
  EXPECT_TRUE(ClientAppState::AreUsersModified());
  EXPECT_EQ(app_->GetCurrentUser()->GetWindowState(), 0);
}

TEST_F(CMainFrameTest, HelpAboutAndAConnectionThatIsNotTcpIp) {
  CMainFrame& frame = Make(true);
  // Help opens a help window that belongs to the frame, on the frame's own topic.
  frame.Action(CommandIds::kHelp)->trigger();
  ASSERT_NE(platform::ui::HelpWindow::Find(&frame), nullptr);
  EXPECT_EQ(platform::ui::HelpWindow::Find(&frame)->Topic(), CommandIds::kFrameHelpTopic);

  ModalRunner::QueueDialog(
      [](QDialog& dialog) { dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); }, "CAboutDlg");
  frame.Action(CommandIds::kAbout)->trigger();
  EXPECT_EQ(ModalRunner::PendingScripts(), 0);

  const auto openFirstRow = [](QDialog& dialog) {
    auto* list = dialog.findChild<CListViewEx*>("1001");
    list->setCurrentItem(list->topLevelItem(0));
    dialog.findChild<QPushButton*>("1083")->click();
  };
  ModalRunner::QueueDialog([](QDialog& dialog) { dialog.findChild<QPushButton*>("1083")->click(); },
                           "COpenLibraryDlg");
  frame.Action(CommandIds::kVisitLibrary)->trigger();   // no connections: nothing opens, nothing said
  EXPECT_TRUE(notifier_.Received().empty());

  LibraryConnection mail;
  mail.SetName("Mail");
  // An email connection is chosen from the first row, so the visit must stop with the not-TCP/IP
  // message and neither a library nor a window is opened.
  mail.SetKind(LibraryConnection::kEmail);
  app_->GetCurrentUser()->AddConnection(mail);
  ModalRunner::QueueDialog(openFirstRow, "COpenLibraryDlg");
  frame.Action(CommandIds::kVisitLibrary)->trigger();
  ASSERT_EQ(notifier_.Received().size(), 1u);
  EXPECT_EQ(notifier_.Received()[0].text, CMainFrame::kNotTcpIp);
  EXPECT_EQ(app_->GetOpenLibraries().GetCount(), 0);
  EXPECT_TRUE(frame.Area().subWindowList().isEmpty());
  // Every dialog that appeared had a script queued for it.
  EXPECT_TRUE(ModalRunner::Unscripted().empty());
}

TEST_F(CMainFrameTest, ImportingADamagedOrMissingCertificateSaysWhyAndACancelSaysNothing) {
  CMainFrame& frame = Make(true);
  struct Case {
    std::string path;
    std::string shown;   // empty: nothing
  };
  // A file that exists but is not a certificate, a path with no file, and an empty path as a
  // cancelled choice.
  const Case cases[] = {
      {folder_.Put("damaged.wxc", "not a certificate"), "The certificate is invalid or corrupt and has been rejected"},
      {folder_ / "missing.wxc", "Certificate [" + (folder_ / "missing.wxc") + "] does not exist or is not accessible"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Replacing the chooser keeps the file dialog from opening; it captures the case by reference,
    // which stays valid through each iteration.
    frame.SetCertificatePathChooser([&c](QWidget*) { return c.path; });
    const std::size_t before = notifier_.Received().size();
    frame.RunRoutedCommand(CommandIds::kImportCertificate);
    const std::vector<platform::Notification> shown = notifier_.Received();
    ASSERT_EQ(shown.size() - before, c.shown.empty() ? 0u : 1u) << c.path;
    // When nothing new was shown, "" is compared with the expected empty text.
    EXPECT_EQ(shown.size() == before ? "" : shown.back().text, c.shown);
  }
  // No import adds a connection to the current user.
  EXPECT_EQ(app_->GetCurrentUser()->GetConnectionCount(), 0);
}

}  // namespace
