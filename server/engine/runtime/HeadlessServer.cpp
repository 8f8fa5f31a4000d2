#include "server/engine/runtime/HeadlessServer.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>

#include "common/PathParser.h"
#include "common/WorkingFolderOption.h"
#include "platform/Process.h"
#include "platform/ServiceNotifier.h"
#include "platform/fs.h"
#include "server/engine/requests/RequestDispatcher.h"
#include "server/engine/runtime/CWexmoorApp.h"
#include "server/engine/runtime/NewLibraryTls.h"
#include "server/engine/runtime/ServerConsole.h"
#include "server/store/CWexmoorDoc.h"

namespace {

constexpr std::chrono::milliseconds kListenerStartBound{10000};
constexpr std::chrono::milliseconds kTick{2000};
constexpr std::chrono::milliseconds kShortestTick{10};

std::string Absolute(const std::string& path) { return path.empty() ? path : PathParser::FullPath(path); }

// Prints the status lines from number `printed` on; gives the number printed in all.
std::size_t PrintNewStatusLines(const ServerConsole& console, std::size_t printed, std::ostream& out) {
  const std::vector<std::string> lines = console.GetStatusLines();
  for (std::size_t i = printed; i < lines.size(); ++i) out << lines[i] << '\n';
  return std::max(printed, lines.size());
}

// Ticks twice per watchdog interval at least, so that no beat comes late (yet never
// spins, however short the interval asked for).
timespec TickInterval(const platform::ServiceNotifier& serviceManager) {
  std::chrono::microseconds tick = kTick;
  if (const auto watchdog = serviceManager.WatchdogInterval()) {
    tick = std::max<std::chrono::microseconds>(std::min(tick, *watchdog / 2), kShortestTick);
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(tick);
  return timespec{static_cast<time_t>(seconds.count()),
                  static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(tick - seconds).count())};
}

// The service manager learns that the server is ready once its port listens, and
// then, when it watches, that the server still answers: the listener listens, the
// console's tick (which takes the store's queue section) came back and the library
// root is still there.
class ServiceManagerReport {
 public:
  explicit ServiceManagerReport(const platform::ServiceNotifier& serviceManager) : serviceManager_(serviceManager) {}

  void AfterTick(const ServerConsole& console) {
    if (!serviceManager_.Enabled()) return;
    const ServerConsole::ListenerState state = console.GetListenerState();
    // While a port in use is waited for, the service manager shows why the start takes long.
    if (state == ServerConsole::ListenerState::WaitingForPort) {
      const std::string status = "STATUS=" + console.GetListenerFailure();
      if (status != statusSent_ && serviceManager_.Notify(status)) statusSent_ = status;
    }
    if (state != ServerConsole::ListenerState::Listening) return;
    if (!ready_) {
      ready_ = serviceManager_.Notify("READY=1");
      return;
    }
    const CWexmoorDoc* document = CWexmoorApp::GetDocument();
    if (serviceManager_.WatchdogInterval() && document != nullptr && platform::fs::IsFolder(document->GetRootPath())) {
      serviceManager_.Notify("WATCHDOG=1");
    }
  }
  void Stopping() const { serviceManager_.Notify("STOPPING=1"); }

 private:
  const platform::ServiceNotifier& serviceManager_;
  bool ready_ = false;
  std::string statusSent_;
};


// "the server runs as user NAME (uid N)", for the lines that say why it cannot go on.
std::string RunsAs() {
  return "the server runs as user " + platform::LoginName() + " (uid " + std::to_string(::geteuid()) + ")";
}

// The line that says why the server ends without listening.
int NotListening(CWexmoorApp& app, const ServerConsole& console, std::ostream& err) {
  err << "The server is not listening: " << console.GetListenerFailure() << "; " << RunsAs() << std::endl;
  app.ExitInstance();
  return kCannotStart;
}

}  // namespace

