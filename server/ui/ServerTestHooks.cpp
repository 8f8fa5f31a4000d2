/*
 * Line commands that let a test script drive the windowed server. The constructor registers
 * wait-ready, grab, grab-dialog and quit on a LineCommands object given the descriptor and output
 * stream. Each handler answers through its Reply with a success flag and a message. wait-ready
 * polls the listener state on the Qt timer rather than blocking the event loop. grab and
 * grab-dialog save window images as PNG files, and quit answers before closing the main window.
 * Named dialogs are built from a table, run modally, and captured from inside their own exec.
 */
#include "server/ui/ServerTestHooks.h"

#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "platform/ui/HelpWindow.h"
#include "platform/ui/WindowPlacement.h"
#include "server/engine/runtime/ServerConsole.h"
#include "server/store/CWexmoorDoc.h"
#include "server/ui/CCheckOutControlDlg.h"
#include "server/ui/CEditUsersDlg.h"
#include "server/ui/CGroupsDlg.h"
#include "server/ui/CServerAddressDlg.h"
#include "server/ui/CServerChooseDirectoryDlg.h"
#include "server/ui/CSetLibraryNameDlg.h"
#include "server/ui/WindowedServer.h"

namespace {

constexpr int kReadyPollMs = 50;
// 200 polls at 50 ms each bound wait-ready to about 10 s.
constexpr int kReadyPolls = 200;   // 10 s

using DialogMaker = std::function<std::unique_ptr<QDialog>(CWexmoorDoc& document, QWidget* parent)>;

template <typename Dialog>
std::unique_ptr<QDialog> Make(CWexmoorDoc& document, QWidget* parent) {
  // Serves every dialog whose constructor takes the document and a parent.
  return std::make_unique<Dialog>(document, parent);
}

const std::map<std::string, DialogMaker>& DialogMakers() {
  // Built on the first call and shared after that. Apart from "help", these keys are the only
  // names grab-dialog accepts.
  static const std::map<std::string, DialogMaker> makers = {
      {"users", Make<CEditUsersDlg>},
      {"groups", Make<CGroupsDlg>},
      {"address", Make<CServerAddressDlg>},
      {"libraryname", Make<CSetLibraryNameDlg>},
      {"checkout", Make<CCheckOutControlDlg>},
      {"rootpath",
       [](CWexmoorDoc& document, QWidget* parent) -> std::unique_ptr<QDialog> {
         // This dialog takes only a parent, so its starting folder is set from the document's root
         // path instead.
         auto dialog = std::make_unique<CServerChooseDirectoryDlg>(parent);
         dialog->SetInitialPath(document.GetRootPath());
         return dialog;
       }},
      {"about",
       [](CWexmoorDoc&, QWidget* parent) -> std::unique_ptr<QDialog> {
         auto about = std::make_unique<QMessageBox>(parent);
         // The about box is prepared by the main frame's own routine, so the capture matches the
         // one the menu shows.
         CMainFrame::PrepareAbout(*about);
         return about;
       }},
  };
  return makers;
}

}  // namespace

ServerTestHooks::ServerTestHooks(WindowedServer& server, int fd, std::ostream& out, QObject* parent)
    : QObject(parent), server_(server), commands_(fd, out, this) {
  using Words = platform::ui::LineCommands::Words;
  using Reply = platform::ui::LineCommands::Reply;
  // Each wait-ready starts with the full budget of polls.
  commands_.Add("wait-ready", [this](const Words&, Reply reply) { WaitReady(reply, kReadyPolls); });
  commands_.Add("grab", [this](const Words& words, Reply reply) {
    // Returning the reply's result ends the handler after the refusal is sent.
    if (words.size() != 1) return reply(false, "grab needs a file name");
    const bool saved = platform::ui::GrabWindow(*server_.Frame(), QString::fromStdString(words.front()));
    reply(saved, saved ? "" : "cannot write " + words.front());
  });
  commands_.Add("grab-dialog", [this](const Words& words, Reply reply) {
    if (words.size() != 2) return reply(false, "grab-dialog needs a window name and a file name");
    GrabDialog(words[0], words[1], reply);
  });
  commands_.Add("quit", [this](const Words&, Reply reply) {
    // The reply goes out before the window closes, and closing the window shuts the server down.
    reply(true, "");
    server_.Frame()->close();
  });
}

void ServerTestHooks::GrabDialog(const std::string& name, const std::string& path,
                                 platform::ui::LineCommands::Reply reply) {
  CMainFrame& frame = *server_.Frame();
  const QString file = QString::fromStdString(path);
  // Help is not in the table: the frame opens it, it is found as the frame's help window,
  // captured, and closed again.
  if (name == "help") {
    frame.ShowHelp(CMainFrame::kFrameHelpTopic);
    platform::ui::HelpWindow* help = platform::ui::HelpWindow::Find(&frame);
    // When no help window is found, `saved` stays false and the reply reports the file as not
    // written.
    const bool saved = help != nullptr && help->grab().save(file, "PNG");
    if (help != nullptr) help->close();
    return reply(saved, saved ? "" : "cannot write " + path);
  }
  const auto maker = DialogMakers().find(name);
  if (maker == DialogMakers().end()) return reply(false, "no window named " + name);
  // The dialog is parented to the frame but owned by the unique_ptr, so it is destroyed when this
  // call returns.
  const std::unique_ptr<QDialog> dialog = maker->second(*CWexmoorApp::GetDocument(), &frame);
  bool saved = false;
  // Grabbed from inside its own modal run, once exec has shown and filled it.
  QTimer::singleShot(0, dialog.get(), [&saved, &dialog, &file] {
    saved = dialog->grab().save(file, "PNG");
    dialog->done(QDialog::Rejected);
  });
  dialog->exec();
  reply(saved, saved ? "" : "cannot write " + path);
}

// Each call checks the state once and, if it is not yet final, schedules itself again with one
// tick fewer. The event loop is never blocked.
void ServerTestHooks::WaitReady(platform::ui::LineCommands::Reply reply, int ticksLeft) {
  const ServerConsole* console = server_.App().GetConsole();
  // With no console, either before a start or after shutdown, the state counts as NotStarted.
  const auto state = console ? console->GetListenerState() : ServerConsole::ListenerState::NotStarted;
  // Ready means both that the listener is up and that the window is shown.
  if (state == ServerConsole::ListenerState::Listening && server_.Frame()->isVisible()) return reply(true, "");
  // Failed answers at once. Otherwise the failure comes when the count reaches 0: starting from
  // 200, that is after 200 reschedules, about 10 s.
  if (state == ServerConsole::ListenerState::Failed || ticksLeft == 0) return reply(false, "the server is not listening");
  // The reply is copied into the lambda so it outlives this call. With `this` as context, the
  // timer is dropped if the hooks are destroyed first.
  QTimer::singleShot(kReadyPollMs, this, [this, reply, ticksLeft] { WaitReady(reply, ticksLeft - 1); });
}
