// What retrievals the clients stop reading cost the server: N logged-on connections
// (`bench_stalled_transfers [N]`, 1000 unless given) each ask for one 6 MiB document
// (5020) and then read nothing, as over a stalled network. Once the server's sends
// have come to rest it prints the resident memory and threads the connections
// added, per connection, and the transfer budget in use; and one other client's
// retrieval of the same document alone, while the others stall and alone again
// after they went (best of a few each). The clients are plain sockets without threads in this process, so the
// threads counted are the server's (the file helper pool's few, shared by all
// connections, are told apart). Ratio lines set the figures against the goals
// (1 or more meets them): memory at most the budget plus 64 KiB per connection,
// at most 3 threads per connection, and the other client's retrieval while the
// others stall at least 0.9 of its speed alone.
// Run from an optimised build configured with -DWEX_BUILD_BENCH=ON:
// <build>/bench/bench_stalled_transfers [connections]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/MessageIds.h"
#include "common/RecordFields.h"
#include "platform/HelperPool.h"
#include "platform/MemoryPools.h"
#include "server/engine/connections/TransferBudget.h"
#include "server/store/CWexmoorDoc.h"
#include "testsupport/TestServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultConnections = 1000;
constexpr std::size_t kDocumentSize = 6u * 1024u * 1024u;
constexpr int kAccounts = 8;
constexpr int kRounds = 15;
constexpr double kKiB = 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGoalKiBEach = 64.0;
constexpr double kGoalThreadsEach = 3.0;
constexpr double kGoalOtherRatio = 0.9;

std::size_t ThreadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A server with one project holding one document of kDocumentSize.
class Library {
 public:
  bool Start() {
    if (!server_.Start()) return false;
    std::vector<std::string> names;
    for (int i = 0; i < kAccounts; ++i) names.push_back("stall" + std::to_string(i));
    accounts_ = server_.AddUsers(names, "secret");
    if (accounts_.size() != names.size()) return false;
    ServerProject created;
    if (server_.Document().CreateProject("", "Bench", "", created, false) != 0) return false;
    project_ = created.GetInternalName();
    const std::string received = server_.RootPath() + "/TemporaryFiles/bench_document.wxf";
    std::ofstream(received, std::ios::binary) << std::string(kDocumentSize, 'd');
    FileStatistics result;
    return server_.Document().AddDocument("big.bin", project_, names[0], "", received,
                                          static_cast<int>(kDocumentSize), result) == 0;
  }

  // A new logged-on connection of account `index`; null when refused.
  std::unique_ptr<TestClient> LogOn(int index) {
    UserAccount& account = accounts_[static_cast<std::size_t>(index) % accounts_.size()];
    std::unique_ptr<TestClient> client = server_.MakeClient(account);
    TestClient::Reply reply;
    if (!client->Connect(server_.Port()) ||
        client->Logon(account.GetName(), "secret", account.GetLogonCode(), reply) != TestClient::ReceiveStatus::Ok ||
        reply.message.GetMessageId() != MSGID_LOGON_ACCEPTED) {
      return nullptr;
    }
    account.SetLogonCode(reply.message.GetBody());
    return client;
  }

  // Asks for the document; the reply is left unread.
  bool AskForTheDocument(TestClient& client) const {
    return client.Send(MSGID_RETRIEVE, EndRecord(AppendIntField(0, AppendStringField(project_, "")))) != 0;
  }

