// Document transfer through the client core against a real server on 127.0.0.1,
// each figure beside the same request sent by the test client (TestClient, which
// sends and waits and does nothing else) with the client's ratio to it: one
// one-document check-out, 20 one-document check-outs in a row, a retrieval of 1000
// documents of 1 KiB (into an empty folder and over existing copies), one document
// of 50 MiB, and a check-in of 100 documents of 100 KiB; then the client's link
// over TLS against plain: receiving and sending 50 MiB; then the wake-ups of a
// client idle with three libraries open. The client's passes run as the main
// window runs them: when a link or the application asks (bench::PassLoop). A
// client round is timed from the operation's send until its replies have been
// handled and nothing it asked is unanswered (files placed, local copies marked),
// and checked afterwards (placed sizes, stored version sizes). The table's figures
// are the best of a few rounds; each comparison with the test client is of medians
// of rounds that each run both sides in turn, so that the load of a shared machine
// and the disk's writing behind fall on both alike. Run from an optimised build
// configured with -DWEX_BUILD_BENCH=ON: <build>/bench/bench_client_transfer
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>
#include <dirent.h>

#include "bench/BenchSupport.h"
#include "bench/ClientPasses.h"
#include "client/document/CBrannockApp.h"
#include "client/document/CBrannockDoc.h"
#include "client/document/DocumentViews.h"
#include "client/library/ProjectDocumentList.h"
#include "client/link/FileRequestBody.h"
#include "client/link/IPConnection.h"
#include "client/link/RequestBodies.h"
#include "common/FileHelpers.h"
#include "common/MessageIds.h"
#include "platform/fs.h"
#include "platform/Notifier.h"
#include "platform/ScratchFolder.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/FileStatistics.h"
#include "server/store/ServerProject.h"
#include "testsupport/TestClient.h"
#include "testsupport/TestServer.h"

namespace {

namespace fs = platform::fs;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr int kPairedRounds = 5;
constexpr TreeItem kCheckInTreeItem = 1;
constexpr const char* kUser = "bench";
constexpr const char* kTestClientUser = "benchtc";
constexpr int kCheckOutsInARow = 20;
// The goals: the client's time at most this many times the test client's ...
constexpr double kCheckOutGoal = 3.0;
// ... its retrieval at least this share of the test client's speed ...
constexpr double kRetrievalGoal = 0.8;
// ... its TLS link at least this share of plain ...
constexpr double kTlsGoal = 0.85;
// ... and, idle with three libraries, fewer wake-ups a second than this.
constexpr double kIdleWakeUpsGoal = 5.0;
constexpr auto kIdleWatch = std::chrono::seconds(3);
// The small-file goals: files/s into an empty folder, and for replacing existing
// copies three times the rate this retrieve had while placement still copied.
constexpr double kEmptyFolderGoal = 10000.0;
constexpr double kReplacingBefore = 2848.0;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A view that counts the hint codes meant for its kind.
class CountingView : public DocumentView {
 public:
  explicit CountingView(std::uint32_t kind) : DocumentView(kind) {}
  int Count(int code) const {
    const auto found = counts_.find(code);
    return found == counts_.end() ? 0 : found->second;
  }

 protected:
  void OnUpdate(int code) override { ++counts_[code]; }

 private:
  std::map<int, int> counts_;
};

// One project of equally sized documents in the server's library.
struct Workload {
  Workload(const char* title, std::size_t count, std::size_t size) : title(title), count(count), size(size) {}

  const char* title;
  std::size_t count;
  std::size_t size;
  std::string project;                     // internal name
  std::vector<std::string> names;
  std::vector<std::string> internalNames;  // the stored file names
  int version = 1;                         // the latest stored version

  std::size_t next = 0;                    // the first document no check-out took yet

