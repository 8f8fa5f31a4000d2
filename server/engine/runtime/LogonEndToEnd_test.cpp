// Logon over a real connection on 127.0.0.1: the answers, what they leave in the
// users file, and logons that race each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"
#include "server/engine/connections/EngineTestLibrary_test.h"
#include "server/engine/requests/RequestDispatcher.h"
#include "server/engine/runtime/ServerConsole.h"
#include "server/store/CWexmoorDoc.h"
#include "testsupport/TestServer.h"

namespace {

using Status = TestClient::ReceiveStatus;

bool IsLogonCode(const std::string& code) {
  return code.size() >= 10 && code.size() <= 50 && code.find_first_not_of("0123456789") == std::string::npos;
}

// The line with the peer's port replaced by "PORT": each connection has its own.
std::string WithoutPort(const std::string& line) {
  return std::regex_replace(line, std::regex(R"(127\.0\.0\.1:[0-9]+ )"), "127.0.0.1:PORT ");
}

class LogonEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Refusals are answered at once; the waits the server decided are kept.
    server_.Dispatcher().SetRefusalWaitForTesting([this](RTE&, std::chrono::milliseconds delay) {
      std::lock_guard lock(waitsMutex_);
      waits_.push_back(delay);
    });
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override { platform::AtomicFile::SetWriteHookForTesting(nullptr); }

  UserAccount User(const std::string& name, bool trap) {
    std::optional<UserAccount> account = server_.AddUser(name, "secret", trap);
    EXPECT_TRUE(account.has_value());
    return account.value_or(UserAccount());
  }
  std::unique_ptr<TestClient> Connected(const UserAccount& account) {
    std::unique_ptr<TestClient> client = server_.MakeClient(account);
    EXPECT_TRUE(client->Connect(server_.Port()));
    return client;
  }
  // The answer to a logon with `code` on a fresh connection; 0 when none came.
  // `stamp` tells retries of one code apart, as a client's rising stamps do.
  MessageId LogonAnswer(const UserAccount& account, const std::string& code, std::string* body = nullptr,
                        std::uint32_t stamp = 1) {
    std::unique_ptr<TestClient> client = Connected(account);
    client->SetNextStamp(stamp);
    TestClient::Reply reply;
    if (client->Logon(account.GetName(), "secret", code, reply) != Status::Ok) return 0;
    if (body != nullptr) *body = reply.message.GetBody();
    return reply.message.GetMessageId();
  }

  // The answer to `bytes` sent unchanged on a fresh connection; 0 when none came.
  MessageId ReplayAnswer(const UserAccount& account, const std::string& bytes) {
    std::unique_ptr<TestClient> client = Connected(account);
    TestClient::Reply reply;
    if (!client->Resend(bytes) || client->Receive(reply) != Status::Ok) return 0;
    return reply.message.GetMessageId();
  }

  TestServer server_;
  std::mutex waitsMutex_;
  std::vector<std::chrono::milliseconds> waits_;
};

