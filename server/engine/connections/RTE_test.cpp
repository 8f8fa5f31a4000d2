/*
 * Tests the connection engine RTE from end to end. Framed requests reach the host's message
 * handler with their body as text, files listed in an add-documents body are written to new
 * temporary files, and malformed, oversized, stalled or early input ends the connection with
 * nothing queued and no file left. Recorder gathers the requests the engine hands on and the trace
 * lines under one mutex. EngineOnLoopback runs an engine over a real loopback socket on its own
 * thread, while RecordingSocket takes the stream's place so that each send call can be measured,
 * held or stalled. The last test checks that one shared TransferBudget bounds resident memory
 * across twenty busy peers.
 */
#include "server/engine/connections/RTE.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>

#include "common/MessageIds.h"
#include "common/TraceError.h"
#include "platform/MemoryPools.h"
#include "server/engine/connections/EngineTestLibrary_test.h"
#include "server/engine/connections/FileListBody.h"
#include "server/engine/connections/TcpEngineSocket.h"

namespace {

using enginetest::Library;
using enginetest::Loopback;
using enginetest::WaitUntil;

// Carries the test library's user id, so CompleteLogon can log an engine on without any logon
// frame.
UserIdentity User7() {
  UserIdentity identity;
  identity.SetUserId(enginetest::kUserId);
  return identity;
}

// Collects the requests the engine hands on, and the traces of the process.
class Recorder {
 public:
  // The handler records each request under the lock and then returns the SetReply callback's
  // verdict, or true when none is set. A false verdict is what the refusal and queue tests use to
  // end a connection. The trace sink is global for the process, so only one Recorder should be
  // alive at a time.
  explicit Recorder(EngineHost& host) {
    host.SetMessageHandler([this](RTE& engine, const Msg& request) {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      return reply_ ? reply_(engine, request) : true;
    });
    SetTraceErrorSink([this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      traces_.push_back(text);
    });
  }
  // Takes the global sink away so later traces do not call into this destroyed object.
  ~Recorder() { SetTraceErrorSink(nullptr); }

  void SetReply(std::function<bool(RTE&, const Msg&)> reply) { reply_ = std::move(reply); }
  // Returns a copy, so callers can index it after the lock is released while the engine thread
  // goes on appending.
  std::vector<Msg> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Only the requests are cleared; traces stay, so HasTrace still sees lines from earlier steps.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }
  bool HasTrace(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(traces_.begin(), traces_.end(), text) != traces_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<Msg> requests_;
  std::vector<std::string> traces_;
  std::function<bool(RTE&, const Msg&)> reply_;
};

// An engine on a loopback connection, run on its own thread.
class EngineOnLoopback {
 public:
  // The budget and the start hook are set before the thread starts, so Run sees them from its
  // first step. A logon failure is only an expectation, so the engine still starts and the test
  // reports the failure itself.
  EngineOnLoopback(Library& library, bool logOn, std::function<void()> startHook = nullptr,
                   TransferBudget* budget = nullptr)
      : engine(library.Host(), library.Document()) {
    if (budget != nullptr) engine.SetTransferBudget(*budget);
    platform::Socket accepted = link.Accepted();
    EXPECT_TRUE(accepted.IsOpen());
    engine.Attach(std::make_unique<TcpEngineSocket>(std::move(accepted)));
    if (logOn) {
      EXPECT_TRUE(engine.CompleteLogon(User7()));
    }
    if (startHook) engine.SetThreadStartHook(std::move(startHook));
    thread = std::thread([this] { engine.Run(); });
  }
  // Stop must make Run return, or the join here hangs the test.
  ~EngineOnLoopback() {
    engine.Stop();
    thread.join();
  }
  // True when the engine reports finished before WaitUntil gives up.
  bool Ends() { return WaitUntil([this] { return engine.IsFinished(); }); }

