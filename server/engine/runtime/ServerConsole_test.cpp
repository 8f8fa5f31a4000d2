/*
 * Drives ServerConsole against a real loopback listener backed by an enginetest::Library. The
 * tests cover the status texts, the listener failure and port-retry states, shutdown with idle and
 * mid-transfer clients, the reaping of ended connections, stranger timing, the connection bound
 * and the handing back of memory. Most tests wait for Listening before they connect, because Start
 * does not wait for the listener.
 */
#include "server/engine/runtime/ServerConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/MessageIds.h"
#include "common/Msg.h"
#include "platform/MemoryPools.h"
#include "server/engine/connections/EngineTestLibrary_test.h"
#include "server/engine/connections/RTE.h"
#include "server/engine/connections/StartSockets.h"
#include "testsupport/FreePort.h"

namespace {

using enginetest::Library;
using enginetest::Loopback;
using enginetest::WaitUntil;

class ServerConsoleTest : public ::testing::Test {
 protected:
  // A console listening on a fresh port (or on `port`).
  std::unique_ptr<ServerConsole> StartConsole(int port = 0) {
    // A port of 0 here means a free port is picked.
    library_.Document().GetSettings().SetPort(port != 0 ? port : testsupport::FreeListeningPort());
    auto console = std::make_unique<ServerConsole>(library_.Host(), library_.Document());
    console->Start();
    return console;
  }
  platform::Socket Connect() {
    return platform::Socket::Connect("127.0.0.1", static_cast<std::uint16_t>(library_.Document().GetSettings().GetPort()));
  }

  Library library_;
};

TEST(ServerConsoleTexts, UpTimeCarriesIntoWeeks) {
  // 10079 minutes is 6 × 1440 + 23 × 60 + 59, one minute short of a week.
  EXPECT_EQ("Up Time is 0 week(s), 6 day(s), 23 hour(s), 59 minute(s)", ServerConsole::FormatUpTime(10079));
  EXPECT_EQ("Up Time is 1 week(s), 0 day(s), 0 hour(s), 0 minute(s)", ServerConsole::FormatUpTime(10080));
  EXPECT_EQ("Up Time is 0 week(s), 0 day(s), 1 hour(s), 1 minute(s)", ServerConsole::FormatUpTime(61));
}

TEST(ServerConsoleTexts, OnlyAnAddressNobodySetGivesWayToTheHostName) {
  // Only an empty address or the one a new library starts with is replaced by the host name.
  EXPECT_TRUE(FollowsHostName(""));
  EXPECT_TRUE(FollowsHostName(ServerSettings::kNewLibraryServerAddress));
  EXPECT_FALSE(FollowsHostName("192.0.2.10"));
  EXPECT_FALSE(FollowsHostName("server.example"));
}

TEST_F(ServerConsoleTest, StatusLinesDescribeTheServer) {
  auto console = StartConsole();
  ASSERT_EQ(ServerConsole::ListenerState::Listening, console->WaitForListener(std::chrono::seconds(10)));
  const std::vector<std::string> lines = console->GetStatusLines();
  // The five lines are start, name, root, machine and port; the machine line is not compared
  // because it depends on the host.
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ(0u, lines[0].find("Wexmoor started at "));
  EXPECT_EQ("Library Name is Default Library Name", lines[1]);
  EXPECT_EQ("Library root path is [" + library_.Root() + "]", lines[2]);
  EXPECT_EQ("Listening port is " + std::to_string(library_.Document().GetSettings().GetPort()), lines[4]);
  EXPECT_EQ("Up Time is 0 week(s), 0 day(s), 0 hour(s), 0 minute(s)", console->GetUpTimeText());
  EXPECT_EQ("Active user count is 0", console->GetActiveUserText());
}

TEST_F(ServerConsoleTest, ListenerFailuresAreReportedWithPortAndReason) {
  platform::Socket busy = platform::Socket::Listen(testsupport::FreeListeningPort(), 1);
  struct Case {
    int port;
    ServerConsole::ListenerState state;
  };
  // A busy port is retried (WaitingForPort), while 70000, beyond the 16-bit port range, and 0 both
  // fail outright.
  for (const Case& c : {Case{busy.LocalPort(), ServerConsole::ListenerState::WaitingForPort},
                        Case{70000, ServerConsole::ListenerState::Failed},
                        Case{0, ServerConsole::ListenerState::Failed}}) {
    const int port = c.port;
    SCOPED_TRACE(port);
    library_.Document().GetSettings().SetPort(port);
    ServerConsole console(library_.Host(), library_.Document());
    console.Start();
    ASSERT_EQ(c.state, console.WaitForListener(std::chrono::seconds(10)));
    EXPECT_NE(std::string::npos, console.GetListenerFailure().find(std::to_string(port)));
    const std::vector<std::string> lines = console.GetStatusLines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), console.GetListenerFailure()));
    console.Shutdown();
    // The listener counts among the host's threads, so zero means it was joined too.
    EXPECT_EQ(0, library_.Host().GetThreadCount());
    EXPECT_EQ(0u, console.GetListedEngineCount());
  }
}