TEST_F(LogonEndToEndTest, RightCodeGetsANewCodeThatReplacesTheOldOne) {
  const UserAccount ann = User("ann", /*trap=*/false);
  std::unique_ptr<TestClient> client = Connected(ann);
  TestClient::Reply reply;
  ASSERT_EQ(client->Logon("ann", "secret", ann.GetLogonCode(), reply), Status::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
  EXPECT_EQ(reply.message.GetUserIdentity().GetUserId(), static_cast<std::uint32_t>(ann.GetId()));
  EXPECT_EQ(reply.message.GetOriginalStamp(), 1u);
  EXPECT_EQ(reply.message.GetReplyStamp(), 2u);
  const std::string code = reply.message.GetBody();
  EXPECT_TRUE(IsLogonCode(code)) << code;
  EXPECT_EQ(server_.StoredUser(ann.GetId())->GetLogonCode(), code);
  client->Close();

  EXPECT_EQ(LogonAnswer(ann, code), MSGID_LOGON_ACCEPTED);
  EXPECT_EQ(LogonAnswer(ann, ann.GetLogonCode()), MSGID_LOGON_REFUSED);
}

TEST_F(LogonEndToEndTest, RefusalArrivesBeforeTheCloseAndOnlyAProvenOneLocksATrappedAccount) {
  struct Attempt {
    std::string what, name, password;
    bool rightCode;
    bool locked;
  };
  const std::vector<Attempt> attempts = {{"wrong password", "u1", "Secret", true, false},
                                         {"name in other case", "U2", "secret", true, false},
                                         {"stale code", "u3", "secret", false, true},
                                         {"empty body", "", "", true, false},
                                         {"locked out", "u5", "secret", true, true}};
  int n = 0;
  for (const Attempt& attempt : attempts) {
    const UserAccount account = User("u" + std::to_string(++n), /*trap=*/true);
    if (attempt.what == "locked out") {
      ASSERT_TRUE(server_.Document().GetSettings().UpdateUser(account.GetId(), [](UserAccount& a) { a.LockOut(); }));
      ASSERT_TRUE(server_.Document().GetSettings().SaveUsers(server_.Document().GetRootPath()));
    }
    std::unique_ptr<TestClient> client = Connected(account);
    std::uint32_t stamp = 0;
    if (attempt.what == "empty body") {
      TestClient::SendOptions options;
      options.headerKey = TestClient::HeaderKey::Default;
      stamp = client->Send(MSGID_LOGON, "", options);
    } else {
      stamp = client->SendLogon(attempt.name, attempt.password, attempt.rightCode ? account.GetLogonCode() : "1");
    }
    TestClient::Reply reply;
    ASSERT_EQ(client->Receive(reply), Status::Ok) << attempt.what;
    EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_REFUSED) << attempt.what;
    EXPECT_EQ(reply.message.GetOriginalStamp(), stamp) << attempt.what;
    EXPECT_EQ(reply.message.GetBodyLength(), 0u) << attempt.what;
    EXPECT_TRUE(client->WaitClosedWithoutMessage()) << attempt.what;
    EXPECT_EQ(server_.StoredUser(account.GetId())->IsLockedOut(), attempt.locked) << attempt.what;
  }
}

// Closed without a reply, and a console line naming the number and the peer.
TEST_F(LogonEndToEndTest, UnknownUserNumberIsClosedWithoutReply) {
  UserAccount stranger = User("ann", /*trap=*/true);
  stranger.SetId(stranger.GetId() + 100);
  std::unique_ptr<TestClient> client = Connected(stranger);
  ASSERT_NE(client->SendLogon("ann", "secret", stranger.GetLogonCode()), 0u);
  EXPECT_TRUE(client->WaitClosedWithoutMessage());
  const std::string expected = "Logon refused for user number " + std::to_string(stranger.GetId()) +
                               " from 127.0.0.1:PORT over the plain port: no such account";
  EXPECT_TRUE(enginetest::WaitUntil([&] {
    const std::vector<std::string> lines = server_.App().GetConsole()->GetStatusLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return WithoutPort(line) == expected; });
  }));
}

