#pragma once
// One client connection: the socket, the inbound queue (requests for the connection
// thread) and the outbound queue (replies for the writer), the connection's key list
// (key 0 = the library's pre-logon key, then one key per identified user), the
// logged-on state and the user's identity. Three threads work on it: the connection
// thread in Run, which passes requests to the host's handler, and the reader
// and writer threads that Run starts and joins.
//
// Wire: a 52-byte header, then body-length body bytes; behind 5018 / 5026 (inbound)
// and 5022 / 5024 (outbound) the listed files' bytes. Headers, bodies and files are
// each XORed with a key from their own first byte.
//
// What a peer can make the connection hold is bounded: a body's memory grows with
// the bytes that arrive, a begun message and the logon must complete within the
// time bound, and the reader takes nothing more while queued work is at its bound.
// Bodies being received and queued, and queued replies, are charged to the
// server's TransferBudget until handled or sent: the reader waits while it is spent.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>

#include "common/Codec.h"
#include "common/Msg.h"
#include "common/UserIdentity.h"
#include "common/WireCapabilities.h"
#include "platform/Socket.h"
#include "platform/SocketWake.h"
#include "server/engine/connections/EngineSocket.h"
#include "server/engine/connections/LogonSession.h"
#include "server/engine/connections/TransferBudget.h"

class CWexmoorDoc;
namespace platform {
class FileDescriptor;
}
class EngineHost;
struct ReceivedFile;

class RTE {
 public:
  static constexpr std::size_t kMaxSendCall = 60000;   // bytes per socket call, both ways
  // A send the peer takes nothing of for this long gives up (its window stays shut).
  static constexpr int kSendStallMs = 120000;
  // A send of a file read ahead that the peer takes nothing of for this long gives
  // the buffers read ahead back: a stalled peer holds only the piece under way.
  static constexpr int kSendStallReleaseMs = 250;
  static constexpr int kFarewellWaitMs = 1500;         // Disconnect's wait for the outbound queue
  // Longest body a peer may announce before logon: room for name, password and code.
  static constexpr std::uint32_t kMaxLogonBodyLength = 4096;
  // A header, and each 64 KiB of a body or file, must arrive within this once
  // begun; a connection must be logged on within it of being accepted.
  static constexpr int kTimeBoundMs = 60000;
  // The reader takes no further request while the requests and replies queued on
  // the connection reach either bound, so a peer that pipelines requests or does
  // not read its replies holds a bounded amount of memory.
  static constexpr std::size_t kMaxPendingMessages = 16;
  static constexpr std::size_t kMaxPendingBytes = 16u * 1024u * 1024u;

  // Serves `document` for `host`; adds the library's default key as key 0.
  RTE(EngineHost& host, CWexmoorDoc& document);
  // Ends the connection when it is still connected.
  ~RTE();
  RTE(const RTE&) = delete;
  RTE& operator=(const RTE&) = delete;

  // Takes an accepted stream as the connection.
  void Attach(std::unique_ptr<EngineSocket> socket);

  // The connection's whole life, on the connection thread; returns after the
  // reader and writer have been joined and the socket closed, with IsFinished true.
  void Run();
  // Asks Run to end the connection (a logged-on user gets 5002 first).
  void Stop();
  bool IsFinished() const { return finished_; }
  bool IsConnected() const { return connected_; }
  bool IsLoggedOn() const { return loggedOn_; }
  bool IsStopRequested() const { return stopRequested_; }
  // Waits `delay` on the calling thread unless Stop is asked first; false when it was.
  bool PauseUnlessStopped(std::chrono::milliseconds delay);
  // A refused logon is about to wait for its answer, after which the connection
  // ends: from now on it holds none of the places kept for connections not logged
  // on, and is never closed to make room for one.
  void BeginRefusalWait();
  bool IsAwaitingRefusal() const { return awaitingRefusal_; }
  // How long the peer has sent nothing and nothing of it was handled; zero until
  // the reader runs and while one of its requests is queued or being handled.
  std::chrono::milliseconds QuietFor() const;
  // True while the reader waits for the rest of a message the peer has begun.
  bool IsWaitingMidMessage() const { return waitingMidMessage_; }
  UserIdentity GetUserIdentity() const;

  // The logon's last step: the identity becomes the engine's, the user's key is
  // used from now on and the connection counts as logged on. False (nothing
  // changed) when no account has the identity's user number.
  bool CompleteLogon(const UserIdentity& identity);
  // The peer, and what the logon left for the checks of later requests.
  LogonSession& GetLogonSession() { return logonSession_; }
  const LogonSession& GetLogonSession() const { return logonSession_; }
  // The protocol extensions the peer announced in its accepted logon (connection thread).
  void SetPeerCapabilities(WireCapabilities capabilities) { peerCapabilities_ = capabilities; }
  WireCapabilities GetPeerCapabilities() const { return peerCapabilities_; }

