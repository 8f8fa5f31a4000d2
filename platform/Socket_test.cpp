/*
 * Tests the non-blocking Socket and SocketWake over loopback. Each test builds its sockets, mostly
 * through Connected, and checks the IoStatus or bool each call reports rather than expecting
 * exceptions. The ten-megabyte test shrinks both ends' buffers and alternates two Streams, so
 * sends outrun reads and meet partial sends and WouldBlock. The rest cover the peer's close,
 * peeking, sending to a closed peer, addresses after a move, reported failures, waits ended by a
 * wake, and the four ways ConnectStoppable ends.
 */
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/SocketWake.h"
#include "testsupport/FreePort.h"

namespace platform {
namespace {

// Ten seconds: a wait that should end at once fails the test after this instead of hanging it.
constexpr int kWaitMs = 10000;
constexpr const char* kLoopback = "127.0.0.1";

// Members are destroyed in reverse order: server, then client, then listener.
struct Pair {
  Socket listener, client, server;
};

// A listener on a free loopback port, a client connected to it and the accepted end.
Pair Connected() {
  Pair pair;
  pair.listener = Socket::Listen(testsupport::FreeListeningPort(), 5, kLoopback);
  EXPECT_TRUE(pair.listener.IsOpen());
  // Connects to the port the listener reports, so the port it actually bound is the one used.
  pair.client = Socket::Connect(kLoopback, pair.listener.LocalPort());
  EXPECT_TRUE(pair.client.IsOpen());
  // The listener's Accept reports WouldBlock while no connection is queued (see
  // FailuresAreReportedNotThrown), so the wait comes first.
  EXPECT_TRUE(pair.listener.WaitReadable(kWaitMs));
  EXPECT_EQ(pair.listener.Accept(pair.server), IoStatus::Ok);
  return pair;
}

std::vector<char> Pattern(std::size_t size, unsigned seed) {
  std::vector<char> bytes(size);
  // The seed makes the two directions differ: i=1 gives 132>>3=16 with seed 1 and 138>>3=17 with
  // seed 7, so a byte from the wrong stream or place fails the comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
  return bytes;
}

// Moves `outgoing` out of `from` into `received` of `to`, piece by piece, without
// blocking, counting what the non-blocking calls reported.
struct Stream {
  // Keeps references, not copies: both sockets and `bytes` must outlive the Stream.
  Stream(Socket& sender, Socket& receiver, const std::vector<char>& bytes)
      : from(sender), to(receiver), outgoing(bytes) {}

  Socket& from;
  Socket& to;
  const std::vector<char>& outgoing;
  std::vector<char> received;
  // `sent` counts what the sender's socket took; `received.size()` trails it by what is in flight.
  std::size_t sent = 0;
  int partialSends = 0, wouldBlocks = 0;

  bool Done() const { return sent == outgoing.size() && received.size() == outgoing.size(); }

  // Sends until the socket pushes back, then reads one small buffer, so that the
  // sender outruns the receiver and meets full buffers.
  void Step() {
    constexpr std::size_t kPiece = 60000;
    // At most 8 pieces (480000 bytes) per step, so the step reaches its read even while sends keep
    // succeeding.
    for (int i = 0; i < 8 && sent < outgoing.size(); ++i) {
      const std::size_t want = std::min(kPiece, outgoing.size() - sent);
      const IoResult r = from.Send(outgoing.data() + sent, want);
      // A failed ASSERT here returns from Step only; the caller's ASSERT_NO_FATAL_FAILURE ends the
      // test.
      ASSERT_TRUE(r.status == IoStatus::Ok || r.status == IoStatus::WouldBlock);
      sent += r.bytes;
      if (r.status == IoStatus::WouldBlock) {
        ++wouldBlocks;
        break;
      }
      // Ok with fewer bytes than asked counts as a partial send.
      if (r.bytes < want) ++partialSends;
    }
    // Without this return, WaitReadable would wait the full kWaitMs for bytes never sent and fail.
    if (received.size() == sent) return;   // nothing in flight to wait for
    char buffer[16384];
    ASSERT_TRUE(to.WaitReadable(kWaitMs));
    // One read of at most 16384 bytes, less than a piece, keeps the receiver behind the sender.
    const IoResult r = to.Receive(buffer, sizeof buffer);
    ASSERT_TRUE(r.status == IoStatus::Ok || r.status == IoStatus::WouldBlock);
    received.insert(received.end(), buffer, buffer + r.bytes);
  }
};

TEST(Socket, LoopbackPeersExchangeTenMegabytesWithPartialSendsAndRetries) {
  Pair p = Connected();
  ASSERT_TRUE(p.client.SetBufferSizes(32768, 32768));
  ASSERT_TRUE(p.server.SetBufferSizes(32768, 32768));
  // 10 << 20 is 10485760 bytes in each direction.
  const auto up = Pattern(10 << 20, 1);
  const auto down = Pattern(10 << 20, 7);
  Stream toServer{p.client, p.server, up};
  Stream toClient{p.server, p.client, down};

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(toServer.Done() && toClient.Done())) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    // Both directions step in turn, each also reading, so neither side's full buffers block the
    // other for good.
    ASSERT_NO_FATAL_FAILURE(toServer.Step());
    ASSERT_NO_FATAL_FAILURE(toClient.Step());
  }
  EXPECT_TRUE(toServer.received == up);
  EXPECT_TRUE(toClient.received == down);
  EXPECT_GT(toServer.partialSends + toClient.partialSends, 0);
  EXPECT_GT(toServer.wouldBlocks + toClient.wouldBlocks, 0);
}

