// Logons per second against a real server on 127.0.0.1 with 1, 8 and 32 clients
// at once, each new code saved in the users file before its answer, and the logon
// round trip (median and 99th percentile, per client, averaged over the clients).
// Every client keeps one connection and alternates logon and logoff. At the end,
// the round trips of all clients together (p50, p99) for each number of clients,
// with those of the logoffs, which touch no disk: the floor the machine's
// scheduling sets for a round trip at that load,
// and the ratio of the 5 ms goal to the p99 at 32 clients (1 or more meets it);
// then the p99 of one durable replace of a small file on the same disk and the
// ratio of the logon p99 at 32 clients to it (goal <= 2); then a logon rush: 200
// clients connect at the same moment and log on, three times, with the time from
// the start to each accepted logon (goal: p99 <= 1 s, every one logged on).
// The connection rows connect anew for every logon, plain and over TLS (the
// handshake included, resuming the session of the client's last connection, as a
// client does), with 1, 8 and 32 clients (TLS goal: p50 <= 3 ms at 32).
// Last, honest logons under a flood: one client connects anew from 127.0.0.1 and
// logs on, again and again, first alone, then while 100 other loopback addresses
// (127.0.0.2 to 127.0.0.101), two connections each, send the same account wrong
// passwords without end (goal: the honest p99 under the flood within 2 times the
// quiet p99).
// Run from an optimised build configured with -DWEX_BUILD_BENCH=ON:
// <build>/bench/bench_logon
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/MemoryPools.h"
#include "server/store/CWexmoorDoc.h"
#include "testsupport/TestServer.h"

namespace {

constexpr int kMaxClients = 32;
constexpr double kGoalP99Ms = 5.0;
constexpr double kGoalTlsP50Ms = 3.0;
constexpr int kRushClients = 200;
constexpr int kRushRounds = 3;
constexpr int kReplaces = 1000;
constexpr std::size_t kSmallFileBytes = 4096;   // about a users file of a few dozen accounts
constexpr int kFloodAddresses = 100;
constexpr int kFloodConnectionsPerAddress = 2;
constexpr int kHonestLogons = 200;
// Each flooding connection gives up on an answer after this, and sends at most this many logons.
constexpr int kFloodAnswerWaitSeconds = 20;
constexpr int kMostFloodLogons = 100000;

// Every round trip of every run, by number of clients.
std::mutex allRoundTripsMutex;
std::map<int, std::vector<double>> allRoundTripsMs;
std::map<int, std::vector<double>> allLogoffsMs;
std::map<int, std::vector<double>> allTlsLogonsMs;
std::map<int, std::vector<double>> allPlainConnectLogonsMs;

struct Library {
  TestServer server;
  std::vector<UserAccount> users;
  bool ready = false;

  explicit Library(int accounts = kMaxClients) {
    if (!server.EnableTls(TlsSettings::Mode::Optional) || !server.Start()) return;
    for (int i = 0; i < accounts; ++i) {
      std::optional<UserAccount> user = server.AddUser("bench" + std::to_string(i), "secret", false);
      if (!user) return;
      users.push_back(*user);
    }
    ready = true;
  }
};

Library& TheLibrary() {
  static Library library;
  return library;
}

double Percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The time of each durable replace of a small file in the library's root folder.
std::vector<double> DurableReplaces(const std::string& folder) {
  const std::string path = folder + "/bench_replace.dat";
  std::string content(kSmallFileBytes, 'x');
  std::vector<double> timesMs;
  for (int i = 0; i < kReplaces; ++i) {
    content[static_cast<std::size_t>(i) % content.size()] = static_cast<char>('a' + i % 26);
    const auto start = std::chrono::steady_clock::now();
    if (!platform::AtomicFile::Write(path, content)) return {};
    timesMs.push_back(MillisecondsSince(start));
  }
  return timesMs;
}

// One rush: every client connects at the same moment and logs on; the time from
// the start to each accepted logon, or nothing for a client not logged on.
std::vector<double> LogonRush(Library& library) {
  std::vector<double> timesMs(library.users.size(), -1);
  std::atomic<bool> go{false};
  std::atomic<int> waiting{0};
  std::chrono::steady_clock::time_point start;
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < library.users.size(); ++i) {
    clients.emplace_back([&, i] {
      UserAccount& user = library.users[i];
      std::unique_ptr<TestClient> client = library.server.MakeClient(user);
      ++waiting;
      while (!go) std::this_thread::yield();
      TestClient::Reply reply;
      if (client->Connect(library.server.Port()) &&
          client->Logon(user.GetName(), "secret", user.GetLogonCode(), reply) == TestClient::ReceiveStatus::Ok &&
          reply.message.GetMessageId() == MSGID_LOGON_ACCEPTED) {
        timesMs[i] = MillisecondsSince(start);
        user.SetLogonCode(reply.message.GetBody());
      }
    });
  }
  while (waiting < static_cast<int>(clients.size())) std::this_thread::yield();
  start = std::chrono::steady_clock::now();
  go = true;
  for (std::thread& client : clients) client.join();
  return timesMs;
}

