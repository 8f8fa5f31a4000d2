/*
 * Tests a TLS Transport over two kinds of link: a loopback socket pair and an in-memory pair. One
 * thread drives both ends. Helpers create a server identity as PEM files in a scratch folder and
 * connect a pair of sockets. Other helpers step both handshakes, or push bytes one way, in a loop
 * that polls with short waits until a deadline. The tests cover bytes sent both ways, partial
 * sends, peeking, records read ahead counting as readable, ends and failures, session resumption
 * under pinned fingerprints, waking a blocked wait, refused server files and certificate
 * fingerprints.
 */
#include "platform/Transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/ScratchFolder.h"
#include "platform/TlsContext.h"
#include "platform/TlsCredentials.h"
#include "testsupport/FreePort.h"

namespace platform {
namespace {

// Every polling loop gives up after these 10 seconds, so a transport that never makes progress
// fails the test instead of hanging it.
constexpr int kWaitMs = 10000;
constexpr const char* kLoopback = "127.0.0.1";
using Clock = std::chrono::steady_clock;

// A server identity written to PEM files in a scratch folder.
struct Identity {
  ScratchFolder folder;
  std::string certificatePem, keyPem, certificatePath, keyPath;
  Identity() {
    std::string error;
    EXPECT_TRUE(TlsCredentials::Make("test", certificatePem, keyPem, error)) << error;
    certificatePath = folder.Put("certificate.pem", certificatePem);
    keyPath = folder.Put("key.pem", keyPem);
  }
};

// An accepted socket and the client connected to it.
std::pair<Socket, Socket> ConnectedSockets() {
  // Listens with a backlog of 5 on a free loopback port. The kernel queues the client's connect,
  // so the Accept below finds it once the listener turns readable.
  Socket listener = Socket::Listen(testsupport::FreeListeningPort(), 5, kLoopback);
  Socket client = Socket::Connect(kLoopback, listener.LocalPort());
  Socket server;
  EXPECT_TRUE(listener.WaitReadable(kWaitMs));
  EXPECT_EQ(listener.Accept(server), IoStatus::Ok);
  // The accepted socket comes first, matching the structured bindings `[accepted, connected]` used
  // by callers.
  return {std::move(server), std::move(client)};
}

// Both ends' handshakes, stepped in turn until both are done or one fails.
bool Handshake(Transport& server, Transport& client) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  Transport::Handshake a = Transport::Handshake::Pending, b = Transport::Handshake::Pending;
  while (Clock::now() < deadline) {
    // Both ends are stepped in the same pass so each can answer the other's latest message.
    // Advancing one end alone could leave it waiting on a peer that never runs.
    a = server.Advance();
    b = client.Advance();
    if (a == Transport::Handshake::Failed || b == Transport::Handshake::Failed) return false;
    if (a == Transport::Handshake::Done && b == Transport::Handshake::Done) return true;
    // This short wait on the server only paces the loop; the client makes its progress on the next
    // pass's Advance.
    server.WaitReadable(5);
  }
  return false;
}

// Sends all of `bytes` from one end (but the first `alreadySent`) while the other receives them.
std::string Move(Transport& from, Transport& to, const std::string& bytes, std::size_t alreadySent = 0) {
  std::string received;
  std::size_t sent = alreadySent;
  // The buffer holds more than the largest chunk Send is given (60000), so one Receive can take a
  // whole chunk.
  std::vector<char> buffer(70000);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (received.size() < bytes.size() && Clock::now() < deadline) {
    if (sent < bytes.size()) {
      // Sends at most 60000 bytes at a time. `sent` grows only by what was taken, so a WouldBlock
      // or a short send is retried from the first untaken byte on a later pass.
      const IoResult put = from.Send(bytes.data() + sent, std::min<std::size_t>(60000, bytes.size() - sent));
      if (put.status == IoStatus::Ok) sent += put.bytes;
    }
    // Receiving in the same loop drains the receiver, so the sender's side never fills up and
    // stalls while the loop waits for it.
    const IoResult got = to.Receive(buffer.data(), buffer.size());
    if (got.status == IoStatus::Ok) received.append(buffer.data(), got.bytes);
    // Failed or Closed stops early. The caller compares the returned string with `bytes`, so a
    // cut-short transfer shows up as a mismatch.
    if (got.status == IoStatus::Failed || got.status == IoStatus::Closed) break;
    if (got.status == IoStatus::WouldBlock) to.WaitReadable(5);
  }
  return received;
}

// A TLS server and its client, over loopback sockets or in memory.
struct TlsPair {
  Identity identity;
  // Both are default-constructed, then assigned in the constructor body, either from a memory pair
  // or from the accepted and connected sockets.
  Transport server, client;
  // `clientSendBuffer`: the client socket's send buffer, when not the system's.
  explicit TlsPair(bool inMemory, int clientSendBuffer = 0) {
    std::string error;
    // Both contexts write into the same `error`, so the expectation below prints whichever failure
    // wrote last.
    auto serverContext = TlsContext::ForServer(identity.certificatePath, identity.keyPath, error);
    auto clientContext = TlsContext::ForClient(error);
    EXPECT_TRUE(serverContext && clientContext) << error;
    if (inMemory) {
      // An in-memory link has no socket, so it returns early and ignores `clientSendBuffer`.
      std::tie(server, client) = Transport::MemoryPair(serverContext, clientContext);
      return;
    }
    auto [accepted, connected] = ConnectedSockets();
    if (clientSendBuffer > 0) {
      // A small client send buffer makes the socket take only part of a large send, which the
      // partial-send test depends on.
      EXPECT_TRUE(connected.SetBufferSizes(clientSendBuffer, 0));
    }
    server = Transport(std::move(accepted), serverContext);
    client = Transport(std::move(connected), clientContext);
  }
};

// Each TLS test runs over both links.
constexpr bool kLinks[] = {false, true};
const char* LinkName(bool inMemory) { return inMemory ? "in memory" : "over sockets"; }

TEST(TransportTest, TlsCarriesBytesBothWaysAndNamesTheServersCertificate) {
  for (const bool inMemory : kLinks) {
    SCOPED_TRACE(LinkName(inMemory));
    TlsPair pair(inMemory);
    ASSERT_TRUE(Handshake(pair.server, pair.client));
    EXPECT_EQ(pair.client.PeerFingerprint(), TlsCredentials::FingerprintOfPem(pair.identity.certificatePem));
    EXPECT_EQ(pair.server.PeerFingerprint(), "");   // clients present no certificate

    // The size, 3 MiB plus 7, is not a multiple of the 60000-byte chunk. The pattern changes along
    // the string (i=8 gives 1048>>3=131), so a reordered or repeated chunk would not compare
    // equal.
    std::string large(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 >> 3);
    // A single byte and the large string each go both ways over the same connection.
    for (const std::string& bytes : {std::string("x"), large}) {
      EXPECT_EQ(Move(pair.client, pair.server, bytes), bytes);
      EXPECT_EQ(Move(pair.server, pair.client, bytes), bytes);
    }
  }
}

TEST(TransportTest, SendsTheSocketTakesInPartLoseAndRepeatNoByte) {
  // Runs over sockets only, with a 4096-byte client send buffer.
  TlsPair pair(false, 4096);
  ASSERT_TRUE(Handshake(pair.server, pair.client));
  std::string bytes(2 * 1024 * 1024 + 3, '\0');
  // The `i >> 11` term shifts the pattern every 2048 bytes, so chunks taken at different offsets
  // differ.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 11));
  // The first call takes less than it is given: the rest of its records wait.
  const IoResult first = pair.client.Send(bytes.data(), 60000);
  // With a 4096-byte socket send buffer, a 60000-byte send cannot all be taken at once.
  EXPECT_LT(first.bytes, 60000u);
  // If the first send did not report Ok, nothing counts as taken, and Move resends from the start.
  const std::size_t taken = first.status == IoStatus::Ok ? first.bytes : 0;
  // Move resumes at `taken`. Any record the transport dropped or sent twice makes the comparison
  // fail. EXPECT_TRUE avoids printing two multi-megabyte strings on failure.
  EXPECT_TRUE(Move(pair.client, pair.server, bytes, taken) == bytes);
}

TEST(TransportTest, PeekGathersRecordsAndReceiveStillReadsThem) {
  for (const bool inMemory : kLinks) {
    SCOPED_TRACE(LinkName(inMemory));
    TlsPair pair(inMemory);
    ASSERT_TRUE(Handshake(pair.server, pair.client));
    // Three sends are three TLS records; a peek sees them as one run of bytes.
    for (const char* piece : {"head", "er+", "body"}) {
      ASSERT_EQ(pair.client.Send(piece, std::strlen(piece)).status, IoStatus::Ok);
    }
    char peeked[32] = {};
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    IoResult seen{};
    while (Clock::now() < deadline) {
      seen = pair.server.Peek(peeked, sizeof peeked);
      // The three pieces are 4 + 3 + 4 = 11 bytes, so 11 means all three records have arrived.
      if (seen.status == IoStatus::Ok && seen.bytes == 11) break;
      pair.server.WaitReadable(5);
    }
    ASSERT_EQ(std::string(peeked, seen.bytes), "header+body");
    EXPECT_TRUE(pair.server.WaitReadable(0));   // the peeked bytes wait in the transport
    EXPECT_EQ(Move(pair.client, pair.server, ""), "");
    char read[32] = {};
    // Receive returns the same 11 bytes the peek saw: peeking consumed nothing.
    const IoResult got = pair.server.Receive(read, sizeof read);
    EXPECT_EQ(std::string(read, got.bytes), "header+body");
  }
}

TEST(TransportTest, RecordsReadAheadCountAsReadable) {
  TlsPair pair(false);
  ASSERT_TRUE(Handshake(pair.server, pair.client));
  ASSERT_EQ(pair.client.Send("a", 1).status, IoStatus::Ok);
  ASSERT_EQ(pair.client.Send("b", 1).status, IoStatus::Ok);
  // Both records wait on the server's socket before it reads.
  constexpr std::size_t kTwoRecords = 2 * (5 + 1 + 1 + 16);
  char raw[64] = {};
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  // Peeking on the raw socket leaves the bytes there for the TLS layer to read.
  while (pair.server.GetSocket().Peek(raw, sizeof raw).bytes < kTwoRecords && Clock::now() < deadline) {
    pair.server.GetSocket().WaitReadable(5);
  }
  char read = 0;
  ASSERT_EQ(pair.server.Receive(&read, 1).bytes, 1u);
  EXPECT_EQ(read, 'a');
  // The second record was read ahead with the first: the socket holds nothing more.
  EXPECT_FALSE(pair.server.GetSocket().WaitReadable(0));
  // The transport counts as readable even though its socket is empty, because the read-ahead
  // record is held inside the transport.
  EXPECT_TRUE(pair.server.WaitReadable(0));
  ASSERT_EQ(pair.server.Receive(&read, 1).bytes, 1u);
  EXPECT_EQ(read, 'b');
  // After 'b' nothing is held in the transport or on the socket.
  EXPECT_FALSE(pair.server.WaitReadable(0));
}

// Receives once the peer's next bytes or end.
IoResult ReceiveOne(Transport& transport) {
  char byte = 0;
  IoResult got{};
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  // Waits up to 5 ms, then tries one Receive. It repeats only on WouldBlock, so Ok, Closed or
  // Failed ends the loop at once.
  do {
    transport.WaitReadable(5);
    got = transport.Receive(&byte, 1);
  } while (got.status == IoStatus::WouldBlock && Clock::now() < deadline);
  return got;
}

TEST(TransportTest, EndsAndFailuresReadAsOnThePlainSocket) {
  for (const bool inMemory : kLinks) {
    SCOPED_TRACE(std::string("peer closes after the handshake, ") + LinkName(inMemory));
    TlsPair pair(inMemory);
    ASSERT_TRUE(Handshake(pair.server, pair.client));
    pair.client.Close();
    // A TLS peer closing after the handshake reads as Closed, the same as a plain socket reaching
    // its end.
    EXPECT_EQ(ReceiveOne(pair.server).status, IoStatus::Closed);
  }
  {
    SCOPED_TRACE("peer is no TLS server");
    std::string error;
    auto [accepted, connected] = ConnectedSockets();
    // The client has no TLS server behind it: the accepted end stays a raw socket.
    Transport client(std::move(connected), TlsContext::ForClient(error));
    // 25 is the length of this plain text line, which is not TLS.
    ASSERT_EQ(accepted.Send("not a TLS record at all\r\n", 25).status, IoStatus::Ok);
    // No handshake is stepped first; the Receive itself meets the plain text and reports Failed.
    EXPECT_EQ(ReceiveOne(client).status, IoStatus::Failed);
    // The failed link shows no peer certificate.
    EXPECT_EQ(client.PeerFingerprint(), "");
  }
}

// One client connection under `target` pinned to `fingerprint`: whether it resumed
// and the fingerprint it was shown. A byte from the server brings the ticket in.
std::pair<bool, std::string> ConnectOnce(const std::shared_ptr<const TlsContext>& serverContext,
                                         const std::shared_ptr<const TlsContext>& clientContext,
                                         const std::string& target, const std::string& fingerprint) {
  auto [accepted, connected] = ConnectedSockets();
  Transport server(std::move(accepted), serverContext);
  // The client gets the target and fingerprint; the server side takes only its context.
  Transport client(std::move(connected), clientContext, target, fingerprint);
  EXPECT_TRUE(Handshake(server, client));
  EXPECT_EQ(Move(server, client, "x"), "x");
  // Read after the byte from the server, so any ticket that byte brought in has been taken.
  return {client.IsResumed(), client.PeerFingerprint()};
}

TEST(TransportTest, ResumedSessionsKeepTheirPin) {
  Identity a, b;
  std::string error;
  const auto serverA = TlsContext::ForServer(a.certificatePath, a.keyPath, error);
  const auto serverB = TlsContext::ForServer(b.certificatePath, b.keyPath, error);
  // One client context serves every case, so what one connection keeps, a later case may resume.
  // The order of the cases therefore matters.
  const auto client = TlsContext::ForClient(error);
  ASSERT_TRUE(serverA && serverB && client) << error;
  const std::string pinA = TlsCredentials::FingerprintOfPem(a.certificatePem);
  const std::string pinB = TlsCredentials::FingerprintOfPem(b.certificatePem);
  struct Case {
    const char* name;
    std::shared_ptr<const TlsContext> server;
    std::string target, pin;
    bool resumed;
    std::string shown;
  };
  // Each case relies on those before it. Case two resumes what case one kept under "one" and pinA.
  // Case four uses pinB and does not resume, and case five shows that the session kept under pinA
  // was dropped then. Case seven reaches server B under "one" and is shown pinB; case eight shows
  // nothing from B was kept.
  const Case cases[] = {
      {"first connection", serverA, "one", pinA, false, pinA},
      {"same server again", serverA, "one", pinA, true, pinA},
      {"another target", serverA, "two", pinA, false, pinA},
      {"the pin changed", serverA, "one", pinB, false, pinA},
      {"kept session dropped with the changed pin", serverA, "one", pinA, false, pinA},
      {"again after the full handshake", serverA, "one", pinA, true, pinA},
      {"another server behind the target", serverB, "one", pinA, false, pinB},
      {"nothing kept from the refused server", serverA, "one", pinA, false, pinA},
      {"no target: nothing kept or resumed", serverA, "", pinA, false, pinA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [resumed, shown] = ConnectOnce(c.server, client, c.target, c.pin);
    EXPECT_EQ(resumed, c.resumed);
    EXPECT_EQ(shown, c.shown);
  }
}

// A server's connection waits for its peer without a time-out: another thread
// ends the wait, and every later one, at once.
TEST(TransportTest, WakeEndsAWaitWithoutTimeOutOnBothLinks) {
  for (const bool inMemory : kLinks) {
    SCOPED_TRACE(LinkName(inMemory));
    TlsPair pair(inMemory);
    ASSERT_TRUE(Handshake(pair.server, pair.client));
    // Made wakeable before any wait that relies on Wake.
    ASSERT_TRUE(pair.server.MakeWakeable());
    // The peer sent nothing, so without a wake the wait with no time-out would never return.
    EXPECT_FALSE(pair.server.WaitReadable(0));   // the peer sent nothing
    std::thread waker([&] { pair.server.Wake(); });
    // True whether Wake ran before or during the wait, since a wake stays in effect.
    EXPECT_TRUE(pair.server.WaitReadable(-1));
    waker.join();
    EXPECT_TRUE(pair.server.WaitReadable(-1));   // stays woken
    // After being woken, the transport still carries the peer's bytes.
    EXPECT_EQ(Move(pair.client, pair.server, "after"), "after");
  }
}

TEST(TransportTest, ServerContextRefusesFilesItCannotUse) {
  Identity identity, other;
  struct Case {
    const char* name;
    std::string certificate, key, expected;
  };
  // "none.pem" is never written to the folder, so that path does not exist.
  const Case cases[] = {
      {"missing certificate", identity.folder / "none.pem", identity.keyPath, "cannot be used"},
      {"missing key", identity.certificatePath, identity.folder / "none.pem", "cannot be used"},
      {"key of another certificate", identity.certificatePath, other.keyPath, "mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(TlsContext::ForServer(c.certificate, c.key, error), nullptr);
    // Only a substring of the error message is checked.
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(TransportTest, EachMadeCertificateHasItsOwnFingerprint) {
  Identity a, b;
  const std::string fingerprint = TlsCredentials::FingerprintOfPem(a.certificatePem);
  // 32 * 3 - 1 = 95 characters. A second, separately made certificate gets a different
  // fingerprint.
  EXPECT_EQ(fingerprint.size(), 32u * 3 - 1);
  EXPECT_NE(fingerprint, TlsCredentials::FingerprintOfPem(b.certificatePem));
  // Text that holds no PEM certificate gives an empty fingerprint.
  EXPECT_EQ(TlsCredentials::FingerprintOfPem("no certificate"), "");
}

}  // namespace
}  // namespace platform
