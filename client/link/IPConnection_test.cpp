/*
 * Tests the client link against two counterparts: an in-process library server, reached directly
 * or through a loopback Relay that can cut connections, drop replies or withhold the server, and a
 * RawPeer that reads and writes frames itself. The server tests cover logon codes, stamps,
 * extension requests, file transfer both ways, TLS pinning, reconnects and stopping, and the
 * ServerLink fixture checks that no thread outlives a test. The raw-peer tests feed malformed or
 * edge-case frames and check how the link frames them, when it ends and whether it reconnects.
 * Each test builds its own Link, whose destructor stops and joins the connection thread.
 */
#include "client/link/IPConnection.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/link/IPConnectionPeer_test.h"
#include "client/link/LinkNotice.h"
#include "client/link/SocketTransfer.h"
#include "client/records/LibraryEntry.h"
#include "common/MessageIds.h"
#include "common/RecordFields.h"
#include "common/WireCapabilities.h"
#include "platform/ScratchFolder.h"
#include "server/engine/connections/FileListBody.h"
#include "server/engine/requests/RequestDispatcher.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/ServerSettings.h"
#include "testsupport/TestServer.h"

namespace {

using namespace link_test;

// One entry per thread of this process exists under /proc/self/task, so the directory's entry
// count is the live thread count.
int ThreadCount() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                        std::filesystem::directory_iterator()));
}

// Deterministic, non-repeating-looking bytes from each index and `seed`, so a transfer that drops,
// repeats or reorders bytes gives a mismatch; a different seed gives a different pattern of the
// same size.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  return bytes;
}

// The temporary path and size of one row of a received file reply.
std::pair<std::string, std::int32_t> ReceivedFileOf(const std::string& row) {
  // The reply row holds name, version, flag, temporary path and size in that order; the nested
  // calls run innermost first, each reading one field and handing the rest of the row to the next.
  std::string name, path;
  std::int32_t version = 0, flag = 0, size = 0;
  ReadIntField(size, ReadStringField(path, ReadIntField(flag, ReadIntField(version, ReadStringField(name, row)))));
  return {path, size};
}

// ---- against the real server ---------------------------------------------------

struct Account {
  int id = 0;
  LibraryConnection connection;
  LibraryEntry entry;
};

Account AddAccount(TestServer& server, const std::string& library, const std::string& name, std::uint16_t port) {
  // When the server cannot add the user, the account comes back with id 0, which SetUp asserts
  // against.
  Account account;
  const std::optional<UserAccount> user = server.AddUser(name, "secret", true);
  if (!user) return account;
  account.id = user->GetId();
  account.connection.SetName(library);
  account.connection.SetHost("127.0.0.1");
  account.connection.SetPort(port);
  account.connection.SetUserNumber(user->GetId());
  account.connection.SetUserText(name);
  account.connection.SetSecondLogonText("secret");
  account.connection.SetLogonCode(user->GetLogonCode());
  account.connection.SetKeyText(user->GetKeyText());
  account.connection.SetKeyLength(user->GetKeyLength());
  const ServerSettings& settings = server.Document().GetSettings();
  // The library's entry carries the server's default key, which SetConnection takes as the library
  // key (key 0).
  account.entry = LibraryEntry(library, settings.GetDefaultKey(), settings.GetDefaultKeyLength());
  return account;
}

// Test handlers for the file-carrying requests: 5018 records the temporary paths
// the server received into; 5020 sends back the server-side files its body names,
// one path a line, as documents "doc1", "doc2", ...
struct FileHandlers {
  // Guards `received`, which the server's request thread writes and the test thread reads.
  std::mutex mutex;
  std::vector<std::string> received;

  void Install(RequestDispatcher& dispatcher) {
    dispatcher.Register(MSGID_ADD_DOCUMENTS, [this](RTE& engine, const Msg& request) {
      std::lock_guard lock(mutex);
      // Replaced on each 5018, so only the last request's paths are kept.
      received = TemporaryPathsOf(BodyOf(request));
      return RequestDispatcher::SendReply(engine, request, MSGID_ADD_DOCUMENTS_RESULT, "");
    });
    dispatcher.Register(MSGID_RETRIEVE, [](RTE& engine, const Msg& request) {
      std::vector<OutgoingFile> rows;
      std::string rest = BodyOf(request);
      // Each ReadStringField call takes one path and returns what follows it, so the loop makes
      // one row per path until the body is used up.
      while (!rest.empty()) {
        OutgoingFile row;
        rest = ReadStringField(row.serverPath, rest);
        row.name = "doc" + std::to_string(rows.size() + 1);
        row.number = 1;
        row.send = true;
        // The size comes from the file on disk and is narrowed to 32 bits; the 50 MiB file of the
        // transfer test fits.
        row.size = static_cast<std::int32_t>(std::filesystem::file_size(row.serverPath));
        rows.push_back(row);
      }
      // The first record is the project "P" and the row count; each following row holds name,
      // number, send flag, server path and size, the order ReceivedFileOf reads back after the
      // link has put its temporary path in place of the server path.
      std::string body = EndRecord(AppendIntField(static_cast<std::int32_t>(rows.size()), AppendStringField("P", "")));
      for (const OutgoingFile& row : rows) {
        std::string line = AppendBoolField(row.send, AppendIntField(row.number, AppendStringField(row.name, "")));
        body += EndRecord(AppendIntField(row.size, AppendStringField(row.serverPath, line)));
      }
      return RequestDispatcher::SendReply(engine, request, MSGID_RETRIEVED_DOCUMENTS, body);
    });
  }
};

class ServerLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // A thread sanitizer starts a helper thread with the first thread: it is there before counting.
    std::thread([] {}).join();
    threadsAtStart_ = ThreadCount();
    // Handlers are registered before Start so the server dispatches 5018 and 5020 to them from its
    // first request on.
    files_.Install(server_.Dispatcher());
    ASSERT_TRUE(server_.Start());
    account_ = AddAccount(server_, "Lib", "ann", server_.Port());
    ASSERT_NE(account_.id, 0);
  }
  void ExpectThreadsBack() {
    // The server's own threads are stopped first, so only threads the link left behind could keep
    // the count above the start.
    server_.Stop();
    // A thread of the process that was there at the start may end meanwhile; none of ours may stay.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsAtStart_; }, std::chrono::seconds(5)))
        << ThreadCount() << " threads, " << threadsAtStart_ << " at the start";
  }

  int threadsAtStart_ = 0;
  platform::ScratchFolder scratch_;
  FileHandlers files_;
  TestServer server_;
  Account account_;
};

TEST_F(ServerLink, LogsOnWithTheCodeHandsOverTheNextAndEndsAfterLogoff) {
  {
    Link link;
    ASSERT_TRUE(link.Start(account_.connection, account_.entry));
    ASSERT_TRUE(link.WaitLoggedOn());
    const std::string stored = server_.StoredUser(account_.id)->GetLogonCode();
    // An accepted logon hands a new code, so the server's stored code differs from the one the
    // account logged on with, and the hook reports exactly that new one.
    EXPECT_NE(stored, account_.connection.GetLogonCode());
    EXPECT_EQ(link.Codes(), std::vector<std::string>{"Lib/" + std::to_string(account_.id) + "/" + stored});

    Msg first = Request(MSGID_REFRESH_PROJECTS, "");
    Msg second = Request(MSGID_REFRESH_PROJECTS, "");
    const std::optional<Msg> reply1 = link.Ask(first);
    const std::optional<Msg> reply2 = link.Ask(second);
    ASSERT_TRUE(reply1 && reply2);
    EXPECT_EQ(reply1->GetMessageId(), MSGID_PROJECT_TREE);
    // Stamps come from one counter, so two requests queued one after the other differ by exactly
    // 1.
    EXPECT_EQ(second.GetOriginalStamp(), first.GetOriginalStamp() + 1);
    EXPECT_EQ(reply2->GetOriginalStamp(), second.GetOriginalStamp());

    ASSERT_TRUE(link.connection.Logoff());
    Msg late = Request(MSGID_REFRESH_PROJECTS, "");
    // Once Logoff has queued 5008 the link refuses any further request, even before the server's
    // goodbye has arrived.
    EXPECT_EQ(link.connection.SendMessage(late), IPConnection::kNotLoggedOn);
    ASSERT_TRUE(link.WaitEnded());  // the server's goodbye ends the link
    EXPECT_EQ(link.connection.GetEnd(), LinkEnd::kNone) << "ended by the goodbye to its own logoff";
    EXPECT_TRUE(link.LoggedOnAtEnd());
    EXPECT_EQ(link.connection.GetSocketState(), IPConnection::kSocketClosed);
    EXPECT_TRUE(link.Abandoned().empty());
  }
  ExpectThreadsBack();
}

TEST_F(ServerLink, ExtensionRequestsGoToAServerThatAnnouncedThem) {
  Link link;
  ASSERT_TRUE(link.Start(account_.connection, account_.entry));
  ASSERT_TRUE(link.WaitLoggedOn());
  // The real server announces the undo-check-out extension at logon, so SendMessage lets the
  // request through instead of returning kNotServed.
  EXPECT_TRUE(link.connection.GetServerCapabilities().Has(WireExtension::kUndoCheckOut));
  Msg undo = Request(MSGID_UNDO_CHECK_OUT, EndRecord(AppendIntField(0, AppendStringField("P", ""))));
  const std::optional<Msg> reply = link.Ask(undo);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->GetMessageId(), MSGID_UNDO_CHECK_OUT_RESULT);
}

TEST_F(ServerLink, FilesOfNoneOneAndFiftyMegabytesArriveByteIdenticalBothWays) {
  // Sizes 0, 1 and 50 MiB: an empty file, a one-byte file and one far larger than any single read
  // or write.
  const std::vector<std::string> contents = {"", "x", Pattern(50u << 20, 7)};
  // The first record names the folder the files are read from, the project and the count 3; each
  // following row gives a file's name, its size and "c".
  std::string queued = EndRecord(AppendIntField(3, AppendStringField("P", AppendStringField(scratch_.Path(), ""))));
  std::string retrieve;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const std::string name = "file" + std::to_string(i);
    const std::string path = scratch_.Put(name, contents[i]);
    queued += EndRecord(AppendStringField("c", AppendIntField(static_cast<std::int32_t>(contents[i].size()),
                                                              AppendStringField(name, ""))));
    retrieve += EndRecord(AppendStringField(path, ""));
  }
  Link link;
  ASSERT_TRUE(link.Start(account_.connection, account_.entry));
  ASSERT_TRUE(link.WaitLoggedOn());

  Msg add = Request(MSGID_ADD_DOCUMENTS, queued);
  const std::optional<Msg> added = link.Ask(add);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->GetMessageId(), MSGID_ADD_DOCUMENTS_RESULT);
  std::vector<std::string> arrived;
  {
    std::lock_guard lock(files_.mutex);
    arrived = files_.received;
  }
  ASSERT_EQ(arrived.size(), contents.size());
  for (std::size_t i = 0; i < contents.size(); ++i) {
    // The handler recorded the server's temporary paths; each must hold the same bytes as the
    // source file.
    EXPECT_TRUE(platform::ScratchFolder::Read(arrived[i]) == contents[i]) << "to the server, file " << i;
  }

  Msg get = Request(MSGID_RETRIEVE, retrieve);
  const std::optional<Msg> got = link.Ask(get);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->GetMessageId(), MSGID_RETRIEVED_DOCUMENTS);
  const std::vector<std::string> rows = SplitRecordRows(BodyOf(*got));
  // One header row plus one row per file.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "\"P\",3");
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const auto [path, size] = ReceivedFileOf(rows[i + 1]);
    // The row keeps the server's name, number and send flag; only the path has been replaced, by
    // the link's temporary file.
    EXPECT_EQ(rows[i + 1].substr(0, 11), "\"doc" + std::to_string(i + 1) + "\",1,1,");
    EXPECT_EQ(size, static_cast<std::int32_t>(contents[i].size()));
    EXPECT_TRUE(platform::ScratchFolder::Read(path) == contents[i]) << "from the server, file " << i;
  }
}