TEST(Socket, PeerCloseIsReadAsClosed) {
  Pair p = Connected();
  ASSERT_EQ(p.server.Send("bye", 3).bytes, 3u);
  // The end of stream goes out after "bye", so the client reads the bytes before Closed.
  ASSERT_TRUE(p.server.Shutdown());
  p.server.Close();

  char buffer[16];
  ASSERT_TRUE(p.client.WaitReadable(kWaitMs));
  const IoResult data = p.client.Receive(buffer, sizeof buffer);
  EXPECT_EQ(data.status, IoStatus::Ok);
  EXPECT_EQ(std::string(buffer, data.bytes), "bye");
  // The end of stream makes the socket readable too.
  ASSERT_TRUE(p.client.WaitReadable(kWaitMs));
  const IoResult end = p.client.Receive(buffer, sizeof buffer);
  EXPECT_EQ(end.status, IoStatus::Closed);
  EXPECT_EQ(end.bytes, 0u);
}

TEST(Socket, PeekLeavesTheBytesForReceiveAndSeesTheClose) {
  Pair p = Connected();
  char buffer[16];
  // With nothing arrived and the peer still open, a peek reports WouldBlock, not Closed.
  EXPECT_EQ(p.client.Peek(buffer, sizeof buffer).status, IoStatus::WouldBlock);
  ASSERT_EQ(p.server.Send("hello", 5).bytes, 5u);
  p.server.Close();
  ASSERT_TRUE(p.client.WaitReadable(kWaitMs));
  // Two peeks return the same bytes, showing a peek consumes nothing.
  for (int look = 0; look < 2; ++look) {
    const IoResult peeked = p.client.Peek(buffer, 3);
    ASSERT_EQ(peeked.status, IoStatus::Ok);
    EXPECT_EQ(std::string(buffer, peeked.bytes), "hel");
  }
  // Receive takes all five bytes, though each peek asked for three.
  const IoResult data = p.client.Receive(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, data.bytes), "hello");
  EXPECT_EQ(p.client.Peek(buffer, sizeof buffer).status, IoStatus::Closed);
}

TEST(Socket, SendsToAClosedPeerFailSoonWithoutKillingTheProcess) {
  Pair p = Connected();
  p.server.Close();
  const std::vector<char> piece(1000, 'x');
  IoStatus last = IoStatus::Ok;
  int tries = 0;
  // The first sends may still report Ok; the loop stops at the first Failed or after 100 tries.
  for (; tries < 100 && last != IoStatus::Failed; ++tries) {
    ASSERT_TRUE(p.client.WaitWritable(kWaitMs));
    // Were a send to raise SIGPIPE with its default action, the process would end here instead of
    // reporting Failed.
    last = p.client.Send(piece.data(), piece.size()).status;
  }
  EXPECT_EQ(last, IoStatus::Failed) << "after " << tries << " sends";
  EXPECT_EQ(p.client.Send(piece.data(), piece.size()).status, IoStatus::Failed);
}

TEST(Socket, EndsKnowTheirAddressesAndPorts) {
  Pair p = Connected();
  EXPECT_EQ(p.client.PeerAddress(), kLoopback);
  EXPECT_EQ(p.client.PeerPort(), p.listener.LocalPort());
  EXPECT_EQ(p.server.PeerPort(), p.client.LocalPort());
  EXPECT_EQ(p.server.LocalAddress(), kLoopback);
  EXPECT_NE(p.client.LocalPort(), 0);

  // The moved-from socket is closed and answers with an empty address.
  Socket moved = std::move(p.client);
  EXPECT_FALSE(p.client.IsOpen());
  EXPECT_EQ(moved.PeerPort(), p.listener.LocalPort());
  EXPECT_EQ(p.client.PeerAddress(), "");
}