  // Declared first, so the link is built before the engine attaches its accepted end and is
  // destroyed only after the destructor has joined the thread.
  Loopback link;
  RTE engine;
  std::thread thread;
};

class RTETest : public ::testing::Test {
 protected:
  Library library_;
  // Declared after library_, so the host exists when the Recorder installs its handler on it.
  Recorder recorder_{library_.Host()};
};

// --- reading ----------------------------------------------------------------------

TEST_F(RTETest, HeaderInThreePartsIsAssembledAndQueuedWithItsBodyAsText) {
  // Handlers read the body as text, an empty one included.
  std::atomic<bool> handedNullBody{false};
  // The handler records a null body pointer; the engine must hand a readable pointer even for an
  // empty body.
  recorder_.SetReply([&](RTE&, const Msg& request) {
    if (request.GetBody() == nullptr) handedNullBody = true;
    return true;
  });
  EngineOnLoopback connection(library_, true);
  for (const std::string body : {"hello", ""}) {
    recorder_.Clear();
    // The frame carries stamp 41, which must come back as the request's original stamp.
    const std::string frame = library_.Frame(MSGID_REFRESH_PROJECTS, body, false, 41);
    // The frame is split after byte 10 and byte 40, so the engine must assemble partial reads into
    // one request.
    ASSERT_TRUE(connection.link.Send(frame.substr(0, 10)));
    ASSERT_TRUE(connection.link.Send(frame.substr(10, 30)));
    ASSERT_TRUE(connection.link.Send(frame.substr(40)));
    ASSERT_TRUE(WaitUntil([&] { return recorder_.Requests().size() == 1; })) << body;
    const Msg request = recorder_.Requests()[0];
    EXPECT_EQ(MSGID_REFRESH_PROJECTS, request.GetMessageId());
    EXPECT_EQ(41u, request.GetOriginalStamp());
    EXPECT_EQ(enginetest::kUserId, static_cast<int>(request.GetUserIdentity().GetUserId()));
    EXPECT_EQ(body, std::string(request.GetBody(), request.GetBodyLength()));
    EXPECT_FALSE(handedNullBody) << "body \"" << body << "\"";
  }
  // Two complete requests leave the connection running.
  EXPECT_FALSE(connection.engine.IsFinished());
}

TEST_F(RTETest, AddDocumentsReceivesEveryFileIntoNewPrivateTemporaryFiles) {
  // A link planted under the next temporary name is neither followed nor reused.
  const std::string probe = RTE(library_.Host(), library_.Document()).GetTempFileName();
  const std::size_t number = std::stoul(probe.substr(probe.rfind('_') + 1));
  // A symlink to a file holding "keep" is planted at the name one past the probe, so the engine's
  // next file would land on it if it followed or reused links.
  const std::string planted = library_.TemporaryFolder() + "/Temp7_" + std::to_string(number + 1) + ".wxf";
  const std::string outside = library_.Put("outside", "keep");
  ASSERT_EQ(::symlink(outside.c_str(), planted.c_str()), 0);

  EngineOnLoopback connection(library_, true);
  // At 60001 bytes the file is one byte past a 60000-byte piece, so it arrives in two pieces.
  std::string big(60001, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // A count row of 2 is followed by two rows of name, size and a third field. The second third
  // field holds CRLF, a comma and doubled quotes, to check that CSV quoting survives the engine's
  // rewrite of the body.
  const std::string body = "\"WXP\",2\n\"empty.txt\",0,\"one\"\n\"big.bin\",60001,\"two\r\nlines, \"\"quoted\"\"\"\n";
  // File contents follow the frame in row order; the empty file adds no bytes.
  ASSERT_TRUE(connection.link.Send(library_.Frame(MSGID_ADD_DOCUMENTS, body, false) + library_.Scramble(big)));
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Requests().size() == 1; }));

  const Msg request = recorder_.Requests()[0];
  const std::string handed(request.GetBody(), request.GetBodyLength());
  FileRequest parsed;
  // The handed body must still parse as a file request, and TemporaryPathsOf then reads the paths
  // the engine added to it.
  ASSERT_EQ(FileRequestError::None, ParseFileRequest(handed, parsed));
  ASSERT_EQ(2u, parsed.files.size());
  EXPECT_EQ("two\r\nlines, \"quoted\"", parsed.files[1].third);
  const std::vector<std::string> paths = TemporaryPathsOf(handed);
  ASSERT_EQ(2u, paths.size());
  // The prefix check covers the folder plus "/Temp7_", which is 7 characters.
  EXPECT_EQ(library_.TemporaryFolder() + "/Temp7_", paths[0].substr(0, library_.TemporaryFolder().size() + 7));
  EXPECT_EQ("", platform::ScratchFolder::Read(paths[0]));
  EXPECT_EQ(big, platform::ScratchFolder::Read(paths[1]));
  // The link target still holds "keep", so the engine did not write through the link.
  EXPECT_EQ("keep", platform::ScratchFolder::Read(outside));
  for (const std::string& path : paths) {
    struct stat info {};
    // lstat does not follow links, so a regular file here shows the path is not the planted link;
    // mode 0600 means only the owner can read or write it.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
  }
}

// Each file is decoded as one transform of its whole content from key byte 0,
// with keys that do not divide the 60000-byte pieces and sizes around them; the
// largest is written while its later pieces arrive.
TEST(RTEReceiveTest, FilesDecodeWholeAcrossPieceBoundaries) {
  // The sizes are empty, one byte, one under, exactly and one over a 60000-byte piece, then 3
  // pieces plus 7 and 20 pieces plus 13. With keys of 7 and 64, 60000 % 7 == 3 and 60000 / 64 ==
  // 937.5, so piece boundaries fall mid-key.
  const std::vector<std::size_t> sizes = {0, 1, 59999, 60000, 60001, 3 * 60000 + 7, 20 * 60000 + 13};
  for (const int keyLength : {7, 64}) {
    Library library(keyLength);
    Recorder recorder(library.Host());
    EngineOnLoopback connection(library, true);
    std::string body = "\"WXP\"," + std::to_string(sizes.size()) + "\n";
    std::vector<std::string> contents;
    std::string files;
    for (const std::size_t size : sizes) {
      std::string content(size, '\0');
      // Adding the size to the pattern makes each file's content differ.
      for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 131 + size);
      body += "\"f" + std::to_string(size) + "\"," + std::to_string(size) + ",\"\"\n";
      files += library.Scramble(content);
      contents.push_back(std::move(content));
    }
    ASSERT_TRUE(connection.link.Send(library.Frame(MSGID_ADD_DOCUMENTS, body, false) + files));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Requests().size() == 1; }));
    const Msg request = recorder.Requests()[0];
    const std::vector<std::string> paths = TemporaryPathsOf(std::string(request.GetBody(), request.GetBodyLength()));
    ASSERT_EQ(sizes.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_TRUE(platform::ScratchFolder::Read(paths[i]) == contents[i]) << "key " << keyLength << ", size " << sizes[i];
    }
  }
}