// A loopback relay between the link and the server that can cut the connection,
// drop what the server says, or take new connections without passing them on.
class Relay {
 public:
  // The listener binds before the relay thread starts, so Port is valid as soon as the constructor
  // returns.
  explicit Relay(std::uint16_t target)
      : target_(target), listener_(platform::Socket::Listen(testsupport::FreeListeningPort(), 8, "127.0.0.1")) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Relay() {
    // Run checks stop_ on every pass and SocketTransfer writes watch the same flag, so the join
    // returns even while a write is stuck.
    stop_ = true;
    thread_.join();
  }
  std::uint16_t Port() const { return listener_.LocalPort(); }
  int Accepted() const { return accepted_; }
  // Closes both ends; replies pass again from the next connection on.
  void Cut() {
    // The count is read before the request so the wait ends only on a cut made after it.
    const int cuts = cuts_;
    cutAsked_ = true;
    WaitUntil([&] { return cuts_ > cuts; });
  }
  long long BytesToServer() const { return toServer_; }
  // The server's bytes are read and thrown away, so requests reach the server but their replies
  // never come back; a cut clears it.
  std::atomic<bool> dropReplies{false};
  // When false, a new client connection is kept open but no server connection is made, so the
  // link's logon goes unanswered.
  std::atomic<bool> passNewConnections{true};
  // A 50 MiB reply takes 3200 passes at 16 KiB, each pass waiting up to 2 ms on the client.
  std::atomic<bool> throttleReplies{false};   // 16 KiB a pass: a large reply takes seconds

 private:
  bool Pump(platform::Transport& from, platform::Transport& to, bool drop, std::size_t most, std::atomic<long long>* count) {
    char buffer[65536];
    const platform::IoResult got = from.Receive(buffer, std::min(most, sizeof buffer));
    // Nothing to read this pass is not a failure; only an error or a close ends the pair.
    if (got.status == platform::IoStatus::WouldBlock) return true;
    if (got.status != platform::IoStatus::Ok) return false;
    if (count != nullptr) *count += static_cast<long long>(got.bytes);
    // A dropped pass counts as written, so the connection stays open while the link waits for a
    // reply that never comes.
    return drop || SocketTransfer(to, stop_, 1000, wake_).Write(buffer, got.bytes) == Outcome::Done;
  }
  void Run() {
    platform::Transport client, server;
    while (!stop_) {
      platform::Socket accepted;
      // A newly accepted connection replaces the current pair, so the relay carries one client at
      // a time.
      if (listener_.Accept(accepted) == platform::IoStatus::Ok) {
        ++accepted_;
        client = platform::Transport(std::move(accepted));
        server = platform::Transport(passNewConnections ? platform::Socket::Connect("127.0.0.1", target_)
                                                        : platform::Socket());
        // With the server gone the client is closed at once, so the link sees its reconnect fail
        // right away instead of waiting out a logon.
        if (passNewConnections && !server.IsOpen()) client.Close();  // the server is gone
      }
      // exchange clears the request in the same step it is taken, so each Cut causes exactly one
      // cut.
      if (cutAsked_.exchange(false)) {
        client.Close();
        server.Close();
        dropReplies = false;
        ++cuts_;
      }
      if (client.IsOpen() && server.IsOpen() &&
          (!Pump(client, server, false, 65536, &toServer_) ||
           !Pump(server, client, dropReplies, throttleReplies ? 16384 : 65536, nullptr))) {
        client.Close();
        server.Close();
      }
      // Waits up to 2 ms for the client, or for a new connection when none is open, so the loop
      // neither spins nor stalls.
      if (client.IsOpen()) {
        client.WaitReadable(2);
      } else {
        listener_.WaitReadable(2);
      }
    }
  }

  std::uint16_t target_;
  platform::Socket listener_;
  std::atomic<bool> stop_{false};
  const LinkWake wake_;
  std::atomic<bool> cutAsked_{false};
  std::atomic<int> cuts_{0};
  std::atomic<int> accepted_{0};
  std::atomic<long long> toServer_{0};
  std::thread thread_;
};

// The account's connection, reaching the server through `relay`.
LibraryConnection Through(const LibraryConnection& connection, const Relay& relay) {
  // Only the port changes; keys, user and logon code stay the account's.
  LibraryConnection relayed = connection;
  relayed.SetPort(relay.Port());
  return relayed;
}

// Holds the server's replies back, runs `send` and cuts the link once its header
// has reached the server; false when it never did.
bool CutAfterSending(Relay& relay, const std::function<void()>& send) {
  // Dropped replies keep the request in the link's awaiting list, so the cut leaves it unanswered.
  relay.dropReplies = true;
  const long long sentBefore = relay.BytesToServer();
  send();
  // False when 52 more bytes did not reach the server within WaitUntil's 20 s bound.
  if (!WaitUntil([&] { return relay.BytesToServer() >= sentBefore + 52; })) return false;
  relay.Cut();
  return true;
}