  std::size_t Bytes() const { return count * size; }
  // Every document in the version given, with `comment` for a check-in.
  ProjectDocumentList Documents(std::int32_t listedVersion, const std::string& comment) const {
    return Documents(0, names.size(), listedVersion, comment);
  }
  // `length` documents from `first` on.
  ProjectDocumentList Documents(std::size_t first, std::size_t length, std::int32_t listedVersion,
                                const std::string& comment) const {
    ProjectDocumentList list;
    list.SetProjectIndexName(project);
    for (std::size_t i = first; i < first + length && i < names.size(); ++i) {
      DocumentVersionEntry entry;
      entry.SetName(names[i]);
      entry.SetVersion(listedVersion);
      entry.SetComment(comment);
      list.Add(entry);
    }
    return list;
  }
  std::vector<RequestBodies::DocumentVersion> Versions(std::size_t first, std::size_t length) const {
    std::vector<RequestBodies::DocumentVersion> versions;
    for (std::size_t i = first; i < first + length && i < names.size(); ++i) versions.push_back({names[i], version});
    return versions;
  }
};

// The server with the workloads' projects, and a client application whose current
// user holds the bench account's imported connection with the library open.
class ClientBench {
 public:
  // The whole library, or with `tls` only the large workloads, over TLS.
  explicit ClientBench(bool tls = false) : tls_(tls) {}

  // False, with a line on what failed, when the library or the client is not ready.
  bool Start() {
    if (tls_ && !server_.EnableTls(TlsSettings::Mode::Required)) return Fail("TLS was not set up");
    if (!server_.Start()) return Fail("the server did not start");
    const std::optional<UserAccount> user = server_.AddUser(kUser, "secret", false);
    testClientUser_ = server_.AddUser(kTestClientUser, "secret", false);
    if (!user || !testClientUser_) return Fail("the account was refused");
    for (Workload* workload : Workloads()) {
      if (!Fill(*workload)) return Fail("the library was not built");
    }
    // The library is on disk before anything is timed, not written back meanwhile.
    ::sync();
    if (!tls_ && !StartTestClient()) return Fail("the test client did not log on");
    const char* failure = "";
    app_ = bench::OpenLibraryClient(server_, user->GetId(), folder_, doc_, failure);
    if (app_ == nullptr) return Fail(failure);
    doc_->SetInformationHook([this](const std::string& text) { shown_.push_back(text); });
    for (CountingView* view : {&localView_, &listView_}) doc_->GetViews().Attach(*view);
    if (!PassUntil([this] { return doc_->IsFirstRequestSent(); })) return Fail("no first request");
    // The first request asks for the tree, which holds the projects made above.
    if (!PassUntil([this] {
          for (const Workload* workload : Workloads()) {
            if (Node(*workload) == nullptr) return false;
          }
          return true;
        })) {
      return Fail("the projects did not reach the client");
    }
    return (tls_ || PutCheckInCopies(checkIns_)) && PutCheckInCopies(largeCheckIn_);
  }

  ~ClientBench() {
    if (doc_ != nullptr) {
      for (CountingView* view : {&localView_, &listView_}) doc_->GetViews().Detach(*view);
    }
  }

  // One retrieve of every document of `workload` into an emptied project folder, or
  // over writable copies of other content when `replacing`; seconds, or none when
  // anything failed. Earlier copies are moved aside, not deleted: on a file system
  // without a journal, inodes freed seconds before make every new file's creation
  // step over them, which would charge this clean-up to the retrieve.
  std::optional<double> Retrieve(Workload& workload, bool replacing) {
    const std::string folder = Node(workload)->GetLocalFolder();
    const std::string aside = folder_ / "aside";
    if (!CreateFolderPath(folder) || !CreateFolderPath(aside)) return Failed("the folders were not made");
    for (const std::string& name : workload.names) {
      const std::string path = folder + "/" + name;
      if (replacing) {
        if (!std::ofstream(path, std::ios::binary | std::ios::trunc).write("old", 3)) return Failed("no local copy");
      } else if (fs::Exists(path) && !fs::MoveNoReplace(path, aside + "/" + std::to_string(++setAside_))) {
        return Failed("a local copy could not be moved aside");
      }
    }
    // The user's copies are on disk, as copies met in use are.
    if (replacing) ::sync();
    doc_->SetShownLocalFolder(folder);
    const ProjectDocumentList documents = workload.Documents(workload.version, "");
    const int handled = localView_.Count(MSGID_RETRIEVED_DOCUMENTS);

    const Clock::time_point start = Clock::now();
    if (!doc_->SendGetDocuments(documents, 0)) return Failed("the retrieve was not sent");
    const auto answered = [&] { return localView_.Count(MSGID_RETRIEVED_DOCUMENTS) > handled; };
    if (!PassUntil([&] { return answered() && Settled(); })) return Failed("the retrieve was not answered");
    const double seconds = Seconds(start);

    for (const std::string& name : workload.names) {
      std::int64_t size = 0;
      if (!fs::FileSize(folder + "/" + name, size) || size != static_cast<std::int64_t>(workload.size)) {
        return Failed("a retrieved file is missing or has the wrong size");
      }
    }
    return shown_.empty() ? std::optional<double>(seconds) : Failed(shown_.front().c_str());
  }

