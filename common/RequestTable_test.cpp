#include "common/RequestTable.h"

#include <gtest/gtest.h>

#include <set>

#include "common/WireCapabilities.h"

namespace {

// The ids the server hands to a handler: those of the original protocol and the
// extension requests.
bool IsDispatched(MessageId id) { return IsRequestId(id) || ExtensionOfRequest(id).has_value(); }

constexpr MessageId kLastExtensionId = MSGID_UNDO_CHECK_OUT_RESULT;

TEST(RequestTableTest, HoldsEveryDispatchedIdOnceAndNothingElse) {
  std::set<MessageId> seen;
  for (const RequestEntry& row : RequestTable()) {
    EXPECT_TRUE(seen.insert(row.request).second) << row.request << " twice";
    EXPECT_TRUE(IsDispatched(row.request)) << row.request << " is no request";
    EXPECT_EQ(FindRequest(row.request), &row) << row.request;
  }
  for (MessageId id = 0; id <= kLastExtensionId + 100; ++id) {
    EXPECT_EQ(FindRequest(id) != nullptr, IsDispatched(id)) << id;
  }
}

TEST(RequestTableTest, FailureRepliesAreRepliesOfTheirOwnProtocol) {
  std::set<MessageId> replies;
  for (const RequestEntry& row : RequestTable()) {
    if (!row.failureReply) {
      EXPECT_FALSE(row.failureIsResult) << row.request;
      continue;
    }
    const MessageId reply = *row.failureReply;
    EXPECT_TRUE(replies.insert(reply).second) << reply << " refuses two requests";
    EXPECT_FALSE(IsDispatched(reply)) << row.request << " is refused by a request id";
    if (ExtensionOfRequest(row.request)) {
      // An extension's replies lie past the original protocol, which an earlier peer knows.
      EXPECT_GT(reply, kLastMessageId) << row.request;
      EXPECT_LE(reply, kLastExtensionId) << row.request;
    } else {
      // An original request is never answered with an id its earlier peers do not know.
      EXPECT_TRUE(IsReplyId(reply)) << row.request << " refused by " << reply;
    }
  }
}

TEST(RequestTableTest, EveryRequestNeedingARoleCanBeRefusedAndNamed) {
  for (const RequestEntry& row : RequestTable()) {
    if (row.role) {
      EXPECT_TRUE(row.failureReply.has_value()) << row.request;
      ASSERT_NE(row.action, nullptr) << row.request;
      EXPECT_STRNE(row.action, "") << row.request;
      EXPECT_GE(row.projectField, 0) << row.request;
    } else {
      EXPECT_EQ(row.action, nullptr) << row.request;
      EXPECT_FALSE(row.creates) << row.request;
      EXPECT_EQ(row.projectField, 0) << row.request;
    }
  }
  // Before logon only the logon is taken, and it names no project.
  ASSERT_NE(FindRequest(MSGID_LOGON), nullptr);
  EXPECT_FALSE(FindRequest(MSGID_LOGON)->role.has_value());
}

}  // namespace