// A pinned entry speaks TLS to the pinned certificate only; a plain entry meets
// the refusal of a library that requires TLS. The box names both fingerprints.
TEST_F(ServerLink, APinnedLinkLogsOnOnlyToThePinnedCertificate) {
  // The server restarts with TLS required, so a plain logon is refused with the TLS-needed text.
  server_.Stop();
  ASSERT_TRUE(server_.EnableTls(TlsSettings::Mode::Required));
  ASSERT_TRUE(server_.Start());
  const std::string genuine = server_.TlsFingerprint();
  // An all-'0' fingerprint of the genuine one's length, which the server's certificate does not
  // match.
  const std::string other(genuine.size(), '0');
  struct Case {
    const char* name;
    std::string pinned;
    LinkEnd end;
    std::string told;   // in the box of the failed visit
  };
  // The plain logon goes last: the server spends the code it carried.
  const Case cases[] = {
      {"the server's certificate", genuine, LinkEnd::kNone, ""},
      {"another certificate", other, LinkEnd::kServerNotTrusted,
       "Expected fingerprint: " + other + "\nPresented fingerprint: " + genuine},
      {"plain entry", "", LinkEnd::kLogonRefused, RequestDispatcher::kTlsNeededText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LibraryEntry entry = account_.entry;
    // An empty pin makes the entry plain; the TLS port is given either way.
    entry.SetTlsPin(c.pinned, server_.TlsPort());
    Link link;
    ASSERT_TRUE(link.Start(account_.connection, entry));
    if (c.end == LinkEnd::kNone) {
      EXPECT_TRUE(link.WaitLoggedOn());
      // The Link goes out of scope here, so its destructor stops this logged-on link before the
      // next case starts.
      continue;
    }
    ASSERT_TRUE(link.WaitEnded());
    EXPECT_EQ(link.connection.GetEnd(), c.end);
    const LinkNotice::Library library = LinkNotice::LibraryOf(account_.connection, &entry);
    // Builds the text shown to the user from the link's end, refusal text and both fingerprints,
    // to check what each failure tells.
    const std::string box =
        LinkNotice::FailedVisit(library, link.connection.GetEnd(), 0, link.connection.GetRefusalText(),
                                {link.connection.GetExpectedFingerprint(), link.connection.GetPresentedFingerprint()});
    EXPECT_NE(box.find(c.told), std::string::npos) << box;
    EXPECT_NE(box.find("\"" + account_.connection.GetName() + "\""), std::string::npos) << box;
    // A pinned entry is reported with the TLS port marked "(TLS)", a plain one with the server's
    // plain port.
    const std::string port = c.pinned.empty() ? std::to_string(server_.Port()) + " could"
                                              : std::to_string(server_.TlsPort()) + " (TLS) could";
    EXPECT_NE(box.find(":" + port), std::string::npos) << box;
    EXPECT_NE(box.find("new certificate"), std::string::npos) << box;
  }
}

TEST_F(ServerLink, AServerKilledMidTransferEndsTheLinkAndLeavesNoTemporaryFile) {
  const std::string big = scratch_.Put("big", Pattern(50u << 20, 3));
  {
    Relay relay(server_.Port());
    // Throttling keeps the reply arriving for seconds, so the server can be stopped while the file
    // is half received.
    relay.throttleReplies = true;
    const LibraryConnection viaRelay = Through(account_.connection, relay);
    Link link;
    ASSERT_TRUE(link.Start(viaRelay, account_.entry));
    ASSERT_TRUE(link.WaitLoggedOn());
    Msg get = Request(MSGID_RETRIEVE, EndRecord(AppendStringField(big, "")));
    ASSERT_EQ(link.connection.SendMessage(get), IPConnection::kDone);
    // Bytes in a temporary file prove the transfer has started before the server is stopped.
    ASSERT_TRUE(WaitUntil([&] { return link.TemporaryBytes() > 0; }));
    server_.Stop();
    ASSERT_TRUE(link.WaitEnded());  // the reconnect finds no server
    EXPECT_EQ(link.connection.GetSocketState(), IPConnection::kSocketClosed);
    // The half-received file has been deleted by the time the link ends.
    EXPECT_EQ(link.TemporaryBytes(), 0u);
    EXPECT_EQ(link.connection.GetEnd(), LinkEnd::kServerGone);
    EXPECT_NE(link.connection.GetReconnectEnd(), LinkEnd::kNone) << "the reconnect found no server";
    EXPECT_NE(link.connection.GetReconnectEnd(), LinkEnd::kLogonNoAnswer) << "told at once, not waited out";
    EXPECT_TRUE(link.connection.WasLoggedOn());
    // The retrieve was written but never answered, so it comes back through requestsAbandoned,
    // never resent.
    ASSERT_EQ(link.Abandoned().size(), 1u);
    EXPECT_EQ(link.Abandoned()[0].GetOriginalStamp(), get.GetOriginalStamp());
  }
  ExpectThreadsBack();
}

TEST_F(ServerLink, CutLinksReconnectWithTheCurrentCodeAndHandBackTheOutstandingRequest) {
  {
    Relay relay(server_.Port());
    const LibraryConnection viaRelay = Through(account_.connection, relay);
    Link link;
    ASSERT_TRUE(link.Start(viaRelay, account_.entry));
    ASSERT_TRUE(link.WaitLoggedOn());
    std::uint32_t lastStamp = 0;
    for (int cut = 1; cut <= 3; ++cut) {
      Msg refresh = Request(MSGID_REFRESH_PROJECTS, "");
      ASSERT_TRUE(link.Ask(refresh)) << "cut " << cut;
      // Stamps keep rising across reconnects, because lastStamp is set to the outstanding
      // request's stamp below.
      EXPECT_GT(refresh.GetOriginalStamp(), lastStamp);
      lastStamp = refresh.GetOriginalStamp();

      Msg outstanding = Request(MSGID_REFRESH_PROJECTS, "");
      ASSERT_TRUE(CutAfterSending(relay, [&] {
        EXPECT_EQ(link.connection.SendMessage(outstanding), IPConnection::kDone);
      }));
      // Each cut brings one more relay connection and one more accepted logon, each with a new
      // code, so both counts reach cut + 1.
      ASSERT_TRUE(WaitUntil([&] { return relay.Accepted() == cut + 1 && link.Codes().size() == std::size_t(cut + 1); }))
          << "cut " << cut;
      ASSERT_TRUE(link.WaitLoggedOn());
      // The request cut off before its reply is handed back once per cut, never resent.
      ASSERT_TRUE(WaitUntil([&] { return link.Abandoned().size() == std::size_t(cut); }));
      EXPECT_EQ(link.Abandoned().back().GetOriginalStamp(), outstanding.GetOriginalStamp());
      EXPECT_TRUE(WaitUntil([&] { return link.Restored() == cut; })) << "cut " << cut;
      // A restored link clears its end cause.
      EXPECT_EQ(link.connection.GetEnd(), LinkEnd::kNone);
      lastStamp = outstanding.GetOriginalStamp();
    }
    const std::optional<UserAccount> stored = server_.StoredUser(account_.id);
    ASSERT_TRUE(stored);
    // Three reconnects that each used the current code left the account usable, not locked out.
    EXPECT_FALSE(stored->IsLockedOut());
    EXPECT_EQ(link.Codes().back(), "Lib/" + std::to_string(account_.id) + "/" + stored->GetLogonCode());

    // Logged off, the goodbye held back: a cut now ends the link, no reconnect.
    ASSERT_TRUE(CutAfterSending(relay, [&] { EXPECT_TRUE(link.connection.Logoff()); }));
    EXPECT_TRUE(link.WaitEnded());
    // Four connections (the first and three reconnects): after a logoff the cut does not bring a
    // fifth.
    EXPECT_EQ(relay.Accepted(), 4);
  }
  ExpectThreadsBack();
}

TEST_F(ServerLink, StoppingMidReconnectEndsWithinBounds) {
  Relay relay(server_.Port());
  const LibraryConnection viaRelay = Through(account_.connection, relay);
  Link link;
  ASSERT_TRUE(link.Start(viaRelay, account_.entry));
  ASSERT_TRUE(link.WaitLoggedOn());
  // The reconnect's connection is accepted but never passed on, so its logon stays in kLogonSent
  // until stopped.
  relay.passNewConnections = false;
  relay.Cut();
  ASSERT_TRUE(WaitUntil([&] { return link.connection.GetLogonState() == IPConnection::kLogonSent; }));
  link.StopAndJoin();
  EXPECT_EQ(link.connection.GetSocketState(), IPConnection::kSocketClosed);
  // Stopping mid-logon must not be reported as a logon that got no answer.
  EXPECT_NE(link.connection.GetReconnectEnd(), LinkEnd::kLogonNoAnswer)
      << "stopped by its owner, not by a logon that ran out";
}

// ---- against a raw peer ---------------------------------------------------------

TEST(IPConnectionRawPeer, WithoutAnEntryOrWithABadKeyNoByteIsSent) {
  RawPeer peer;
  Link link;
  // Each call below is refused for one reason: no entry, a library key that is not hex, a user key
  // length of 17 for 32 hex digits, and a library name that differs from the account's.
  EXPECT_FALSE(link.connection.SetConnection(peer.Account(), nullptr));
  const LibraryEntry badLibraryKey("Raw", std::string(32, 'X'), 16);
  EXPECT_FALSE(link.connection.SetConnection(peer.Account(), &badLibraryKey));
  LibraryConnection badUserKey = peer.Account();
  badUserKey.SetKeyLength(17);
  const LibraryEntry entry = peer.Entry();
  EXPECT_FALSE(link.connection.SetConnection(badUserKey, &entry));
  const LibraryEntry otherLibrary("Other", RawPeer::kLibraryKey, 16);
  EXPECT_FALSE(link.connection.SetConnection(peer.Account(), &otherLibrary));
  // With every SetConnection refused there are no keys, so Connect returns false at once without
  // opening a socket.
  EXPECT_FALSE(link.connection.Connect());
  EXPECT_FALSE(peer.HasNewConnection(0));
}

TEST(IPConnectionRawPeer, LogsOnWithTheLibraryKeyAndSeesThePeerCloseAtOnce) {
  RawPeer peer;
  Link link;
  ASSERT_TRUE(link.Start(peer.Account(), peer.Entry()));
  ASSERT_TRUE(peer.LogOn());
  // The logon body carries user text, second logon text and the stored code as quoted fields.
  EXPECT_EQ(peer.logonBody, "\"ann\",\"secret\",\"CODE1\"\n");
  ASSERT_TRUE(link.WaitLoggedOn());
  EXPECT_EQ(link.Codes(), std::vector<std::string>{"Raw/7/CODE2"});

  Msg big = Request(MSGID_REFRESH_PROJECTS, Pattern(59949, 1));
  ASSERT_EQ(link.connection.SendMessage(big), IPConnection::kDone);
  // The peer reads the header with key 0 and the body with key 1; the body must arrive byte for
  // byte with its stamp.
  const std::optional<Msg> arrived = peer.Read(1);
  ASSERT_TRUE(arrived);
  EXPECT_TRUE(BodyOf(*arrived) == BodyOf(big));
  EXPECT_EQ(arrived->GetOriginalStamp(), big.GetOriginalStamp());

  peer.Hang();
  // Seeing the close, the link hands back what is unanswered and reconnects.
  ASSERT_TRUE(WaitUntil([&] { return link.Abandoned().size() == 1; }));
  ASSERT_TRUE(peer.HasNewConnection(10000));
  ASSERT_TRUE(peer.Accept());
  const std::optional<Msg> again = peer.Read(0);
  ASSERT_TRUE(again);
  EXPECT_EQ(BodyOf(*again), "\"ann\",\"secret\",\"CODE2\"\n");  // the code handed over last time
}

// Every result has a number and a text of its own: a refusal is never told as another.
TEST(IPConnection, EachResultIsToldAsWhatItIs) {
  // The seven operation results; logon and link states are left out.
  const int results[] = {IPConnection::kDone,         IPConnection::kNotLoggedOn,  IPConnection::kNotConnected,
                         IPConnection::kNothingToDo,  IPConnection::kWriteFailed,  IPConnection::kReceiveFailed,
                         IPConnection::kNotServed};
  std::set<int> numbers;
  std::set<std::string> texts;
  for (const int result : results) {
    numbers.insert(result);
    texts.insert(IPConnection::ResultText(result));
  }
  EXPECT_EQ(numbers.size(), std::size(results));
  EXPECT_EQ(texts.size(), std::size(results));
  EXPECT_EQ(texts.count(""), 0u);
  // A logon state is not a result, so it has no text.
  EXPECT_STREQ(IPConnection::ResultText(IPConnection::kLoggedOn), "");
}

TEST(IPConnectionRawPeer, AnEarlierServerIsNeverSentAnExtensionRequest) {
  RawPeer peer;
  Link link;
  ASSERT_TRUE(link.Start(peer.Account(), peer.Entry()));
  ASSERT_TRUE(peer.LogOn());
  // The client announces its capabilities in the logon's second time field.
  EXPECT_EQ(peer.logonSecondTime, WireCapabilities::Ours().Announcement(WireCapabilities::Side::kClient));
  ASSERT_TRUE(link.WaitLoggedOn());
  EXPECT_TRUE(WaitUntil([&] { return link.Changes() >= 1; }));   // the accepted logon is told to the owner
  // The peer's acceptance announced nothing, so no extension is offered.
  EXPECT_TRUE(link.connection.GetServerCapabilities().IsEmpty());
  Msg undo = Request(MSGID_UNDO_CHECK_OUT, "");
  EXPECT_EQ(link.connection.SendMessage(undo), IPConnection::kNotServed);
  EXPECT_STREQ(IPConnection::ResultText(IPConnection::kNotServed), "the server does not offer this request");
  // The next request is the first thing the server sees after the logon.
  Msg refresh = Request(MSGID_REFRESH_PROJECTS, "");
  // Being the first message the peer reads after the logon, this shows the refused undo was never
  // sent.
  ASSERT_EQ(link.connection.SendMessage(refresh), IPConnection::kDone);
  const std::optional<Msg> arrived = peer.Read(1);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->GetMessageId(), MSGID_REFRESH_PROJECTS);
}