// Twenty connections present one code at once: one logs on, and the code it was
// handed is the one the users file holds.
TEST_F(LogonEndToEndTest, OneCodeOnTwentyConnectionsAtOnceLogsOnOnce) {
  const UserAccount ann = User("ann", /*trap=*/false);
  constexpr int kConnections = 20;
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < kConnections; ++i) clients.push_back(Connected(ann));
  std::mutex mutex;
  std::vector<std::string> codes;
  std::vector<std::thread> threads;
  std::uint32_t stamp = 1;
  for (auto& client : clients) {
    client->SetNextStamp(stamp++);
    threads.emplace_back([&, c = client.get()] {
      TestClient::Reply reply;
      if (c->Logon("ann", "secret", ann.GetLogonCode(), reply) != Status::Ok) return;
      if (reply.message.GetMessageId() != MSGID_LOGON_ACCEPTED) return;
      std::lock_guard lock(mutex);
      codes.push_back(reply.message.GetBodyText());
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(server_.StoredUser(ann.GetId())->GetLogonCode(), codes[0]);
  EXPECT_FALSE(server_.StoredUser(ann.GetId())->IsLockedOut());
}

// A client gives up waiting while the users file's save is stalled and closes; the
// server completes its logon. Its retry with the code it still holds is refused,
// before and after a restart, and never locks the account: the code was spent, and
// the client tells its user to ask for a new certificate.
TEST_F(LogonEndToEndTest, ALogonAbandonedBehindAStalledSaveIsNeverRetried) {
  const UserAccount ann = User("ann", /*trap=*/true);
  constexpr auto kBound = std::chrono::seconds(10);
  std::promise<void> held;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> writes{0};
  platform::AtomicFile::SetWriteHookForTesting([&](std::size_t) {
    if (writes++ == 0) {
      held.set_value();
      released.wait_for(kBound);
    }
    return true;
  });
  std::unique_ptr<TestClient> first = Connected(ann);
  ASSERT_NE(first->SendLogon("ann", "secret", ann.GetLogonCode()), 0u);
  const bool stalled = held.get_future().wait_for(kBound) == std::future_status::ready;
  first->Close();
  release.set_value();
  ASSERT_TRUE(stalled);
  ASSERT_TRUE(enginetest::WaitUntil([&] { return server_.StoredUser(ann.GetId())->GetLogonCode() != ann.GetLogonCode(); }));
  platform::AtomicFile::SetWriteHookForTesting(nullptr);

  EXPECT_EQ(LogonAnswer(ann, ann.GetLogonCode(), nullptr, 2), MSGID_LOGON_REFUSED);
  server_.Stop();
  ASSERT_TRUE(server_.Start());
  EXPECT_EQ(LogonAnswer(ann, ann.GetLogonCode(), nullptr, 3), MSGID_LOGON_REFUSED);
  EXPECT_FALSE(server_.StoredUser(ann.GetId())->IsLockedOut());
}

// Someone who watched a plain logon sends its bytes again, unchanged or with one
// header byte changed (the stamp, the reply word, the sender's time), before the
// real client's first request, after it and after a restart: refused each time,
// and the user, whose account has the lock-out trap set, is never locked out.
TEST_F(LogonEndToEndTest, ACapturedPlainLogonNeverLogsOnAgainWhateverItsBytes) {
  const UserAccount ann = User("ann", /*trap=*/true);
  std::unique_ptr<TestClient> watched = Connected(ann);
  TestClient::Reply reply;
  ASSERT_EQ(watched->Logon("ann", "secret", ann.GetLogonCode(), reply), Status::Ok);
  ASSERT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
  const std::string captured = watched->LastSentStream();
  std::string code = reply.message.GetBodyText();
  std::vector<std::string> variants = {captured};
  for (const std::size_t offset : {12u, 16u, 20u, 33u}) {
    std::string changed = captured;
    changed[offset] = static_cast<char>(changed[offset] ^ 0x01);
    variants.push_back(changed);
  }
  const auto replayed = [&](const char* when) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      EXPECT_NE(ReplayAnswer(ann, variants[i]), MSGID_LOGON_ACCEPTED) << when << ", variant " << i;
    }
  };
  watched.reset();   // the real client's connection ended before any request
  replayed("before the client's first request");
  EXPECT_EQ(LogonAnswer(ann, code, &code), MSGID_LOGON_ACCEPTED);
  replayed("after it");
  server_.Stop();
  ASSERT_TRUE(server_.Start());
  replayed("after a restart");
  EXPECT_EQ(LogonAnswer(ann, code, &code), MSGID_LOGON_ACCEPTED);
  EXPECT_FALSE(server_.StoredUser(ann.GetId())->IsLockedOut());
}