TEST(Socket, FailuresAreReportedNotThrown) {
  Socket listener = Socket::Listen(testsupport::FreeListeningPort(), 5, kLoopback);
  ASSERT_TRUE(listener.IsOpen());
  Socket none;
  EXPECT_EQ(listener.Accept(none), IoStatus::WouldBlock);
  EXPECT_FALSE(listener.WaitReadable(0));

  const std::uint16_t freePort = listener.LocalPort();
  listener.Close();
  EXPECT_FALSE(Socket::Connect(kLoopback, freePort).IsOpen());
  EXPECT_FALSE(Socket::Connect("", freePort).IsOpen());
  // A string that is no address makes Listen give a closed socket.
  EXPECT_FALSE(Socket::Listen(testsupport::FreeListeningPort(), 5, "not an address").IsOpen());

  char byte = 0;
  EXPECT_EQ(none.Send(&byte, 1).status, IoStatus::Failed);
  EXPECT_EQ(none.Receive(&byte, 1).status, IoStatus::Failed);
  EXPECT_FALSE(none.Shutdown());
}

// Port and address in network byte order, as sockaddr_in needs.
sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

TEST(Socket, AWakeEndsWaitsUntilItIsCleared) {
  Pair pair = Connected();
  const SocketWake wake;
  ASSERT_TRUE(wake.IsOpen());
  EXPECT_FALSE(pair.server.WaitReadable(0, wake));
  std::thread waker([&] { wake.Wake(); });
  // A timeout of -1 has no limit: only the wake can end this wait.
  EXPECT_TRUE(pair.server.WaitReadable(-1, wake));   // nothing to read: only the wake ends it
  waker.join();
  std::vector<char> ready;
  // True with {0, 0}: neither socket is readable, and the wake still holds because nothing cleared
  // it.
  EXPECT_TRUE(Socket::WaitAnyReadable({&pair.server, &pair.client}, -1, ready, wake));
  EXPECT_EQ(ready, (std::vector<char>{0, 0}));
  wake.Clear();
  EXPECT_FALSE(pair.server.WaitReadable(0, wake));
  // After Clear the wake no longer ends waits, but a writable socket does.
  EXPECT_TRUE(pair.server.WaitWritable(-1, wake));   // the socket itself still counts
  char byte = 'x';
  ASSERT_EQ(pair.client.Send(&byte, 1).status, IoStatus::Ok);
  EXPECT_TRUE(Socket::WaitAnyReadable({&pair.client, &pair.server}, kWaitMs, ready, wake));
  // `ready` follows the order of the given sockets: the client at 0 has nothing, the server at 1
  // has the byte.
  EXPECT_EQ(ready, (std::vector<char>{0, 1}));
}

TEST(Socket, StoppableConnectEndsOnSuccessRefusalStopAndTimeLimit) {
  std::atomic<bool> stop{false};
  // A backlog of 0 lets the queue fill after few unaccepted connects.
  Socket listener = Socket::Listen(testsupport::FreeListeningPort(), 0, kLoopback);
  ASSERT_TRUE(listener.IsOpen());
  const sockaddr_in address = LoopbackAddress(listener.LocalPort());
  Socket first = Socket::ConnectStoppable(address, stop);
  ASSERT_TRUE(first.IsOpen());
  EXPECT_EQ(first.PeerPort(), listener.LocalPort());
  char byte = 0;
  // With nothing arrived, Receive reports WouldBlock instead of waiting.
  EXPECT_EQ(first.Receive(&byte, 1).status, IoStatus::WouldBlock);  // non-blocking once connected

  // Nobody accepts: once the queue is full a connect stays pending until its limit,
  // which ends it (ETIMEDOUT), or until it is stopped, which ends it before a limit far
  // beyond the test's own (ECANCELED).
  std::vector<Socket> queued;
  int error = 0;
  for (int i = 0; i < 8; ++i) {
    // Each try has a 100 ms limit; the first that stays pending ends the loop and leaves ETIMEDOUT
    // in `error`.
    Socket next = Socket::ConnectStoppable(address, stop, 100, &error);
    if (!next.IsOpen()) break;
    queued.push_back(std::move(next));
  }
  EXPECT_LT(queued.size(), 8u);
  EXPECT_EQ(error, ETIMEDOUT);

  stop = true;
  // The stop is already set, so this ends at once despite its one-day limit.
  EXPECT_FALSE(Socket::ConnectStoppable(address, stop, 24 * 3600 * 1000, &error).IsOpen());
  EXPECT_EQ(error, ECANCELED);

  stop = false;
  const std::uint16_t freePort = listener.LocalPort();
  listener.Close();
  // Nothing listens on the freed port, so the connect is refused.
  EXPECT_FALSE(Socket::ConnectStoppable(LoopbackAddress(freePort), stop, 10000, &error).IsOpen());
  EXPECT_EQ(error, ECONNREFUSED);
}

}  // namespace
}  // namespace platform
