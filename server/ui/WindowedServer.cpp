/*
 * Runs the server together with its main window. The constructor hands every request the
 * application receives to the dispatcher. Start brings up the application, then the console
 * runtime, the recorder for administration changes, and the main frame, whose menu commands are
 * lambdas over the document and the live console. RunWindowedServer checks for a display and a
 * working folder, creates the QApplication, prepares TLS for a new library, starts and shows the
 * server, and ties CloseOnSignal to CloseInOrder. On destruction the window goes before the
 * application's shutdown.
 */
#include "server/ui/WindowedServer.h"

#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <iostream>

#include "common/FileHelpers.h"
#include "common/PathParser.h"
#include "platform/Notifier.h"
#include "platform/ui/CloseOnSignal.h"
#include "platform/ui/Display.h"
#include "platform/ui/HelpWindow.h"
#include "platform/ui/WhatsThisKey.h"
#include "platform/ui/WindowPlacement.h"
#include "server/engine/runtime/ServerConsole.h"
#include "server/store/CWexmoorDoc.h"
#include "server/ui/CCheckOutControlDlg.h"
#include "server/ui/CGroupsDlg.h"
#include "server/ui/CServerAddressDlg.h"
#include "server/ui/CSetLibraryNameDlg.h"
#include "server/ui/RootMoveCommand.h"
#include "server/ui/ServerNotifier.h"
#include "server/ui/ServerTestHooks.h"

namespace {

// An empty path stays empty; any other path is made full.
std::string Absolute(const std::string& path) { return path.empty() ? path : PathParser::FullPath(path); }

// The small administration dialogs: made for one showing, with their help keys.
template <typename Dialog>
void ShowSmallDialog(CWexmoorDoc& document, QWidget* parent, const std::function<void(Dialog&)>& prepare = {}) {
  // A new dialog for each showing, destroyed when exec returns.
  Dialog dialog(document, parent);
  platform::ui::WhatsThisKey::Install(&dialog, Dialog::kHelpTopic);
  // prepare runs before exec, so values such as the listening port are in place by the time the
  // dialog is shown.
  if (prepare) prepare(dialog);
  dialog.exec();
}

}  // namespace

WindowedServer::WindowedServer() {
  app_.SetMessageHandler([this](RTE& engine, const Msg& request) { return dispatcher_.Dispatch(engine, request); });
}

WindowedServer::~WindowedServer() {
  // The window is released before ExitInstance, so it is gone before the console it reads from is
  // ended.
  frame_.reset();
  app_.ExitInstance();
}

bool WindowedServer::Start(const CWexmoorApp::StartOptions& options) {
  // A second Start while a window exists returns false. A refused InitInstance leaves frame_ null.
  if (frame_ || !app_.InitInstance(options)) return false;
  CWexmoorDoc& document = *CWexmoorApp::GetDocument();
  runtime_ = std::make_unique<ServerConsoleRuntime>(*app_.GetConsole());
  // Changes are labelled with the process's effective user id, so each console line says who made
  // it from the window.
  windowAdministration_ =
      std::make_unique<RunningServer>(*app_.GetConsole(), "in the server window " + RunningServer::ByUser(::geteuid()));
  CMainFrame::Commands commands;
  // The frame's shutdown command ends the application instance.
  commands.shutdown = [this] { app_.ExitInstance(); };
  commands.administration[CMainFrame::kUserAdministration] = [this, &document](QWidget* parent) {
    ShowUserAdministration(document, parent);
  };
  commands.administration[CMainFrame::kGroupAdministration] = [this, &document](QWidget* parent) {
    ShowSmallDialog<CGroupsDlg>(document, parent, [this](CGroupsDlg& dialog) {
      dialog.SetChangeRecorder(windowAdministration_.get());
    });
  };
  commands.administration[CMainFrame::kSetRootPath] = [this, &document](QWidget* parent) {
    // The console is looked up when the command runs. The names lambda asks it each time it is
    // called, so the move sees the sessions of that moment.
    ServerConsole& console = *app_.GetConsole();
    LibraryRootMove::Environment environment;
    environment.loggedOnNames = [&console] { return console.GetLoggedOnUserNames(); };
    RootMoveCommand(document, environment, RootMoveCommand::DialogChooser(parent)).Run();
  };
  commands.administration[CMainFrame::kSetServerAddress] = [this, &document](QWidget* parent) {
    // The port is read when the dialog opens, so the dialog can tell the port being served from a
    // newly saved one.
    const int listening = app_.GetConsole()->GetListeningPort();
    ShowSmallDialog<CServerAddressDlg>(document, parent, [this, listening](CServerAddressDlg& dialog) {
      dialog.SetListeningPort(listening);
      dialog.SetChangeRecorder(windowAdministration_.get());
    });
  };
  commands.administration[CMainFrame::kSetLibraryName] = [this, &document](QWidget* parent) {
    ShowSmallDialog<CSetLibraryNameDlg>(document, parent, [this](CSetLibraryNameDlg& dialog) {
      dialog.SetChangeRecorder(windowAdministration_.get());
    });
  };
  // The check-out dialog has no recorder, so its change adds no administration line.
  commands.administration[CMainFrame::kCheckOutControl] = [&document](QWidget* parent) {
    ShowSmallDialog<CCheckOutControlDlg>(document, parent);
  };
  // Reads the live count each time the frame asks.
  commands.connectedUsers = [this] { return app_.GetConsole()->GetActiveUserCount(); };
  frame_ = std::make_unique<CMainFrame>(*runtime_, document.GetSettings().GetLibraryName(), std::move(commands));
  return true;
}