// A lock-out, a new certificate and removing the account each end the account's
// open connection: its next request is answered with the reason, and it closes.
TEST_F(LogonEndToEndTest, AnAccountChangedUnderAConnectionEndsIt) {
  server_.Stop();
  ASSERT_TRUE(server_.EnableTls(TlsSettings::Mode::Optional));
  ASSERT_TRUE(server_.Start());
  ServerSettings& settings = server_.Document().GetSettings();
  struct Cause {
    std::string what;
    std::function<void(const UserAccount&)> act;
  };
  const std::vector<Cause> causes = {
      {"locked out by a stale code over TLS",
       [&](const UserAccount& account) {
         std::unique_ptr<TestClient> other = server_.MakeClient(account);
         ASSERT_TRUE(other->ConnectTls(server_.TlsPort()));
         TestClient::Reply refused;
         ASSERT_EQ(other->Logon(account.GetName(), "secret", "12", refused), Status::Ok);
         EXPECT_TRUE(server_.StoredUser(account.GetId())->IsLockedOut());
       }},
      {"a new certificate",
       [&](const UserAccount& account) {
         std::string text;
         EXPECT_TRUE(settings.BuildCertificateText(settings.FindUserIndex(account.GetId()), text));
       }},
      {"removed", [&](const UserAccount& account) { settings.RemoveUser(account.GetId()); }},
  };
  const auto loggedOn = [&](const UserAccount& account, const std::string& code) {
    std::unique_ptr<TestClient> client = server_.MakeClient(account);
    EXPECT_TRUE(client->ConnectTls(server_.TlsPort()));
    TestClient::Reply reply;
    EXPECT_EQ(client->Logon(account.GetName(), "secret", code, reply), Status::Ok);
    EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
    return std::make_pair(std::move(client), reply.message.GetBodyText());
  };
  // The reason, then the end: at most the goodbye of a logged-on connection comes between.
  const auto endsWithTheReason = [](TestClient& client) {
    TestClient::Reply reply;
    ASSERT_EQ(client.Receive(reply), Status::Ok);
    EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_REFUSED);
    EXPECT_EQ(reply.message.GetBodyText(), RequestDispatcher::kSessionEndedText);
    Status after = client.Receive(reply);
    if (after == Status::Ok) {
      EXPECT_EQ(reply.message.GetMessageId(), MSGID_BYE);
      after = client.Receive(reply);
    }
    EXPECT_EQ(after, Status::Closed);
  };
  int n = 0;
  for (const Cause& cause : causes) {
    SCOPED_TRACE(cause.what);
    const UserAccount account = User("user" + std::to_string(n++), /*trap=*/true);
    auto [asking, code] = loggedOn(account, account.GetLogonCode());
    auto [idle, unused] = loggedOn(account, code);
    TestClient::Reply reply;
    ASSERT_NE(asking->Send(MSGID_REFRESH_PROJECTS, ""), 0u);
    ASSERT_EQ(asking->Receive(reply), Status::Ok);
    EXPECT_EQ(reply.message.GetMessageId(), MSGID_PROJECT_TREE);

    cause.act(account);
    ASSERT_NE(asking->Send(MSGID_REFRESH_PROJECTS, ""), 0u);
    endsWithTheReason(*asking);
    // The console's tick ends a connection that asks nothing.
    server_.App().GetConsole()->Tick();
    endsWithTheReason(*idle);
  }
}

