// How long a stop takes where it has to wake a wait: the server's shutdown with
// logged-on clients, with clients in the middle of a message and while it waits to
// retry a busy port; a library's close after its logoff, and after its server went.
// The tests check that the stop is what ends each wait; the figures are here. Best
// of a few rounds, in ms, with the machine's load at the start. Run from an
// optimised build configured with -DWEX_BUILD_BENCH=ON: <build>/bench/bench_stop
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/ClientPasses.h"
#include "client/document/CBrannockApp.h"
#include "client/document/CBrannockDoc.h"
#include "common/MessageIds.h"
#include "platform/Notifier.h"
#include "platform/ScratchFolder.h"
#include "platform/Socket.h"
#include "server/engine/runtime/CWexmoorApp.h"
#include "server/engine/runtime/ServerConsole.h"
#include "testsupport/TestClient.h"
#include "testsupport/TestServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;
constexpr int kClients = 8;
constexpr auto kReadyBound = std::chrono::seconds(20);

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool WaitFor(const std::function<bool()>& done) {
  for (const auto end = Clock::now() + kReadyBound; Clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// The server started with kClients logged on, each of which, when `midMessage`, has
// sent a request whose body stops short of what its header announced; then its stop.
std::optional<double> ServerStop(TestServer& server, std::vector<UserAccount>& users, bool midMessage) {
  if (!server.Start()) return std::nullopt;
  std::vector<std::unique_ptr<TestClient>> clients;
  for (UserAccount& user : users) {
    clients.push_back(server.MakeClient(user));
    TestClient& client = *clients.back();
    TestClient::Reply reply;
    if (!client.Connect(server.Port()) ||
        client.Logon(user.GetName(), "secret", user.GetLogonCode(), reply) != TestClient::ReceiveStatus::Ok ||
        reply.message.GetMessageId() != MSGID_LOGON_ACCEPTED) {
      return std::nullopt;
    }
    user.SetLogonCode(reply.message.GetBody());
    TestClient::SendOptions shortBody;
    shortBody.announcedLength = 1000;
    if (midMessage && client.Send(MSGID_REFRESH_PROJECTS, "\"\"\n", shortBody) == 0) return std::nullopt;
  }
  if (!WaitFor([&] { return server.App().GetConsole()->GetActiveUserCount() == kClients; })) return std::nullopt;
  const Clock::time_point start = Clock::now();
  server.Stop();
  return SecondsSince(start);
}

// A server that found its port taken and waits to try again; then its stop.
std::optional<double> StopWaitingForThePort(TestServer& library) {
  const CWexmoorApp::StartOptions options = library.PrepareLibrary();
  const platform::Socket busy = platform::Socket::Listen(library.Port(), 1);
  CWexmoorApp app;
  if (!busy.IsOpen() || !app.InitInstance(options) ||
      app.GetConsole()->WaitForListener(kReadyBound) != ServerConsole::ListenerState::WaitingForPort) {
    return std::nullopt;
  }
  const Clock::time_point start = Clock::now();
  app.ExitInstance();
  return SecondsSince(start);
}

// A client with its library open and ready; then the close of that library, with
// the server running (the logoff's goodbye ends the wait) or stopped just before.
std::optional<double> LibraryClose(TestServer& server, int userId, bool serverGone) {
  if (!server.Start()) return std::nullopt;
  const platform::ScratchFolder folder;
  CBrannockDoc* doc = nullptr;
  const char* failure = "";
  std::unique_ptr<CBrannockApp> app = bench::OpenLibraryClient(server, userId, folder, doc, failure);
  if (!app || !bench::PassUntil(*app, [&] { return doc->IsReady(); })) return std::nullopt;
  if (serverGone) server.Stop();
  const Clock::time_point start = Clock::now();
  app->GetOpenLibraries().RequestClose(*doc);
  return SecondsSince(start);
}

void Report(const char* title, const std::optional<double>& seconds) {
  if (seconds) {
    std::printf("%-52s %9.2f ms\n", title, *seconds * 1000.0);
  } else {
    std::printf("%-52s failed\n", title);
  }
}

}  // namespace

int main() {
  platform::SetNotifyHandler([](const platform::Notification&) { return platform::NotifyAnswer::Ok; });
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) > 0) std::printf("load average at the start: %.2f\n", load[0]);
  bool allRan = true;
  const auto report = [&](const char* title, const std::optional<double>& seconds) {
    Report(title, seconds);
    allRan = allRan && seconds.has_value();
  };
  {
    TestServer server;
    std::vector<UserAccount> users;
    const std::optional<UserAccount> reader = server.Start() ? server.AddUser("reader", "secret", false) : std::nullopt;
    for (int i = 0; reader && i < kClients; ++i) {
      const std::optional<UserAccount> user = server.AddUser("user" + std::to_string(i), "secret", false);
      if (user) users.push_back(*user);
    }
    server.Stop();
    if (!reader || users.size() != static_cast<std::size_t>(kClients)) {
      std::printf("the library could not be made\n");
      return 1;
    }
    report("server stop, 8 clients logged on",
           bench::BestOf(kRounds, [&] { return ServerStop(server, users, false); }));
    report("server stop, 8 clients in the middle of a message",
           bench::BestOf(kRounds, [&] { return ServerStop(server, users, true); }));
    report("library close, logoff answered",
           bench::BestOf(kRounds, [&] { return LibraryClose(server, reader->GetId(), false); }));
    report("library close, server stopped just before",
           bench::BestOf(kRounds, [&] { return LibraryClose(server, reader->GetId(), true); }));
    server.Stop();
  }
  {
    TestServer library;
    report("server stop while it waits to retry a busy port",
           bench::BestOf(kRounds, [&] { return StopWaitingForThePort(library); }));
  }
  platform::SetNotifyHandler(nullptr);
  return allRan ? 0 : 1;
}