TEST_F(RTETest, CountWithoutRowEndsTheConnectionWithoutFiles) {
  EngineOnLoopback connection(library_, true);
  // The count row says 1, but no file row follows.
  ASSERT_TRUE(connection.link.Send(library_.Frame(MSGID_ADD_DOCUMENTS, "\"WXP\",1\n", false)));
  ASSERT_TRUE(connection.Ends());
  // The expected trace text must match the engine's exact wording.
  EXPECT_TRUE(recorder_.HasTrace("RTE::ReceiveFiles() - CSV body is empty 3"));
  EXPECT_TRUE(recorder_.Requests().empty());
  EXPECT_TRUE(library_.TemporaryFiles().empty());
}

TEST_F(RTETest, BadFileSizesEndTheConnectionBeforeAnyFile) {
  // The sizes are negative, empty, digits with trailing junk, and 2147483648, one past the largest
  // signed 32-bit value.
  for (const std::string size : {"-1", "", "12x", "2147483648"}) {
    SCOPED_TRACE(size);
    EngineOnLoopback connection(library_, true);
    const std::string body = "\"WXP\",1\n\"a.txt\"," + size + ",\"c\"\n";
    ASSERT_TRUE(connection.link.Send(library_.Frame(MSGID_ADD_DOCUMENTS, body, false)));
    ASSERT_TRUE(connection.Ends());
    EXPECT_TRUE(library_.TemporaryFiles().empty());
  }
  // Each case gets its own connection, but no case may hand on any request.
  EXPECT_TRUE(recorder_.Requests().empty());
}

TEST_F(RTETest, PeerClosingMidTransferLeavesNoTemporaryFile) {
  const std::string body = "\"WXP\",1\n\"a.bin\",100000,\"c\"\n";
  const std::string whole = library_.Frame(MSGID_ADD_DOCUMENTS, body, false) + library_.Scramble(std::string(100000, 'z'));
  const std::size_t headerAndBody = Msg::kHeaderSize + body.size();
  // The stream is cut after 30 bytes, 5 bytes into the body, and 70000 bytes into the file data,
  // past its first 60000-byte piece, so a partly written file must be removed.
  for (const std::size_t cut : {std::size_t{30}, Msg::kHeaderSize + 5, headerAndBody + 70000}) {
    SCOPED_TRACE(cut);
    EngineOnLoopback connection(library_, true);
    ASSERT_TRUE(connection.link.Send(whole.substr(0, cut)));
    // Closing the peer end makes the engine read end-of-stream in the middle of the transfer.
    connection.link.peer.Close();
    ASSERT_TRUE(connection.Ends());
    EXPECT_TRUE(library_.TemporaryFiles().empty());
  }
  EXPECT_TRUE(recorder_.Requests().empty());
}

TEST_F(RTETest, OversizedBodyLengthEndsTheConnectionUnqueued) {
  // The declared lengths are one past Msg::kMaxBodyLength and 0x80000000, which has the top bit
  // set.
  for (const std::uint32_t length : {Msg::kMaxBodyLength + 1, 0x80000000u}) {
    SCOPED_TRACE(length);
    EngineOnLoopback connection(library_, true);
    // Frame's fifth argument sets the declared body length; the three trailing bytes are far short
    // of it.
    ASSERT_TRUE(connection.link.Send(library_.Frame(MSGID_REFRESH_PROJECTS, "", false, 0, length) + "abc"));
    ASSERT_TRUE(connection.Ends());
    EXPECT_EQ(0u, connection.engine.InboundCount());
  }
  EXPECT_TRUE(recorder_.Requests().empty());
}

