// The library served over TLS, end to end on 127.0.0.1: the requests that move
// documents, what each mode lets the plain port do, a peer that never finishes
// its handshake, and hostile bytes inside TLS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/RecordFields.h"
#include "platform/ScratchFolder.h"
#include "server/engine/connections/EngineTestLibrary_test.h"
#include "server/engine/connections/StartSockets.h"
#include "server/engine/requests/RequestDispatcher.h"
#include "server/engine/runtime/ServerConsole.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/ProjectFileList.h"
#include "server/store/ServerProject.h"
#include "server/store/StoreFilePaths.h"
#include "testsupport/TestServer.h"

namespace {

using Status = TestClient::ReceiveStatus;
using Mode = TlsSettings::Mode;
// Used as both the send and the receive timeout in Exchange, so each multi-megabyte transfer
// through TLS gets up to two minutes each way.
constexpr int kLongWaitMs = 120000;

using enginetest::Content;

// Each test owns one TestServer and one account, ann_. The account outlives restarts within a
// test, so a loop over modes keeps the logon code that the last accepted logon handed out.
class TlsEndToEndTest : public ::testing::Test {
 protected:
  void Serve(Mode mode) {
    // Stopped first, so the TLS mode set next takes effect on the following Start, even when an
    // earlier case left the server running.
    server_.Stop();
    ASSERT_TRUE(server_.EnableTls(mode));
    ASSERT_TRUE(server_.Start());
    // ann is added only on a test's first Serve, while ann_ has no name yet; later calls keep the
    // account and its current logon code.
    if (!ann_.GetName().empty()) return;
    const std::optional<UserAccount> account = server_.AddUser("ann", "secret", false);
    ASSERT_TRUE(account.has_value());
    ann_ = *account;
  }
  std::unique_ptr<TestClient> OverTls() {
    // A failed TLS connect is only an EXPECT, so the caller still gets the client and the test
    // goes on.
    std::unique_ptr<TestClient> client = server_.MakeClient(ann_);
    EXPECT_TRUE(client->ConnectTls(server_.TlsPort()));
    return client;
  }
  // The answer to a logon of ann; 0 when none came.
  MessageId LogonAnswer(TestClient& client, std::string* body = nullptr) {
    TestClient::Reply reply;
    // Any receive status other than Ok gives 0, which no answer id equals, so callers compare the
    // result with an expected id directly.
    if (client.Logon("ann", "secret", ann_.GetLogonCode(), reply) != Status::Ok) return 0;
    if (body != nullptr) *body = reply.message.GetBodyText();
    // An accepted logon's body becomes ann_'s logon code, so the next logon in the same test
    // presents the code the server last gave; a refusal leaves the stored code unchanged.
    if (reply.message.GetMessageId() == MSGID_LOGON_ACCEPTED) ann_.SetLogonCode(reply.message.GetBodyText());
    return reply.message.GetMessageId();
  }
  static TestClient::Reply Exchange(TestClient& client, MessageId id, const std::string& body,
                                    const std::vector<std::string>& files = {}) {
    // Both the send and the wait for the single reply are bounded by kLongWaitMs. A failed send or
    // receive fails the test, but the reply, possibly empty, is still returned for the caller's
    // ASSERT to reject.
    TestClient::SendOptions options;
    options.timeoutMs = kLongWaitMs;
    TestClient::Reply reply;
    EXPECT_NE(client.SendWithFiles(id, body, files, options), 0u);
    EXPECT_EQ(client.Receive(reply, kLongWaitMs), Status::Ok);
    return reply;
  }
  std::string StoredVersion(const std::string& project, const std::string& name, int version) {
    // Reads what the server stored straight from its folder, not through a request. The project
    // file list maps the document name to its stored stem and the version is appended, so version
    // 2 of "d1" is read from folder + stem + "Ver2.wxf".
    const std::string folder = server_.Document().GetProjectFolderPath(project) + "/";
    ProjectFileList list;
    EXPECT_TRUE(list.Load(ProjectFileListPath(folder, project)));
    return platform::ScratchFolder::Read(folder + list.Lookup(name) + "Ver" + std::to_string(version) + ".wxf");
  }