  // Checks every document of `workload` out in the store (not timed), then checks
  // the local copies in; seconds, or none when anything failed.
  std::optional<double> CheckIn(Workload& workload) {
    const std::string folder = Node(workload)->GetLocalFolder();
    for (const std::string& name : workload.names) {
      if (server_.Document().CheckOutDocuments(workload.project, name, -1, kUser, false, false).code != 0 ||
          !fs::SetReadOnly(folder + "/" + name, false)) {
        return Failed("the check-out was refused");
      }
    }
    // The check-in project is the one shown, so its list replies tell the list view.
    doc_->GetProjectTree().SetTreeItem(*Node(workload), kCheckInTreeItem);
    doc_->SetCurrentProject(kCheckInTreeItem);
    const ProjectDocumentList documents = workload.Documents(workload.version, "bench");
    const int handled = localView_.Count(MSGID_CHECK_IN_RESULT);
    const int listed = listView_.Count(kHintDocumentList);

    const Clock::time_point start = Clock::now();
    if (!doc_->SendCheckInDocuments(documents, 1)) return Failed("the check-in was not sent");
    const auto answered = [&] { return localView_.Count(MSGID_CHECK_IN_RESULT) > handled; };
    // The reply asks for the project's document and version lists: both are part of it.
    if (!PassUntil([&] { return answered() && Settled() && listView_.Count(kHintDocumentList) >= listed + 2; })) {
      return Failed("the check-in was not answered");
    }
    const double seconds = Seconds(start);
    ++workload.version;

    for (std::size_t i = 0; i < workload.count; ++i) {
      // Marked read-only: the server accepted the row.
      if (!fs::IsReadOnly(folder + "/" + workload.names[i]) || !Stored(workload, i)) {
        return Failed("a checked-in version is missing or has the wrong size");
      }
    }
    return shown_.empty() ? std::optional<double>(seconds) : Failed(shown_.front().c_str());
  }

  // `count` one-document check-outs in a row, each of a document not checked out
  // before; seconds of them all, or none when anything failed.
  std::optional<double> CheckOuts(std::size_t count) {
    Workload& workload = checkOuts_;
    if (workload.next + count > workload.count) return Failed("the check-out documents ran out");
    const std::string folder = Node(workload)->GetLocalFolder();
    if (!CreateFolderPath(folder)) return Failed("the check-out folder was not made");
    doc_->SetShownLocalFolder(folder);
    const std::size_t first = workload.next;
    workload.next += count;
    const Clock::time_point start = Clock::now();
    for (std::size_t i = first; i < first + count; ++i) {
      const int handled = localView_.Count(MSGID_RETRIEVED_DOCUMENTS);
      if (!doc_->SendCheckOutDocuments(workload.Documents(i, 1, workload.version, ""), false, false, 0)) {
        return Failed("the check-out was not sent");
      }
      if (!PassUntil([&] { return localView_.Count(MSGID_RETRIEVED_DOCUMENTS) > handled && Settled(); })) {
        return Failed("the check-out was not answered");
      }
    }
    const double seconds = Seconds(start);
    for (std::size_t i = first; i < first + count; ++i) {
      std::int64_t size = 0;
      if (!fs::FileSize(folder + "/" + workload.names[i], size) || size != static_cast<std::int64_t>(workload.size)) {
        return Failed("a checked-out file is missing or has the wrong size");
      }
    }
    return shown_.empty() ? std::optional<double>(seconds) : Failed(shown_.front().c_str());
  }

  // ---- the test client's same requests ----

