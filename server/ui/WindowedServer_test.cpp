/*
 * Tests of WindowedServer serving a real test library. The fixture prepares the library through
 * TestServer, starts the windowed server on it and waits until it listens. A scripted notifier
 * records every notice and hands out queued answers. Dialog tests schedule a zero-delay timer and
 * then trigger a menu action: trigger blocks in the dialog's exec, the timer fires inside that
 * loop, finds the active modal dialog, changes it, and closes it so that trigger returns. Other
 * tests cover renames from window and shell, refusal of a second instance, shutdown with a client
 * connected or by signal, and the TLS console line.
 */
#include "server/ui/WindowedServer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "platform/fs.h"
#include "platform/ui/HelpWindow.h"
#include "platform/ui/QtTestApplication.h"
#include "platform/ui/ScriptedNotifier.h"
#include "server/admin/LibraryAdministrator.h"
#include "server/admin/RunningServer.h"
#include "server/engine/runtime/ServerConsole.h"
#include "server/store/CWexmoorDoc.h"
#include "server/ui/CWexmoorView.h"
#include "testsupport/FreePort.h"
#include "testsupport/TestServer.h"

namespace {

// Bound for every poll in this file, 10 s.
constexpr int kWaitMs = 10000;

class WindowedServerTest : public ::testing::Test {
 protected:
  // Starts the windowed server on the test library and waits until it listens.
  void StartWindowed() {
    ASSERT_TRUE(windowed_.Start(library_.PrepareLibrary()));
    ASSERT_NE(nullptr, windowed_.Frame());
    ASSERT_EQ(ServerConsole::ListenerState::Listening,
              windowed_.App().GetConsole()->WaitForListener(std::chrono::milliseconds(kWaitMs)));
  }

  // Declared first, so it exists before either server starts and is destroyed after both.
  platform::ui::ScriptedNotifier notifier_;
  TestServer library_;   // the library and its clients; the windowed server serves it
  // Declared last, so the windowed server is destroyed before the library it serves.
  WindowedServer windowed_;
};

TEST_F(WindowedServerTest, TitleAndStatusLinesDescribeTheLibrary) {
  StartWindowed();
  CMainFrame& frame = *windowed_.Frame();
  const std::string name = CWexmoorApp::GetDocument()->GetSettings().GetLibraryName();
  EXPECT_EQ(QString::fromStdString(name + " - Wexmoor"), frame.windowTitle());
  const ConsoleSnapshot& shown = frame.View().Snapshot();
  // Five lines in order: start time, library name, root path, machine name and listening port.
  ASSERT_EQ(5u, shown.statusLines.size());
  EXPECT_EQ(0u, shown.statusLines[0].rfind("Wexmoor started at ", 0));
  EXPECT_EQ("Library Name is " + name, shown.statusLines[1]);
  EXPECT_EQ("Library root path is [" + library_.RootPath() + "]", shown.statusLines[2]);
  EXPECT_EQ(0u, shown.statusLines[3].rfind("Machine name is ", 0));
  EXPECT_EQ("Listening port is " + std::to_string(library_.Port()), shown.statusLines[4]);
  EXPECT_EQ("Up Time is 0 week(s), 0 day(s), 0 hour(s), 0 minute(s)", shown.upTimeText);
  EXPECT_EQ("Active user count is 0", shown.activeUserText);
  // A clean start shows no notice.
  EXPECT_TRUE(notifier_.Received().empty());
  windowed_.Show();
  EXPECT_TRUE(frame.isMaximized());
  frame.showNormal();
  // Un-maximised, the window takes its default size clamped by boundedTo to the screen's available
  // area.
  EXPECT_EQ(QSize(CMainFrame::kDefaultWidth, CMainFrame::kDefaultHeight)
                .boundedTo(frame.screen()->availableGeometry().size()),
            frame.size());
  // Too small for the console: it scrolls.
  frame.resize(200, 100);
  QScrollArea* scroller = frame.findChild<QScrollArea*>("consoleScroller");
  ASSERT_NE(nullptr, scroller);
  // A scroll bar maximum above 0 means the content is larger than the viewport. The test polls
  // because the layout settles through events.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return scroller->horizontalScrollBar()->maximum() > 0 && scroller->verticalScrollBar()->maximum() > 0;
  }, kWaitMs));
}