  TestServer server_;
  UserAccount ann_;
};

// "project",1 then "name",size,"comments": the body of 5018 and 5026 for one file.
std::string OneFileBody(const std::string& project, const std::string& name, std::size_t size) {
  // The head record holds the project and the count 1. The file record appended after it holds
  // name, size and empty comments, with the size narrowed to 32 bits.
  const std::string head = EndRecord(AppendIntField(1, AppendStringField(project, "")));
  return EndRecord(AppendStringField("", AppendIntField(static_cast<std::int32_t>(size), AppendStringField(name, head))));
}

// The client must see the certificate fingerprint the server uses. A version of several megabytes
// is then added, checked out, replaced through check-in and retrieved, each compared byte for
// byte. At that size each transfer spans many TLS records, which carry at most 16 KiB each.
TEST_F(TlsEndToEndTest, DocumentsTravelByteForByteThroughTls) {
  Serve(Mode::Required);
  std::unique_ptr<TestClient> client = OverTls();
  EXPECT_EQ(client->ServerFingerprint(), server_.TlsFingerprint());
  ASSERT_EQ(LogonAnswer(*client), MSGID_LOGON_ACCEPTED);
  ServerProject created;
  // The project is created on the document itself, not by a request; 0 is the success result.
  ASSERT_EQ(server_.Document().CreateProject("", "Plans", "", created, false), 0);
  const std::string project = created.GetInternalName();

  const std::string first = Content(3 * 1024 * 1024 + 11, 1);
  TestClient::Reply reply = Exchange(*client, MSGID_ADD_DOCUMENTS, OneFileBody(project, "d1", first.size()), {first});
  ASSERT_EQ(reply.message.GetMessageId(), MSGID_ADD_DOCUMENTS_RESULT);
  // EXPECT_TRUE around == keeps a failure from printing both multi-megabyte strings, as EXPECT_EQ
  // would.
  EXPECT_TRUE(StoredVersion(project, "d1", 1) == first);

  reply = Exchange(*client, MSGID_CHECK_OUT, AppendStringField(project, "") + ",1,0,0\n\"d1\",1\n");
  ASSERT_EQ(reply.message.GetMessageId(), MSGID_CHECKED_OUT_DOCUMENTS);
  ASSERT_EQ(reply.files.size(), 1u);
  EXPECT_TRUE(reply.files[0] == first);

  const std::string second = Content(2 * 1024 * 1024 + 5, 2);
  reply = Exchange(*client, MSGID_CHECK_IN, OneFileBody(project, "d1", second.size()), {second});
  ASSERT_EQ(reply.message.GetMessageId(), MSGID_CHECK_IN_RESULT);
  EXPECT_TRUE(StoredVersion(project, "d1", 2) == second);

  // Retrieval must return the second version, the one check-in stored, not the first.
  reply = Exchange(*client, MSGID_RETRIEVE, AppendStringField(project, "") + ",0\n");
  ASSERT_EQ(reply.message.GetMessageId(), MSGID_RETRIEVED_DOCUMENTS);
  ASSERT_EQ(reply.files.size(), 1u);
  EXPECT_TRUE(reply.files[0] == second);
}

// A plain logon refused for TLS spends the code it carried: its bytes sent inside
// TLS, and the code in new bytes, are refused too, and a new certificate is needed.
TEST_F(TlsEndToEndTest, TheModeDecidesWhatEachPortServes) {
  // For each mode: the answer a logon on the plain port gets, the refusal text expected with it
  // (null when accepted), and whether the TLS port completes a connection at all.
  struct Case {
    Mode mode;
    MessageId plainAnswer;
    const char* plainText;
    bool tlsServed;
  };
  const Case cases[] = {
      {Mode::Optional, MSGID_LOGON_ACCEPTED, nullptr, true},
      {Mode::Required, MSGID_LOGON_REFUSED, RequestDispatcher::kTlsNeededText, true},
      {Mode::Off, MSGID_LOGON_ACCEPTED, nullptr, false},
  };
  // The cases share one server and one ann_: Optional runs first, Required rebuilds ann's
  // certificate after its refusals, and Off then logs on with what that left in ann_.
  for (const Case& c : cases) {
    SCOPED_TRACE(TlsSettings::ModeText(c.mode));
    Serve(c.mode);
    std::unique_ptr<TestClient> plain = server_.MakeClient(ann_);
    ASSERT_TRUE(plain->Connect(server_.Port()));
    std::string text;
    EXPECT_EQ(LogonAnswer(*plain, &text), c.plainAnswer);
    // Only Required has a refusal text. The server closes the plain connection without another
    // message. After that, neither the refused logon's exact bytes replayed inside TLS nor a new
    // TLS logon carrying the same code is accepted.
    if (c.plainText != nullptr) {
      EXPECT_EQ(text, c.plainText);
      EXPECT_TRUE(plain->WaitClosedWithoutMessage());
      std::unique_ptr<TestClient> replay = OverTls();
      TestClient::Reply reply;
      ASSERT_TRUE(replay->Resend(plain->LastSentStream()));
      ASSERT_EQ(replay->Receive(reply), Status::Ok);
      EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_REFUSED);
      std::unique_ptr<TestClient> sameCode = OverTls();
      // A different stamp makes this logon's bytes differ from the replayed ones while its code
      // stays the spent one.
      sameCode->SetNextStamp(2);
      EXPECT_EQ(LogonAnswer(*sameCode), MSGID_LOGON_REFUSED);
      std::string certificate;
      ServerSettings& settings = server_.Document().GetSettings();
      // A new certificate is built for ann and ann_ is reloaded from the settings, so the TLS
      // logon below no longer carries the spent code.
      ASSERT_TRUE(settings.BuildCertificateText(settings.FindUserIndex(ann_.GetId()), certificate));
      ann_ = *settings.FindUser(ann_.GetId());
    }
    std::unique_ptr<TestClient> tls = server_.MakeClient(ann_);
    // The 2000 ms bound lets the Off case, whose TLS port serves nothing, fail its connect
    // quickly; c.tlsServed expects success or failure accordingly.
    EXPECT_EQ(tls->ConnectTls(server_.TlsPort(), 2000), c.tlsServed);
    if (c.tlsServed) {
      EXPECT_EQ(LogonAnswer(*tls), MSGID_LOGON_ACCEPTED);
    }
  }
}