TEST(IPConnectionRawPeer, StampsFollowTheLogonCounterPastTheSignedRange) {
  struct Case { const char* accepted; std::uint32_t firstStamp; };
  // The acceptance body carries a new code and the stamp counter: 2147483647 gives stamps
  // 2147483648 and 2147483649, past the signed 32-bit range, and -5 gives stamps 1 and 2.
  for (const Case& c : {Case{"\"1\",2147483647", 2147483648u}, Case{"\"1\",-5", 1u}}) {
    RawPeer peer;
    Link link;
    ASSERT_TRUE(link.Start(peer.Account(), peer.Entry()));
    ASSERT_TRUE(peer.LogOn(c.accepted));
    ASSERT_TRUE(link.WaitLoggedOn());
    for (std::uint32_t stamp = c.firstStamp; stamp < c.firstStamp + 2; ++stamp) {
      Msg request = Request(MSGID_REFRESH_PROJECTS, "");
      ASSERT_EQ(link.connection.SendMessage(request), IPConnection::kDone);
      const std::optional<Msg> arrived = peer.Read(1);
      ASSERT_TRUE(arrived);
      EXPECT_EQ(arrived->GetOriginalStamp(), stamp) << c.accepted;
    }
  }
}

TEST(IPConnectionRawPeer, ARefusedLogonEndsTheLinkWithoutRetrying) {
  RawPeer peer;
  Link link;
  ASSERT_TRUE(link.Start(peer.Account(), peer.Entry()));
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(peer.Read(0));
  ASSERT_TRUE(peer.Write(MSGID_LOGON_REFUSED, "Account locked out"));
  ASSERT_TRUE(link.WaitEnded());
  EXPECT_FALSE(link.LoggedOnAtEnd());
  // The logon state stays at the refusal, and no code was handed over.
  EXPECT_EQ(link.connection.GetLogonState(), IPConnection::kLogonRefused);
  EXPECT_EQ(link.connection.GetEnd(), LinkEnd::kLogonRefused);
  EXPECT_EQ(link.connection.GetRefusalText(), "Account locked out");
  EXPECT_TRUE(link.Codes().empty());
  // A refused logon is not retried, so no second connection arrives.
  EXPECT_FALSE(peer.HasNewConnection(0));
}