TEST_F(LogonEndToEndTest, SixteenUsersLoggingOnAtOnceAreAllAcceptedAndSaved) {
  std::vector<UserAccount> users;
  for (int i = 0; i < 16; ++i) users.push_back(User("user" + std::to_string(i), /*trap=*/true));
  std::vector<std::string> codes(users.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < users.size(); ++i) {
    threads.emplace_back([&, i] {
      std::string body;
      if (LogonAnswer(users[i], users[i].GetLogonCode(), &body) == MSGID_LOGON_ACCEPTED) codes[i] = body;
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < users.size(); ++i) {
    EXPECT_TRUE(IsLogonCode(codes[i])) << i;
    const std::optional<UserAccount> stored = server_.StoredUser(users[i].GetId());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->GetLogonCode(), codes[i]) << i;
    EXPECT_FALSE(stored->IsLockedOut()) << i;
  }
}

// A logon whose spent code cannot be saved is refused, and after a restart its
// code, never spent, logs on.
TEST_F(LogonEndToEndTest, FailedUsersFileSaveRefusesTheLogonAndKeepsItsCode) {
  const UserAccount ann = User("ann", /*trap=*/true);
  platform::AtomicFile::SetWriteHookForTesting([](std::size_t) { return false; });
  EXPECT_EQ(LogonAnswer(ann, ann.GetLogonCode(), nullptr, 1), MSGID_LOGON_REFUSED);
  platform::AtomicFile::SetWriteHookForTesting(nullptr);
  EXPECT_EQ(server_.StoredUser(ann.GetId())->GetLogonCode(), ann.GetLogonCode());

  server_.Stop();
  ASSERT_TRUE(server_.Start());
  EXPECT_EQ(LogonAnswer(ann, ann.GetLogonCode(), nullptr, 2), MSGID_LOGON_ACCEPTED);
}

// Each logon is a console line naming the account, the peer and the wire, with the
// wait a refusal was given; refusals of one account from one address for one cause
// are summed within a minute, and the sum is a line of its own when it ends or the
// server stops. Each lock-out is one too.
TEST_F(LogonEndToEndTest, LogonsRefusalsAndLockOutsAreConsoleLines) {
  const UserAccount ann = User("ann", /*trap=*/true);
  const UserAccount bob = User("bob", /*trap=*/false);
  ServerConsole& console = *server_.App().GetConsole();
  const std::string annIs = "ann (user " + std::to_string(ann.GetId()) + ") from 127.0.0.1:PORT over the plain port";
  const std::string bobIs = "bob (user " + std::to_string(bob.GetId()) + ") from 127.0.0.1:PORT over the plain port";
  const std::string bobRefused = "Logon refused for " + bobIs + ": wrong name or password";
  struct Attempt {
    const UserAccount& account;
    std::string password, code;
    std::vector<std::string> lines;
  };
  const std::vector<Attempt> attempts = {
      {bob, "Secret", bob.GetLogonCode(), {bobRefused}},
      {bob, "Secret", bob.GetLogonCode(), {}},
      {bob, "secret", "12", {"Logon refused for " + bobIs + ": not the account's logon code"}},
      {bob, "secret", bob.GetLogonCode(), {"Logon of " + bobIs + " accepted"}},
      {ann, "secret", "12",
       {"Logon refused for " + annIs + ": not the account's logon code; answered after a wait of 500 ms",
        "Account ann (user " + std::to_string(ann.GetId()) +
            ") is locked out: a logon from 127.0.0.1:PORT over the plain port gave its name and password with a "
            "stale logon code, one that only a copy of its certificate can hold"}},
      {ann, "secret", ann.GetLogonCode(),
       {"Logon refused for " + annIs + ": the account is locked out; answered after a wait of 1000 ms"}},
  };
  for (const Attempt& attempt : attempts) {
    const std::size_t before = console.GetStatusLines().size();
    TestClient::Reply reply;
    ASSERT_EQ(Connected(attempt.account)->Logon(attempt.account.GetName(), attempt.password, attempt.code, reply),
              Status::Ok);
    std::vector<std::string> lines = console.GetStatusLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    std::transform(lines.begin(), lines.end(), lines.begin(), WithoutPort);
    EXPECT_EQ(lines, attempt.lines);
  }
  const std::size_t before = console.GetStatusLines().size();
  server_.Document().GetNotes().Flush(true);
  const std::vector<std::string> lines = console.GetStatusLines();
  ASSERT_EQ(lines.size(), before + 1);
  EXPECT_EQ(WithoutPort(lines.back()), "1 more like this within the minute, the last: " + bobRefused);
  std::lock_guard lock(waitsMutex_);
  EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500),
                                                            std::chrono::milliseconds(1000)}));
}

}  // namespace

// The console names only connections whose logon succeeded and is still in force.
TEST_F(LogonEndToEndTest, ConsoleListsOnlyLoggedOnConnections) {
  const UserAccount ann = User("ann", /*trap=*/false);
  ServerConsole& console = *server_.App().GetConsole();
  const auto listed = [&console] {
    console.Tick();
    return console.GetUserLines();
  };
  std::unique_ptr<TestClient> client = Connected(ann);
  TestClient::Reply reply;
  ASSERT_EQ(client->Logon("ann", "secret", "wrong code", reply), Status::Ok);
  ASSERT_EQ(reply.message.GetMessageId(), MSGID_LOGON_REFUSED);
  EXPECT_TRUE(listed().empty());

  client = Connected(ann);
  ASSERT_EQ(client->Logon("ann", "secret", ann.GetLogonCode(), reply), Status::Ok);
  ASSERT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
  EXPECT_EQ(listed(), std::vector<std::string>{"ann"});

  client->Send(MSGID_LOGOFF, "");
  ASSERT_EQ(client->Receive(reply, 5000), Status::Ok);
  ASSERT_EQ(reply.message.GetMessageId(), MSGID_BYE);
  EXPECT_TRUE(listed().empty());
}