void ReportLogonRush() {
  Library library(kRushClients);
  if (!library.ready) {
    std::printf("logon rush: the server did not start\n");
    return;
  }
  std::vector<double> all;
  int failed = 0;
  for (int round = 0; round < kRushRounds; ++round) {
    for (const double ms : LogonRush(library)) {
      if (ms < 0) {
        ++failed;
      } else {
        all.push_back(ms);
      }
    }
    // The clients have closed; their connections end before the next round.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  std::printf("logon rush, %d clients at once, %d rounds: p50 %.1f ms p99 %.1f ms worst %.1f ms, %d not logged on "
              "(goal p99 <= 1000 ms, none left out)\n",
              kRushClients, kRushRounds, Percentile(all, 0.5), Percentile(all, 0.99), Percentile(all, 1.0), failed);
}

// Connects anew from 127.0.0.1 and logs on; the time it took, or a negative one
// when the logon was not accepted.
double HonestLogon(Library& library, UserAccount& user) {
  std::unique_ptr<TestClient> client = library.server.MakeClient(user);
  TestClient::Reply reply;
  const auto start = std::chrono::steady_clock::now();
  if (!client->Connect(library.server.Port()) ||
      client->Logon(user.GetName(), "secret", user.GetLogonCode(), reply) != TestClient::ReceiveStatus::Ok ||
      reply.message.GetMessageId() != MSGID_LOGON_ACCEPTED) {
    return -1;
  }
  const double ms = MillisecondsSince(start);
  user.SetLogonCode(reply.message.GetBody());
  return ms;
}

std::vector<double> HonestLogons(Library& library, UserAccount& user, int& refused) {
  std::vector<double> timesMs;
  for (int i = 0; i < kHonestLogons; ++i) {
    const double ms = HonestLogon(library, user);
    if (ms < 0) {
      ++refused;
    } else {
      timesMs.push_back(ms);
    }
  }
  return timesMs;
}

// One flooding connection after another from `address`: each sends `logon` (a
// wrong password, as a test client sent it) and waits for its answer or its end,
// until `stop`.
void Flood(const std::string& address, std::uint16_t port, const std::string& logon, const std::atomic<bool>& stop,
           std::atomic<long>& sent) {
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, address.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  const timeval wait{kFloodAnswerWaitSeconds, 0};
  for (int n = 0; n < kMostFloodLogons && !stop; ++n) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, logon.data(), logon.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(logon.size())) {
      ++sent;
      char buffer[512];
      while (!stop && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    }
    ::close(fd);
  }
}