bool ParseServerArguments(const std::vector<std::string>& arguments, HeadlessOptions& options, std::string& error) {
  options = HeadlessOptions{};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--headless") {
      options.headless = true;
    } else if (argument == "--test-hooks") {
      options.testHooks = true;
    } else if (argument == "--new-library-tls") {
      options.newLibraryTls = true;
    } else if (argument == WorkingFolderOption::kCreateFlag) {
      options.createWorkingFolder = true;
    } else if (argument == "--workdir" || argument == "--root") {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        error = argument + " needs a folder";
        return false;
      }
      (argument == "--workdir" ? options.workingFolder : options.rootPath) = arguments[++i];
    } else {
      error = "unknown argument " + argument;
      return false;
    }
  }
  if (options.headless && options.testHooks) {
    error = "--test-hooks needs the windowed server";
    return false;
  }
  return true;
}

std::optional<std::string> PrepareNewLibraryTls(const HeadlessOptions& options, const std::string& workingFolder,
                                                std::string& problem) {
  if (!options.newLibraryTls) return std::string();
  const NewLibraryTls::Outcome tls = NewLibraryTls::Prepare(workingFolder, Absolute(options.rootPath),
                                                            platform::HostName());
  if (tls.ok) return tls.line;
  problem = tls.line + "; " + RunsAs();
  return std::nullopt;
}

std::optional<std::string> ServerWorkingFolder(const HeadlessOptions& options, std::ostream& err) {
  std::string error;
  std::optional<std::string> folder =
      WorkingFolderOption::Resolve(options.workingFolder, options.createWorkingFolder, error);
  if (!folder) err << "wexmoor: " << error << std::endl;
  return folder;
}

int RunHeadlessServer(const HeadlessOptions& options, std::ostream& out, std::ostream& err) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const std::optional<std::string> workingFolder = ServerWorkingFolder(options, err);
  if (!workingFolder) return kCannotStart;
  std::string problem;
  const std::optional<std::string> tlsLine = PrepareNewLibraryTls(options, *workingFolder, problem);
  if (!tlsLine) {
    err << "wexmoor: " << problem << std::endl;
    return kCannotStart;
  }
  if (!tlsLine->empty()) out << *tlsLine << std::endl;
  CWexmoorApp app;
  RequestDispatcher dispatcher;
  app.SetMessageHandler([&dispatcher](RTE& engine, const Msg& request) { return dispatcher.Dispatch(engine, request); });
  app.SetCompanionStarter(options.companion);
  if (!app.InitInstance({*workingFolder, "", Absolute(options.rootPath)})) {
    err << "Wexmoor did not start: " << app.GetStartProblem() << "; " << RunsAs() << std::endl;
    return app.StartMayWorkLater() ? kStartLater : kCannotStart;
  }
  ServerConsole& console = *app.GetConsole();
  const ServerConsole::ListenerState state = console.WaitForListener(kListenerStartBound);
  std::size_t printed = PrintNewStatusLines(console, 0, out);
  out << console.GetUpTimeText() << '\n' << console.GetActiveUserText() << std::endl;
  // A port in use is tried again by the listener, whose lines say when it listens.
  if (state != ServerConsole::ListenerState::Listening && state != ServerConsole::ListenerState::WaitingForPort) {
    return NotListening(app, console, err);
  }

  const platform::ServiceNotifier serviceManager;
  ServiceManagerReport report(serviceManager);
  report.AfterTick(console);
  const timespec tick = TickInterval(serviceManager);
  while (sigtimedwait(&signals, nullptr, &tick) < 0) {
    console.Tick();
    report.AfterTick(console);
    printed = PrintNewStatusLines(console, printed, out);
    out.flush();
    // A port waited for in vain.
    if (console.GetListenerState() == ServerConsole::ListenerState::Failed) return NotListening(app, console, err);
  }
  report.Stopping();
  // What came since the last tick, and every sum still counting, is printed before the stop.
  if (CWexmoorDoc* document = CWexmoorApp::GetDocument()) document->GetNotes().Flush(true);
  PrintNewStatusLines(console, printed, out);
  app.ExitInstance();
  out << "Wexmoor stopped" << std::endl;
  return 0;
}