TEST_F(ServerConsoleTest, ShutdownWithoutClientsEndsPromptlyAndThePortIsFreeAgain) {
  auto console = StartConsole();
  ASSERT_EQ(ServerConsole::ListenerState::Listening, console->WaitForListener(std::chrono::seconds(10)));
  const int port = library_.Document().GetSettings().GetPort();
  {
    // The socket closes at the end of this scope; an active count of 1 shows it was accepted
    // first.
    platform::Socket client = Connect();   // leaves a closed connection on the port
    ASSERT_TRUE(WaitUntil([&] { return console->GetActiveUserCount() == 1; }));
  }
  console->Shutdown();
  EXPECT_EQ(0, library_.Host().GetThreadCount());

  // Listening again on the same port shows that Shutdown released it.
  auto again = StartConsole(port);
  EXPECT_EQ(ServerConsole::ListenerState::Listening, again->WaitForListener(std::chrono::seconds(10)));
}

TEST_F(ServerConsoleTest, ThreeClientsRunOnAConnectionThreadEach) {
  auto console = StartConsole();
  ASSERT_EQ(ServerConsole::ListenerState::Listening, console->WaitForListener(std::chrono::seconds(10)));
  std::vector<platform::Socket> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(Connect());
  ASSERT_TRUE(WaitUntil([&] { return console->GetActiveUserCount() == 3; }));
  ASSERT_TRUE(WaitUntil([&] { return console->GetLiveConnectionThreadCount() == 3; }));
  EXPECT_EQ(4, library_.Host().GetThreadCount());   // three connections and the listener
  console->Tick();
  EXPECT_EQ("Active user count is 3,       Locked out user count is 0", console->GetActiveUserText());
}

// A whole first message waiting for a stranger's place is looked at again when a
// stranger may be closed: a quiet one after `quiet`, one stalled mid-message after
// `stalled`, counted from when it was last heard.
TEST_F(ServerConsoleTest, AStrangerFallsDueAfterItsQuietOrStalledTime) {
  using std::chrono::hours;
  auto console = StartConsole();
  ASSERT_EQ(ServerConsole::ListenerState::Listening, console->WaitForListener(std::chrono::seconds(10)));
  // No strangers means no due time.
  EXPECT_FALSE(console->NextStrangerDue(hours(1), hours(3)).has_value());

  platform::Socket stranger = Connect();
  ASSERT_TRUE(WaitUntil([&] { return console->GetStrangerCount() == 1; }));
  const auto quietDue = console->NextStrangerDue(hours(1), hours(3));
  ASSERT_TRUE(quietDue.has_value());

  // Half a header: the stranger now waits mid-message, due two hours sooner.
  const std::string half(Msg::kHeaderSize / 2, 'x');
  ASSERT_EQ(platform::IoStatus::Ok, stranger.Send(half.data(), half.size()).status);
  EXPECT_TRUE(WaitUntil([&] {
    const auto due = console->NextStrangerDue(hours(1), hours(3));
    // With stalled at 1 h against quiet at 3 h, the due time moves about two hours earlier, so it
    // falls before quietDue minus one hour.
    return due && *due < *quietDue - hours(1);
  }));
  console->Shutdown();
}

