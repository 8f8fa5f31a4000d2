/*
 * Tests for ServerConsoleRuntime, the view the window reads its console texts through. Most tests
 * start a TestServer, wrap its console in a runtime, and then change state through the clock, the
 * document's settings or real client logons. They then read the resulting ConsoleSnapshot from
 * Current() or Refresh(). Texts that only change once a connection thread has caught up are polled
 * through RefreshUntil. The clock override and the listen-retry interval are process-wide, so the
 * tests that set them put them back before they end.
 */
#include "server/ui/ServerConsoleRuntime.h"

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <chrono>

#include "platform/Clock.h"
#include "platform/Socket.h"
#include "server/engine/connections/StartSockets.h"
#include "server/engine/runtime/ServerConsole.h"
#include "server/store/CWexmoorDoc.h"
#include "testsupport/TestServer.h"

namespace {

// Bound for every wait in this file, 10 s. qWaitFor then gives up and returns false, so a state
// that never arrives fails the test instead of hanging it.
constexpr int kWaitMs = 10000;

// The refreshes until `done` holds for the texts (bounded).
template <typename Done>
bool RefreshUntil(ConsoleRuntime& runtime, Done done) {
  // qWaitFor handles pending events between checks and returns true as soon as `done` accepts a
  // fresh snapshot.
  return QTest::qWaitFor([&] { return done(runtime.Refresh()); }, kWaitMs);
}

// Worked numbers: 6 days, 23 hours and 59 minutes is 6*1440 + 23*60 + 59 = 10079 minutes. That is
// one short of a week (7*1440 = 10080), so the week count stays 0. One more minute rolls every
// smaller unit back to 0.
TEST(ServerConsoleRuntime, UpTimeCountsWholeMinutesFromTheStart) {
  platform::LocalTime now{2026, 3, 1, 0, 0, 0};
  // The lambda holds `now` by reference, so each assignment below moves the server's clock. The
  // last line clears the override so later tests use the real clock.
  platform::SetClockForTesting([&now] { return now; });
  TestServer server;
  ASSERT_TRUE(server.Start());
  ServerConsoleRuntime runtime(*server.App().GetConsole());
  EXPECT_EQ("Up Time is 0 week(s), 0 day(s), 0 hour(s), 0 minute(s)", runtime.Current().upTimeText);

  now = {2026, 3, 7, 23, 59, 0};   // 10079 minutes on
  EXPECT_EQ("Up Time is 0 week(s), 6 day(s), 23 hour(s), 59 minute(s)", runtime.Refresh().upTimeText);
  now = {2026, 3, 8, 0, 0, 0};     // 10080 minutes on
  EXPECT_EQ("Up Time is 1 week(s), 0 day(s), 0 hour(s), 0 minute(s)", runtime.Refresh().upTimeText);
  server.Stop();
  platform::SetClockForTesting(nullptr);
}

TEST(ServerConsoleRuntime, TheMachineNameLineShowsTheAddressCertificatesCarryNow) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  ServerConsoleRuntime runtime(*server.App().GetConsole());
  // The line was written at the start, before the listener may have named the host.
  server.Document().GetSettings().SetServerAddress("library.example");
  // Current() shows the address as it is when called. The fourth line (index 3) therefore carries
  // the address set after the runtime was made.
  const std::vector<std::string> lines = runtime.Current().statusLines;
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ("Machine name is library.example", lines[3]);
}

// Each of ann's two connections is listed once. Bob never connects but appears because he is
// locked out.
TEST(ServerConsoleRuntime, UserConnectedTwiceIsListedTwiceAndLockedOutUsersAfterThem) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  const std::optional<UserAccount> ann = server.AddUser("ann", "secret", false);
  const std::optional<UserAccount> bob = server.AddUser("bob", "secret");
  ASSERT_TRUE(ann && bob);
  // UpdateUser applies the lambda to the stored account found by id and reports whether that
  // worked.
  ASSERT_TRUE(server.Document().GetSettings().UpdateUser(bob->GetId(), [](UserAccount& a) { a.LockOut(); }));

  std::string code = ann->GetLogonCode();
  std::vector<std::unique_ptr<TestClient>> clients;
  // Both clients stay open in `clients`, so the server holds two live sessions for ann at the same
  // time.
  for (int i = 0; i < 2; ++i) {
    clients.push_back(server.MakeClient(*ann));
    ASSERT_TRUE(clients.back()->Connect(server.Port()));
    TestClient::Reply reply;
    ASSERT_EQ(TestClient::ReceiveStatus::Ok, clients.back()->Logon("ann", "secret", code, reply));
    ASSERT_EQ(MSGID_LOGON_ACCEPTED, reply.message.GetMessageId());
    code = reply.message.GetBody();   // each logon hands out the next code
  }
  ServerConsoleRuntime runtime(*server.App().GetConsole());
  const std::vector<std::string> expected{"ann", "ann", "bob (Locked out)"};
  // Logons are registered by connection threads, so the test polls. Expected order: ann once per
  // connection, then bob tagged as locked out.
  EXPECT_TRUE(RefreshUntil(runtime, [&](const ConsoleSnapshot& s) { return s.userLines == expected; }));
  // The count line counts connections (2), not distinct users. The run of spaces after the comma
  // is part of the exact text.
  EXPECT_EQ("Active user count is 2,       Locked out user count is 1", runtime.Current().activeUserText);
}