  // The library the connection serves, which its request handlers work on.
  CWexmoorDoc& GetDocument() const { return document_; }
  // Passes a request to the host's handler; with none installed every
  // request ends the connection. False ends the connection.
  bool ProcessMessage(const Msg& request);
  // The message handlers fill to build a reply (connection thread only).
  Msg& GetReplyMessage() { return reply_; }
  // Appends a copy to the outbound queue; always true.
  bool QueueMessage(const Msg& message);
  // Moves the message to the outbound queue with the charge that counted it, made to
  // count exactly its body; always true.
  bool QueueMessage(Msg&& message, TransferBudget::Charge charge);
  // A charge for a reply being built, and the flag that ends its waits for room.
  TransferBudget::Charge NewReplyCharge() { return TransferBudget::Charge(*budget_); }
  const std::atomic<bool>& ReplyStopFlag() const { return writerStop_; }
  // 2 for the first reply of a connection, then 3, 4, ...
  std::int32_t NextReplyNumber();
  // Queues 5002 with an empty body and clears logged on.
  bool Logoff();
  // Ends the connection: farewell when logged on, waits up to 1.5 s for the
  // outbound queue to empty (or the writer to end), stops and joins reader and
  // writer, closes the socket. True when it closed a socket. Connection thread only.
  bool Disconnect();

  // With `generate`: a new name "<root>/TemporaryFiles/Temp<user>_<n>.wxf";
  // otherwise the name made last.
  std::string GetTempFileName(bool generate = true);

  void IncrementThreadCount();
  void DecrementThreadCount();

  // Runs at the start of the reader and writer threads (tests delay it).
  void SetThreadStartHook(std::function<void()> hook) { threadStartHook_ = std::move(hook); }
  // Replaces kTimeBoundMs (tests shorten it); a running connection's waits take it at once.
  void SetTimeBound(std::chrono::milliseconds bound);

  // Woken (it outlives the engine) when this connection, not logged on, logs on or
  // begins a message: a listener waiting for a stranger's place looks again.
  void SetStrangerNewsWake(const platform::SocketWake* wake) { strangerNewsWake_ = wake; }

  // A plain connection: its logon is refused, with a text that says TLS is
  // needed, while `refused` (which outlives the engine) holds.
  void SetPlainLogonRefusal(const std::atomic<bool>* refused) { plainLogonRefusal_ = refused; }
  bool LogonNeedsTls() const {
    const std::atomic<bool>* refused = plainLogonRefusal_;
    return refused != nullptr && *refused;
  }

  // The budget bodies and replies are charged to (tests give one of their own).
  void SetTransferBudget(TransferBudget& budget) { budget_ = &budget; }

  std::size_t InboundCount() const;
  std::size_t OutboundCount() const;
  // True while the reader waits for queued requests and replies to drain.
  bool IsReadingHeld() const { return readingHeld_; }

 private:
  enum class Transfer { Done, Nothing, Stopped, Failed, Closed, GaveUp, Stalled, TimedOut };
  // A queued message with the budget its body holds; the message goes first, so
  // the charge's release finds its memory already freed.
  struct Queued {
    TransferBudget::Charge charge;
    std::unique_ptr<Msg> message;
    std::string unsent;   // wire bytes left of a reply the connection thread began sending
  };

  // Starts reader and writer; false (nothing left running) when a thread cannot be made.
  bool StartThreads();
  void ReaderThread();
  // Waits until the queues fall below their bounds; true when the reader may take
  // the next request, false when it is stopped.
  bool WaitForRoom();
  bool HasRoomLocked() const;
  void WriterThread();
  bool ReadMessage();
  bool ReceiveFiles(Msg& message, std::uint32_t length, TransferBudget::Charge& charge);
  // A new empty owner-only file under a fresh temporary name, made without
  // following a link or reusing a name; empty, with errno set, when none could be made.
  std::string CreateTemporaryFile();
  // Receives one file in pieces of at most kMaxSendCall, decoding each as it
  // arrives, into a new temporary file named in `file`. A file the disk does not
  // take is read to its end and dropped: its temporary path is left empty and the
  // console is told. False only when the connection failed.
  bool ReceiveFile(ReceivedFile& file);
  void NoteFileNotStored(const std::string& name, int error);
  bool WriteMessage();
  bool SendFile(const std::string& path, std::int32_t expectedSize);
  // Sends the file's pieces from `offset` (whole pieces in) to its end `size`, read
  // ahead when the budget has room (charged to `held`), moving `offset` past each
  // piece taken. When the peer stalls a piece read ahead, the reading ahead is
  // given up and the piece's unsent rest left in `rest`. False when the
  // connection failed.
  bool SendFilePieces(const platform::FileDescriptor& in, std::int64_t size, std::size_t block,
                      TransferBudget::Charge& held, std::int64_t& offset, std::string& rest);
  // The oldest queued request, or one with a null message when none is queued.
  Queued TakeNextMessage();