void ReportHonestLogonsUnderFlood() {
  Library library(1);
  if (!library.ready) {
    std::printf("logons under a flood: the server did not start\n");
    return;
  }
  UserAccount& user = library.users[0];
  int refused = 0;
  const std::vector<double> quiet = HonestLogons(library, user, refused);

  // The flood's bytes: a logon of the same account with a wrong password.
  std::string logon;
  {
    std::unique_ptr<TestClient> client = library.server.MakeClient(user);
    if (!client->Connect(library.server.Port()) || client->SendLogon(user.GetName(), "guess", user.GetLogonCode()) == 0) {
      std::printf("logons under a flood: no flood logon could be made\n");
      return;
    }
    logon = client->LastSentStream();
  }
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::vector<std::thread> flooders;
  for (int a = 0; a < kFloodAddresses; ++a) {
    for (int c = 0; c < kFloodConnectionsPerAddress; ++c) {
      flooders.emplace_back(Flood, "127.0.0." + std::to_string(2 + a), library.server.Port(), std::cref(logon),
                            std::cref(stop), std::ref(sent));
    }
  }
  // Until the flood is under way: each flooder's first refusal has come.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::vector<double> flooded = HonestLogons(library, user, refused);
  stop = true;
  // The flooders' sockets time out within kFloodAnswerWaitSeconds; the server's stop ends them sooner.
  library.server.Stop();
  for (std::thread& flooder : flooders) flooder.join();
  const double quietP99 = Percentile(quiet, 0.99);
  const double floodedP99 = Percentile(flooded, 0.99);
  std::printf("honest connection and logon, alone, %zu logons: p50 %.2f ms p99 %.2f ms\n", quiet.size(),
              Percentile(quiet, 0.5), quietP99);
  std::printf("honest connection and logon under %d addresses x %d connections of wrong passwords (%ld sent), "
              "%zu logons: p50 %.2f ms p99 %.2f ms, %d refused\n",
              kFloodAddresses, kFloodConnectionsPerAddress, sent.load(), flooded.size(), Percentile(flooded, 0.5),
              floodedP99, refused);
  std::printf("ratio honest p99 under the flood / alone %.2f (goal <= 2)\n", quietP99 > 0 ? floodedP99 / quietP99 : 0.0);
}

void BM_Logon(benchmark::State& state) {
  Library& library = TheLibrary();
  if (!library.ready) {
    state.SkipWithError("the server did not start");
    return;
  }
  // Each thread is one user; the users' codes carry over from run to run.
  UserAccount& user = library.users[static_cast<std::size_t>(state.thread_index())];
  std::unique_ptr<TestClient> client = library.server.MakeClient(user);
  if (!client->Connect(library.server.Port())) {
    state.SkipWithError("no connection");
    return;
  }
  std::vector<double> roundTripsMs;
  std::vector<double> logoffsMs;
  TestClient::Reply reply;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (client->Logon(user.GetName(), "secret", user.GetLogonCode(), reply) != TestClient::ReceiveStatus::Ok ||
        reply.message.GetMessageId() != MSGID_LOGON_ACCEPTED) {
      state.SkipWithError("logon refused");
      break;
    }
    roundTripsMs.push_back(MillisecondsSince(start));
    user.SetLogonCode(reply.message.GetBody());
    const auto logoff = std::chrono::steady_clock::now();
    client->Send(MSGID_LOGOFF, "");
    if (client->Receive(reply) != TestClient::ReceiveStatus::Ok) {
      state.SkipWithError("no answer to the logoff");
      break;
    }
    logoffsMs.push_back(MillisecondsSince(logoff));
  }
  {
    std::lock_guard<std::mutex> lock(allRoundTripsMutex);
    std::vector<double>& all = allRoundTripsMs[state.threads()];
    all.insert(all.end(), roundTripsMs.begin(), roundTripsMs.end());
    std::vector<double>& logoffs = allLogoffsMs[state.threads()];
    logoffs.insert(logoffs.end(), logoffsMs.begin(), logoffsMs.end());
  }
  state.counters["logons/s"] = benchmark::Counter(static_cast<double>(roundTripsMs.size()), benchmark::Counter::kIsRate);
  state.counters["median_ms"] = benchmark::Counter(Percentile(roundTripsMs, 0.5), benchmark::Counter::kAvgThreads);
  state.counters["p99_ms"] = benchmark::Counter(Percentile(roundTripsMs, 0.99), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_Logon)->Threads(1)->Threads(8)->Threads(32)->UseRealTime()->MinTime(3.0);