void WindowedServer::Show() {
  if (frame_) platform::ui::ShowMaximized(*frame_);
}

void WindowedServer::CloseInOrder() {
  // Open dialogs are rejected first; the window's close comes only after that.
  platform::ui::CloseOnSignal::RejectModalWindows();
  // Posted: the rejected dialogs' loops return before the window goes.
  if (frame_) QTimer::singleShot(0, frame_.get(), &QWidget::close);
}

void WindowedServer::ShowUserAdministration(CWexmoorDoc& document, QWidget* parent) {
  // The QPointer becomes null once the dialog is deleted, and only then is a new one made.
  // Otherwise the same dialog, with its state, is shown again.
  if (usersDialog_ == nullptr) {
    usersDialog_ = new CEditUsersDlg(document, parent);
    CEditUsersDlg* dialog = usersDialog_;
    dialog->SetChangeRecorder(windowAdministration_.get());
    // Help opens for the topic the dialog asks for, placed relative to the dialog.
    dialog->SetHelpRequest([dialog](int topic) { platform::ui::HelpWindow::ShowTopic(dialog, topic); });
    platform::ui::WhatsThisKey::Install(dialog, CEditUsersDlg::kUserDetailsHelpContext);
  }
  usersDialog_->exec();
}

int RunWindowedServer(const HeadlessOptions& options, int argc, char** argv, std::ostream& err) {
  // Without a display the program stops with 1 before any QApplication exists.
  if (!platform::ui::HasDisplay()) {
    err << "wexmoor: no display to show the server's window on; use wexmoor --headless to serve without one"
        << std::endl;
    return 1;
  }
  const std::optional<std::string> workingFolder = ServerWorkingFolder(options, err);
  if (!workingFolder) return 1;
  platform::ui::CloseOnSignal::Install();
  QApplication application(argc, argv);
  ServerNotifier::Install();
  std::string problem;
  // nullopt means the TLS preparation failed, with the reason in `problem`. An empty line means
  // there is nothing to report.
  const std::optional<std::string> tlsLine = PrepareNewLibraryTls(options, *workingFolder, problem);
  if (!tlsLine) {
    platform::NotifyText("Wexmoor did not start: " + problem, platform::NotifyIcon::Error);
    return 1;
  }
  WindowedServer server;
  server.App().SetCompanionStarter(options.companion);
  if (!server.Start({*workingFolder, "", Absolute(options.rootPath)})) return 1;
  // Added after Start, so the TLS line follows the start-up lines on the console.
  if (!tlsLine->empty()) server.App().GetConsole()->AddStatusLine(*tlsLine);
  platform::ui::CloseOnSignal closeOnSignal;
  QObject::connect(&closeOnSignal, &platform::ui::CloseOnSignal::requested, [&server] { server.CloseInOrder(); });
  server.Show();
  std::unique_ptr<ServerTestHooks> hooks;
  // Only with the test-hooks option: commands come in on stdin and answers go out on stdout until
  // the event loop ends.
  if (options.testHooks) hooks = std::make_unique<ServerTestHooks>(server, STDIN_FILENO, std::cout);
  application.exec();
  // Reached once the event loop ends, which closing the window brings about.
  return 0;
}