TEST_F(RTETest, OversizedLogonLateLogonAndStalledMessagesEndTheConnectionUnqueued) {
  struct Case {
    const char* what;
    bool logOn;
    std::string bytes;
  };
  const std::string request = library_.Frame(MSGID_REFRESH_PROJECTS, std::string(100, 'r'), false);
  // The cases are a logon frame declaring a body over its own bound, no bytes at all from a peer
  // never logged on, 30 bytes of a header, and a header with only 10 of its 100 body bytes.
  const std::vector<Case> cases = {
      {"logon body above its bound", false,
       library_.Frame(MSGID_LOGON, "", true, 0, RTE::kMaxLogonBodyLength + 1)},
      {"no logon", false, ""},
      {"header stalls", true, request.substr(0, 30)},
      {"body stalls", true, request.substr(0, Msg::kHeaderSize + 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineOnLoopback connection(library_, c.logOn);
    // A 50 ms bound makes the time-limited cases end well within the wait in Ends.
    connection.engine.SetTimeBound(std::chrono::milliseconds(50));
    ASSERT_TRUE(connection.link.Send(c.bytes));
    ASSERT_TRUE(connection.Ends());
    EXPECT_EQ(0u, connection.engine.InboundCount());
  }
  EXPECT_TRUE(recorder_.Requests().empty());
}

TEST_F(RTETest, ReaderHoldsWhileQueuedWorkIsAtItsBound) {
  struct Case {
    const char* what;
    std::size_t bodySize;
    std::size_t count;
  };
  // The cases are three times the message bound in small requests, and five bodies of half the
  // byte bound, which is 2.5 times that bound.
  const std::vector<Case> cases = {
      {"many small requests", 10, RTE::kMaxPendingMessages * 3},
      {"a few large requests", RTE::kMaxPendingBytes / 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> release{false};
    // The handler blocks until release, so later requests pile up in the inbound queue; returning
    // true then keeps the connection open.
    recorder_.SetReply([&release](RTE&, const Msg&) { return WaitUntil([&release] { return release.load(); }); });
    EngineOnLoopback connection(library_, true);
    const std::string frame = library_.Frame(MSGID_REFRESH_PROJECTS, std::string(c.bodySize, 'b'), false);
    std::string all;
    for (std::size_t i = 0; i < c.count; ++i) all += frame;
    // Sent from another thread, because once the engine holds its reads the socket buffers fill
    // and Send blocks.
    std::thread sender([&] { EXPECT_TRUE(connection.link.Send(all)); });

    const bool held = WaitUntil([&] { return connection.engine.IsReadingHeld(); });
    EXPECT_TRUE(held);
    // The queue stays within the message bound, and its bytes within the byte bound plus one body,
    // since the last body let in may pass it.
    EXPECT_LE(connection.engine.InboundCount(), RTE::kMaxPendingMessages);
    EXPECT_LE(connection.engine.InboundCount() * c.bodySize, RTE::kMaxPendingBytes + c.bodySize);
    release = true;
    sender.join();
    // After release every request arrives, so holding reads drops nothing.
    EXPECT_TRUE(WaitUntil([&] { return recorder_.Requests().size() == c.count; }));
    recorder_.Clear();
  }
}

TEST_F(RTETest, FilesAnnouncedBeforeLogonEndTheConnection) {
  EngineOnLoopback connection(library_, false);
  const std::string body = "\"WXP\",1\n\"a.txt\",3,\"c\"\n";
  // The add-documents frame and its file bytes are sent on a connection that never logged on.
  ASSERT_TRUE(connection.link.Send(library_.Frame(MSGID_ADD_DOCUMENTS, body, true) + library_.Scramble("abc")));
  ASSERT_TRUE(connection.Ends());
  EXPECT_TRUE(recorder_.Requests().empty());
  EXPECT_TRUE(library_.TemporaryFiles().empty());
}

TEST_F(RTETest, UnknownUserEndsTheConnection) {
  EngineOnLoopback connection(library_, false);
  std::string frame = library_.Frame(MSGID_LOGON, "", true);
  frame[0] = static_cast<char>(frame[0] ^ 1);   // user 6: no such account
  ASSERT_TRUE(connection.link.Send(frame));
  ASSERT_TRUE(connection.Ends());
  EXPECT_TRUE(recorder_.HasTrace("RTE::ReadMessage() - Unknown user"));
}

TEST_F(RTETest, FilesOfRequestsLeftInTheQueueAreDeleted) {
  EngineOnLoopback connection(library_, true);
  RTE& engine = connection.engine;
  // The first request ends the connection once the second one is queued behind it.
  recorder_.SetReply([&engine](RTE&, const Msg& request) {
    if (request.GetMessageId() != MSGID_REFRESH_PROJECTS) return true;
    return !WaitUntil([&engine] { return engine.InboundCount() == 1; });
  });
  const std::string body = "\"WXP\",1\n\"a.txt\",3,\"c\"\n";
  ASSERT_TRUE(connection.link.Send(library_.Frame(MSGID_REFRESH_PROJECTS, "", false) +
                                   library_.Frame(MSGID_ADD_DOCUMENTS, body, false) + library_.Scramble("abc")));
  ASSERT_TRUE(connection.Ends());
  // Only the first request reaches the handler; the queued one is discarded and its temporary file
  // deleted.
  EXPECT_EQ(1u, recorder_.Requests().size());
  EXPECT_TRUE(library_.TemporaryFiles().empty());
}

// --- replies and ending ---------------------------------------------------------------

TEST_F(RTETest, RefusalQueuedBeforeEndingReachesThePeer) {
  EngineOnLoopback connection(library_, false);
  // The handler queues a BYE carrying the request's stamp and then returns false to end the
  // connection; the queued reply must still go out before the close.
  recorder_.SetReply([](RTE& engine, const Msg& request) {
    Msg& reply = engine.GetReplyMessage();
    reply.SetMessageId(MSGID_BYE);
    reply.SetBody(std::string());
    reply.SetOriginalStamp(request.GetOriginalStamp());
    reply.SetReplyStamp(static_cast<std::uint32_t>(engine.NextReplyNumber()));
    engine.QueueMessage(reply);
    return false;
  });
  ASSERT_TRUE(connection.link.Send(library_.Frame(MSGID_REFRESH_PROJECTS, "", true, 9)));
  const Msg reply = library_.DecodeHeader(connection.link.Receive(Msg::kHeaderSize));
  EXPECT_EQ(MSGID_BYE, reply.GetMessageId());
  EXPECT_EQ(9u, reply.GetOriginalStamp());
  // NextReplyNumber gave 2 for this reply.
  EXPECT_EQ(2u, reply.GetReplyStamp());
  EXPECT_TRUE(connection.link.ClosedByServer());
}

// A logged-on engine answers Stop with an empty-bodied BYE and then closes; an engine never logged
// on closes without sending anything.
TEST_F(RTETest, StopSendsFarewellOnlyWhenLoggedOn) {
  {
    EngineOnLoopback connection(library_, true);
    connection.engine.Stop();
    const Msg farewell = library_.DecodeHeader(connection.link.Receive(Msg::kHeaderSize));
    EXPECT_EQ(MSGID_BYE, farewell.GetMessageId());
    EXPECT_EQ(0u, farewell.GetBodyLength());
    EXPECT_TRUE(connection.link.ClosedByServer());
    EXPECT_TRUE(connection.Ends());
  }
  {
    EngineOnLoopback connection(library_, false);
    connection.engine.Stop();
    EXPECT_TRUE(connection.Ends());
    EXPECT_EQ("", connection.link.Receive(1));
  }
  // Both engines' threads are gone once the connections have ended.
  EXPECT_EQ(0, library_.Host().GetThreadCount());
}

TEST_F(RTETest, SlowThreadStartKeepsTheConnection) {
  // The start hook delays the engine's thread start by 200 ms; the connection must survive the
  // delay and still serve the request.
  EngineOnLoopback connection(library_, true,
                              [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
  ASSERT_TRUE(connection.link.Send(library_.Frame(MSGID_REFRESH_PROJECTS, "", false)));
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Requests().size() == 1; }));
  EXPECT_FALSE(connection.engine.IsFinished());
}

TEST_F(RTETest, ClientGoodbyeEndsTheConnection) {
  EngineOnLoopback connection(library_, true);
  // A BYE from the peer ends the connection and logs it off, and it is not handed to the handler.
  ASSERT_TRUE(connection.link.Send(library_.Frame(MSGID_BYE, "", false)));
  ASSERT_TRUE(connection.Ends());
  EXPECT_FALSE(connection.engine.IsLoggedOn());
  EXPECT_TRUE(recorder_.Requests().empty());
}

TEST_F(RTETest, TemporaryNamesCountUpAndRepeatOnRequest) {
  RTE engine(library_.Host(), library_.Document());
  const std::string first = engine.GetTempFileName();
  // A call with true gives a new name, and a call with false then gives that same name again.
  const std::string second = engine.GetTempFileName(true);
  EXPECT_NE(first, second);
  EXPECT_EQ(second, engine.GetTempFileName(false));
  // The prefix is Temp0_ for an engine that has not logged on.
  EXPECT_EQ(library_.TemporaryFolder() + "/Temp0_", first.substr(0, library_.TemporaryFolder().size() + 7));
}

// --- sending through a recording stream ------------------------------------------------

// Takes every byte at once and records the size of each send call.
class RecordingSocket : public EngineSocket {
 public:
  // Marks a send as under way and wakes WaitUntilSending, then holds for up to sendHold_ unless
  // the stream closes. A stalled stream returns WouldBlock without recording a call. Otherwise the
  // requested length is recorded, not the amount taken. For example, with TakeAtFirst(10) a first
  // call asking for header plus 1000 bytes takes 10, and the writer's next call asks for header
  // plus 990.
  platform::IoResult Send(const void* data, std::size_t length) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++sending_;
    changed_.notify_all();
    changed_.wait_for(lock, sendHold_, [this] { return closed_; });
    --sending_;
    if (bytes_.size() >= stallAt_) return platform::IoResult{platform::IoStatus::WouldBlock, 0};
    calls_.push_back(length);
    // Only the first call is capped by firstTakes_, and every call is capped by the room left
    // before stallAt_.
    const std::size_t taken = std::min(calls_.size() == 1 ? std::min(length, firstTakes_) : length, stallAt_ - bytes_.size());
    bytes_.append(static_cast<const char*>(data), taken);
    return platform::IoResult{platform::IoStatus::Ok, taken};
  }
  // The first send call takes at most `bytes`, as a full socket would.
  void TakeAtFirst(std::size_t bytes) { firstTakes_ = bytes; }
  // Takes nothing beyond the first `bytes` until Unstall, as a peer that reads nothing.
  void StallAfter(std::size_t bytes) { stallAt_ = bytes; }
  // Lifting the limit wakes WaitWritable, so the engine's writer goes on.
  void Unstall() {
    std::lock_guard<std::mutex> lock(mutex_);
    stallAt_ = std::numeric_limits<std::size_t>::max();
    changed_.notify_all();
  }
  bool IsStalled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size() >= stallAt_;
  }
  // Each send call stays in the stream until it is closed, for `hold` at most.
  void HoldSends(std::chrono::milliseconds hold) { sendHold_ = hold; }
  // The peer closes its end: reads see it.
  void PeerCloses() {
    std::lock_guard<std::mutex> lock(mutex_);
    peerClosed_ = true;
    changed_.notify_all();
  }
  bool WaitUntilSending() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return sending_ > 0; });
  }
  bool ClosedMidSend() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closedMidSend_;
  }
  // Never delivers bytes: WouldBlock until either end closes, then Closed.
  platform::IoResult Receive(void*, std::size_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return platform::IoResult{closed_ || peerClosed_ ? platform::IoStatus::Closed : platform::IoStatus::WouldBlock, 0};
  }
  // Records each time-out; a negative one waits without limit. Only a close, a peer close or
  // Interrupt ends the wait early, and interrupted_ stays set once raised.
  bool WaitReadable(int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    readWaits_.push_back(timeoutMs);
    const auto ended = [this] { return closed_ || peerClosed_ || interrupted_; };
    if (timeoutMs < 0) {
      changed_.wait(lock, ended);
      return true;
    }
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
  }
  // Writable once there is room before the stall point, or when closed or interrupted, so a
  // stalled writer waits here rather than spinning.
  bool WaitWritable(int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return bytes_.size() < stallAt_ || closed_ || interrupted_; });
  }
  void Interrupt() override {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
  }
  // closedMidSend_ is sticky and records whether any Send was under way at the moment of closing.
  void Close() override {
    std::lock_guard<std::mutex> lock(mutex_);
    closedMidSend_ = closedMidSend_ || sending_ > 0;
    closed_ = true;
    changed_.notify_all();
  }
  std::vector<std::size_t> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::string Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  // The time-out of every wait for the peer's bytes.
  std::vector<int> ReadWaits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return readWaits_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::size_t> calls_;
  std::string bytes_;
  std::size_t firstTakes_ = std::numeric_limits<std::size_t>::max();
  std::size_t stallAt_ = std::numeric_limits<std::size_t>::max();
  bool closed_ = false;
  bool peerClosed_ = false;
  bool interrupted_ = false;
  std::vector<int> readWaits_;
  std::chrono::milliseconds sendHold_{0};
  // The number of Send calls in progress, read by Close and WaitUntilSending.
  int sending_ = 0;
  bool closedMidSend_ = false;
};

