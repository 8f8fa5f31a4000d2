// The console ends the sessions of changed accounts while their clients go at the
// same moment: its sends and the connections' closes meet on the same sockets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/MessageIds.h"
#include "platform/CriticalSection.h"
#include "server/engine/connections/EngineTestLibrary_test.h"
#include "server/engine/runtime/ServerConsole.h"
#include "server/store/CWexmoorDoc.h"
#include "testsupport/TestServer.h"

namespace {

using enginetest::WaitUntil;
using Status = TestClient::ReceiveStatus;

// Each of four rounds logs 32 fresh accounts on and removes them all. It then races
// EndChangedSessions against the closing of every even-numbered client, so sends and closes meet
// on the same sockets.
TEST(ServerConsoleSessionsTest, SessionsEndedFromTheConsoleWhileTheirClientsGoAllEnd) {
  constexpr int kRounds = 4;
  constexpr int kClients = 32;
  TestServer server;
  ASSERT_TRUE(server.Start());
  ServerConsole& console = *server.App().GetConsole();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> names;
    for (int i = 0; i < kClients; ++i) names.push_back("r" + std::to_string(round) + "u" + std::to_string(i));
    const std::vector<UserAccount> accounts = server.AddUsers(names, "secret");
    ASSERT_EQ(accounts.size(), names.size());
    std::vector<std::unique_ptr<TestClient>> clients;
    for (const UserAccount& account : accounts) {
      clients.push_back(server.MakeClient(account));
      TestClient::Reply reply;
      ASSERT_TRUE(clients.back()->Connect(server.Port()));
      ASSERT_EQ(clients.back()->Logon(account.GetName(), "secret", account.GetLogonCode(), reply), Status::Ok);
      ASSERT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
    }
    {
      // Removing the accounts makes every session out of date, which is what EndChangedSessions
      // looks for.
      platform::CriticalSection::Lock hold(server.Document().GetUserTableSection());
      for (const UserAccount& account : accounts) server.Document().GetSettings().RemoveUser(account.GetId());
    }
    // Every other client goes as the console ends the sessions; the rest hear why.
    std::thread going([&clients] {
      for (std::size_t i = 0; i < clients.size(); i += 2) clients[i]->Close();
    });
    console.EndChangedSessions();
    going.join();
    // Odd-numbered clients stayed open, so each must read the refusal that was queued before its
    // engine stopped.
    for (std::size_t i = 1; i < clients.size(); i += 2) {
      TestClient::Reply reply;
      ASSERT_EQ(clients[i]->Receive(reply), Status::Ok) << i;
      EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_REFUSED) << i;
    }
    // Tick reaps only connections whose threads have ended and were handed over, hence the wait
    // first. After it, an engine or an active count left behind by the race would show as
    // non-zero.
    ASSERT_TRUE(WaitUntil([&console] { return console.GetLiveConnectionThreadCount() == 0; }));
    console.Tick();
    EXPECT_EQ(console.GetListedEngineCount(), 0u);
    EXPECT_EQ(console.GetActiveUserCount(), 0);
  }
}

}  // namespace