  // `count` one-document check-outs (5023) in a row; seconds.
  std::optional<double> TestClientCheckOuts(std::size_t count) {
    Workload& workload = checkOuts_;
    if (workload.next + count > workload.count) return Failed("the check-out documents ran out");
    const std::size_t first = workload.next;
    workload.next += count;
    const Clock::time_point start = Clock::now();
    for (std::size_t i = first; i < first + count; ++i) {
      const std::string body = RequestBodies::CheckOutDocuments(workload.project, workload.Versions(i, 1), false, false);
      if (!TestClientRequest(MSGID_CHECK_OUT, body, {}, MSGID_CHECKED_OUT_DOCUMENTS, 1)) {
        return Failed("the test client's check-out failed");
      }
    }
    return Seconds(start);
  }

  // One retrieval (5020) of every document of `workload`; seconds.
  std::optional<double> TestClientRetrieve(const Workload& workload) {
    const std::string body = RequestBodies::GetDocuments(workload.project, workload.Versions(0, workload.count));
    const Clock::time_point start = Clock::now();
    if (!TestClientRequest(MSGID_RETRIEVE, body, {}, MSGID_RETRIEVED_DOCUMENTS, workload.count)) {
      return Failed("the test client's retrieval failed");
    }
    return Seconds(start);
  }

  // Checks every document of `workload` out in the store for the test client's
  // account (not timed), then checks them in (5026); seconds.
  std::optional<double> TestClientCheckIn(Workload& workload) {
    std::vector<RequestBodies::FileRow> rows;
    std::vector<std::string> contents;
    for (std::size_t i = 0; i < workload.count; ++i) {
      if (server_.Document().CheckOutDocuments(workload.project, workload.names[i], -1, kTestClientUser, false, false)
              .code != 0) {
        return Failed("the test client's check-out in the store was refused");
      }
      rows.push_back({workload.names[i], static_cast<std::int32_t>(workload.size), "bench"});
      contents.push_back(Content(workload.size, i + 2));
    }
    const std::optional<FileRequestBody> files =
        FileRequestBody::Parse(RequestBodies::CheckInDocuments(folder_.Path(), workload.project, rows));
    if (!files) return Failed("the check-in body did not parse");
    const Clock::time_point start = Clock::now();
    if (!TestClientRequest(MSGID_CHECK_IN, files->wireBody, contents, MSGID_CHECK_IN_RESULT, 0)) {
      return Failed("the test client's check-in failed");
    }
    const double seconds = Seconds(start);
    ++workload.version;
    for (std::size_t i = 0; i < workload.count; ++i) {
      if (!Stored(workload, i)) return Failed("a version the test client checked in is missing");
    }
    return seconds;
  }

  // ---- idle ----

  // Wake-ups a second of the client's threads over kIdleWatch while its libraries
  // sit open: the passes the application ran plus the context switches of the
  // links' threads (each wait that ends is one).
  std::optional<double> IdleWakeUps() {
    bench::PassLoop loop(*app_);
    const long long switchesBefore = LinkThreadSwitches();
    const Clock::time_point start = Clock::now();
    loop.RunUntil([&] { return Clock::now() - start >= kIdleWatch; });
    const double seconds = Seconds(start);
    return static_cast<double>(loop.Passes() - 1 + LinkThreadSwitches() - switchesBefore) / seconds;
  }
  // Opens the library again under two more accounts: three open libraries.
  bool OpenMoreLibraries(int more) {
    for (int i = 0; i < more; ++i) {
      const std::optional<UserAccount> user = server_.AddUser("idle" + std::to_string(i), "secret", false);
      const std::string certificate = folder_ / ("idle" + std::to_string(i) + ".wxc");
      if (!user || !server_.WriteCertificate(user->GetId(), certificate) ||
          app_->ImportCertificate(certificate) != CertificateImport::Result::Imported) {
        return Fail("another account was not imported");
      }
      CBrannockDoc* opened = CBrannockDoc::VisitLibrary(*app_, std::to_string(i + 1));
      if (opened == nullptr) return Fail("another library did not open");
      if (!PassUntil([&] { return opened->IsFirstRequestSent() && opened->GetUnansweredRequestCount() == 0; })) {
        return Fail("another library's tree did not come");
      }
    }
    return app_->GetOpenLibraries().GetCount() == 1 + more;
  }

  Workload& SmallFiles() { return smallFiles_; }
  Workload& LargeFile() { return largeFile_; }
  Workload& CheckIns() { return checkIns_; }
  Workload& LargeCheckIn() { return largeCheckIn_; }

 private:
  // The document list hint code, sent to the list view for the current project.
  static constexpr int kHintDocumentList = MSGID_DOCUMENT_LIST;

