// Dispatch rules over a real connection on 127.0.0.1: what is answered, with which
// stamps, and which requests end the connection.
#include "server/engine/requests/RequestDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "common/TraceError.h"
#include "server/engine/connections/RTE.h"
#include "testsupport/TestServer.h"

namespace {

using Status = TestClient::ReceiveStatus;

// Each test gets its own TestServer, and StartWithUser creates the account "ann". Tests that need
// a handler register it on the dispatcher before StartWithUser starts the server.
class RequestDispatcherTest : public ::testing::Test {
 protected:
  // The reply-queued hook and the trace sink are process-wide settings that some tests set.
  // Clearing them stops a later test from inheriting the 200 ms stall, or a sink that refers to an
  // earlier test's locals.
  void TearDown() override {
    RequestDispatcher::SetReplyQueuedHookForTesting(nullptr);
    SetTraceErrorSink(nullptr);
  }
  // The account is kept in ann_ so that later clients are made for it and its logon code can be
  // updated after each logon.
  void StartWithUser() {
    ASSERT_TRUE(server_.Start());
    std::optional<UserAccount> account = server_.AddUser("ann", "secret");
    ASSERT_TRUE(account.has_value());
    ann_ = *account;
  }
  // The client is only connected, not logged on, so it can test the rules for requests sent before
  // logon.
  std::unique_ptr<TestClient> Connected() {
    std::unique_ptr<TestClient> client = server_.MakeClient(ann_);
    EXPECT_TRUE(client->Connect(server_.Port()));
    return client;
  }
  // Each accepted logon returns the next logon code in the 5009 body. It is stored in ann_ so the
  // next LoggedOn call presents the current code, for example on each pass of the unused-ids loop.
  std::unique_ptr<TestClient> LoggedOn() {
    std::unique_ptr<TestClient> client = Connected();
    TestClient::Reply reply;
    EXPECT_EQ(client->Logon("ann", "secret", ann_.GetLogonCode(), reply), Status::Ok);
    EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
    ann_.SetLogonCode(reply.message.GetBody());
    return client;
  }
  // The connection closes and nothing that arrives before answers the request:
  // a logged-on connection may still get its farewell 5002.
  static bool ClosesWithoutAnswering(TestClient& client, std::uint32_t stamp) {
    // Replies are read until the close. Any reply carrying the request's stamp, any reply other
    // than 5002, and any receive status other than Ok or Closed makes the check fail.
    TestClient::Reply reply;
    for (;;) {
      const Status status = client.Receive(reply);
      if (status == Status::Closed) return true;
      if (status != Status::Ok || reply.message.GetOriginalStamp() == stamp) return false;
      if (reply.message.GetMessageId() != MSGID_BYE) return false;
    }
  }