TEST_F(WindowedServerTest, ARenameShowsInTheTitleAndTheConsoleWithoutARestart) {
  StartWindowed();
  CMainFrame& frame = *windowed_.Frame();
  // A recorder for changes made from outside the window, labelled "from the shell".
  const RunningServer shell(*windowed_.App().GetConsole(), "from the shell");
  const struct {
    const char* what;
    std::string name;
    std::function<void(const std::string&)> rename;
  } cases[] = {
      {"the window's dialog", "Window Name",
       [&frame](const std::string& name) {
         // The timer fires inside the exec started by the trigger below and fills in the name as a
         // user would.
         QTimer::singleShot(0, &frame, [name] {
           auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
           if (dialog == nullptr) return;
           dialog->findChild<QLineEdit*>("libraryName")->setText(QString::fromStdString(name));
           dialog->accept();
         });
         // trigger returns only after the dialog has closed.
         frame.Action(CMainFrame::kSetLibraryName)->trigger();
       }},
      {"the shell", "Shell Name",
       [&shell](const std::string& name) {
         std::ostringstream out;
         std::ostringstream err;
         // The rename runs as the shell command would, through the administrator, with changes
         // recorded by `shell`.
         LibraryAdministrator administrator(*CWexmoorApp::GetDocument(), &shell, {}, out, err);
         EXPECT_EQ(administrator.Run({"set-library-name", name}), LibraryAdministrator::kDone) << err.str();
       }},
  };
  for (const auto& c : cases) {
    c.rename(c.name);
    const QString title = QString::fromStdString(c.name + " - Wexmoor");
    // The title follows both routes without a restart. The test polls because the update reaches
    // the window through events.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.windowTitle() == title; }, kWaitMs)) << c.what;
    ASSERT_GE(frame.View().Snapshot().statusLines.size(), 2u);
    EXPECT_EQ(frame.View().Snapshot().statusLines[1], "Library Name is " + c.name) << c.what;
  }
}

TEST_F(WindowedServerTest, StartUpNoticesAreConsoleLinesThatNeverHoldUpTheListener) {
  const CWexmoorApp::StartOptions options = library_.PrepareLibrary();
  // A partial file in the root's temporary folder, which start-up treats as a leftover.
  const std::string temporary = library_.RootPath() + "/" + CWexmoorDoc::kTemporaryFolderName;
  ASSERT_TRUE(platform::fs::CreateFolder(temporary));
  std::ofstream(temporary + "/Temp1_1.wxf") << "cut short";
  ASSERT_TRUE(windowed_.Start(options));
  EXPECT_EQ(ServerConsole::ListenerState::Listening,
            windowed_.App().GetConsole()->WaitForListener(std::chrono::milliseconds(kWaitMs)));
  // The leftover move is reported as a console line, not as a notice.
  EXPECT_TRUE(notifier_.Received().empty());
  const std::vector<std::string> lines = windowed_.App().GetConsole()->GetStatusLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Moved 1 leftover file(s)", 0) == 0;
  }));
}

TEST_F(WindowedServerTest, UserAdministrationShowsOneUsersDialogWithItsHelp) {
  StartWindowed();
  CMainFrame& frame = *windowed_.Frame();
  std::vector<QWidget*> shown;
  for (int i = 0; i < 2; ++i) {
    // `i` is captured by reference. That holds because the timer fires during this same
    // iteration's trigger.
    QTimer::singleShot(0, &frame, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      shown.push_back(modal);
      auto* dialog = qobject_cast<CEditUsersDlg*>(modal);
      if (dialog == nullptr) return;
      if (i == 0) {   // invalid details: Yes asks for help; leaving discards them
        notifier_.QueueAnswer(platform::NotifyAnswer::Yes);
        notifier_.QueueAnswer(platform::NotifyAnswer::No);
        dialog->AddNewUser();
        QLineEdit* name = dialog->findChild<QLineEdit*>("nameEdit");
        name->setText("../ann");
        // setText alone does not emit textEdited, so it is emitted by hand to make the change look
        // like a user's edit.
        emit name->textEdited(name->text());
        dialog->SaveChanges();
      }
      dialog->reject();
    });
    frame.Action(CMainFrame::kUserAdministration)->trigger();
  }
  ASSERT_EQ(2u, shown.size());
  ASSERT_NE(nullptr, qobject_cast<CEditUsersDlg*>(shown[0]));
  // The same pointer both times: the users dialog is kept between showings.
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_EQ(&frame, shown[0]->parentWidget());
  // The Yes answer opened help. It is found on the dialog and shows the user-details topic.
  platform::ui::HelpWindow* help = platform::ui::HelpWindow::Find(shown[0]);
  ASSERT_NE(nullptr, help);
  EXPECT_EQ(CEditUsersDlg::kUserDetailsHelpContext, help->Topic());
  EXPECT_TRUE(help->toPlainText().contains("User accounts"));
}

