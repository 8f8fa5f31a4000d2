#include "server/engine/connections/StartSockets.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <vector>

#include "common/MessageIds.h"
#include "common/RecordFields.h"
#include "server/engine/connections/EngineTestLibrary_test.h"
#include "server/store/CWexmoorDoc.h"
#include "testsupport/TestServer.h"

namespace {

using enginetest::WaitUntil;

TEST(ConnectionBoundTest, LimitsLeaveRoomForFilesAndThreads) {
  EXPECT_EQ(4096, ConnectionBound(RLIM_INFINITY, RLIM_INFINITY));
  EXPECT_EQ(48, ConnectionBound(256, RLIM_INFINITY));   // four descriptors each after a quarter kept
  EXPECT_EQ(10, ConnectionBound(64, RLIM_INFINITY));    // at least 24 kept
  EXPECT_EQ(4096, ConnectionBound(16512, RLIM_INFINITY));  // at most 128 kept
  EXPECT_EQ(29, ConnectionBound(RLIM_INFINITY, 120));   // three threads each after the reserve and the file helpers
  EXPECT_EQ(1, ConnectionBound(100, 10));
  // Connections not logged on: a quarter, never more than 25.
  EXPECT_EQ(25, StrangerBound(1024));
  EXPECT_EQ(10, StrangerBound(42));
  EXPECT_EQ(1, StrangerBound(1));
}

// Console lines that hold `text`.
long CountStatusLines(TestServer& server, const std::string& text) {
  const std::vector<std::string> lines = server.StatusLines();
  return std::count_if(lines.begin(), lines.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

sockaddr_in Loopback4(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The descriptor limit the server's bounds are sized from while it lives.
class DescriptorLimitForTest {
 public:
  explicit DescriptorLimitForTest(unsigned long long limit) { SetDescriptorLimitForTesting(limit); }
  ~DescriptorLimitForTest() { SetDescriptorLimitForTesting(0); }
};

// Opens connections `batch` at a time, sends a few bytes of garbage on three in
// ten, then closes the batch, until stopped or `batches` are done.
void Churn(std::uint16_t port, const std::atomic<bool>& stop, int batches) {
  constexpr int kBatch = 60;
  const sockaddr_in address = Loopback4(port);
  const std::string garbage(60, '\xa5');
  for (int round = 0; round < batches && !stop; ++round) {
    std::vector<platform::Socket> open;
    for (int i = 0; i < kBatch && !stop; ++i) {
      open.push_back(platform::Socket::ConnectStoppable(address, stop, 2000));
      if (i % 10 < 3) open.back().Send(garbage.data(), 1 + static_cast<std::size_t>(round + i) % garbage.size());
    }
  }
}

// Peers that connect and send nothing take the places of connections not logged
// on that they may; a rush of honest logons beside them is still served.
TEST(StrangerBoundTest, IdleConnectionsNeverKeepHonestLogonsOut) {
  constexpr int kIdle = 200;
  constexpr int kHonest = 30;   // more than the bound for connections not logged on
  TestServer server;
  ASSERT_TRUE(server.Start());
  std::vector<UserAccount> accounts;
  for (int i = 0; i < kHonest; ++i) {
    const std::optional<UserAccount> account = server.AddUser("u" + std::to_string(i), "secret", false);
    ASSERT_TRUE(account.has_value());
    accounts.push_back(*account);
  }
  const std::atomic<bool> never{false};
  std::vector<platform::Socket> idle;
  for (int i = 0; i < kIdle; ++i) idle.push_back(platform::Socket::ConnectStoppable(Loopback4(server.Port()), never, 2000));

  std::vector<std::unique_ptr<TestClient>> honest;
  std::vector<std::uint32_t> stamps;
  for (const UserAccount& account : accounts) {
    honest.push_back(server.MakeClient(account));
    ASSERT_TRUE(honest.back()->Connect(server.Port()));
    stamps.push_back(honest.back()->SendLogon(account.GetName(), "secret", account.GetLogonCode()));
  }
  for (std::size_t i = 0; i < honest.size(); ++i) {
    SCOPED_TRACE(accounts[i].GetName());
    TestClient::Reply reply;
    ASSERT_EQ(honest[i]->Receive(reply, 30000), TestClient::ReceiveStatus::Ok);
    EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
    EXPECT_EQ(reply.message.GetOriginalStamp(), stamps[i]);
    const std::uint32_t stamp = honest[i]->Send(MSGID_REFRESH_PROJECTS, "");
    ASSERT_EQ(honest[i]->Receive(reply, 30000), TestClient::ReceiveStatus::Ok);
    EXPECT_EQ(reply.message.GetOriginalStamp(), stamp);
  }
}

// Three threads churn connections that never log on, some sending garbage, while
// ten users log on one after another: each is answered, and the console says how
// many connections were turned away.
TEST(StrangerBoundTest, ChurningStrangersNeverKeepHonestLogonsOut) {
  constexpr int kHonest = 10;
  // Only against a hang: a logon left waiting this long was kept out (the lobby's own
  // limit is a minute), however slow the machine.
  constexpr int kChurnLogonWaitMs = 60000;
  TestServer server;
  ASSERT_TRUE(server.Start());
  std::vector<std::string> names;
  for (int i = 0; i < kHonest; ++i) names.push_back("u" + std::to_string(i));
  const std::vector<UserAccount> accounts = server.AddUsers(names, "secret");
  ASSERT_EQ(accounts.size(), names.size());

  std::atomic<bool> stop{false};
  std::vector<std::thread> churners;
  for (int i = 0; i < 3; ++i) churners.emplace_back(Churn, server.Port(), std::cref(stop), 200);
  std::this_thread::yield();
  for (const UserAccount& account : accounts) {
    SCOPED_TRACE(account.GetName());
    const std::unique_ptr<TestClient> client = server.MakeClient(account);
    ASSERT_TRUE(client->Connect(server.Port()));
    TestClient::Reply reply;
    EXPECT_EQ(client->Logon(account.GetName(), "secret", account.GetLogonCode(), reply, kChurnLogonWaitMs),
              TestClient::ReceiveStatus::Ok);
    EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
  }
  stop = true;
  for (std::thread& churner : churners) churner.join();
  ASSERT_TRUE(WaitUntil([&] { return CountStatusLines(server, "turned away to keep room for logons") > 0; }));
  // How often the line comes is the notice's own test's, with a clock it sets; a slow
  // run past a minute rightly says it twice.
}

// Under a low descriptor limit the console names it with the bound it leaves; the
// small lobby turns strangers away, says so, and still serves a logon.
TEST(StrangerBoundTest, LowDescriptorLimitIsNamedAndTurnedAwayStrangersAreCounted) {
  const DescriptorLimitForTest limit(64);
  TestServer server;
  ASSERT_TRUE(server.Start());
  const std::optional<UserAccount> account = server.AddUser("ann", "secret", false);
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(1, CountStatusLines(server, "The descriptor limit of 64 leaves room for 10 connections at once, "
                                        "2 of them not logged on (16512 allow 4096)"));
  const std::atomic<bool> never{false};
  std::vector<platform::Socket> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(platform::Socket::ConnectStoppable(Loopback4(server.Port()), never, 2000));
  EXPECT_TRUE(WaitUntil([&] { return CountStatusLines(server, "not logged on turned away") == 1; }));
  const std::unique_ptr<TestClient> client = server.MakeClient(*account);
  ASSERT_TRUE(client->Connect(server.Port()));
  TestClient::Reply reply;
  EXPECT_EQ(client->Logon("ann", "secret", account->GetLogonCode(), reply, 5000), TestClient::ReceiveStatus::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
  server.Stop();
}

// 500 clients connect at the same moment and log on (where the descriptor limit
// allows so many); every one is logged on and served, beside the bound for
// connections not logged on.
TEST(ConnectionBoundTest, FiveHundredClientsConnectingAtOnceAreAllServed) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "1500 threads under the thread sanitizer take longer than a test may";
#endif
  constexpr int kClients = 500;
  rlimit limit{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  // The server's three descriptors and the client's one per connection, beside the reserve.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 4 * kClients + 256) {
    GTEST_SKIP() << "the hard descriptor limit is " << limit.rlim_max;
  }
  TestServer server;
  ASSERT_TRUE(server.Start());
  std::vector<std::string> names;
  for (int i = 0; i < kClients; ++i) names.push_back("u" + std::to_string(i));
  const std::vector<UserAccount> accounts = server.AddUsers(names, "secret");
  ASSERT_EQ(accounts.size(), names.size());
  // Each sends its logon as it connects, as clients do, before any answer comes.
  std::vector<std::unique_ptr<TestClient>> clients;
  for (const UserAccount& account : accounts) {
    clients.push_back(server.MakeClient(account));
    ASSERT_TRUE(clients.back()->Connect(server.Port()));
    clients.back()->SendLogon(account.GetName(), "secret", account.GetLogonCode());
  }
  TestClient::Reply reply;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    ASSERT_EQ(clients[i]->Receive(reply, 60000), TestClient::ReceiveStatus::Ok) << accounts[i].GetName();
    ASSERT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED) << accounts[i].GetName();
  }
  EXPECT_EQ(kClients, server.ActiveUserCount());
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const std::uint32_t stamp = clients[i]->Send(MSGID_REFRESH_PROJECTS, "");
    ASSERT_EQ(clients[i]->Receive(reply, 60000), TestClient::ReceiveStatus::Ok) << accounts[i].GetName();
    EXPECT_EQ(reply.message.GetOriginalStamp(), stamp);
  }
}

// The bytes the kernel holds unsent or unacknowledged behind the established
// connection whose local port is `port`; none when there is no such connection.
std::optional<std::size_t> KernelSendQueue(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);   // the column names
  while (std::getline(table, line)) {
    unsigned slot = 0, localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0;
    unsigned long sendQueue = 0;
    if (std::sscanf(line.c_str(), " %u: %x:%x %x:%x %x %lx", &slot, &localAddress, &localPort, &remoteAddress,
                    &remotePort, &state, &sendQueue) == 7 &&
        localPort == port && state == 1 /* established */) {
      return static_cast<std::size_t>(sendQueue);
    }
  }
  return std::nullopt;
}