TEST_F(ServerConsoleTest, FreeMemoryIsHandedBackOnceTheLastConnectionHasGone) {
  // Static: the hook may outlive a failed assertion.
  static std::atomic<int> handedBack{0};
  handedBack = 0;
  platform::SetHandBackHookForTesting([] { ++handedBack; });
  auto console = StartConsole();
  ASSERT_EQ(ServerConsole::ListenerState::Listening, console->WaitForListener(std::chrono::seconds(10)));
  std::vector<platform::Socket> clients;
  for (int i = 0; i < 2; ++i) clients.push_back(Connect());
  ASSERT_TRUE(WaitUntil([&] { return console->GetLiveConnectionThreadCount() == 2; }));
  // No hand-back may happen while connections are still listed.
  EXPECT_EQ(0, handedBack.load());
  for (platform::Socket& client : clients) client.Close();
  // No Tick runs here: the reaping that ConnectionEnded wakes the listener for has to reach the
  // empty list on its own.
  EXPECT_TRUE(WaitUntil([&] { return handedBack.load() > 0; }));
  platform::SetHandBackHookForTesting(nullptr);
}

TEST_F(ServerConsoleTest, TickListsLoggedOnAndLockedOutUsers) {
  UserAccount locked;
  locked.SetId(8);
  locked.SetName("bob");
  locked.LockOut();
  library_.Document().GetSettings().AddUser(locked);
  auto console = StartConsole();
  ASSERT_EQ(ServerConsole::ListenerState::Listening, console->WaitForListener(std::chrono::seconds(10)));
  console->Tick();
  // bob is locked out but not connected, so only the locked-out line appears.
  EXPECT_EQ((std::vector<std::string>{"bob (Locked out)"}), console->GetUserLines());
  EXPECT_EQ("Active user count is 0,       Locked out user count is 1", console->GetActiveUserText());
}

TEST_F(ServerConsoleTest, ManyShortConnectionsKeepListAndThreadsBounded) {
  auto console = StartConsole();
  ASSERT_EQ(ServerConsole::ListenerState::Listening, console->WaitForListener(std::chrono::seconds(10)));
  // A header from an unknown user: the server ends the connection at once.
  std::string stranger = library_.Frame(MSGID_LOGON, "", true);
  stranger[0] = static_cast<char>(stranger[0] ^ 1);
  // The largest list size and thread count seen across the cycles show whether reaping keeps up.
  std::size_t mostListed = 0;
  int mostThreads = 0;
  for (int i = 0; i < 2000; ++i) {
    enginetest::Loopback client(Connect());
    ASSERT_TRUE(client.Send(stranger));
    ASSERT_TRUE(client.ClosedByServer());
    mostListed = std::max(mostListed, console->GetListedEngineCount());
    mostThreads = std::max(mostThreads, library_.Host().GetThreadCount());
  }
  // Ended connections are reaped while the server runs: the list never grows with the
  // number of cycles (a few may linger while their threads finish on a busy machine).
  EXPECT_LE(mostListed, 16u);
  EXPECT_LE(mostThreads, 16);
  ASSERT_TRUE(WaitUntil([&] { return console->GetActiveUserCount() == 0; }));
  console->Tick();
  // After a Tick at most one entry may remain, for a thread still finishing.
  EXPECT_LE(console->GetListedEngineCount(), 1u);
  EXPECT_TRUE(WaitUntil([&] { return console->GetLiveConnectionThreadCount() == 0; }));
}

TEST_F(ServerConsoleTest, ShutdownWithClientsMidTransferEndsInBound) {
  auto console = StartConsole();
  ASSERT_EQ(ServerConsole::ListenerState::Listening, console->WaitForListener(std::chrono::seconds(10)));
  // Each client announces the longest logon body and sends only part of it.
  const std::string frame = library_.Frame(MSGID_LOGON, std::string(RTE::kMaxLogonBodyLength, 'b'), true);
  std::vector<platform::Socket> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(Connect());
    // The header plus 100 body bytes leave each engine waiting mid-message when Shutdown comes.
    const std::string part = frame.substr(0, Msg::kHeaderSize + 100);
    std::size_t sent = 0;
    while (sent < part.size()) {
      const platform::IoResult result = clients.back().Send(part.data() + sent, part.size() - sent);
      ASSERT_NE(platform::IoStatus::Failed, result.status);
      sent += result.bytes;
      // After a partial send, wait until the socket can take more.
      if (sent < part.size()) clients.back().WaitWritable(100);
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return console->GetActiveUserCount() == 8; }));
  console->Shutdown();
  // Shutdown has to join every engine stuck mid-body and list nothing afterwards.
  EXPECT_EQ(0u, console->GetListedEngineCount());
  EXPECT_EQ(0, library_.Host().GetThreadCount());
}

