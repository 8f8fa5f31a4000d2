/*
 * Helpers shared by the benchmarks: they time the best of repeated runs, read this process's CPU
 * time and context switches, move whole buffers over a socket, copy a file through a loopback
 * connection as a baseline, seed a project's documents on disk, and collect best counter rates.
 * RawLoopbackCopy builds on SendAll and ReceiveAll. It reads the file and sends on a second thread
 * while the calling thread receives and writes. WriteDocuments takes a library such as OpenLibrary
 * returns.
 */
#include "bench/BenchSupport.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "common/BuiltInKeys.h"
#include "platform/FileDescriptor.h"
#include "platform/fs.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/ProjectFileList.h"
#include "server/store/StoreFilePaths.h"
#include "testsupport/FreePort.h"

namespace bench {

// Keeps the smallest time seen, so times 0.5, 0.3 and 0.4 give 0.3. The first failed run ends the
// loop, and later rounds are not run. With zero or fewer rounds the result is empty.
std::optional<double> BestOf(int rounds, const std::function<std::optional<double>()>& run) {
  std::optional<double> best;
  for (int r = 0; r < rounds; ++r) {
    const std::optional<double> seconds = run();
    if (!seconds) return std::nullopt;
    best = best ? std::min(*best, *seconds) : *seconds;
  }
  return best;
}

Usage ProcessUsage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  // User and system times add as seconds, so 1 s and 500000 µs count as 1.5. Voluntary and
  // involuntary switches are summed.
  return Usage{seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw + usage.ru_nivcsw};
}

bool SendAll(platform::Socket& socket, const char* data, std::size_t length) {
  for (std::size_t sent = 0; sent < length;) {
    // A partial send advances `sent` only by the bytes taken. On WouldBlock the wait's result is
    // not checked, and the loop simply tries again.
    const platform::IoResult result = socket.Send(data + sent, std::min(kSocketCall, length - sent));
    if (result.status == platform::IoStatus::Failed || result.status == platform::IoStatus::Closed) return false;
    if (result.status == platform::IoStatus::Ok) sent += result.bytes;
    if (result.status == platform::IoStatus::WouldBlock) socket.WaitWritable(5000);
  }
  return true;
}

bool WriteDocuments(CWexmoorDoc& document, const std::string& project, int count, int& next) {
  if (count == 0) return true;
  const std::string folder = document.GetProjectFolderPath(project) + "/";
  ProjectFileList list;
  // `next` advances with each document, so a caller that reuses it keeps internal names distinct
  // across calls. Display names restart at doc0 in each call.
  for (int i = 0; i < count; ++i, ++next) {
    const std::string internalName = "WXFiName_Hi900Lo" + std::to_string(next);
    const std::string content = "document " + std::to_string(next);
    FileEntry header;
    header.SetName("doc" + std::to_string(i) + ".txt");
    header.SetAuthor("bench");
    header.SetVersion(1);
    header.SetFileSize(static_cast<int>(content.size()));
    header.SetInternalFileName(internalName);
    header.StampCreated();
    FileStatistics statistics;
    statistics.SetOwnerProject(project);
    statistics.SetHeader(header);
    statistics.AddVersion(header);
    // Plain writes: a benchmark's library needs no durability, and many are written.
    std::string record;
    if (statistics.Encode(record) != 0) return false;
    // A failed statistics write returns at once, and the file list is then not saved.
    if (!(std::ofstream(StatisticsPath(folder, internalName), std::ios::binary) << record)) return false;
    std::ofstream(folder + header.GetVersionFileName(), std::ios::binary) << content;
    // Maps each display name to its internal name. The list is saved once, after the loop.
    list.SetAt(header.GetName(), internalName);
  }
  return list.Save(ProjectFileListPath(folder, project));
}