  static bool Fail(const char* what) {
    std::printf("failed: %s\n", what);
    return false;
  }
  static std::optional<double> Failed(const char* what) {
    Fail(what);
    return std::nullopt;
  }

  static std::string Content(std::size_t size, std::size_t index) {
    return std::string(size, static_cast<char>('a' + index % 26));
  }

  std::vector<Workload*> Workloads() {
    if (tls_) return {&largeFile_, &largeCheckIn_};
    return {&smallFiles_, &largeFile_, &checkIns_, &checkOuts_, &largeCheckIn_};
  }
  // Nothing the client queued or asked is left.
  bool Settled() const { return doc_->GetBatches().empty() && doc_->GetUnansweredRequestCount() == 0; }
  // The stored file of document `i`'s latest version has the workload's size.
  bool Stored(const Workload& workload, std::size_t i) {
    const std::string stored = server_.Document().GetProjectFolderPath(workload.project) + "/";
    std::int64_t size = 0;
    return fs::FileSize(stored + workload.internalNames[i] + "Ver" + std::to_string(workload.version) + ".wxf",
                        size) &&
           size == static_cast<std::int64_t>(workload.size);
  }

  bool StartTestClient() {
    testClient_ = server_.MakeClient(*testClientUser_);
    TestClient::Reply reply;
    return testClient_->Connect(server_.Port()) &&
           testClient_->Logon(kTestClientUser, "secret", testClientUser_->GetLogonCode(), reply) ==
               TestClient::ReceiveStatus::Ok &&
           reply.message.GetMessageId() == MSGID_LOGON_ACCEPTED;
  }
  // Sends one request and takes its reply, which must be `answer` with `files` files.
  bool TestClientRequest(MessageId id, const std::string& body, const std::vector<std::string>& files,
                         MessageId answer, std::size_t replyFiles) {
    const std::uint32_t stamp = files.empty() ? testClient_->Send(id, body)
                                              : testClient_->SendWithFiles(id, body, files, TestClient::SendOptions());
    TestClient::Reply reply;
    return stamp != 0 && testClient_->Receive(reply, 120000) == TestClient::ReceiveStatus::Ok &&
           reply.message.GetMessageId() == answer && reply.files.size() == replyFiles;
  }

  // Voluntary and involuntary context switches of the process's link threads.
  static long long LinkThreadSwitches() {
    long long switches = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    for (const dirent* task = ::readdir(tasks); task != nullptr; task = ::readdir(tasks)) {
      if (task->d_name[0] == '.') continue;
      const std::string folder = std::string("/proc/self/task/") + task->d_name;
      std::string name;
      std::getline(std::ifstream(folder + "/comm"), name);
      if (name != IPConnection::kConnectThreadName && name != IPConnection::kSendThreadName &&
          name != IPConnection::kReceiveThreadName) {
        continue;
      }
      std::ifstream status(folder + "/status");
      for (std::string line; std::getline(status, line);) {
        if (line.find("ctxt_switches:") != std::string::npos) switches += std::stoll(line.substr(line.find(':') + 1));
      }
    }
    ::closedir(tasks);
    return switches;
  }

  // The workload's project and version 1 of each document, added through the store.
  bool Fill(Workload& workload) {
    ServerProject created;
    if (server_.Document().CreateProject("", workload.title, "", created, false) != 0) return false;
    workload.project = created.GetInternalName();
    for (std::size_t i = 0; i < workload.count; ++i) {
      const std::string name = "doc" + std::to_string(i) + ".bin";
      const std::string received = server_.RootPath() + "/TemporaryFiles/Bench_" + workload.project + "_" + name;
      std::ofstream(received, std::ios::binary) << Content(workload.size, i);
      FileStatistics added;
      if (server_.Document().AddDocument(name, workload.project, kUser, "", received,
                                         static_cast<int>(workload.size), added) != 0) {
        return false;
      }
      workload.names.push_back(name);
      workload.internalNames.push_back(added.GetInternalFileName());
    }
    return true;
  }

  // The local copies the check-ins of `workload` send.
  bool PutCheckInCopies(const Workload& workload) {
    const std::string folder = Node(workload)->GetLocalFolder();
    if (!CreateFolderPath(folder)) return Fail("the check-in folder was not made");
    for (std::size_t i = 0; i < workload.count; ++i) {
      std::ofstream(folder + "/" + workload.names[i], std::ios::binary) << Content(workload.size, i + 1);
    }
    return true;
  }