class RTESendTest : public ::testing::TestWithParam<int> {
 protected:
  // The test parameter is the key length given to the library.
  RTESendTest() : library_(GetParam()) {}

  // Runs an engine over a recording stream and queues `reply` on it.
  void Send(const Msg& reply, std::size_t firstSendTakes = std::numeric_limits<std::size_t>::max()) {
    Start(firstSendTakes);
    engine_->QueueMessage(reply);
  }
  // Runs a logged-on engine over a recording stream.
  void Start(std::size_t firstSendTakes = std::numeric_limits<std::size_t>::max(),
             std::chrono::milliseconds sendHold = std::chrono::milliseconds(0),
             std::size_t stallAfter = std::numeric_limits<std::size_t>::max()) {
    auto socket = std::make_unique<RecordingSocket>();
    socket->TakeAtFirst(firstSendTakes);
    socket->HoldSends(sendHold);
    socket->StallAfter(stallAfter);
    socket_ = socket.get();
    engine_ = std::make_unique<RTE>(library_.Host(), library_.Document());
    engine_->SetTransferBudget(budget_);
    engine_->Attach(std::move(socket));
    ASSERT_TRUE(engine_->CompleteLogon(User7()));
    thread_ = std::thread([this] { engine_->Run(); });
  }
  // Also called by tests before a second Start, because assigning to a std::thread that is still
  // joinable calls std::terminate.
  void TearDown() override {
    if (engine_) engine_->Stop();
    if (thread_.joinable()) thread_.join();
  }
  // Only the id and body are set; the stamps keep Msg's defaults.
  static Msg Reply(std::uint32_t id, const std::string& body) {
    Msg message;
    message.SetMessageId(id);
    message.SetBody(body);
    return message;
  }