TEST(ConnectionBoundTest, ConnectionsBeyondTheBoundAreClosedAndTheOthersServed) {
  Library library;
  // Every request is answered with its stamp.
  library.Host().SetMessageHandler([](RTE& engine, const Msg& request) {
    Msg& reply = engine.GetReplyMessage();
    reply.SetMessageId(MSGID_BYE);
    reply.SetBody(std::string());
    reply.SetOriginalStamp(request.GetOriginalStamp());
    return engine.QueueMessage(reply);
  });
  // Room for both as connections not logged on that have sent nothing yet.
  SetConnectionBoundForTesting(2, 4);
  const std::uint16_t port = testsupport::FreeListeningPort();
  library.Document().GetSettings().SetPort(port);
  ServerConsole console(library.Host(), library.Document());
  console.Start();
  ASSERT_EQ(ServerConsole::ListenerState::Listening, console.WaitForListener(std::chrono::seconds(10)));

  auto connect = [port] { return std::make_unique<Loopback>(platform::Socket::Connect("127.0.0.1", port)); };
  std::vector<std::unique_ptr<Loopback>> served;
  for (int i = 0; i < 2; ++i) served.push_back(connect());
  ASSERT_TRUE(WaitUntil([&] { return console.GetActiveUserCount() == 2; }));
  // A third client beyond the bound is closed by the server, while the two served ones still get
  // answers.
  EXPECT_TRUE(connect()->ClosedByServer());

  std::uint32_t stamp = 10;
  for (const auto& client : served) {
    ASSERT_TRUE(client->Send(library.Frame(MSGID_REFRESH_PROJECTS, "", true, ++stamp)));
    // The reply header carries back the request's stamp, which tells each client's answer apart.
    EXPECT_EQ(stamp, library.DecodeHeader(client->Receive(Msg::kHeaderSize)).GetOriginalStamp());
  }
  console.Shutdown();
  // The testing bound is reset after Shutdown so it does not carry into later tests.
  SetConnectionBoundForTesting(0, 0);
}

// A port in use is tried again, with a status line each time, and listened on as
// soon as it is free.
TEST(ListenerRetryTest, TheListenerListensOnceTheBusyPortIsFreed) {
  Library library;
  platform::Socket busy = platform::Socket::Listen(testsupport::FreeListeningPort(), 1);
  ASSERT_TRUE(busy.IsOpen());
  const std::uint16_t number = busy.LocalPort();
  const std::string port = std::to_string(number);
  library.Document().GetSettings().SetPort(number);
  // A short interval lets several retries happen quickly.
  SetListenRetryIntervalForTesting(std::chrono::milliseconds(20));
  ServerConsole console(library.Host(), library.Document());
  console.Start();
  ASSERT_EQ(ServerConsole::ListenerState::WaitingForPort, console.WaitForListener(std::chrono::seconds(10)));
  // The failure text names the port and the system's reason.
  EXPECT_NE(std::string::npos, console.GetListenerFailure().find("port " + port + ": Address already in use"));
  const auto retries = [&] {
    const std::vector<std::string> lines = console.GetStatusLines();
    return std::count(lines.begin(), lines.end(), console.GetListenerFailure());
  };
  ASSERT_TRUE(WaitUntil([&] { return retries() >= 2; }));   // a line for every try

  busy.Close();
  ASSERT_TRUE(WaitUntil([&] { return console.GetListenerState() == ServerConsole::ListenerState::Listening; }));
  const std::vector<std::string> lines = console.GetStatusLines();
  // Once the port is free, the last status line announces listening on it.
  EXPECT_EQ("The port " + port + " is free: listening", lines.back());
  const auto client = std::make_unique<Loopback>(platform::Socket::Connect("127.0.0.1", number));
  // A connection accepted after the retry shows the listener really serves.
  EXPECT_TRUE(WaitUntil([&] { return console.GetActiveUserCount() == 1; }));
  console.Shutdown();
  // Reset so later tests use the usual retry interval.
  SetListenRetryIntervalForTesting(std::chrono::milliseconds(0));
}

}  // namespace