// A client that asks for a large document and reads none of it leaves the server
// only a small queue in the kernel (beside what its own window took), so many
// stalled retrievals cannot exhaust the machine's TCP memory and slow the others.
TEST(ConnectionBoundTest, AStalledRetrievalLeavesLittleQueuedInTheKernel) {
  constexpr std::size_t kDocument = 8u << 20;
  constexpr std::size_t kMostQueued = (128u << 10) + (64u << 10);   // the limit and one piece beyond it
  TestServer server;
  ASSERT_TRUE(server.Start());
  const std::optional<UserAccount> reader = server.AddUser("reader", "secret", false);
  ASSERT_TRUE(reader);
  ServerProject project;
  ASSERT_EQ(server.Document().CreateProject("", "Large", "", project, false), 0);
  const std::string received = server.RootPath() + "/TemporaryFiles/large.wxf";
  std::ofstream(received, std::ios::binary) << std::string(kDocument, 'x');
  FileStatistics added;
  ASSERT_EQ(server.Document().AddDocument("large.bin", project.GetInternalName(), "reader", "", received,
                                          static_cast<int>(kDocument), added), 0);

  const std::unique_ptr<TestClient> client = server.MakeClient(*reader);
  ASSERT_TRUE(client->Connect(server.Port()));
  TestClient::Reply reply;
  ASSERT_EQ(TestClient::ReceiveStatus::Ok, client->Logon("reader", "secret", reader->GetLogonCode(), reply));
  ASSERT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
  ASSERT_NE(0u, client->Send(MSGID_RETRIEVE,
                             EndRecord(AppendIntField(0, AppendStringField(project.GetInternalName(), "")))));
  // The server's sends come to rest once the client's window and the queue are
  // full: the queue then holds one size for a while (slow under the sanitizers).
  using Clock = std::chrono::steady_clock;
  std::size_t queued = 0;
  Clock::time_point since = Clock::now();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::size_t now = KernelSendQueue(server.Port()).value_or(0);
        if (now == 0 || now != queued) {
          queued = now;
          since = Clock::now();
          return false;
        }
        return Clock::now() - since >= std::chrono::milliseconds(300);
      },
      std::chrono::seconds(120)));
  EXPECT_LE(queued, kMostQueued) << "bytes queued";
}

}  // namespace