  // Seconds of one whole retrieval by `client`; none when it failed.
  std::optional<double> Retrieve(TestClient& client) const {
    const Clock::time_point start = Clock::now();
    TestClient::Reply reply;
    if (!AskForTheDocument(client) || client.Receive(reply, 60000) != TestClient::ReceiveStatus::Ok ||
        reply.files.size() != 1 || reply.files[0].size() != kDocumentSize) {
      return std::nullopt;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // The best rate of a few retrievals by `client` in MB/s; 0 when one failed.
  double BestRate(TestClient& client) const {
    double best = 0;
    for (int i = 0; i < kRounds; ++i) {
      const std::optional<double> seconds = Retrieve(client);
      if (!seconds) return 0;
      best = std::max(best, static_cast<double>(kDocumentSize) / *seconds / 1e6);
    }
    return best;
  }

 private:
  TestServer server_;
  std::vector<UserAccount> accounts_;
  std::string project_;
};

// Waits (up to a bound) until the budget in use and the thread count have not
// changed for a second: the server's sends, or its ends of connections, are at rest.
void WaitUntilAtRest() {
  const TransferBudget& budget = TransferBudget::Shared();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  std::size_t used = budget.Used();
  std::size_t threads = ThreadCount();
  int quietSeconds = 0;
  while (quietSeconds < 1 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::size_t nowUsed = budget.Used();
    const std::size_t nowThreads = ThreadCount();
    quietSeconds = nowUsed == used && nowThreads == threads ? quietSeconds + 1 : 0;
    used = nowUsed;
    threads = nowThreads;
  }
}

void PrintRatio(const char* what, double ratio) { std::printf("ratio %s: %.2f (1 or more meets it)\n", what, ratio); }

}  // namespace

int main(int argc, char** argv) {
  platform::SetUpServerAllocator();
  const int wanted = argc > 1 ? std::atoi(argv[1]) : kDefaultConnections;
  Library library;
  if (!library.Start()) {
    std::printf("the library did not start\n");
    return 1;
  }
  std::unique_ptr<TestClient> other = library.LogOn(0);
  if (!other) return 1;
  // The other client's retrievals warm the allocator's pools and the file's pages.
  const double alone = library.BestRate(*other);
  const std::size_t memoryBefore = platform::ResidentBytes();
  const std::size_t threadsBefore = ThreadCount();

  std::vector<std::unique_ptr<TestClient>> stalled;
  for (int i = 0; i < wanted; ++i) {
    std::unique_ptr<TestClient> client = library.LogOn(i);
    if (!client || !library.AskForTheDocument(*client)) {
      std::printf("connection %d was not logged on or could not ask\n", i + 1);
      break;
    }
    stalled.push_back(std::move(client));
  }
  WaitUntilAtRest();
  const int connections = static_cast<int>(stalled.size());
  const std::size_t memoryAfter = platform::ResidentBytes();
  const std::size_t threadsAfter = ThreadCount();
  const TransferBudget& budget = TransferBudget::Shared();
  const double addedMiB = memoryAfter > memoryBefore ? static_cast<double>(memoryAfter - memoryBefore) / kMiB : 0.0;
  // The file helper pool's threads are the server's, not the connections': started
  // as transfers first need them, at most kMostThreads for all connections together.
  const std::size_t added = threadsAfter - std::min(threadsAfter, threadsBefore);
  const std::size_t addedBeyondPool = added - std::min(added, platform::HelperPool::kMostThreads);
  const double threadsEach = connections > 0 ? static_cast<double>(added) / connections : 0.0;
  const double threadsEachBeyondPool = connections > 0 ? static_cast<double>(addedBeyondPool) / connections : 0.0;
  std::printf("%d connections stalled on a %.0f MiB retrieval: %.1f MiB resident added (%.1f KiB each), "
              "%.3f threads each (%zu threads in all, %.3f each beside the file helper pool's %zu at most), "
              "budget %.1f of %.0f MiB in use\n",
              connections, static_cast<double>(kDocumentSize) / kMiB, addedMiB,
              connections > 0 ? addedMiB * kMiB / kKiB / connections : 0.0, threadsEach, threadsAfter,
              threadsEachBeyondPool, platform::HelperPool::kMostThreads,
              static_cast<double>(budget.Used()) / kMiB, static_cast<double>(budget.Limit()) / kMiB);

  const double whileStalled = library.BestRate(*other);
  stalled.clear();
  // Alone once more after the stalled clients went and the server has ended their
  // connections, so that a change in the machine's load does not pass for the
  // stalled connections' doing.
  WaitUntilAtRest();
  const double aloneAfter = library.BestRate(*other);
  std::printf("another client's retrieval of %.0f MiB: %.1f MB/s alone, %.1f MB/s while %d stall, "
              "%.1f MB/s alone after they went\n",
              static_cast<double>(kDocumentSize) / kMiB, alone, whileStalled, connections, aloneAfter);
  const double bestAlone = std::max(alone, aloneAfter);

  const double allowedMiB = static_cast<double>(budget.Limit()) / kMiB + connections * kGoalKiBEach / 1024.0;
  PrintRatio("(budget + 64 KiB each) goal / resident memory added", addedMiB > 0 ? allowedMiB / addedMiB : 99.0);
  PrintRatio("3 goal / threads per stalled connection beside the file helper pool",
             threadsEachBeyondPool > 0 ? kGoalThreadsEach / threadsEachBeyondPool : 99.0);
  PrintRatio("retrieval while others stall / alone, against goal 0.9",
             bestAlone > 0 ? whileStalled / bestAlone / kGoalOtherRatio : 0.0);
  return connections == wanted && alone > 0 && whileStalled > 0 && aloneAfter > 0 ? 0 : 1;
}