  // Receives exactly `length` bytes within the message time bound; with
  // `idleIfNothing` a would-block before the first byte gives Nothing.
  Transfer ReceiveAll(char* buffer, std::size_t length, bool idleIfNothing);
  // Receives a body of `length` bytes, its room growing with the bytes that arrive
  // and charged to `charge` before it is taken.
  Transfer ReceiveBody(std::string& body, std::uint32_t length, TransferBudget::Charge& charge);
  // Receives and decodes the body into `message`; false ends the connection.
  bool ReceiveMessageBody(Msg& message, std::uint32_t length, TransferBudget::Charge& charge);
  // Sends `message` with this engine's identity and the send time, encoded a
  // piece at a time.
  bool SendMessage(Msg& message, int keyIndex);
  // Encodes the message's first piece for the wire into `piece` (kMaxSendCall
  // bytes): its header and as much of the body as fits; its size, 0 on failure.
  std::size_t EncodeFirstPiece(Msg& message, int keyIndex, char* piece);
  // Sends the reply just queued, alone in the queue, on this thread without
  // waiting: a reply of one piece and no files costs no wake-up of the writer.
  // What the socket does not take at once is left to the writer.
  void SendQueuedReplyHere();
  // Sends all bytes in calls of at most kMaxSendCall.
  Transfer SendAll(const char* data, std::size_t length);
  // The same from `sent` on, counting in `sent`; with `stallAfter`, Stalled once a
  // wait for the peer lasts that long.
  Transfer SendAll(const char* data, std::size_t length, std::size_t& sent,
                   std::optional<std::chrono::milliseconds> stallAfter);

  bool Transform(int keyIndex, void* buffer, std::size_t length) const;
  int AddUserKey(int userId);
  int KeyLength(int keyIndex) const;

  void StopThreads();
  void JoinThreads();
  // Closes the socket once no thread sends on it; StopThreads first.
  void CloseSocket();
  void DeleteFilesOfUnhandledRequests();
  void Wake();
  void NoteHeard() { lastHeard_ = std::chrono::steady_clock::now().time_since_epoch().count(); }

  EngineHost& host_;
  CWexmoorDoc& document_;

  mutable std::mutex queueMutex_;
  std::condition_variable inboundReady_;
  std::condition_variable outboundReady_;
  std::condition_variable outboundDrained_;
  std::condition_variable roomReady_;
  std::deque<Queued> inbound_;
  std::deque<Queued> outbound_;
  TransferBudget* budget_ = &TransferBudget::Shared();

  Msg reply_;
  mutable std::mutex identityMutex_;
  UserIdentity identity_;
  WireCapabilities peerCapabilities_;
  LogonSession logonSession_;
  std::unique_ptr<EngineSocket> socket_;

  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> loggedOn_{false};
  std::atomic<bool> awaitingRefusal_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> readerFinished_{true};
  std::atomic<bool> writerFinished_{true};
  std::atomic<bool> readerStop_{true};
  std::atomic<bool> readingHeld_{false};
  std::atomic<bool> writerStop_{true};
  bool sendingHere_ = false;   // under queueMutex_: the writer leaves the queue's head alone
  std::atomic<bool> handling_{false};
  std::atomic<bool> waitingMidMessage_{false};
  const platform::SocketWake* strangerNewsWake_ = nullptr;
  std::atomic<bool> reading_{false};
  std::atomic<const std::atomic<bool>*> plainLogonRefusal_{nullptr};
  std::atomic<std::chrono::steady_clock::rep> lastHeard_{0};
  std::atomic<int> userKeyIndex_{-1};
  std::atomic<std::int32_t> replyCounter_{1};
  std::atomic<std::chrono::milliseconds::rep> timeBoundMs_{kTimeBoundMs};

  std::mutex tempNameMutex_;
  std::string lastTempFileName_;

  // The key list is shared by reader and writer: adding takes it exclusively.
  mutable std::shared_mutex codecLatch_;
  Codec codec_;

  std::function<void()> threadStartHook_;
  std::thread reader_;
  std::thread writer_;
};