// Types `text` into the line edit `name` of `dialog` as a user does.
void TypeInto(QWidget& dialog, const char* name, const QString& text) {
  QLineEdit* edit = dialog.findChild<QLineEdit*>(name);
  // An ASSERT in a void helper ends only the helper, not the calling test.
  ASSERT_NE(nullptr, edit) << name;
  edit->setText(text);
  emit edit->textEdited(text);
}

TEST_F(WindowedServerTest, EachChangeInTheAdministrationDialogsIsOneConsoleLine) {
  StartWindowed();
  CMainFrame& frame = *windowed_.Frame();
  // Built the same way Start labels its recorder, followed by the separator each line uses.
  const std::string by = "Administration in the server window " + RunningServer::ByUser(::geteuid()) + ": ";
  const std::string address = CWexmoorApp::GetDocument()->GetSettings().GetServerAddress();
  const struct {
    int action;
    std::function<void(QDialog&)> change;
    std::string line;
  } cases[] = {
      {CMainFrame::kUserAdministration,
       [](QDialog& dialog) {
         auto& users = static_cast<CEditUsersDlg&>(dialog);
         users.AddNewUser();
         TypeInto(users, "nameEdit", "ann");
         TypeInto(users, "passwordEdit", "secret");
         // The type box index is the UserAccount::kTcpIp value.
         users.findChild<QComboBox*>("typeBox")->setCurrentIndex(UserAccount::kTcpIp);
         users.SaveChanges();
       },
       "User ann added"},
      {CMainFrame::kUserAdministration, [](QDialog& dialog) { static_cast<CEditUsersDlg&>(dialog).ToggleLockStatus(); },
       "User ann locked out"},
      {CMainFrame::kSetServerAddress,
       [](QDialog& dialog) {
         TypeInto(dialog, "serverPort", "6123");
         dialog.accept();
       },
       "Server address " + address + ", port 6123"},
  };
  for (const auto& c : cases) {
    // The count is taken before the change so that only the lines it adds are compared: exactly
    // one per change.
    const std::size_t before = windowed_.App().GetConsole()->GetStatusLines().size();
    QTimer::singleShot(0, &frame, [&c] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      c.change(*dialog);
      // A dialog that stays open after its change, as the users dialog does, is rejected so that
      // trigger returns.
      if (dialog->isVisible()) dialog->reject();
    });
    frame.Action(c.action)->trigger();
    const std::vector<std::string> lines = windowed_.App().GetConsole()->GetStatusLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
              std::vector<std::string>{by + c.line});
  }
}

TEST_F(WindowedServerTest, SecondInstanceOnTheSameLibraryIsRefusedWithoutAWindow) {
  StartWindowed();
  WindowedServer second;
  // A second start on the same library is refused, creates no window and gives exactly one notice.
  EXPECT_FALSE(second.Start(library_.PrepareLibrary()));
  EXPECT_EQ(nullptr, second.Frame());
  ASSERT_EQ(1u, notifier_.Received().size());
  EXPECT_EQ(CWexmoorDoc::kAlreadyRunningText, notifier_.Received()[0].text);
}

