// Small requests against a real server on 127.0.0.1: 5004 (the project tree of a
// library of a few projects) from 1, 8 and 32 clients at once, each client one
// logged-on connection sending one request after the other for a few seconds. For
// each: the requests per second of all clients together, the round trip's median,
// and the process's CPU time and context switches per request (clients and server
// together: the clients are plain sockets in this process). Then the round trip
// of a 52-byte message over a raw loopback connection to a thread that echoes it,
// the floor a request's round trip stands on. Ratio lines set the figures against
// their goals: 8 clients at least 3 times one client's rate, one client's median at
// most twice the raw round trip. Run from an optimised build
// configured with -DWEX_BUILD_BENCH=ON: <build>/bench/bench_small_requests
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "common/MessageIds.h"
#include "common/RecordFields.h"
#include "platform/MemoryPools.h"
#include "server/store/CWexmoorDoc.h"
#include "testsupport/FreePort.h"
#include "testsupport/TestServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClientCounts[] = {1, 8, 32};
constexpr int kMaxClients = 32;
constexpr int kProjects = 5;
constexpr std::chrono::seconds kRunTime{3};
constexpr int kRawRoundTrips = 20000;
constexpr std::size_t kHeaderBytes = 52;

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Run {
  double rate = 0;          // requests a second, all clients
  double medianMs = 0;
  double cpuMicroseconds = 0;   // a request's share of the process's CPU time
  double switches = 0;          // a request's share of the process's context switches
};

// `clients` threads each send 5004 on its own connection for kRunTime.
std::optional<Run> RunClients(const std::vector<std::unique_ptr<TestClient>>& connections, int clients) {
  std::vector<std::vector<double>> roundTrips(static_cast<std::size_t>(clients));
  std::atomic<bool> failed{false};
  const bench::Usage before = bench::ProcessUsage();
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + kRunTime;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      TestClient& client = *connections[static_cast<std::size_t>(i)];
      std::vector<double>& mine = roundTrips[static_cast<std::size_t>(i)];
      TestClient::Reply reply;
      while (Clock::now() < end) {
        const Clock::time_point asked = Clock::now();
        if (client.Send(MSGID_REFRESH_PROJECTS, "") == 0 || client.Receive(reply) != TestClient::ReceiveStatus::Ok ||
            reply.message.GetMessageId() != MSGID_PROJECT_TREE) {
          failed = true;
          return;
        }
        mine.push_back(MillisecondsSince(asked));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds = MillisecondsSince(start) / 1000.0;
  const bench::Usage after = bench::ProcessUsage();
  if (failed) return std::nullopt;
  std::vector<double> all;
  for (const std::vector<double>& each : roundTrips) all.insert(all.end(), each.begin(), each.end());
  const double requests = static_cast<double>(all.size());
  return Run{requests / seconds, Median(all), 1e6 * (after.cpuSeconds - before.cpuSeconds) / requests,
             static_cast<double>(after.switches - before.switches) / requests};
}

// The median round trip of a header-sized message to an echoing thread over loopback.
std::optional<double> RawRoundTripMs() {
  platform::Socket listening = platform::Socket::Listen(testsupport::FreeListeningPort(), 4, "127.0.0.1");
  platform::Socket client = platform::Socket::Connect("127.0.0.1", listening.LocalPort());
  platform::Socket server;
  if (!client.IsOpen() || !listening.WaitReadable(5000) || listening.Accept(server) != platform::IoStatus::Ok) {
    return std::nullopt;
  }
  std::thread echo([&server] {
    char bytes[kHeaderBytes];
    for (int i = 0; i < kRawRoundTrips; ++i) {
      if (!bench::ReceiveAll(server, bytes, sizeof bytes) || !bench::SendAll(server, bytes, sizeof bytes)) return;
    }
  });
  std::vector<double> roundTrips;
  char bytes[kHeaderBytes] = {};
  bool ok = true;
  for (int i = 0; ok && i < kRawRoundTrips; ++i) {
    const Clock::time_point asked = Clock::now();
    ok = bench::SendAll(client, bytes, sizeof bytes) && bench::ReceiveAll(client, bytes, sizeof bytes);
    roundTrips.push_back(MillisecondsSince(asked));
  }
  client.Close();
  echo.join();
  if (!ok) return std::nullopt;
  return Median(roundTrips);
}

}  // namespace

int main() {
  platform::SetUpServerAllocator();
  TestServer server;
  if (!server.Start()) {
    std::printf("the server did not start\n");
    return 1;
  }
  for (int i = 0; i < kProjects; ++i) {
    ServerProject created;
    if (server.Document().CreateProject("", "Project " + std::to_string(i), "", created, false) != 0) {
      std::printf("the library could not be built\n");
      return 1;
    }
  }
  std::vector<std::unique_ptr<TestClient>> connections;
  TestClient::Reply reply;
  for (int i = 0; i < kMaxClients; ++i) {
    std::optional<UserAccount> account = server.AddUser("small" + std::to_string(i), "secret", false);
    if (!account) return 1;
    auto client = server.MakeClient(*account);
    if (!client->Connect(server.Port()) ||
        client->Logon(account->GetName(), "secret", account->GetLogonCode(), reply) != TestClient::ReceiveStatus::Ok ||
        reply.message.GetMessageId() != MSGID_LOGON_ACCEPTED) {
      std::printf("client %d was not logged on\n", i + 1);
      return 1;
    }
    connections.push_back(std::move(client));
  }
  std::map<int, Run> runs;
  for (const int clients : kClientCounts) {
    const std::optional<Run> run = RunClients(connections, clients);
    if (!run) {
      std::printf("5004 from %d clients: a request was not answered\n", clients);
      return 1;
    }
    runs[clients] = *run;
    std::printf("5004 from %2d clients: %8.0f requests/s, round trip p50 %.3f ms, per request %.1f us CPU and "
                "%.2f context switches (clients included)\n",
                clients, run->rate, run->medianMs, run->cpuMicroseconds, run->switches);
  }
  const std::optional<double> raw = RawRoundTripMs();
  if (raw) std::printf("raw loopback round trip of %zu bytes: p50 %.3f ms\n", kHeaderBytes, *raw);
  std::printf("ratio 8 clients / 1 client, requests/s: %.2f (goal >= 3)\n", runs[8].rate / runs[1].rate);
  std::printf("ratio 32 clients / 1 client, requests/s: %.2f\n", runs[32].rate / runs[1].rate);
  if (raw && *raw > 0) {
    std::printf("ratio 1-client p50 / raw round trip p50: %.2f (goal <= 2)\n", runs[1].medianMs / *raw);
  }
  return 0;
}