  Library library_;
  TransferBudget budget_;
  RecordingSocket* socket_ = nullptr;
  std::unique_ptr<RTE> engine_;
  std::thread thread_;
};

TEST_P(RTESendTest, LongBodyGoesOutInCallsOfAtMost60000Bytes) {
  // Wire body: "<x...>",0 of exactly 100000 bytes.
  Send(Reply(MSGID_RETRIEVED_DOCUMENTS, "\"" + std::string(99996, 'x') + "\",0\n"));
  ASSERT_TRUE(WaitUntil([&] { return engine_->OutboundCount() == 0; }));
  // The first call stops at the 60000-byte cap and the second carries the rest of header plus
  // body.
  EXPECT_EQ((std::vector<std::size_t>{60000, 40052}), socket_->Calls());
}

// The largest file is read ahead while its earlier blocks go out.
TEST_P(RTESendTest, FilesGoOutInBlocksOnKeyBoundariesScrambledAsAWhole) {
  // A block is the largest multiple of the key length not over 60000: 59997 for key 7 and 60000
  // for key 16.
  const std::size_t block = (60000 / GetParam()) * GetParam();
  for (const std::size_t size : {std::size_t{130000}, 21 * block + 5}) {
    // Ends the previous round's engine and thread before Start builds new ones.
    TearDown();
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 13 + i / 997);
    const std::string path = library_.Put("doc.bin", content);
    Send(Reply(MSGID_CHECKED_OUT_DOCUMENTS,
               "\"WXP\",1\n\"doc.bin\",3,1,\"" + path + "\"," + std::to_string(size) + "\n"));
    ASSERT_TRUE(WaitUntil([&] { return engine_->OutboundCount() == 0; })) << size;
    std::vector<std::size_t> calls = socket_->Calls();
    // One call for the reply, one per full block and one for the remainder. For example, 130000
    // bytes with key 7 gives 1 + 2 + 1 = 4 calls, the last of 10006 bytes.
    ASSERT_EQ(size / block + 2, calls.size()) << size;
    EXPECT_EQ(size % block, calls.back()) << size;
    calls.pop_back();
    EXPECT_TRUE(std::all_of(calls.begin() + 1, calls.end(), [&](std::size_t call) { return call == block; })) << size;
    // The bytes after the reply's call must unscramble in one pass, so the key runs on across
    // block boundaries.
    EXPECT_TRUE(library_.Scramble(socket_->Bytes().substr(calls[0])) == content) << size;
  }
}

