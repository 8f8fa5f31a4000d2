/*
 * Checks TestClient against a hand-built server end. FakePeer listens on a free loopback port, and
 * SetUp connects the client and accepts that connection. Each test then reads the client's raw
 * bytes or writes raw server bytes, using the local Xor, so the framing is compared with the wire
 * format rather than with the client's own code. The tests cover which key scrambles a header
 * before logon, after acceptance and after a bye; files following a body; reply rows and their
 * files; short replies; bounded waits; and telling a close from a message sent before a close.
 */
#include "testsupport/TestClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testsupport/FreePort.h"

namespace {

const std::string kDefaultKeyHex = "0102030405";  // 5 bytes
const std::string kUserKeyHex = "A1B2C3";         // 3 bytes: files of other lengths show where the key restarts
constexpr std::uint32_t kUserId = 7;

// XOR with a key repeated from the first byte, written out here so the client's
// framing is checked against the format rather than against itself.
std::string Xor(std::string bytes, const std::string& keyHex) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The key index wraps at the key's byte count. With the three-byte user key, byte 4 of a
    // stream takes key byte 1 (4 % 3). Each call starts at key byte 0, so calling it once per file
    // scrambles each file from its own first byte.
    const std::size_t k = i % (keyHex.size() / 2);
    bytes[i] = static_cast<char>(bytes[i] ^ std::stoi(keyHex.substr(2 * k, 2), nullptr, 16));
  }
  return bytes;
}

std::uint32_t WordAt(const std::string& header, std::size_t offset) {
  std::uint32_t value = 0;
  // Little-endian: the byte at `offset` is least significant. For example, bytes 07 00 00 00 give
  // 7.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(header[offset + i]);
  return value;
}

std::string Word(std::uint32_t value) {
  std::string bytes(4, '\0');
  // The inverse of WordAt, least significant byte first: Word(7) is 07 00 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// A plain header as the server writes it.
std::string ServerHeader(std::uint32_t id, std::uint32_t stamp, std::uint32_t replyStamp, std::uint32_t length) {
  // The layout the tests read back: user at 0, a zero word at 4, id at 8, stamp at 12, reply stamp
  // at 16, a 14-digit time at 20 and a 14-character second time at 34, and the body length at 48.
  // That is 5*4 + 14 + 14 + 4 = 52 bytes.
  return Word(kUserId) + Word(0) + Word(id) + Word(stamp) + Word(replyStamp) + "20260305140709" + std::string(14, '0') +
         Word(length);
}

// The server end of one connection, read and written byte by byte.
class FakePeer {
 public:
  // Listens on loopback with a backlog of 4. The fixture treats a port of 0 as a failed listen.
  FakePeer() : listener_(platform::Socket::Listen(testsupport::FreeListeningPort(), 4, "127.0.0.1")) {}
  std::uint16_t Port() const { return listener_.LocalPort(); }
  // Waits at most 5 s for a pending connection, so a client that never connected fails the test
  // instead of hanging it.
  bool Accept() { return listener_.WaitReadable(5000) && listener_.Accept(connection_) == platform::IoStatus::Ok; }
  std::string Read(std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    // Loops because one receive may return fewer bytes than asked. It stops after 5 s without data
    // or on any non-Ok status, so the result can be shorter than `length`, and callers compare
    // sizes.
    while (got < length && connection_.WaitReadable(5000)) {
      const platform::IoResult r = connection_.Receive(bytes.data() + got, length - got);
      if (r.status != platform::IoStatus::Ok) break;
      got += r.bytes;
    }
    bytes.resize(got);
    return bytes;
  }
  void Write(const std::string& bytes) {
    std::size_t sent = 0;
    // Continues partial sends from where they stopped. A Failed status or 5 s without writability
    // abandons the rest without a report.
    while (sent < bytes.size() && connection_.WaitWritable(5000)) {
      const platform::IoResult r = connection_.Send(bytes.data() + sent, bytes.size() - sent);
      if (r.status == platform::IoStatus::Failed) return;
      sent += r.bytes;
    }
  }
  // Sends one message scrambled as the server does: header and body with the user key.
  void Reply(std::uint32_t id, std::uint32_t stamp, const std::string& body, const std::string& files = "") {
    // The server scrambles its header with the user key too, and the reply stamp is always 2.
    // `files` is appended unchanged, so callers pass it already scrambled.
    Write(Xor(ServerHeader(id, stamp, 2, static_cast<std::uint32_t>(body.size())), kUserKeyHex) +
          Xor(body, kUserKeyHex) + files);
  }
  // Reads one request's header, unscrambled with `keyHex`.
  std::string RequestHeader(const std::string& keyHex) { return Xor(Read(Msg::kHeaderSize), keyHex); }
  void Close() { connection_.Close(); }

 private:
  platform::Socket listener_;
  platform::Socket connection_;
};

class TestClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(peer_.Port(), 0);
    // Connect succeeds against the listener's backlog; Accept then takes that connection off it.
    ASSERT_TRUE(client_.Connect(peer_.Port()));
    ASSERT_TRUE(peer_.Accept());
  }

  FakePeer peer_;
  TestClient client_{kUserId, kDefaultKeyHex, kUserKeyHex};
};