TEST(ServerConsoleRuntime, ChangedPortIsShownAsTheNextStartsPort) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  ServerConsoleRuntime runtime(*server.App().GetConsole());
  const std::string listening = "Listening port is " + std::to_string(server.Port());
  // The new port is chosen to differ from the one in use: 18000, or 18001 when 18000 is already
  // the listening port.
  const int next = server.Port() == 18000 ? 18001 : 18000;
  server.Document().GetSettings().SetPort(next);
  // Index 4 is the port line. at() throws on a short vector rather than reading past it. A saved
  // port that differs adds the suffix while the listener keeps its old port.
  EXPECT_EQ(listening + "; " + std::to_string(next) + " from the next start", runtime.Current().statusLines.at(4));
  // Saving the listening port again drops the suffix.
  server.Document().GetSettings().SetPort(server.Port());
  EXPECT_EQ(listening, runtime.Current().statusLines.at(4));
}

// The listener's wait between tries to listen, for one test.
class ListenRetryInterval {
 public:
  explicit ListenRetryInterval(std::chrono::milliseconds interval) { SetListenRetryIntervalForTesting(interval); }
  // The destructor writes 0 back whatever the constructor set, so only one object should be active
  // at a time.
  ~ListenRetryInterval() { SetListenRetryIntervalForTesting(std::chrono::milliseconds(0)); }
  // Copies are deleted so that only one destructor does the reset.
  ListenRetryInterval(const ListenRetryInterval&) = delete;
  ListenRetryInterval& operator=(const ListenRetryInterval&) = delete;
};

TEST(ServerConsoleRuntime, ABusyPortReplacesThePortLineWithTheReasonAndTheRetry) {
  // A day between tries: the shutdown below ends only if the stop wakes the wait.
  const ListenRetryInterval aDay(std::chrono::hours(24));
  TestServer library;
  // PrepareLibrary yields start options and a port without starting a server, which leaves the
  // port free to be taken below.
  const CWexmoorApp::StartOptions options = library.PrepareLibrary();
  ASSERT_NE(0, library.Port());
  // Listening on the library's port first makes the app's listener find it in use.
  platform::Socket busy = platform::Socket::Listen(library.Port(), 1);
  ASSERT_TRUE(busy.IsOpen());

  CWexmoorApp app;
  ASSERT_TRUE(app.InitInstance(options));
  // The listener must settle in WaitingForPort, neither Listening nor Failed, within 10 s.
  ASSERT_EQ(ServerConsole::ListenerState::WaitingForPort, app.GetConsole()->WaitForListener(std::chrono::milliseconds(kWaitMs)));
  ServerConsoleRuntime runtime(*app.GetConsole());
  const std::vector<std::string> lines = runtime.Refresh().statusLines;
  const std::string port = std::to_string(library.Port());
  // 86400 s is the 24-hour interval set above: 24 * 3600.
  const std::string failure = "Cannot listen on port " + port + ": Address already in use; trying again in 86400 s";
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ("Not listening: " + failure, lines[4]);   // in the port line's place
  // The reason appears once, in the port line's place. Neither the plain port line nor the bare
  // failure text is listed elsewhere.
  for (const std::string& gone : {"Listening port is " + port, failure}) {
    EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), gone));
  }
  app.ExitInstance();
  // After ExitInstance the console is gone, which also shows the day-long wait ended.
  EXPECT_EQ(nullptr, app.GetConsole());
}

}  // namespace