TEST_P(RTESendTest, FileOfTheWrongSizeEndsTheConnectionUnsent) {
  const std::string path = library_.Put("doc.bin", std::string(100, 'd'));
  // The body declares 101 bytes for a 100-byte file.
  Send(Reply(MSGID_CHECKED_OUT_DOCUMENTS, "\"WXP\",1\n\"doc.bin\",3,1,\"" + path + "\",101\n"));
  ASSERT_TRUE(WaitUntil([&] { return engine_->IsFinished(); }));
  EXPECT_EQ(1u, socket_->Calls().size());   // the reply itself, no file bytes
}

// A short reply goes out from the connection thread; what the socket does not
// take at once is finished by the writer, every byte once and in order.
TEST_P(RTESendTest, ReplyTheSocketTakesInPartIsFinishedByTheWriter) {
  const std::string body(1000, 'p');
  // The first send takes only 10 bytes.
  Send(Reply(MSGID_PROJECT_TREE, body), 10);
  ASSERT_TRUE(WaitUntil([&] { return engine_->OutboundCount() == 0; }));
  EXPECT_EQ((std::vector<std::size_t>{Msg::kHeaderSize + 1000, Msg::kHeaderSize + 990}), socket_->Calls());
  const std::string bytes = socket_->Bytes();
  ASSERT_EQ(Msg::kHeaderSize + body.size(), bytes.size());
  // The bytes after the header are scrambled; Scramble applied again gives the body back.
  EXPECT_EQ(body, library_.Scramble(bytes.substr(Msg::kHeaderSize)));
}

// An idle connection costs no wake-ups: its reader waits for the peer without a
// time-out, and a stop still ends that wait and the connection.
TEST_P(RTESendTest, IdleReaderWaitsWithoutTimeOutUntilStopped) {
  Send(Reply(MSGID_RETRIEVED_DOCUMENTS, "\"x\",0\n"));
  ASSERT_TRUE(WaitUntil([&] { return engine_->OutboundCount() == 0 && !socket_->ReadWaits().empty(); }));
  engine_->Stop();
  ASSERT_TRUE(WaitUntil([&] { return engine_->IsFinished(); }));
  // Every read wait had a negative time-out, so only a close or Interrupt can have woken the
  // reader on Stop.
  for (const int timeoutMs : socket_->ReadWaits()) EXPECT_LT(timeoutMs, 0);
}

// A peer that stops reading in the middle of a large file: the engine gives the
// buffers read ahead back, holding only the piece under way, and once the peer
// reads again the file goes on from where it stopped, whole.
TEST_P(RTESendTest, AStalledLargeFileHoldsOnlyThePieceUnderWayAndGoesOnWhole) {
  const std::size_t block = (60000 / GetParam()) * GetParam();
  // At 3 MiB plus 123 bytes the file stalls after 1 MiB, with many blocks still unsent.
  const std::size_t size = 3 * 1024 * 1024 + 123;
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 13 + i / 997);
  const std::string path = library_.Put("doc.bin", content);
  const Msg reply =
      Reply(MSGID_CHECKED_OUT_DOCUMENTS, "\"WXP\",1\n\"doc.bin\",3,1,\"" + path + "\"," + std::to_string(size) + "\n");
  Start(std::numeric_limits<std::size_t>::max(), std::chrono::milliseconds(0), 1024 * 1024);
  engine_->QueueMessage(reply);
  ASSERT_TRUE(WaitUntil([&] { return socket_->IsStalled(); }));
  // The queued reply's body and the one piece, no more.
  ASSERT_TRUE(WaitUntil([&] { return budget_.Used() <= block + reply.GetBodyLength(); })) << budget_.Used();
  socket_->Unstall();
  ASSERT_TRUE(WaitUntil([&] { return engine_->OutboundCount() == 0; }));
  const std::string bytes = socket_->Bytes();
  ASSERT_GT(bytes.size(), size);
  // The file's bytes are the last `size` sent, after the reply's header and body.
  EXPECT_TRUE(library_.Scramble(bytes.substr(bytes.size() - size)) == content);
}

