/*
 * Tests SocketTransfer over a real loopback TCP connection. The cases cover the size of send
 * calls, each way a read can end, and a raised wake signal ending waits that have no limit.
 */
#include "client/link/SocketTransfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/Msg.h"
#include "testsupport/FreePort.h"

namespace {

using Outcome = SocketTransfer::Outcome;

struct Pair {
  platform::Socket listener;
  platform::Transport near, far;
};

Pair Connected() {
  Pair pair;
  // Connect runs before Accept; the listener's backlog holds the connection until WaitReadable
  // sees it.
  pair.listener = platform::Socket::Listen(testsupport::FreeListeningPort(), 4, "127.0.0.1");
  platform::Socket near = platform::Socket::Connect("127.0.0.1", pair.listener.LocalPort());
  near.SetBufferSizes(1 << 20, 0);
  pair.near = platform::Transport(std::move(near));
  EXPECT_TRUE(pair.listener.WaitReadable(10000));
  platform::Socket far;
  EXPECT_EQ(pair.listener.Accept(far), platform::IoStatus::Ok);
  pair.far = platform::Transport(std::move(far));
  return pair;
}

// A message goes out as one range: its 52 header bytes, then its body.
TEST(SocketTransfer, SendsAtMostSixtyThousandBytesACall) {
  Pair pair = Connected();
  std::atomic<bool> stop{false};
  const LinkWake wake;
  // 52 + 59948 = 60000 bytes fit one call, one byte more needs two, and 120001 = 60000 + 60000 + 1
  // needs three.
  for (const auto& [bytes, calls] : {std::pair<std::size_t, long long>{Msg::kHeaderSize + 59948, 1}, {Msg::kHeaderSize + 59949, 2}, {120001, 3}}) {
    SocketTransfer writer(pair.near, stop, 100, wake);
    const std::string data(bytes, 'w');
    ASSERT_EQ(writer.Write(data.data(), data.size()), Outcome::Done);
    EXPECT_EQ(writer.SendCalls(), calls) << bytes;
    std::string got(bytes, '\0');
    // Each round's bytes are read back before the next round, so earlier data never fills the
    // socket.
    SocketTransfer reader(pair.far, stop, 1000, wake);
    ASSERT_EQ(reader.Read(got.data(), got.size()), Outcome::Done);
    EXPECT_EQ(got, data);
  }
}

TEST(SocketTransfer, ReadsTellIdleClosedStoppedAndExhaustedApart) {
  Pair pair = Connected();
  std::atomic<bool> stop{false};
  const LinkWake wake;
  char buffer[52];
  SocketTransfer reader(pair.near, stop, 3, wake);
  // Nothing has been sent yet, so a zero idle wait finds nothing and returns Idle.
  EXPECT_EQ(reader.Read(buffer, sizeof buffer, 0), Outcome::Idle);
  ASSERT_EQ(pair.far.Send("part", 4).bytes, 4u);
  // A retry limit of 3 gives a 30 ms stall limit. The 4 bytes end the idle wait, then the other 48
  // never come.
  EXPECT_EQ(reader.Read(buffer, sizeof buffer, 1000), Outcome::Exhausted);  // a header cut short stalls

  stop = true;
  // The flag is checked before the first receive, so the read stops without a call.
  EXPECT_EQ(reader.Read(buffer, sizeof buffer), Outcome::Stopped);
  stop = false;
  pair.far.Close();
  // The peer's close wakes the idle wait, and the receive then reports Closed.
  EXPECT_EQ(reader.Read(buffer, sizeof buffer, 1000), Outcome::Closed);
}

// A thread that waits for bytes without a limit, or for a full socket to take
// more, sleeps until the signal is raised by another thread; then it stops at once.
TEST(SocketTransfer, ARaisedSignalEndsWaitsWithoutALimit) {
  Pair pair = Connected();
  std::atomic<bool> stop{false};
  for (const bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "write" : "read");
    LinkWake wake;
    // 1 << 20 retries of 10 ms is about three hours of stall limit, so only the signal ends these
    // waits.
    SocketTransfer transfer(pair.near, stop, 1 << 20, wake);
    // A 64 MiB write fills the socket buffers and must wait; the 52-byte read waits because
    // nothing is sent.
    std::string data(writing ? 64u << 20 : 52u, 'x');   // more than the buffers on the way hold
    Outcome outcome = Outcome::Done;
    std::thread waiter([&] {
      outcome = writing ? transfer.Write(data.data(), data.size())
                        : transfer.Read(data.data(), data.size(), SocketTransfer::kIdleForever);
    });
    // The thread may still be starting; the signal stays raised, so its wait ends whenever it
    // begins.
    wake.Raise();
    waiter.join();
    EXPECT_EQ(outcome, writing ? Outcome::Stopped : Outcome::Idle);
    // While raised, even a wait without a limit returns at once.
    EXPECT_EQ(wake.Wait(pair.near, false, -1), LinkWake::Result::Raised);
    wake.Clear();
    EXPECT_FALSE(wake.IsRaised());
    // After Clear, nothing is readable on near, so a zero wait times out.
    EXPECT_EQ(wake.Wait(pair.near, false, 0), LinkWake::Result::TimedOut);
  }
}

}  // namespace