  ProjectNode* Node(const Workload& workload) { return doc_->GetProjectTree().FindProjectByPath(workload.project); }

  bool PassUntil(const std::function<bool()>& done) { return bench::PassUntil(*app_, done); }

  // Destroyed in reverse: the application logs off while the server still runs.
  bool tls_;
  TestServer server_;
  std::optional<UserAccount> testClientUser_;
  std::unique_ptr<TestClient> testClient_;
  platform::ScratchFolder folder_;
  Workload smallFiles_{"retrieve 1000 x 1 KiB", 1000, 1024};
  Workload largeFile_{"retrieve 1 x 50 MiB", 1, 50u * 1024u * 1024u};
  Workload checkIns_{"check in 100 x 100 KiB", 100, 100u * 1024u};
  Workload checkOuts_{"check out 1 x 1 KiB", kPairedRounds * 2 * (1 + kCheckOutsInARow), 1024};
  Workload largeCheckIn_{"check in 1 x 50 MiB", 1, 50u * 1024u * 1024u};
  std::vector<std::string> shown_;
  int setAside_ = 0;
  CountingView localView_{UpdateHint::kLocalFileListView};
  CountingView listView_{UpdateHint::kDocumentListView};
  std::unique_ptr<CBrannockApp> app_;
  CBrannockDoc* doc_ = nullptr;
};

// The client's and the test client's median times of kPairedRounds rounds that
// each run `client`, then `reference`; none when any run failed.
struct Medians {
  std::optional<double> client;
  std::optional<double> reference;
};
Medians MediansInTurn(const std::function<std::optional<double>()>& client,
                      const std::function<std::optional<double>()>& reference) {
  std::vector<double> times[2];
  for (int round = 0; round < kPairedRounds; ++round) {
    for (const int side : {0, 1}) {
      const std::optional<double> seconds = side == 0 ? client() : reference();
      if (!seconds) return {};
      times[side].push_back(*seconds);
    }
  }
  for (std::vector<double>& side : times) std::sort(side.begin(), side.end());
  return {times[0][kPairedRounds / 2], times[1][kPairedRounds / 2]};
}

void Report(const char* title, const Workload& workload, const std::optional<double>& seconds) {
  if (!seconds) {
    std::printf("%-34s %12s\n", title, "failed");
    return;
  }
  std::printf("%-34s %10.1f ms %12.1f %10.1f\n", title, *seconds * 1e3,
              static_cast<double>(workload.count) / *seconds, static_cast<double>(workload.Bytes()) / *seconds / 1e6);
}

void ReportRatio(const char* what, double goal, const Workload& workload, const std::optional<double>& seconds) {
  if (seconds) std::printf("ratio files/s against %.0f (%s) %.2f\n", goal, what, static_cast<double>(workload.count) / *seconds / goal);
}

// The measured time beside the reference's; false when either failed or the goal (a
// ratio of times at most `most`, or of speeds at least `least`; 0: none) was missed.
bool ReportAgainst(const char* title, const std::optional<double>& client, const std::optional<double>& reference,
                   double most, double least, const char* names = "client %9.2f ms  test client %9.2f ms") {
  if (!client || !reference) {
    std::printf("%-34s %12s\n", title, "failed");
    return false;
  }
  const double ratio = *client / *reference;
  const bool met = most > 0 ? ratio <= most : 1.0 / ratio >= least;
  std::printf("%-34s ", title);
  std::printf(names, *client * 1e3, *reference * 1e3);
  std::printf("  time ratio %6.2f  speed ratio %5.2f", ratio, 1.0 / ratio);
  if (most > 0 || least > 0) {
    std::printf("  goal %s %.2f %s", most > 0 ? "time <=" : "speed >=", most > 0 ? most : least, met ? "met" : "MISSED");
  }
  std::printf("\n");
  return met;
}

}  // namespace