// Another thread (the console ending a session) sends a reply from the queue while
// the peer goes: the connection closes its stream only once that send is out, so
// the descriptor is never closed (and reused) under it.
TEST_P(RTESendTest, StreamIsClosedOnlyAfterASendOfAnotherThread) {
  // Each send is held in the socket for up to 300 ms, giving time for the peer to close during it.
  Start(std::numeric_limits<std::size_t>::max(), std::chrono::milliseconds(300));
  ASSERT_TRUE(WaitUntil([&] { return !socket_->ReadWaits().empty(); }));
  std::thread console([this] { engine_->QueueMessage(Reply(MSGID_LOGON_REFUSED, "ended")); });
  ASSERT_TRUE(socket_->WaitUntilSending());
  // The peer closes while the console thread's send is still held inside Send.
  socket_->PeerCloses();
  console.join();
  ASSERT_TRUE(WaitUntil([&] { return engine_->IsFinished(); }));
  EXPECT_FALSE(socket_->ClosedMidSend());
  // The first call is the header plus the 5-byte body "ended".
  EXPECT_EQ(Msg::kHeaderSize + 5, socket_->Calls().at(0));
}

// Key 7 does not divide 60000; key 16 does.
INSTANTIATE_TEST_SUITE_P(KeyLengths, RTESendTest, ::testing::Values(7, 16));

// --- memory ---------------------------------------------------------------------

// Twenty logged-on peers send large bodies at once: what the engines hold stays
// within their transfer budget (one body may go beyond it), every body arrives,
// and the memory goes back to the system afterwards.
TEST(RTEMemoryTest, LargeBodiesAtOnceStayWithinTheBudgetAndAreGivenBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators hold freed memory back";
#endif
  constexpr int kPeers = 20;
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kBody = 16 * kMiB;
  constexpr std::size_t kBudget = 32 * kMiB;
  // The body allowed beyond the budget with its copy, and room for the rest.
  constexpr std::size_t kMargin = 2 * kBody + 48 * kMiB;
  platform::SetUpServerAllocator();   // as the server program starts
  Library library;
  std::atomic<int> handled{0};
  library.Host().SetMessageHandler([&handled](RTE&, const Msg& request) {
    // Only requests whose body is the full 16 MiB are counted.
    handled += request.GetBodyLength() == kBody ? 1 : 0;
    return true;
  });
  TransferBudget budget(kBudget);
  const std::string frame = library.Frame(MSGID_REFRESH_PROJECTS, std::string(kBody, 'b'), false, 1);
  // The baseline is taken after the 16 MiB frame is built, so the frame itself is not counted
  // against the bound.
  const std::size_t before = platform::ResidentBytes();
  ASSERT_GT(before, 0u);

  std::vector<std::unique_ptr<EngineOnLoopback>> peers;
  // All twenty engines draw on one budget.
  for (int i = 0; i < kPeers; ++i) peers.push_back(std::make_unique<EngineOnLoopback>(library, true, nullptr, &budget));
  std::vector<std::size_t> sent(kPeers, 0);
  std::size_t most = before;
  std::size_t mostUsed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Feeds every peer in turn with sends of up to 256 KiB that do not block, until all bodies are
  // handled or two minutes pass.
  while (handled < kPeers && std::chrono::steady_clock::now() < deadline) {
    bool moved = false;
    for (int i = 0; i < kPeers; ++i) {
      if (sent[i] == frame.size()) continue;
      const platform::IoResult result =
          peers[i]->link.peer.Send(frame.data() + sent[i], std::min<std::size_t>(256 * 1024, frame.size() - sent[i]));
      ASSERT_NE(result.status, platform::IoStatus::Failed);
      if (result.status == platform::IoStatus::Ok) sent[i] += result.bytes;
      moved = moved || result.bytes > 0;
    }
    most = std::max(most, platform::ResidentBytes());
    mostUsed = std::max(mostUsed, budget.Used());
    // When no peer took any bytes, waits up to 10 ms instead of spinning.
    if (!moved) peers[0]->link.peer.WaitWritable(10);
  }
  ASSERT_EQ(handled, kPeers);
  EXPECT_LT(most, before + kBudget + kMargin) << "most " << most / kMiB << " MiB, before " << before / kMiB << " used " << mostUsed / kMiB;
  peers.clear();
  // Destroying the engines must have returned every charged byte.
  EXPECT_EQ(budget.Used(), 0u);
  EXPECT_LT(platform::ResidentBytes(), before + 32 * kMiB) << "before " << before / kMiB << " MiB";
}

}  // namespace
