// Throughput of a connection engine on loopback: a 64 MiB file received behind
// request 5018 and sent behind reply 5022, each next to a raw loopback copy of the
// same file (read, send in 60000-byte calls, receive, write, through plain file
// descriptors) in the same run, and the ratio of the two; each the best of 3 runs.
// Run it from an optimised build configured with -DWEX_BUILD_BENCH=ON:
// <build>/bench/bench_engine
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "common/BuiltInKeys.h"
#include "common/MessageIds.h"
#include "platform/ScratchFolder.h"
#include "platform/Socket.h"
#include "platform/fs.h"
#include "server/engine/connections/FileListBody.h"
#include "server/engine/connections/RTE.h"
#include "server/engine/connections/TcpEngineSocket.h"
#include "server/engine/runtime/CWexmoorApp.h"
#include "server/store/CWexmoorDoc.h"
#include "testsupport/FreePort.h"

namespace {

using Clock = std::chrono::steady_clock;
// 64 MiB, which is 67108864 bytes; each transfer and the raw copy move exactly this many file
// bytes, and Report divides it by the seconds.
constexpr std::size_t kFileSize = 64u * 1024u * 1024u;
constexpr int kUserId = 7;
constexpr int kRounds = 3;

// Converts a steady-clock difference to fractional seconds.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A connected loopback pair: a listener on a free port with a backlog of 1, and a client socket
// connected to it, whose far end the engine is given through Accepted.
struct Pair {
  // The listener is built in the initializer list so it exists before the client connects in the
  // body; `listening` is declared before `client`, which keeps that order.
  Pair() : listening(platform::Socket::Listen(testsupport::FreeListeningPort(), 1, "127.0.0.1")) {
    client = platform::Socket::Connect("127.0.0.1", listening.LocalPort());
  }
  // The engine's end, accepted from the listener.
  std::unique_ptr<EngineSocket> Accepted() {
    platform::Socket accepted;
    if (listening.WaitReadable(5000)) listening.Accept(accepted);
    return std::make_unique<TcpEngineSocket>(std::move(accepted));
  }
  platform::Socket listening;
  platform::Socket client;
};

// The raw loopback copy of the file into a new `target`, timed.
double RawCopySeconds(const std::string& source, const std::string& target) {
  // Deleting first makes each round write a new file rather than over an old one.
  platform::fs::DeleteFile(target);
  const auto begun = Clock::now();
  // -1 on failure, which Best takes as a failed round.
  return bench::RawLoopbackCopy(source, target, kFileSize, false) ? Seconds(Clock::now() - begun) : -1;
}

// The shortest of a few runs of `run` (seconds, negative on failure).
template <class Run>
double Best(Run run) {
  // A single failed or zero-length round makes the whole result -1; otherwise, with rounds of 0.8,
  // 0.6 and 0.7 s, it returns 0.6.
  double best = -1;
  for (int round = 0; round < kRounds; ++round) {
    const double seconds = run();
    if (seconds <= 0) return -1;
    if (best < 0 || seconds < best) best = seconds;
  }
  return best;
}

// Holds one server document with a root folder, one user and the source file; ReceiveSeconds and
// SendSeconds each build a fresh engine on a fresh socket pair against it.
class Bench {
 public:
  Bench() {
    const std::string work = scratch_ / "work";
    root_ = scratch_ / "lib";
    for (const std::string& folder : {work, root_, scratch_ / "locks"}) platform::fs::CreateFolder(folder);
    // The root-path file in the work folder names the library folder `root_`.
    scratch_.Put("work/" + std::string(CWexmoorDoc::kRootPathFileName), "\"" + root_ + "\",\"\",0");
    document_ = std::make_unique<CWexmoorDoc>(CWexmoorDoc::Setup{work, scratch_ / "locks", CertificateBuiltInKey()});
    CWexmoorDoc::SetDocument(document_.get());
    started_ = document_->OnNewDocument();
    UserAccount account;
    account.SetId(kUserId);
    account.SetName("bench");
    account.SetKeyText(UserAccount::RandomKeyText(account.GetKeyLength()));
    document_->GetSettings().AddUser(account);
    // `userKey_` gets the same key length and text as the account, so the bytes sent below are
    // scrambled with that account's key.
    userKey_.Add(account.GetKeyLength(), account.GetKeyText(), 1);
    source_ = scratch_.Put("source.bin", std::string(kFileSize, 'w'));
  }
  // Resets the document before the remaining members go, in particular before `app_`, which is
  // declared after it.
  ~Bench() { document_.reset(); }

  bool Started() const { return started_; }
  std::string Scratch(const std::string& name) const { return scratch_ / name; }
  const std::string& Source() const { return source_; }