int main() {
  platform::SetNotifyHandler([](const platform::Notification&) { return platform::NotifyAnswer::Ok; });
  int failed = 0;
  std::optional<double> plainReceive;
  std::optional<double> plainSend;
  {
    ClientBench bench;
    if (!bench.Start()) return 1;
    std::printf("%-34s %13s %12s %10s   (best of %d)\n", "", "time", "files/s", "MB/s", kRounds);
    Workload& small = bench.SmallFiles();
    const std::optional<double> empty = bench::BestOf(kRounds, [&] { return bench.Retrieve(small, false); });
    Report(small.title, small, empty);
    const std::optional<double> replacing = bench::BestOf(kRounds, [&] { return bench.Retrieve(small, true); });
    Report("  replacing existing files", small, replacing);
    plainReceive = bench::BestOf(kRounds, [&] { return bench.Retrieve(bench.LargeFile(), false); });
    Report(bench.LargeFile().title, bench.LargeFile(), plainReceive);
    const std::optional<double> checkIn = bench::BestOf(kRounds, [&] { return bench.CheckIn(bench.CheckIns()); });
    Report(bench.CheckIns().title, bench.CheckIns(), checkIn);
    plainSend = bench::BestOf(kRounds, [&] { return bench.CheckIn(bench.LargeCheckIn()); });
    Report(bench.LargeCheckIn().title, bench.LargeCheckIn(), plainSend);
    ReportRatio("empty folder", kEmptyFolderGoal, small, empty);
    ReportRatio("replacing, 3 x the rate before", 3 * kReplacingBefore, small, replacing);

    std::printf("\nthe client against the test client's same request (medians of %d rounds, both sides in turn)\n",
                kPairedRounds);
    const Medians one = MediansInTurn([&] { return bench.CheckOuts(1); }, [&] { return bench.TestClientCheckOuts(1); });
    const bool oneMet = ReportAgainst("one-document check-out", one.client, one.reference, kCheckOutGoal, 0);
    const Medians row = MediansInTurn([&] { return bench.CheckOuts(kCheckOutsInARow); },
                                      [&] { return bench.TestClientCheckOuts(kCheckOutsInARow); });
    const bool rowMet = ReportAgainst("20 check-outs in a row", row.client, row.reference, kCheckOutGoal, 0);
    const Medians retrieval =
        MediansInTurn([&] { return bench.Retrieve(small, false); }, [&] { return bench.TestClientRetrieve(small); });
    const bool retrieveMet =
        ReportAgainst("retrieval of 1000 documents", retrieval.client, retrieval.reference, 0, kRetrievalGoal);
    const Medians checkIns = MediansInTurn([&] { return bench.CheckIn(bench.CheckIns()); },
                                           [&] { return bench.TestClientCheckIn(bench.CheckIns()); });
    ReportAgainst("check-in of 100 documents", checkIns.client, checkIns.reference, 0, 0);

    std::printf("\nidle\n");
    const std::optional<double> wakeUps =
        bench.OpenMoreLibraries(2) ? bench.IdleWakeUps() : std::optional<double>();
    if (wakeUps) {
      std::printf("%-34s %8.2f a second  goal < %.0f %s\n", "three libraries open, idle", *wakeUps, kIdleWakeUpsGoal,
                  *wakeUps < kIdleWakeUpsGoal ? "met" : "MISSED");
    }
    for (const std::optional<double>& seconds : {empty, replacing, plainReceive, checkIn, plainSend, wakeUps}) {
      failed += seconds ? 0 : 1;
    }
    failed += (oneMet ? 0 : 1) + (rowMet ? 0 : 1) + (retrieveMet ? 0 : 1);
  }
  {
    ClientBench bench(true);
    if (!bench.Start()) return 1;
    std::printf("\nthe client's link over TLS against plain (best of %d)\n", kRounds);
    const std::optional<double> receive = bench::BestOf(kRounds, [&] { return bench.Retrieve(bench.LargeFile(), false); });
    const std::optional<double> send = bench::BestOf(kRounds, [&] { return bench.CheckIn(bench.LargeCheckIn()); });
    const char* names = "TLS %9.2f ms  plain %9.2f ms";
    failed += ReportAgainst("receive 1 x 50 MiB", receive, plainReceive, 0, kTlsGoal, names) ? 0 : 1;
    failed += ReportAgainst("send (check in) 1 x 50 MiB", send, plainSend, 0, kTlsGoal, names) ? 0 : 1;
  }
  platform::SetNotifyHandler(nullptr);
  return failed == 0 ? 0 : 1;
}