std::unique_ptr<CWexmoorDoc> OpenLibrary(const std::string& scratch, const std::string& root) {
  const std::string work = scratch + "/work";
  const std::string locks = scratch + "/locks";
  for (const std::string& folder : {work, root, locks}) platform::fs::CreateFolder(folder);
  // The root-path file is written into the work folder before the document is made and started.
  std::ofstream(work + "/" + CWexmoorDoc::kRootPathFileName, std::ios::binary) << "\"" << root << "\",\"\",0";
  auto document = std::make_unique<CWexmoorDoc>(CWexmoorDoc::Setup{work, locks, CertificateBuiltInKey()});
  if (!document->OnNewDocument()) throw std::runtime_error("library did not start");
  return document;
}

bool ReceiveAll(platform::Socket& socket, char* buffer, std::size_t length) {
  for (std::size_t got = 0; got < length;) {
    // Unlike SendAll, each call asks for everything that remains. A Closed status before `length`
    // bytes have arrived returns false.
    const platform::IoResult result = socket.Receive(buffer + got, length - got);
    if (result.status == platform::IoStatus::Failed || result.status == platform::IoStatus::Closed) return false;
    if (result.status == platform::IoStatus::Ok) got += result.bytes;
    if (result.status == platform::IoStatus::WouldBlock) socket.WaitReadable(5000);
  }
  return true;
}

bool RawLoopbackCopy(const std::string& source, const std::string& target, std::size_t size, bool durable) {
  // A backlog of one serves the single connection from the sender. If the connect, the wait or the
  // accept fails, it returns false before any thread starts.
  platform::Socket listener = platform::Socket::Listen(testsupport::FreeListeningPort(), 1, "127.0.0.1");
  platform::Socket sender = platform::Socket::Connect("127.0.0.1", listener.LocalPort());
  platform::Socket receiver;
  if (!sender.IsOpen() || !listener.WaitReadable(5000) || listener.Accept(receiver) != platform::IoStatus::Ok) {
    return false;
  }
  bool sent = false;
  std::thread sending([&] {
    platform::FileDescriptor in(source, O_RDONLY);
    std::vector<char> block(kSocketCall);
    std::int64_t length = 0;
    sent = in.Size(length) && length == static_cast<std::int64_t>(size);
    for (std::size_t left = size; sent && left > 0;) {
      const std::size_t piece = std::min(kSocketCall, left);
      sent = in.ReadExactly(block.data(), piece) && SendAll(sender, block.data(), piece);
      left -= piece;
    }
  });
  // O_EXCL makes the copy fail when `target` already exists.
  platform::FileDescriptor out(target, O_WRONLY | O_CREAT | O_EXCL, 0644);
  std::vector<char> block(kSocketCall);
  bool ok = out.IsOpen();
  for (std::size_t left = size; ok && left > 0;) {
    const std::size_t piece = std::min(kSocketCall, left);
    ok = ReceiveAll(receiver, block.data(), piece) && out.WriteAll(block.data(), piece);
    left -= piece;
  }
  // Sync runs only when `durable` is set. The file is closed before the join, and success needs
  // both the receiving and the sending side.
  ok = ok && (!durable || out.Sync()) && out.Close();
  sending.join();
  return ok && sent;
}

void BestRateReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    const auto rate = run.counters.find(counter_);
    // Only iteration runs that carry the counter are counted, so aggregate runs are skipped.
    if (run.run_type != Run::RT_Iteration || rate == run.counters.end()) continue;
    // A new name starts at 0 through the map's default, so negative rates never replace it.
    double& best = rates_[run.run_name.str()];
    best = std::max(best, rate->second.value);
  }
  ConsoleReporter::ReportRuns(runs);
}

double BestRateReporter::Rate(const std::string& runName) const {
  const auto found = rates_.find(runName);
  // An unknown name gives 0, the same as a name that never had a rate above zero.
  return found == rates_.end() ? 0 : found->second;
}

bool RunBenchmarks(int& argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  // Arguments left after Initialize are reported, and no benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

}  // namespace bench
