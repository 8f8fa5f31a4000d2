// How soon a server listens on a large library: after a clean stop, and after a
// kill (a start that finds no mark of a clean stop), for libraries grown to
// 50 000, 200 000 and 500 000 documents (or up to the count given:
// bench_start 100000), in projects of 1000. Each start is timed from the
// application's start until its port listens, the best of 3; the sweep of the
// project folders that follows a kill's start in the background is timed once on
// its own. The library's files are written straight to disk by the store's own
// writers; the page cache is warm, as after a restart. Status 1 when a start failed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "common/BuiltInKeys.h"
#include "platform/ScratchFolder.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/CleanStopMark.h"
#include "testsupport/TestServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;
constexpr int kDocumentsPerProject = 1000;
constexpr double kCleanGoal = 2.0;
constexpr double kKillGoal = 5.0;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Adds projects of kDocumentsPerProject documents until the library holds `total`.
bool Grow(TestServer& server, int total, int& written) {
  if (!server.Start()) return false;
  while (written < total) {
    ServerProject project;
    // WriteDocuments counts `written` on.
    if (server.Document().CreateProject("", "P" + std::to_string(written), "", project, false) != 0 ||
        !bench::WriteDocuments(server.Document(), project.GetInternalName(), kDocumentsPerProject, written)) {
      return false;
    }
  }
  server.Stop();
  return true;
}

void ForgetCleanStop(const TestServer& server) {
  std::filesystem::remove(server.RootPath() + "/" + CleanStopMark::kFileName);
}

// The best time from the start until the port listens; `killed`: no mark of a clean stop.
std::optional<double> ListeningAfter(TestServer& server, bool killed) {
  return bench::BestOf(kRounds, [&]() -> std::optional<double> {
    if (killed) ForgetCleanStop(server);
    const Clock::time_point start = Clock::now();
    if (!server.Start()) return std::nullopt;
    const double seconds = SecondsSince(start);
    server.Stop();
    return seconds;
  });
}

// The sweep of the project folders after a kill, on the library alone, which leaves
// the mark of a clean stop behind.
std::optional<double> SweepAfterKill(TestServer& server, const std::string& lockFolder) {
  ForgetCleanStop(server);
  auto document =
      std::make_unique<CWexmoorDoc>(CWexmoorDoc::Setup{server.WorkingFolder(), lockFolder, CertificateBuiltInKey()});
  if (!document->OnNewDocument()) return std::nullopt;
  const Clock::time_point start = Clock::now();
  document->FinishLeftoverSweep();
  return SecondsSince(start);
}

void PrintLoad() {
  double load[3] = {};
  if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 500000;
  std::vector<int> sizes;
  for (const int size : {50000, 200000, 500000}) {
    if (size <= largest) sizes.push_back(size);
  }
  if (sizes.empty() || sizes.back() != largest) sizes.push_back(largest);
  PrintLoad();
  platform::ScratchFolder locks;
  TestServer server;
  std::printf("%10s %12s %12s %14s %10s\n", "documents", "clean stop", "kill", "sweep (later)", "written");
  bool ok = true;
  std::optional<double> largestClean, largestKill;
  int written = 0;
  for (const int size : sizes) {
    const Clock::time_point growing = Clock::now();
    if (!Grow(server, size, written)) {
      std::printf("the library of %d documents could not be written\n", size);
      return 1;
    }
    const double growSeconds = SecondsSince(growing);
    const std::optional<double> sweep = SweepAfterKill(server, locks.Path());
    const std::optional<double> clean = ListeningAfter(server, false);
    const std::optional<double> kill = ListeningAfter(server, true);
    ok = ok && sweep && clean && kill;
    std::printf("%10d %10.3f s %10.3f s %12.3f s %8.1f s\n", written, clean.value_or(-1), kill.value_or(-1),
                sweep.value_or(-1), growSeconds);
    std::fflush(stdout);
    largestClean = clean;
    largestKill = kill;
  }
  if (largestClean && largestKill) {
    std::printf("ratio %.0f s goal / listening after a clean stop, %d documents %.2f\n", kCleanGoal, written,
                kCleanGoal / *largestClean);
    std::printf("ratio %.0f s goal / listening after a kill, %d documents %.2f\n", kKillGoal, written,
                kKillGoal / *largestKill);
  }
  PrintLoad();
  return ok ? 0 : 1;
}