TEST_F(TestClientTest, LogonHeaderUsesDefaultKeyAndBodyUsesUserKey) {
  // A fresh client stamps its first request 1.
  ASSERT_EQ(client_.SendLogon("ann", "pw", "0123"), 1u);
  // Before logon, the header must unscramble with the default key.
  const std::string header = peer_.RequestHeader(kDefaultKeyHex);
  ASSERT_EQ(header.size(), Msg::kHeaderSize);
  // The three logon fields as one quoted, comma-separated record: 5 + 1 + 4 + 1 + 6 + 1 = 18
  // bytes. The next test drains exactly this many.
  const std::string body = "\"ann\",\"pw\",\"0123\"\n";
  EXPECT_EQ(WordAt(header, 0), kUserId);
  EXPECT_EQ(WordAt(header, 4), 0u);
  EXPECT_EQ(WordAt(header, 8), MSGID_LOGON);
  EXPECT_EQ(WordAt(header, 12), 1u);
  EXPECT_EQ(WordAt(header, 16), 0u);  // clients always send 0 as reply stamp
  // Only digits are required in the time field, not any particular value.
  EXPECT_EQ(header.substr(20, 14).find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(WordAt(header, 48), body.size());
  EXPECT_EQ(Xor(peer_.Read(body.size()), kUserKeyHex), body);
}

TEST_F(TestClientTest, HeaderKeyFollowsAcceptanceAndBye) {
  client_.SendLogon("ann", "pw", "0123");
  // Drains the logon header and its 18-byte body, so the next header read starts on a message
  // boundary.
  peer_.Read(Msg::kHeaderSize + 18);
  peer_.Reply(MSGID_LOGON_ACCEPTED, 1, "98765");

  TestClient::Reply reply;
  ASSERT_EQ(client_.Receive(reply), TestClient::ReceiveStatus::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
  EXPECT_EQ(reply.message.GetOriginalStamp(), 1u);
  EXPECT_EQ(reply.message.GetReplyStamp(), 2u);
  EXPECT_EQ(reply.message.GetUserIdentity().GetUserId(), kUserId);
  EXPECT_STREQ(reply.message.GetBody(), "98765");
  EXPECT_TRUE(client_.IsLoggedOn());

  // Stamp 2 because every request takes the next number after the logon's 1.
  ASSERT_EQ(client_.Send(MSGID_REFRESH_PROJECTS, ""), 2u);
  std::string header = peer_.RequestHeader(kUserKeyHex);
  EXPECT_EQ(WordAt(header, 8), MSGID_REFRESH_PROJECTS);
  EXPECT_EQ(WordAt(header, 48), 0u);

  // After a bye the header key goes back to the default key. The stamp still counts on to 3, so
  // stamps do not restart with the logon state.
  peer_.Reply(MSGID_BYE, 2, "");
  ASSERT_EQ(client_.Receive(reply), TestClient::ReceiveStatus::Ok);
  EXPECT_FALSE(client_.IsLoggedOn());
  client_.Send(MSGID_REFRESH_PROJECTS, "");
  header = peer_.RequestHeader(kDefaultKeyHex);
  EXPECT_EQ(WordAt(header, 0), kUserId);
  EXPECT_EQ(WordAt(header, 8), MSGID_REFRESH_PROJECTS);
  EXPECT_EQ(WordAt(header, 12), 3u);
}

TEST_F(TestClientTest, FilesFollowTheBodyEachScrambledFromItsFirstByteEvenInPieces) {
  // Two files of 4 and 5 bytes against a 3-byte key, so neither ends where the key wraps.
  const std::string body = "\"C:/local\",2\n\"a.txt\",4,\"x\"\n\"b.txt\",5,\"y\"\n";
  const std::vector<std::string> files = {"abcd", "efghi"};
  TestClient::SendOptions options;
  // 7-byte pieces cut the header, body and files at arbitrary points. The peer reads by length, so
  // only the scrambling, which must not restart per piece, is checked here.
  options.pieceSize = 7;
  options.pauseMs = 1;
  options.stamp = 40;
  options.headerKey = TestClient::HeaderKey::User;
  ASSERT_EQ(client_.SendWithFiles(MSGID_ADD_DOCUMENTS, body, files, options), 40u);

  const std::string header = peer_.RequestHeader(kUserKeyHex);
  EXPECT_EQ(WordAt(header, 8), MSGID_ADD_DOCUMENTS);
  EXPECT_EQ(WordAt(header, 12), 40u);
  EXPECT_EQ(WordAt(header, 48), body.size());
  EXPECT_EQ(Xor(peer_.Read(body.size()), kUserKeyHex), body);
  // If the key ran on from the end of "abcd", "efghi" would start at key byte 1 (4 % 3) and this
  // comparison would fail.
  EXPECT_EQ(Xor(peer_.Read(4), kUserKeyHex), "abcd");
  EXPECT_EQ(Xor(peer_.Read(5), kUserKeyHex), "efghi");
}

TEST_F(TestClientTest, ReplyFilesAreReadBehindTheWireRows) {
  // No line end between the count and the first row; the unsent row has no bytes.
  const std::string body = "\"Proj\",3,\"a.txt\",2,1,5\n\"b.txt\",1,0,0\n\"c.txt\",9,1,4\n";
  // Each file is scrambled separately from the key's start, then concatenated after the body.
  const std::string files = Xor("hello", kUserKeyHex) + Xor("wxyz", kUserKeyHex);
  peer_.Reply(MSGID_RETRIEVED_DOCUMENTS, 12, body, files);

  TestClient::Reply reply;
  ASSERT_EQ(client_.Receive(reply), TestClient::ReceiveStatus::Ok);
  EXPECT_EQ(reply.firstField, "Proj");
  ASSERT_EQ(reply.rows.size(), 3u);
  EXPECT_EQ(reply.rows[0].name, "a.txt");
  EXPECT_EQ(reply.rows[0].number, 2);
  EXPECT_TRUE(reply.rows[0].sent);
  EXPECT_FALSE(reply.rows[1].sent);
  EXPECT_EQ(reply.rows[2].size, 4);
  ASSERT_EQ(reply.files.size(), 2u);
  EXPECT_EQ(reply.files[0], "hello");
  EXPECT_EQ(reply.files[1], "wxyz");
}

TEST_F(TestClientTest, ReplyWithFewerRowsThanItsCountIsMalformed) {
  // The count says 3 but only one row follows; the reply must come back Failed rather than wait
  // for more.
  peer_.Reply(MSGID_CHECKED_OUT_DOCUMENTS, 1, "\"Proj\",3,\"a.txt\",2,0,0\n");
  TestClient::Reply reply;
  EXPECT_EQ(client_.Receive(reply), TestClient::ReceiveStatus::Failed);
}

TEST_F(TestClientTest, WaitsAreBoundedAndEndCleanly) {
  TestClient::Reply reply;
  // Nothing was sent, so the receive times out. The open connection then makes the 50 ms close
  // wait false.
  EXPECT_EQ(client_.Receive(reply, 100), TestClient::ReceiveStatus::TimedOut);
  EXPECT_FALSE(client_.WaitClosedWithoutMessage(50));

  // Half a header, then the peer goes away: no message, a clean Closed.
  peer_.Write(std::string(20, 'x'));
  // 20 bytes is less than one 52-byte header, so the close must give Closed, not TimedOut or
  // Failed.
  peer_.Close();
  EXPECT_EQ(client_.Receive(reply, 5000), TestClient::ReceiveStatus::Closed);
}

TEST_F(TestClientTest, CloseWithoutMessageIsToldFromAMessageBeforeClose) {
  peer_.Reply(MSGID_LOGON_REFUSED, 1, "");
  peer_.Close();
  // A whole message arrived before the close, so this wait is false even though the close follows.
  EXPECT_FALSE(client_.WaitClosedWithoutMessage(5000));

  // A separate listener and client, so the first fixture's connection plays no part; a close with
  // no bytes gives true.
  FakePeer second;
  TestClient other{kUserId, kDefaultKeyHex, kUserKeyHex};
  ASSERT_TRUE(other.Connect(second.Port()));
  ASSERT_TRUE(second.Accept());
  second.Close();
  EXPECT_TRUE(other.WaitClosedWithoutMessage(5000));
}

}  // namespace