TEST_F(WindowedServerTest, LoggedOnClientIsListedAndClosingWithItConnectedEndsInBounds) {
  StartWindowed();
  const std::optional<UserAccount> ann = library_.AddUser("ann", "secret", false);
  ASSERT_TRUE(ann);
  std::unique_ptr<TestClient> client = library_.MakeClient(*ann);
  ASSERT_TRUE(client->Connect(library_.Port()));
  TestClient::Reply reply;
  ASSERT_EQ(TestClient::ReceiveStatus::Ok, client->Logon("ann", "secret", ann->GetLogonCode(), reply));
  ASSERT_EQ(MSGID_LOGON_ACCEPTED, reply.message.GetMessageId());

  // The window's own 2-second refresh lists the user.
  CMainFrame& frame = *windowed_.Frame();
  frame.show();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return frame.View().Snapshot().userLines == std::vector<std::string>{"ann"}; }, kWaitMs));
  // Counts one connection and no locked-out users. The spaces are part of the exact text.
  EXPECT_EQ("Active user count is 1,       Locked out user count is 0", frame.View().Snapshot().activeUserText);

  // Closing the window shuts the server down before close returns: the console is gone and no
  // threads are left.
  frame.close();
  EXPECT_EQ(nullptr, windowed_.App().GetConsole());
  EXPECT_EQ(0, windowed_.App().GetThreadCount());
  // The still-connected client is sent a goodbye as the server ends.
  EXPECT_EQ(TestClient::ReceiveStatus::Ok, client->Receive(reply));
  EXPECT_EQ(MSGID_BYE, reply.message.GetMessageId());
}

TEST_F(WindowedServerTest, ASignalEndsTheOpenDialogThenClosesTheWindowAndTheServer) {
  StartWindowed();
  CMainFrame& frame = *windowed_.Frame();
  frame.show();
  bool consoleDuringDialog = false;
  QTimer::singleShot(0, &frame, [&] {
    // Checks that the console is still alive while the dialog is open, before the signal path
    // runs.
    consoleDuringDialog = QApplication::activeModalWidget() != nullptr && windowed_.App().GetConsole() != nullptr;
    windowed_.CloseInOrder();
    // The window stays until the dialog's loop has returned.
    EXPECT_TRUE(frame.isVisible());
  });
  // trigger returns once CloseInOrder's rejection has ended the dialog's loop.
  frame.Action(CMainFrame::kUserAdministration)->trigger();
  EXPECT_TRUE(consoleDuringDialog);
  // The window's close is posted, so the test polls until the console is gone.
  EXPECT_TRUE(QTest::qWaitFor([&] { return windowed_.App().GetConsole() == nullptr; }, kWaitMs));
  EXPECT_FALSE(frame.isVisible());
  EXPECT_EQ(0, windowed_.App().GetThreadCount());
}

// The console's TLS line says what is served now: each switch in the address dialog,
// served at once, replaces it rather than leaving the old mode standing.
TEST_F(WindowedServerTest, TheConsolesTlsLineFollowsEachSwitchOfTheMode) {
  StartWindowed();
  CMainFrame& frame = *windowed_.Frame();
  // A port free at this moment, used for every TLS case.
  const std::string tlsPort = std::to_string(testsupport::FreeListeningPort());
  const struct {
    int mode;   // index in the dialog's TLS box
    std::string line;
  } cases[] = {
      {2, "TLS required on port " + tlsPort + ", certificate fingerprint "},
      {1, "TLS optional on port " + tlsPort + ", certificate fingerprint "},
      {0, "TLS off: plain connections only"},
      {1, "TLS optional on port " + tlsPort + ", certificate fingerprint "},
  };
  for (const auto& c : cases) {
    QTimer::singleShot(0, &frame, [&c, &tlsPort] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      dialog->findChild<QComboBox*>("tlsMode")->setCurrentIndex(c.mode);
      TypeInto(*dialog, "tlsPort", QString::fromStdString(tlsPort));
      dialog->accept();
      // If the dialog refused OK, it is rejected so that trigger returns.
      if (dialog->isVisible()) dialog->reject();
    });
    frame.Action(CMainFrame::kSetServerAddress)->trigger();
    const std::vector<std::string> lines = windowed_.App().GetConsole()->GetStatusLines();
    std::vector<std::string> tlsLines;
    // Keeps only the lines that start with "TLS ". Exactly one must remain after each switch.
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(tlsLines),
                 [](const std::string& line) { return line.rfind("TLS ", 0) == 0; });
    ASSERT_EQ(tlsLines.size(), 1u) << c.line;
    EXPECT_EQ(tlsLines[0].rfind(c.line, 0), 0u) << tlsLines[0];
  }
}

}  // namespace