  TestServer server_;
  UserAccount ann_;
};

// Stamp 17 comes back as the original stamp. The reply number is 2, the same number the 5009 takes
// on a connection that logs on.
TEST_F(RequestDispatcherTest, RequestBeforeLogonGetsByeWithItsStampThenTheClose) {
  StartWithUser();
  std::unique_ptr<TestClient> client = Connected();
  TestClient::SendOptions options;
  options.stamp = 17;
  ASSERT_EQ(client->Send(MSGID_REFRESH_PROJECTS, "", options), 17u);
  TestClient::Reply reply;
  ASSERT_EQ(client->Receive(reply), Status::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_BYE);
  EXPECT_EQ(reply.message.GetOriginalStamp(), 17u);
  EXPECT_EQ(reply.message.GetReplyStamp(), 2u);
  EXPECT_TRUE(client->WaitClosedWithoutMessage());
}

// Reply numbers run on across the logoff, 3 and then 4, because the count belongs to the
// connection, not to the logon.
TEST_F(RequestDispatcherTest, LogoffIsAnsweredAsAReplyAndKeepsTheConnectionNotLoggedOn) {
  StartWithUser();
  std::unique_ptr<TestClient> client = LoggedOn();
  const std::uint32_t logoff = client->Send(MSGID_LOGOFF, "");
  TestClient::Reply reply;
  ASSERT_EQ(client->Receive(reply), Status::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_BYE);
  EXPECT_EQ(reply.message.GetOriginalStamp(), logoff);
  EXPECT_EQ(reply.message.GetReplyStamp(), 3u);  // the 5009 took 2

  // Still open: the next header travels with the default key and is refused.
  const std::uint32_t refresh = client->Send(MSGID_REFRESH_PROJECTS, "");
  ASSERT_EQ(client->Receive(reply), Status::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_BYE);
  EXPECT_EQ(reply.message.GetOriginalStamp(), refresh);
  EXPECT_EQ(reply.message.GetReplyStamp(), 4u);
  EXPECT_TRUE(client->WaitClosedWithoutMessage());
}

// The list holds reply ids, the resend ids, MSGID_UNUSED and the raw id 5054, none of which has a
// request handler. Every one ends its connection, so each id gets a newly logged-on client.
TEST_F(RequestDispatcherTest, RepliesResendIdsUnusedAndUnhandledIdsEndTheConnectionUnanswered) {
  StartWithUser();
  for (const MessageId id : {MSGID_PROJECT_TREE, MSGID_UNUSED, MSGID_RENAME_DOCUMENT_FAILED, MSGID_RESEND_AGAIN,
                             MSGID_RESEND, MessageId{5054}}) {
    std::unique_ptr<TestClient> client = LoggedOn();
    const std::uint32_t stamp = client->Send(id, "");
    // A stamp of 0 means the send failed, and the rest of the check would then prove nothing.
    ASSERT_NE(stamp, 0u);
    EXPECT_TRUE(ClosesWithoutAnswering(*client, stamp)) << id;
  }
}

TEST_F(RequestDispatcherTest, ExtensionRequestsAreServedOnlyToPeersThatAnnouncedThem) {
  // The handler is registered before the server starts, so the server announces
  // MSGID_UNDO_CHECK_OUT's extension.
  server_.Dispatcher().Register(MSGID_UNDO_CHECK_OUT, [](RTE& engine, const Msg& request) {
    return RequestDispatcher::SendReply(engine, request, MSGID_UNDO_CHECK_OUT_RESULT, "done");
  });
  StartWithUser();
  const WireCapabilities undo = WireCapabilities().With(WireExtension::kUndoCheckOut);
  struct Case {
    std::string logonSecondTime;
    bool served;
  };
  // The four cases announce nothing, a different extension on the client side, the right extension
  // with the server side's announcement, and the right extension on the client side. Only the last
  // one is served.
  for (const Case& c : {Case{"", false}, Case{WireCapabilities().With(WireExtension::kRights).Announcement(
                                                  WireCapabilities::Side::kClient),
                                              false},
                        Case{undo.Announcement(WireCapabilities::Side::kServer), false},
                        Case{undo.Announcement(WireCapabilities::Side::kClient), true}}) {
    std::unique_ptr<TestClient> client = Connected();
    client->SetLogonSecondTime(c.logonSecondTime);
    TestClient::Reply reply;
    ASSERT_EQ(client->Logon("ann", "secret", ann_.GetLogonCode(), reply), Status::Ok);
    ASSERT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
    ann_.SetLogonCode(reply.message.GetBody());
    // Whatever the client speaks, the acceptance names what this server serves.
    EXPECT_EQ(WireCapabilities::Announced(WireCapabilities::Side::kServer, reply.message.GetSecondTime()),
              undo.With(WireExtension::kRights));

    const std::uint32_t stamp = client->Send(MSGID_UNDO_CHECK_OUT, "");
    if (c.served) {
      ASSERT_EQ(client->Receive(reply), Status::Ok);
      EXPECT_EQ(reply.message.GetMessageId(), MSGID_UNDO_CHECK_OUT_RESULT);
      EXPECT_EQ(reply.message.GetOriginalStamp(), stamp);
      EXPECT_EQ(reply.message.GetSecondTime(), "00000000000000");  // only the acceptance announces
    } else {
      EXPECT_TRUE(ClosesWithoutAnswering(*client, stamp)) << c.logonSecondTime;  // as for any unknown id
    }
  }
}

// The request header names bob's user id. The reply body and its user identity still name ann, so
// handlers act for the account given at logon.
TEST_F(RequestDispatcherTest, HandlersActForTheLoggedOnUserWhateverALaterHeaderSays) {
  server_.Dispatcher().Register(MSGID_REFRESH_PROJECTS, [](RTE& engine, const Msg& request) {
    return RequestDispatcher::SendReply(engine, request, MSGID_PROJECT_TREE,
                                        RequestDispatcher::ActingUserName(engine).value_or("<none>"));
  });
  StartWithUser();
  const std::optional<UserAccount> bob = server_.AddUser("bob", "secret");
  ASSERT_TRUE(bob.has_value());
  std::unique_ptr<TestClient> client = LoggedOn();
  TestClient::SendOptions options;
  options.userId = static_cast<std::uint32_t>(bob->GetId());
  const std::uint32_t stamp = client->Send(MSGID_REFRESH_PROJECTS, "", options);
  TestClient::Reply reply;
  ASSERT_EQ(client->Receive(reply), Status::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_PROJECT_TREE);
  EXPECT_EQ(reply.message.GetOriginalStamp(), stamp);
  EXPECT_STREQ(reply.message.GetBody(), "ann");
  EXPECT_EQ(reply.message.GetUserIdentity().GetUserId(), static_cast<std::uint32_t>(ann_.GetId()));
}

// The logoff is sent as soon as the 5009 arrives, during the stall. It is answered only if the
// connection was ready for the user key before the 5009 was queued.
TEST_F(RequestDispatcherTest, RequestSentTheMomentLogonIsAcceptedIsReadWithTheUserKey) {
  // The connection thread stalls right after each queued reply, so anything the
  // logon does after queueing 5009 happens long after the client has answered.
  RequestDispatcher::SetReplyQueuedHookForTesting([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
  StartWithUser();
  std::unique_ptr<TestClient> client = LoggedOn();
  const std::uint32_t logoff = client->Send(MSGID_LOGOFF, "");
  TestClient::Reply reply;
  ASSERT_EQ(client->Receive(reply), Status::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_BYE);
  EXPECT_EQ(reply.message.GetOriginalStamp(), logoff);
}

// The bodies are one byte longer than a message can hold. MSGID_RETRIEVE answers with
// MSGID_RETRIEVE_FAILED, whose body is kReplyTooLargeCode written as decimal text.
TEST_F(RequestDispatcherTest, ReplyTooLargeForAMessageIsNeverSentEmpty) {
  // A request with a failure reply gets it; one without ends the connection.
  const auto oversized = [](MessageId replyId) {
    return [replyId](RTE& engine, const Msg& request) {
      return RequestDispatcher::SendReply(engine, request, replyId, std::string(Msg::kMaxBodyLength + 1, 'x'));
    };
  };
  // Both handlers are registered before the server starts, so they are in place when the client
  // logs on.
  server_.Dispatcher().Register(MSGID_RETRIEVE, oversized(MSGID_RETRIEVED_DOCUMENTS));
  server_.Dispatcher().Register(MSGID_REFRESH_PROJECTS, oversized(MSGID_PROJECT_TREE));
  StartWithUser();
  std::unique_ptr<TestClient> client = LoggedOn();
  const std::uint32_t retrieve = client->Send(MSGID_RETRIEVE, "");
  TestClient::Reply reply;
  ASSERT_EQ(client->Receive(reply), Status::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_RETRIEVE_FAILED);
  EXPECT_EQ(reply.message.GetOriginalStamp(), retrieve);
  EXPECT_EQ(reply.message.GetBodyText(), std::to_string(RequestDispatcher::kReplyTooLargeCode));
  EXPECT_TRUE(ClosesWithoutAnswering(*client, client->Send(MSGID_REFRESH_PROJECTS, "")));
}

TEST_F(RequestDispatcherTest, MemoryExhaustionInAHandlerIsTracedAndEndsTheConnection) {
  // The sink is called from the connection thread, so the list of traces is guarded by a mutex
  // that both threads lock.
  std::mutex mutex;
  std::vector<std::string> traces;
  SetTraceErrorSink([&](const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    traces.push_back(text);
  });
  // The handler throws std::bad_alloc, which the dispatch turns into a trace and the end of the
  // connection.
  server_.Dispatcher().Register(MSGID_REFRESH_PROJECTS, [](RTE&, const Msg&) -> bool { throw std::bad_alloc(); });
  StartWithUser();
  std::unique_ptr<TestClient> client = LoggedOn();
  const std::uint32_t stamp = client->Send(MSGID_REFRESH_PROJECTS, "");
  EXPECT_TRUE(ClosesWithoutAnswering(*client, stamp));
  std::lock_guard<std::mutex> lock(mutex);
  // The trace must match this text exactly; any other traces collected alongside it are ignored.
  EXPECT_NE(std::find(traces.begin(), traces.end(), "Exception in RTE::ProcessMessage()"), traces.end());
}

}  // namespace