// True when the peer closes the socket within the bound without sending a byte.
bool ClosedWithoutAByte(platform::Socket& socket) {
  // Polls in 5 ms waits until Receive stops returning WouldBlock. A received byte ends the poll
  // with a status other than Closed or Failed, so the result is false. It is also false when
  // WaitUntil gives up while the status is still WouldBlock.
  char byte = 0;
  platform::IoResult got{platform::IoStatus::WouldBlock, 0};
  EXPECT_TRUE(enginetest::WaitUntil([&] {
    socket.WaitReadable(5);
    got = socket.Receive(&byte, 1);
    return got.status != platform::IoStatus::WouldBlock;
  }));
  return got.status == platform::IoStatus::Closed || got.status == platform::IoStatus::Failed;
}

// With one place for connections not logged on, a peer that stops in the middle
// of its handshake is closed for an honest TLS logon, like a silent stranger.
TEST_F(TlsEndToEndTest, APeerStoppingMidHandshakeMakesWayForALogon) {
  // Both bounds are set back with 0, 0 at the end of the test.
  SetConnectionBoundForTesting(4, 1);
  Serve(Mode::Required);
  platform::Socket stalled = platform::Socket::Connect("127.0.0.1", server_.TlsPort());
  // The first bytes of a record that announces a handshake message, and no more.
  const std::string begun("\x16\x03\x01\x02\x00\x01", 6);
  ASSERT_EQ(stalled.Send(begun.data(), begun.size()).bytes, begun.size());
  // Waiting until the console counts the stalled peer as the one stranger makes the honest
  // connection arrive while the only place is taken.
  ASSERT_TRUE(enginetest::WaitUntil([&] { return server_.App().GetConsole()->GetStrangerCount() == 1; }));
  std::unique_ptr<TestClient> honest = OverTls();
  // The honest logon can succeed only if the server closes the stalled peer to free the place,
  // which the next check sees as a close without a byte.
  EXPECT_EQ(LogonAnswer(*honest), MSGID_LOGON_ACCEPTED);
  EXPECT_TRUE(ClosedWithoutAByte(stalled));
  SetConnectionBoundForTesting(0, 0);
}

TEST_F(TlsEndToEndTest, HostileBytesInsideTlsEndOnlyTheirConnection) {
  Serve(Mode::Required);
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::uint32_t> announcedLength;
  };
  // There are three hostile headers: garbage bytes with a forced user id, an announced length near
  // the 32-bit maximum with no body, and a 64 MiB length with a 10-byte body. Only the cases with
  // no announced length override the user id.
  const Case cases[] = {
      {"header of garbage", std::string(200, '\xa5'), std::nullopt},
      {"huge length before logon", "", 0xFFFFFFF0u},
      {"length beyond the logon bound", std::string(10, 'x'), 64u * 1024u * 1024u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestClient> hostile = OverTls();
    TestClient::SendOptions options;
    options.announcedLength = c.announcedLength;
    options.userId = c.announcedLength ? std::nullopt : std::optional<std::uint32_t>(0xA5A5A5A5u);
    ASSERT_NE(hostile->Send(MSGID_LOGON, c.body, options), 0u);
    // Each hostile connection must be closed without any reply message.
    EXPECT_TRUE(hostile->WaitClosedWithoutMessage());
  }
  // A new TLS logon after all three shows that the server kept serving and only the hostile
  // connections ended.
  std::unique_ptr<TestClient> honest = OverTls();
  EXPECT_EQ(LogonAnswer(*honest), MSGID_LOGON_ACCEPTED);
}

}  // namespace