// A server that ends a logged-on connection because its account changed sends the
// refusal with its reason before the goodbye: the link ends as a refused logon.
TEST(IPConnectionRawPeer, ARefusalAfterTheLogonEndsTheLinkWithItsReason) {
  RawPeer peer;
  Link link;
  ASSERT_TRUE(link.Start(peer.Account(), peer.Entry()));
  ASSERT_TRUE(peer.LogOn());
  ASSERT_TRUE(link.WaitLoggedOn());
  ASSERT_TRUE(peer.Write(MSGID_LOGON_REFUSED, "Your account was locked out"));
  ASSERT_TRUE(peer.Write(MSGID_BYE, ""));
  ASSERT_TRUE(link.WaitEnded());
  EXPECT_EQ(link.connection.GetEnd(), LinkEnd::kLogonRefused);
  EXPECT_EQ(link.connection.GetRefusalText(), "Your account was locked out");
  // A refusal sent after the logon also ends the link without a reconnect.
  EXPECT_FALSE(peer.HasNewConnection(0));
}

TEST(IPConnectionRawPeer, AReplyCountingAMillionRowsButCarryingOneIsTakenAsOne) {
  RawPeer peer;
  Link link;
  ASSERT_TRUE(link.Start(peer.Account(), peer.Entry()));
  ASSERT_TRUE(peer.LogOn());
  ASSERT_TRUE(link.WaitLoggedOn());
  // The row count claims a million rows but only one row with a 5-byte file follows, sent with
  // stamp 41.
  ASSERT_TRUE(peer.Write(MSGID_RETRIEVED_DOCUMENTS, "\"P\",1000000,\"a\",3,1,5\n", {"hello"}, std::nullopt, 41));
  ASSERT_TRUE(peer.Write(MSGID_PROJECT_TREE, "after", {}, std::nullopt, 42));
  const std::optional<Msg> files = link.WaitMessage([](const Msg& m) { return m.GetOriginalStamp() == 41; });
  ASSERT_TRUE(files);
  const std::vector<std::string> rows = SplitRecordRows(BodyOf(*files));
  ASSERT_EQ(rows.size(), 2u);
  // The link rewrites the count to the rows it actually took.
  EXPECT_EQ(rows[0], "\"P\",1");
  EXPECT_EQ(platform::ScratchFolder::Read(ReceivedFileOf(rows[1]).first), "hello");
  const std::optional<Msg> next = link.WaitMessage([](const Msg& m) { return m.GetOriginalStamp() == 42; });
  ASSERT_TRUE(next);
  // The next message, stamp 42, is framed correctly, so exactly the file's 5 bytes were consumed.
  EXPECT_EQ(BodyOf(*next), "after");
}