// A new connection (over TLS: its handshake too) and a logon, then the connection
// closes: the plain row is the floor the TLS one is held against.
void ConnectAndLogOn(benchmark::State& state, bool tls) {
  Library& library = TheLibrary();
  if (!library.ready) {
    state.SkipWithError("the server did not start");
    return;
  }
  UserAccount& user = library.users[static_cast<std::size_t>(state.thread_index())];
  const std::string pin = library.server.TlsFingerprint();
  std::vector<double> logonsMs;
  TestClient::Reply reply;
  for (auto _ : state) {
    std::unique_ptr<TestClient> client = library.server.MakeClient(user);
    const auto start = std::chrono::steady_clock::now();
    const bool connected = tls ? client->ConnectTls(library.server.TlsPort(), TestClient::kDefaultTimeoutMs, pin)
                               : client->Connect(library.server.Port());
    if (!connected || client->Logon(user.GetName(), "secret", user.GetLogonCode(), reply) != TestClient::ReceiveStatus::Ok ||
        reply.message.GetMessageId() != MSGID_LOGON_ACCEPTED) {
      state.SkipWithError("no logon on a new connection");
      break;
    }
    logonsMs.push_back(MillisecondsSince(start));
    user.SetLogonCode(reply.message.GetBody());
  }
  {
    std::lock_guard<std::mutex> lock(allRoundTripsMutex);
    std::vector<double>& all = (tls ? allTlsLogonsMs : allPlainConnectLogonsMs)[state.threads()];
    all.insert(all.end(), logonsMs.begin(), logonsMs.end());
  }
  state.counters["logons/s"] = benchmark::Counter(static_cast<double>(logonsMs.size()), benchmark::Counter::kIsRate);
  state.counters["median_ms"] = benchmark::Counter(Percentile(logonsMs, 0.5), benchmark::Counter::kAvgThreads);
}

void BM_PlainConnectLogon(benchmark::State& state) { ConnectAndLogOn(state, false); }
void BM_TlsLogon(benchmark::State& state) { ConnectAndLogOn(state, true); }
BENCHMARK(BM_PlainConnectLogon)->Threads(1)->Threads(8)->Threads(32)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_TlsLogon)->Threads(1)->Threads(8)->Threads(32)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  platform::SetUpServerAllocator();   // as the server program starts
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [clients, samples] : allRoundTripsMs) {
    std::printf("logon round trip, %d clients, %zu logons: p50 %.2f ms p99 %.2f ms\n", clients, samples.size(),
                Percentile(samples, 0.5), Percentile(samples, 0.99));
    const std::vector<double>& logoffs = allLogoffsMs[clients];
    std::printf("logoff round trip (no disk), %d clients: p50 %.2f ms p99 %.2f ms\n", clients,
                Percentile(logoffs, 0.5), Percentile(logoffs, 0.99));
  }
  const auto found = allRoundTripsMs.find(kMaxClients);
  if (found != allRoundTripsMs.end() && !found->second.empty()) {
    const double logonP99 = Percentile(found->second, 0.99);
    std::printf("ratio 5 ms goal / p99 at %d clients %.2f\n", kMaxClients, kGoalP99Ms / logonP99);
    const std::vector<double> replaces = DurableReplaces(TheLibrary().server.Document().GetRootPath());
    if (!replaces.empty()) {
      const double diskP99 = Percentile(replaces, 0.99);
      std::printf("durable replace of a %zu-byte file, %zu times: p50 %.2f ms p99 %.2f ms\n", kSmallFileBytes,
                  replaces.size(), Percentile(replaces, 0.5), diskP99);
      std::printf("ratio logon p99 at %d clients / durable replace p99 %.2f (goal <= 2)\n", kMaxClients,
                  logonP99 / diskP99);
    }
  }
  for (const auto& [clients, samples] : allPlainConnectLogonsMs) {
    std::printf("plain connection and logon, %d clients, %zu logons: p50 %.2f ms p99 %.2f ms\n", clients,
                samples.size(), Percentile(samples, 0.5), Percentile(samples, 0.99));
  }
  for (const auto& [clients, samples] : allTlsLogonsMs) {
    std::printf("TLS connection and logon, %d clients, %zu logons: p50 %.2f ms p99 %.2f ms%s\n", clients,
                samples.size(), Percentile(samples, 0.5), Percentile(samples, 0.99),
                clients == kMaxClients ? " (goal p50 <= 3 ms)" : "");
  }
  const auto tls = allTlsLogonsMs.find(kMaxClients);
  if (tls != allTlsLogonsMs.end() && !tls->second.empty()) {
    std::printf("ratio 3 ms goal / TLS p50 at %d clients %.2f\n", kMaxClients, kGoalTlsP50Ms / Percentile(tls->second, 0.5));
  }
  ReportLogonRush();
  ReportHonestLogonsUnderFlood();
  return 0;
}
