// What idle connections cost the server: N connections (default 1000) log on to a
// real server on 127.0.0.1 and then send nothing. Over a quiet window of a few
// seconds the process's CPU time (as a share of one core) and context switches a
// second are measured, and the resident memory the connections added, per
// connection. The clients are plain sockets without threads in this process, so
// what is measured is the server's (their few bytes each of client state are
// counted with the server's memory). Ratio lines set each figure against its
// goal (1 or more meets it). Run from an optimised build configured
// with -DWEX_BUILD_BENCH=ON: <build>/bench/bench_idle_connections [connections]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "common/MessageIds.h"
#include "platform/MemoryPools.h"
#include "testsupport/TestServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultConnections = 1000;
constexpr std::chrono::seconds kQuietWindow{5};
constexpr double kGoalCorePercent = 2.0;
constexpr double kGoalSwitchesPerSecond = 200.0;
constexpr double kGoalKiBPerConnection = 256.0;

// Logs `count` connections on, the accounts' codes chained from one logon to the
// next; fewer when the server refused one.
std::vector<std::unique_ptr<TestClient>> LogOn(TestServer& server, std::vector<UserAccount>& accounts, int count) {
  std::vector<std::unique_ptr<TestClient>> clients;
  TestClient::Reply reply;
  for (int i = 0; i < count; ++i) {
    UserAccount& account = accounts[static_cast<std::size_t>(i) % accounts.size()];
    auto client = server.MakeClient(account);
    if (!client->Connect(server.Port()) ||
        client->Logon(account.GetName(), "secret", account.GetLogonCode(), reply) != TestClient::ReceiveStatus::Ok ||
        reply.message.GetMessageId() != MSGID_LOGON_ACCEPTED) {
      std::printf("connection %d was not logged on\n", i + 1);
      break;
    }
    account.SetLogonCode(reply.message.GetBody());
    clients.push_back(std::move(client));
  }
  return clients;
}

void PrintRatio(const char* what, double goal, double measured, bool atMost) {
  if (measured <= 0) {
    std::printf("ratio %s: goal met with nothing measured\n", what);
    return;
  }
  std::printf("ratio %s: %.2f (1 or more meets it)\n", what, atMost ? goal / measured : measured / goal);
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetUpServerAllocator();
  const int wanted = argc > 1 ? std::atoi(argv[1]) : kDefaultConnections;
  TestServer server;
  if (!server.Start()) {
    std::printf("the server did not start\n");
    return 1;
  }
  std::vector<UserAccount> accounts;
  for (int i = 0; i < 8; ++i) {
    std::optional<UserAccount> account = server.AddUser("idle" + std::to_string(i), "secret", false);
    if (!account) return 1;
    accounts.push_back(*account);
  }
  // Warm the allocator's pools and the thread stacks with one connection first.
  {
    auto warm = LogOn(server, accounts, 1);
  }
  const std::size_t before = platform::ResidentBytes();
  std::vector<std::unique_ptr<TestClient>> clients = LogOn(server, accounts, wanted);
  const int connections = static_cast<int>(clients.size());
  // Let the connections settle (their threads have started and gone to sleep).
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::size_t after = platform::ResidentBytes();

  const bench::Usage start = bench::ProcessUsage();
  const Clock::time_point began = Clock::now();
  std::this_thread::sleep_for(kQuietWindow);
  const bench::Usage end = bench::ProcessUsage();
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();

  const double corePercent = 100.0 * (end.cpuSeconds - start.cpuSeconds) / seconds;
  const double switchesPerSecond = static_cast<double>(end.switches - start.switches) / seconds;
  const double kiBPerConnection =
      connections > 0 && after > before ? static_cast<double>(after - before) / 1024.0 / connections : 0.0;
  std::printf("%d idle logged-on connections over %.1f s: %.2f%% of one core, %.1f context switches/s, "
              "%.1f KiB resident per connection\n",
              connections, seconds, corePercent, switchesPerSecond, kiBPerConnection);
  PrintRatio("2% goal / CPU of idle connections", kGoalCorePercent, corePercent, true);
  PrintRatio("200/s goal / context switches of idle connections", kGoalSwitchesPerSecond, switchesPerSecond, true);
  PrintRatio("256 KiB goal / resident memory per idle connection", kGoalKiBPerConnection, kiBPerConnection, true);
  clients.clear();
  return connections == wanted ? 0 : 1;
}