// Files arriving behind 5022 and leaving behind 5018 are each scrambled as one
// whole from key byte 0, with keys that do not divide 60000-byte pieces and sizes
// around them.
TEST(IPConnectionRawPeer, FilesKeepTheirBytesAcrossPieceBoundariesBothWays) {
  // Sizes at and around 60000 bytes, and one spanning three whole pieces plus 7 bytes.
  const std::vector<std::size_t> sizes = {0, 1, 59999, 60000, 60001, 3 * 60000 + 7};
  for (const int keyLength : {7, 64}) {
    std::string key;
    // Builds a key of 2 * keyLength hex digits, so the key lengths 7 and 64 do not divide 60000.
    for (int i = 0; i < 2 * keyLength; ++i) key += "0123456789ABCDEF"[(i * 7 + 3) % 16];
    RawPeer peer(key);
    Link link;
    ASSERT_TRUE(link.Start(peer.Account(), peer.Entry()));
    ASSERT_TRUE(peer.LogOn());
    ASSERT_TRUE(link.WaitLoggedOn());
    std::string reply = "\"P\"," + std::to_string(sizes.size()) + ",";
    std::vector<std::string> contents;
    for (const std::size_t size : sizes) {
      reply += "\"f" + std::to_string(size) + "\",1,1," + std::to_string(size) + "\n";
      contents.push_back(Pattern(size, static_cast<unsigned>(keyLength)));
    }
    ASSERT_TRUE(peer.Write(MSGID_RETRIEVED_DOCUMENTS, reply, contents, std::nullopt, 41));
    const std::optional<Msg> files = link.WaitMessage([](const Msg& m) { return m.GetOriginalStamp() == 41; });
    ASSERT_TRUE(files);
    const std::vector<std::string> rows = SplitRecordRows(BodyOf(*files));
    ASSERT_EQ(rows.size(), sizes.size() + 1);

    // The received files go back out behind 5018, from the folder they arrived in.
    const std::filesystem::path folder = std::filesystem::path(ReceivedFileOf(rows[1]).first).parent_path();
    // The first record names the folder the files are taken from, the project and the count; each
    // row gives file name, size and an empty field.
    std::string add = "\"" + folder.string() + "\",\"P\"," + std::to_string(sizes.size()) + "\n";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::string path = ReceivedFileOf(rows[i + 1]).first;
      EXPECT_TRUE(platform::ScratchFolder::Read(path) == contents[i]) << "in, key " << keyLength << ", size " << sizes[i];
      add += "\"" + std::filesystem::path(path).filename().string() + "\"," + std::to_string(sizes[i]) + ",\"\"\n";
    }
    Msg request = Request(MSGID_ADD_DOCUMENTS, add);
    ASSERT_EQ(link.connection.SendMessage(request), IPConnection::kDone);
    ASSERT_TRUE(peer.Read(1));
    // Each file follows the message on the wire in order, each decoded from its own first byte.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_TRUE(peer.ReadFile(sizes[i]) == contents[i]) << "out, key " << keyLength << ", size " << sizes[i];
    }
  }
}

