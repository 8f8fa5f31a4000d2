/*
 * Each case opens a loopback connection, sends none, some or all of a frame that the test library
 * builds, and may then close the client. It then asks FirstMessagePeek what has arrived and checks
 * the Arrival against the expected one. Finally it reads one byte to show the look took nothing
 * from the connection. The header alone decides some cases: BodyAboveTheLogonBound announces 5000
 * bytes but sends only the 100-byte body.
 */
#include "server/engine/connections/FirstMessagePeek.h"

#include <gtest/gtest.h>

#include <string>

#include "common/MessageIds.h"
#include "server/engine/connections/EngineTestLibrary_test.h"
#include "server/store/CWexmoorDoc.h"
#include "testsupport/FreePort.h"

namespace {

using Arrival = FirstMessagePeek::Arrival;
using enginetest::Library;

// One scenario: which message, in which key, how long its header says its body is, how much of it
// goes out and whether the client then closes.
struct Case {
  std::string name;
  MessageId id;
  bool preLogon;               // header in the default key, as before logon
  std::uint32_t announced;     // body length in the header
  std::size_t sent;            // bytes of the frame sent; SIZE_MAX: all
  bool closeAfter;
  Arrival expected;
};

// Marks a case that sends the whole frame: std::min below cuts it to the frame's size.
constexpr std::size_t kAll = SIZE_MAX;

class FirstMessagePeekTest : public ::testing::TestWithParam<Case> {};

TEST_P(FirstMessagePeekTest, TellsWhatTheFirstBytesAre) {
  const Case& c = GetParam();
  Library library;
  platform::Socket listener = platform::Socket::Listen(testsupport::FreeListeningPort(), 4, "127.0.0.1");
  platform::Socket client = platform::Socket::Connect("127.0.0.1", listener.LocalPort());
  platform::Socket served;
  ASSERT_TRUE(listener.WaitReadable(10000));
  ASSERT_EQ(platform::IoStatus::Ok, listener.Accept(served));

  const std::string body(100, 'p');
  // The announced length goes into the header apart from the real 100-byte body, so a header can
  // claim more than follows.
  const std::string frame = library.Frame(c.id, body, c.preLogon, 1, c.announced);
  // For example, PartOfAHeader sends 10 bytes and PartOfABody sends 80, while kAll sends every
  // byte of the frame.
  const std::size_t sent = std::min(c.sent, frame.size());
  if (sent > 0) {
    ASSERT_EQ(sent, client.Send(frame.data(), sent).bytes);
  }
  if (c.closeAfter) client.Close();
  // Waits only when bytes or a close were sent, so the look does not run before they arrive;
  // Nothing has nothing to wait for and must see Quiet.
  if (sent > 0 || c.closeAfter) {
    ASSERT_TRUE(served.WaitReadable(10000));
  }

  const FirstMessagePeek peek(library.Document().GetSettings());
  platform::Transport looked(std::move(served));
  EXPECT_EQ(c.expected, peek.Look(looked));
  char first = 0;
  // A byte still readable after the look, and equal to the frame's first, shows Look peeked rather
  // than received.
  if (sent > 0) {
    ASSERT_EQ(1u, looked.Receive(&first, 1).bytes);
    EXPECT_EQ(frame[0], first);   // nothing was taken
  }
}

// The lambda gives each instantiation its case's name.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, FirstMessagePeekTest,
    ::testing::Values(Case{"Nothing", MSGID_LOGON, true, 100, 0, false, Arrival::Quiet},
                      Case{"PartOfAHeader", MSGID_LOGON, true, 100, 10, false, Arrival::Begun},
                      Case{"PartOfABody", MSGID_LOGON, true, 100, 80, false, Arrival::Begun},
                      Case{"WholeLogon", MSGID_LOGON, true, 100, kAll, false, Arrival::Logon},
                      Case{"WholeOtherRequest", MSGID_REFRESH_PROJECTS, true, 100, kAll, false, Arrival::Message},
                      Case{"BodyAboveTheLogonBound", MSGID_LOGON, true, 5000, kAll, false, Arrival::Refused},
                      Case{"FilesBeforeLogon", MSGID_CHECK_IN, true, 100, kAll, false, Arrival::Refused},
                      Case{"HeaderInAnotherKey", MSGID_LOGON, false, 100, kAll, false, Arrival::Refused},
                      Case{"ClosedWithoutAByte", MSGID_LOGON, true, 100, 0, true, Arrival::Closed}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