  // Seconds from the first byte sent to the request reaching the handler.
  double ReceiveSeconds() {
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    // The handler only marks the arrival under the mutex and wakes the waiting thread.
    app_.SetMessageHandler([&](RTE&, const Msg&) {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      arrived.notify_all();
      return true;
    });
    Pair pair;
    RTE engine(app_, *document_);
    engine.Attach(pair.Accepted());
    // Marks the engine's connection as logged on for kUserId without a logon exchange.
    engine.CompleteLogon(User());
    std::thread run([&] { engine.Run(); });

    const std::string body = "\"WXP\",1\n\"big.bin\"," + std::to_string(kFileSize) + ",\"bench\"\n";
    // The header and the body are each scrambled from offset 0.
    std::string wire = Header(MSGID_ADD_DOCUMENTS, body.size()) + Scrambled(body);
    std::string file(kFileSize, 'w');
    // The file is scrambled before the clock starts, so only sending and receiving are timed.
    userKey_.Encode(0, static_cast<std::int64_t>(file.size()), file.data());

    const auto begun = Clock::now();
    bench::SendAll(pair.client, wire.data(), wire.size());
    bench::SendAll(pair.client, file.data(), file.size());
    {
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate covers a handler that ran before the wait began; after 120 s `done` stays
      // false.
      arrived.wait_for(lock, std::chrono::seconds(120), [&] { return done; });
    }
    const double seconds = Seconds(Clock::now() - begun);
    engine.Stop();
    run.join();
    return done ? seconds : -1;
  }

  // Seconds from queueing the reply to the last file byte at the client.
  double SendSeconds() {
    Pair pair;
    RTE engine(app_, *document_);
    engine.Attach(pair.Accepted());
    engine.CompleteLogon(User());
    std::thread run([&] { engine.Run(); });

    Msg reply;
    reply.SetMessageId(MSGID_RETRIEVED_DOCUMENTS);
    // The reply names the source file and its size, so the engine sends the file from disk behind
    // it.
    reply.SetBody("\"WXP\",1\n\"big.bin\",1,1,\"" + source_ + "\"," + std::to_string(kFileSize) + "\n");
    std::string field1;
    std::vector<OutgoingFile> files;
    ParseFileReply(reply.GetBody(), field1, files);
    // What the client must read: the header, the reply's wire body and every file byte; it is
    // worked out before the clock starts.
    const std::size_t wireLength = Msg::kHeaderSize + BuildWireFileReply(field1, files).size() + kFileSize;
    std::vector<char> received(bench::kSocketCall);

    const auto begun = Clock::now();
    engine.QueueMessage(reply);
    bool ok = true;
    // Reads whole pieces and then a shorter last one: a length of two and a half pieces takes two
    // full reads and a half one.
    for (std::size_t left = wireLength; ok && left > 0;) {
      const std::size_t piece = std::min(bench::kSocketCall, left);
      ok = bench::ReceiveAll(pair.client, received.data(), piece);
      left -= piece;
    }
    // The clock stops at the last byte read; nothing is written to disk on the client side.
    const double seconds = Seconds(Clock::now() - begun);
    engine.Stop();
    run.join();
    return ok ? seconds : -1;
  }

 private:
  static UserIdentity User() {
    UserIdentity identity;
    identity.SetUserId(kUserId);
    return identity;
  }
  std::string Header(std::uint32_t id, std::size_t bodyLength) const {
    Msg message;
    message.SetUserIdentity(User());
    message.SetMessageId(id);
    message.SetBodyLength(static_cast<std::uint32_t>(bodyLength));
    unsigned char header[Msg::kHeaderSize];
    message.WriteHeader(header);
    userKey_.Encode(0, sizeof header, header);
    return std::string(reinterpret_cast<char*>(header), sizeof header);
  }
  // Taken by value, so the caller's string is left as it was.
  std::string Scrambled(std::string bytes) const {
    userKey_.Encode(0, static_cast<std::int64_t>(bytes.size()), bytes.data());
    return bytes;
  }

  platform::ScratchFolder scratch_;
  std::string root_;
  std::string source_;
  std::unique_ptr<CWexmoorDoc> document_;
  bool started_ = false;
  Codec userKey_;
  CWexmoorApp app_;
};

// Rates in MiB/s: 0.5 s for 64 MiB is 128 MiB/s; a ratio above 1 means the engine beat the raw
// copy.
void Report(const char* what, double seconds, double rawSeconds) {
  const double rate = static_cast<double>(kFileSize) / seconds;
  const double raw = static_cast<double>(kFileSize) / rawSeconds;
  std::printf("%-28s %8.1f MiB/s  raw copy %8.1f MiB/s\n", what, rate / 1048576.0, raw / 1048576.0);
  std::printf("ratio %-22s / raw copy %.3f\n", what, rate / raw);
}

}  // namespace

int main() {
  Bench bench;
  if (!bench.Started()) {
    std::fprintf(stderr, "the library did not start\n");
    return 1;
  }
  // The raw copy runs first, then receive, then send, each the best of kRounds.
  const double raw = Best([&] { return RawCopySeconds(bench.Source(), bench.Scratch("copy.bin")); });
  const double received = Best([&] { return bench.ReceiveSeconds(); });
  const double sent = Best([&] { return bench.SendSeconds(); });
  // Any failed transfer ends the run with 1 and no report.
  if (raw <= 0 || received <= 0 || sent <= 0) {
    std::fprintf(stderr, "a transfer failed\n");
    return 1;
  }
  Report("received behind 5018", received, raw);
  Report("sent behind 5022", sent, raw);
  return 0;
}