// A file's bytes are counted as its blocks arrive; the count clears once it is in.
TEST(IPConnectionRawPeer, AFileBeingReceivedCountsItsBytesAsTheyArrive) {
  RawPeer peer;
  Link link;
  ASSERT_TRUE(link.Start(peer.Account(), peer.Entry()));
  ASSERT_TRUE(peer.LogOn());
  ASSERT_TRUE(link.WaitLoggedOn());
  // Five times the most one transfer call moves, so the file arrives over several calls.
  constexpr std::int64_t kSize = 5 * static_cast<std::int64_t>(SocketTransfer::kMaxCallBytes);
  const std::string wire = peer.Scrambled(Pattern(static_cast<std::size_t>(kSize), 16));
  // The header and row announce the file but carry none of its bytes; the raw writes below send
  // them in steps.
  ASSERT_TRUE(peer.Write(MSGID_RETRIEVED_DOCUMENTS, "\"P\",1,\"big\",1,1," + std::to_string(kSize) + "\n", {},
                         std::nullopt, 43));
  std::size_t sent = 0;
  for (const std::size_t upTo : {std::size_t{0}, 2 * SocketTransfer::kMaxCallBytes, 4 * SocketTransfer::kMaxCallBytes}) {
    // The first step sends nothing, checking that the count reads 0 of kSize before any byte has
    // arrived.
    ASSERT_TRUE(upTo == sent || peer.WriteRaw(wire.substr(sent, upTo - sent)));
    sent = upTo;
    EXPECT_TRUE(WaitUntil([&] {
      const TransferProgress::Counts counts = link.connection.GetFileProgress();
      return counts.done == static_cast<std::int64_t>(sent) && counts.total == kSize;
    })) << sent;
  }
  ASSERT_TRUE(peer.WriteRaw(wire.substr(sent)));
  ASSERT_TRUE(link.WaitMessage([](const Msg& m) { return m.GetOriginalStamp() == 43; }));
  // Once the reply is taken in, the progress total is back to 0.
  EXPECT_EQ(link.connection.GetFileProgress().total, 0);
}

struct BadReply {
  const char* what;
  MessageId id;
  std::string body;
  std::optional<std::uint32_t> length;
  // Socket error count the link allows, in 10 ms units; kept small where a case waits for the
  // peer.
  int retryLimit = IPConnection::kMaxSocketErrorCount;
};

TEST(IPConnectionRawPeer, RepliesThatCannotBeFramedEndTheLink) {
  const std::vector<BadReply> cases = {
      {"body over 64 MiB", MSGID_PROJECT_TREE, "", Msg::kMaxBodyLength + 1},
      {"negative file size", MSGID_RETRIEVED_DOCUMENTS, "\"P\",1,\"a\",1,1,-1\n", std::nullopt},
      {"flagged row without size", MSGID_CHECKED_OUT_DOCUMENTS, "\"P\",1,\"a\",1,1\n", std::nullopt},
      {"body cut short", MSGID_PROJECT_TREE, "0123456789", 100, 5},
  };
  for (const BadReply& bad : cases) {
    RawPeer peer;
    Link link(bad.retryLimit);
    ASSERT_TRUE(link.Start(peer.Account(), peer.Entry()));
    ASSERT_TRUE(peer.LogOn());
    ASSERT_TRUE(link.WaitLoggedOn());
    ASSERT_TRUE(peer.Write(bad.id, bad.body, {}, bad.length));
    // A new connection shows the link ended and is reconnecting.
    EXPECT_TRUE(peer.HasNewConnection(10000)) << bad.what;  // link ended, reconnecting
    // The old connection is closed without another byte: nothing is resent on it.
    EXPECT_TRUE(peer.ClosedWithoutSending()) << bad.what;    // no request to send it again
    Msg taken;
    // Only the logon's acceptance was handed over; the bad reply never reached the owner.
    while (link.connection.ReceiveMessage(taken) == IPConnection::kDone) {
      EXPECT_EQ(taken.GetMessageId(), MSGID_LOGON_ACCEPTED) << bad.what;
    }
  }
}

TEST(IPConnectionRawPeer, AWriteThatCannotBeCompletedEndsTheLinkWithoutReconnecting) {
  platform::ScratchFolder folder;
  folder.Put("short.txt", "abc");
  struct Case {
    const char* what;
    int retryLimit;
    Msg request;
  };
  const std::vector<Case> cases = {
      {"the peer never reads", 5, Request(MSGID_REFRESH_PROJECTS, Pattern(48u << 20, 2))},
      {"a file shorter than its row", IPConnection::kMaxSocketErrorCount,
       Request(MSGID_ADD_DOCUMENTS, "\"" + folder.Path() + "\",\"P\",1\n\"short.txt\",10,\"\"\n")},
  };
  // Copies each case because SendMessage writes the stamp into its message.
  for (Case c : cases) {
    RawPeer peer;
    Link link(c.retryLimit);
    ASSERT_TRUE(link.Start(peer.Account(), peer.Entry()));
    ASSERT_TRUE(peer.LogOn());
    ASSERT_TRUE(link.WaitLoggedOn());
    ASSERT_EQ(link.connection.SendMessage(c.request), IPConnection::kDone);
    ASSERT_TRUE(link.WaitEnded()) << c.what;
    EXPECT_EQ(link.connection.GetSocketState(), IPConnection::kSocketClosed) << c.what;
    // A failed write ends the link without a reconnect.
    EXPECT_FALSE(peer.HasNewConnection(0)) << c.what;
  }
}

TEST(IPConnectionRawPeer, StoppingWhileThePeerIsSilentEndsWithinBounds) {
  RawPeer peer;
  Link link;
  ASSERT_TRUE(link.Start(peer.Account(), peer.Entry()));
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(peer.Read(0));
  // The peer has read the logon and stays silent, so the link waits in kLogonSent.
  ASSERT_TRUE(WaitUntil([&] { return link.connection.GetLogonState() == IPConnection::kLogonSent; }));
  link.StopAndJoin();
  EXPECT_EQ(link.connection.GetSocketState(), IPConnection::kSocketClosed);
  // A stop requested by the owner records no end cause.
  EXPECT_EQ(link.connection.GetEnd(), LinkEnd::kNone) << "stopped by its owner";
}

}  // namespace
