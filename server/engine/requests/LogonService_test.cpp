#include "server/engine/requests/LogonService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <algorithm>
#include <thread>
#include <vector>

#include "common/RecordFields.h"
#include "common/StringHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/ScratchFolder.h"
#include "platform/fs.h"
#include "server/engine/requests/LogonThrottle.h"
#include "server/store/CWexmoorDoc.h"

namespace {

std::string LogonBody(const std::string& name, const std::string& password, const std::string& code) {
  return EndRecord(AppendStringField(code, AppendStringField(password, AppendStringField(name, ""))));
}

class LogonServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::fs::CreateFolder(root_));
    ASSERT_TRUE(platform::fs::CreateFolder(locks_));
    doc_ = std::make_unique<CWexmoorDoc>(CWexmoorDoc::Setup{root_, locks_, CertificateBuiltInKey()});
    ASSERT_TRUE(doc_->OnNewDocument());
    service_ = std::make_unique<LogonService>(*doc_, throttle_);
    doc_->GetNotes().SetSink([this](const std::string& line) {
      std::lock_guard lock(linesMutex_);
      lines_.push_back(line);
    });
  }
  void TearDown() override { platform::AtomicFile::SetWriteHookForTesting(nullptr); }

  UserAccount AddUser(const std::string& name, bool trap = true) {
    UserAccount account;
    account.SetName(name);
    account.SetPassword("secret");
    account.SetConnectionType(UserAccount::kTcpIp);
    account.SetLockoutTrap(trap);
    EXPECT_TRUE(doc_->AddUser(account));
    return account;
  }
  // The account as the users file on disk holds it.
  UserAccount OnDisk(int id) const {
    ServerSettings settings(CertificateBuiltInKey());
    EXPECT_TRUE(settings.LoadUsers(root_));
    return settings.FindUser(id).value_or(UserAccount());
  }
  LogonService::Request Request(const UserAccount& account, const std::string& code,
                                const std::string& password = "secret") {
    return {static_cast<std::uint32_t>(account.GetId()), LogonBody(account.GetName(), password, code), peer_};
  }
  LogonService::Result Logon(const UserAccount& account, const std::string& code,
                             const std::string& password = "secret") {
    return service_->Logon(Request(account, code, password));
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(linesMutex_);
    return lines_;
  }

  platform::ScratchFolder scratch_;
  std::string root_ = scratch_ / "lib";
  std::string locks_ = scratch_ / "locks";
  std::unique_ptr<CWexmoorDoc> doc_;
  LogonThrottle throttle_;
  std::unique_ptr<LogonService> service_;
  ConnectionPeer peer_{"10.0.0.9", 50123, false};
  std::mutex linesMutex_;
  std::vector<std::string> lines_;
};

bool IsLogonCode(const std::string& code) {
  return code.size() >= 10 && code.size() <= 50 && code.find_first_not_of("0123456789") == std::string::npos;
}

// A code logs on once, whatever request carries it: the one a client last used is
// refused (its answer may have been lost, or someone watched it) without locking,
// and the code handed out logs on.
TEST_F(LogonServiceTest, EveryCodeLogsOnOnce) {
  const UserAccount ann = AddUser("ann", /*trap=*/true);
  const LogonService::Result first = Logon(ann, ann.GetLogonCode());
  ASSERT_TRUE(first.accepted);
  EXPECT_TRUE(IsLogonCode(first.code)) << first.code;
  EXPECT_NE(first.code, ann.GetLogonCode());
  EXPECT_EQ(OnDisk(ann.GetId()).GetLogonCode(), first.code);

  for (const bool tls : {false, true}) {
    peer_.tls = tls;
    EXPECT_FALSE(Logon(ann, ann.GetLogonCode()).accepted);
  }
  const LogonService::Result next = Logon(ann, first.code);
  ASSERT_TRUE(next.accepted);
  EXPECT_FALSE(Logon(ann, first.code).accepted);
  EXPECT_FALSE(Logon(ann, ann.GetLogonCode()).accepted);
  EXPECT_FALSE(OnDisk(ann.GetId()).IsLockedOut());
  EXPECT_TRUE(Logon(ann, next.code).accepted);
}

// Of many logons presenting one code at once, one is accepted.
TEST_F(LogonServiceTest, OneCodePresentedAtOnceLogsOnOnce) {
  const UserAccount ann = AddUser("ann", /*trap=*/false);
  constexpr int kLogons = 20;
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kLogons; ++i) {
    threads.emplace_back([&] { accepted += Logon(ann, ann.GetLogonCode()).accepted ? 1 : 0; });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_FALSE(OnDisk(ann.GetId()).IsLockedOut());
}

// A code shown to a locked-out account on the plain wire is spent: once the account
// is unlocked, whoever watched cannot log on with it; the user's new certificate can.
TEST_F(LogonServiceTest, UnlockGivesTheAccountBackToANewCertificateNotToAWatcher) {
  const UserAccount ann = AddUser("ann", /*trap=*/true);
  ASSERT_FALSE(Logon(ann, "12").accepted);
  ASSERT_TRUE(OnDisk(ann.GetId()).IsLockedOut());
  EXPECT_FALSE(Logon(ann, ann.GetLogonCode()).accepted);
  ASSERT_TRUE(doc_->GetSettings().UpdateUser(ann.GetId(), [](UserAccount& account) { account.Unlock(); }));
  EXPECT_FALSE(Logon(ann, ann.GetLogonCode()).accepted);
  EXPECT_FALSE(doc_->GetSettings().FindUser(ann.GetId())->IsLockedOut());
  std::string certificate;
  ASSERT_TRUE(doc_->GetSettings().BuildCertificateText(doc_->GetSettings().FindUserIndex(ann.GetId()), certificate));
  EXPECT_TRUE(Logon(ann, doc_->GetSettings().FindUser(ann.GetId())->GetLogonCode()).accepted);
}

// A logon on the plain port of a library that takes TLS logons only spends the code
// it carries when name and password match: those bytes, and that code, then log on
// nowhere, not even inside TLS, and lock nobody out.
TEST_F(LogonServiceTest, PlainLogonRefusedForTlsSpendsItsCode) {
  const UserAccount ann = AddUser("ann", /*trap=*/true);
  const LogonService::Request plain = Request(ann, ann.GetLogonCode());
  EXPECT_FALSE(service_->RefusePlainLogon(plain).accepted);
  EXPECT_NE(OnDisk(ann.GetId()).GetLogonCode(), ann.GetLogonCode());
  LogonService::Request insideTls = plain;
  insideTls.peer.tls = true;
  EXPECT_FALSE(service_->Logon(insideTls).accepted);
  EXPECT_FALSE(OnDisk(ann.GetId()).IsLockedOut());

  const UserAccount bob = AddUser("bob", /*trap=*/true);
  EXPECT_FALSE(service_->RefusePlainLogon(Request(bob, bob.GetLogonCode(), "wrong")).accepted);
  EXPECT_EQ(OnDisk(bob.GetId()).GetLogonCode(), bob.GetLogonCode());
}

// Wrong passwords for one account wait longer and longer, up to the cap, however
// many addresses they come from; another account and a right logon are not
// slowed. The console sums the refusals of the account with their count, the
// last address and wait, and always passes the accepted logon.
TEST_F(LogonServiceTest, RefusalsWaitLongerAndAreSummedOnTheConsole) {
  const UserAccount ann = AddUser("ann", /*trap=*/true);
  const UserAccount bob = AddUser("bob", /*trap=*/true);
  constexpr int kAddresses = 100;
  std::vector<std::chrono::milliseconds> delays;
  for (int i = 0; i < 300; ++i) {
    peer_.address = "10.1.0." + std::to_string(i % kAddresses);
    delays.push_back(Logon(ann, ann.GetLogonCode(), "guess").delay);
  }
  for (std::size_t i = 0; i < delays.size(); ++i) {
    EXPECT_EQ(delays[i], LogonThrottle::DelayAfter(i + 1)) << i;
    if (i > 0) {
      EXPECT_GE(delays[i], delays[i - 1]) << i;
    }
  }
  EXPECT_EQ(delays.front(), std::chrono::milliseconds(0));
  EXPECT_GT(delays[LogonThrottle::kFreeRefusals], std::chrono::milliseconds(0));
  EXPECT_EQ(delays.back(), LogonThrottle::kLongestDelay);

  peer_.address = "10.0.0.10";
  EXPECT_EQ(Logon(bob, bob.GetLogonCode(), "guess").delay, std::chrono::milliseconds(0));
  EXPECT_GT(Logon(ann, ann.GetLogonCode(), "guess").delay, std::chrono::milliseconds(0));   // the account's count
  ASSERT_TRUE(Logon(ann, ann.GetLogonCode()).accepted);
  EXPECT_FALSE(OnDisk(ann.GetId()).IsLockedOut());

  doc_->GetNotes().Flush(true);
  const std::vector<std::string> lines = Lines();
  const auto has = [&lines](const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has("Logon refused for ann (user " + std::to_string(ann.GetId()) +
                  ") from 10.1.0.0:50123 over the plain port: wrong name or password"));
  EXPECT_TRUE(has("300 more like this within the minute, the last: Logon refused for ann"));
  EXPECT_TRUE(has("answered after a wait of " + std::to_string(LogonThrottle::kLongestDelay.count()) + " ms"));
  EXPECT_TRUE(has("Logon refused for bob (user " + std::to_string(bob.GetId()) + ") from 10.0.0.10:50123"));
  EXPECT_TRUE(has("Logon of ann (user " + std::to_string(ann.GetId()) +
                  ") from 10.0.0.10:50123 over the plain port accepted"));
}

// A stale code with the right password locks a trapped account only while no code
// of its certificate has crossed the plain wire: then only a copy of the
// certificate can hold it. Once one has, anyone who watched may send it.
TEST_F(LogonServiceTest, OnlyAStaleCodeWithTheRightPasswordLocksATrappedAccount) {
  struct Attempt {
    std::string what;
    std::function<std::string(const UserAccount&)> body;
    bool provesPassword;
  };
  const std::string overLong(UserAccount::kMaxLogonFieldLength + 1, '7');
  const std::vector<Attempt> attempts = {
      {"wrong password", [](const UserAccount& a) { return LogonBody(a.GetName(), "Secret", a.GetLogonCode()); },
       false},
      {"name in other case",
       [](const UserAccount& a) { return LogonBody("X" + a.GetName().substr(1), "secret", a.GetLogonCode()); }, false},
      {"empty body", [](const UserAccount&) { return std::string(); }, false},
      {"over-long code", [&](const UserAccount& a) { return LogonBody(a.GetName(), "secret", overLong); }, false},
      {"stale code", [](const UserAccount& a) { return LogonBody(a.GetName(), "secret", "12"); }, true},
  };
  int n = 0;
  for (const bool trap : {false, true}) {
    for (const Attempt& attempt : attempts) {
      const UserAccount account = AddUser("x" + std::to_string(n++), trap);
      const UserAccount savedBefore = OnDisk(account.GetId());
      LogonService::Request request = Request(account, "");
      request.body = attempt.body(account);
      const LogonService::Result result = service_->Logon(request);
      EXPECT_FALSE(result.accepted) << attempt.what;
      EXPECT_TRUE(result.code.empty()) << attempt.what;
      const UserAccount stored = OnDisk(account.GetId());
      EXPECT_EQ(stored.IsLockedOut(), trap && attempt.provesPassword) << attempt.what;
      EXPECT_EQ(stored.GetLogonCode(), account.GetLogonCode()) << attempt.what;
      if (!attempt.provesPassword) {
        EXPECT_EQ(stored.Save(""), savedBefore.Save("")) << attempt.what;
      }
    }
  }
  const UserAccount exposed = AddUser("exposed", /*trap=*/true);
  ASSERT_TRUE(Logon(exposed, exposed.GetLogonCode()).accepted);
  peer_.tls = true;
  EXPECT_FALSE(Logon(exposed, "12").accepted);
  EXPECT_FALSE(Logon(exposed, "12").accepted);
  EXPECT_FALSE(OnDisk(exposed.GetId()).IsLockedOut());
}

// A refusal that changes the account is saved at once, even when another refusal
// of it has just used up its once-a-second save (the throttle's clock stands still).
TEST_F(LogonServiceTest, ARefusalThatChangesTheAccountIsSavedEvenRightAfterAnother) {
  const auto now = std::chrono::steady_clock::now();
  LogonThrottle stillClock([now] { return now; });
  LogonService service(*doc_, stillClock);
  const auto logon = [&](const UserAccount& account, const std::string& code, bool tls,
                         const std::string& password = "secret") {
    peer_.tls = tls;
    return service.Logon(Request(account, code, password));
  };
  struct Case {
    std::string what;
    std::string name;
    bool trap;
    // Brings the account to the state the refusal meets; returns the code it then shows on the plain wire.
    std::function<std::string(const UserAccount&)> prepare;
  };
  const std::vector<Case> cases = {
      {"locked out, shown its current code", "ann", true,
       [&](const UserAccount& a) {
         EXPECT_FALSE(logon(a, "12", true).accepted);
         EXPECT_TRUE(OnDisk(a.GetId()).IsLockedOut());
         return a.GetLogonCode();
       }},
      {"shown its previous code", "bob", false,
       [&](const UserAccount& a) {
         EXPECT_TRUE(logon(a, a.GetLogonCode(), true).accepted);
         return a.GetLogonCode();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UserAccount account = AddUser(c.name, c.trap);
    const std::string shown = c.prepare(account);
    EXPECT_FALSE(logon(account, shown, true, "wrong").accepted);
    const UserAccount before = OnDisk(account.GetId());
    ASSERT_FALSE(before.IsCodeExposed());
    EXPECT_FALSE(logon(account, shown, false).accepted);
    const UserAccount held = *doc_->GetSettings().FindUser(account.GetId());
    ASSERT_TRUE(held.IsCodeExposed());
    const UserAccount stored = OnDisk(account.GetId());
    EXPECT_TRUE(stored.IsCodeExposed());
    EXPECT_EQ(stored.GetLogonCode(), held.GetLogonCode());
    EXPECT_NE(stored.GetLogonCode(), shown);
  }
}

TEST_F(LogonServiceTest, UnknownNumberChangesNoAccount) {
  const UserAccount ann = AddUser("ann", /*trap=*/true);
  for (const std::uint32_t id : {999u, 0x80000000u}) {
    EXPECT_FALSE(service_->Logon({id, LogonBody("ann", "secret", "12"), peer_}).accepted);
    EXPECT_FALSE(service_->Logon({id, "", peer_}).accepted);
  }
  EXPECT_FALSE(OnDisk(ann.GetId()).IsLockedOut());
}

// A logon whose spent code cannot be saved is refused with the reason on the
// console, and its code stays unspent: it logs on once the file can be saved.
TEST_F(LogonServiceTest, ALogonWhoseSpendCannotBeSavedIsRefusedAndItsCodeKept) {
  const UserAccount ann = AddUser("ann", /*trap=*/true);
  platform::AtomicFile::SetWriteHookForTesting([](std::size_t) { return false; });
  const LogonService::Result result = Logon(ann, ann.GetLogonCode());
  platform::AtomicFile::SetWriteHookForTesting(nullptr);
  EXPECT_FALSE(result.accepted);
  EXPECT_EQ(doc_->GetSettings().FindUser(ann.GetId())->GetLogonCode(), ann.GetLogonCode());
  EXPECT_EQ(OnDisk(ann.GetId()).GetLogonCode(), ann.GetLogonCode());
  const std::vector<std::string> lines = Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("from 10.0.0.9:50123 over the plain port: the users file could not be saved") !=
           std::string::npos;
  }));
  EXPECT_TRUE(Logon(ann, ann.GetLogonCode()).accepted);
  EXPECT_FALSE(OnDisk(ann.GetId()).IsLockedOut());
}

// The first save is held in the write hook, inside the user-table section, until
// the other logons wait for that section, so they share the next save: it works or
// fails, as the first, and only saved logons are accepted. Account 1 presents one
// code twice: one of the two logs on, and only while saves work.
TEST_F(LogonServiceTest, LogonsMadeDuringASaveShareTheNextOne) {
  for (const bool saveWorks : {true, false}) {
    SCOPED_TRACE(saveWorks ? "saves work" : "saves fail");
    std::vector<UserAccount> users;
    for (int i = 0; i < 4; ++i) users.push_back(AddUser((saveWorks ? "w" : "f") + std::to_string(i), false));
    const std::vector<std::size_t> logons = {0, 1, 2, 3, 1};
    const std::string filePath = EnsureTrailingBackslash(root_) + ServerSettings::kUsersFileName;
    std::string fileBefore;
    ASSERT_TRUE(platform::fs::ReadWholeFile(filePath, fileBefore));

    std::promise<void> firstSaveHeld;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> writes = 0;
    platform::AtomicFile::SetWriteHookForTesting([&](std::size_t) {
      if (writes++ == 0) {
        firstSaveHeld.set_value();
        released.wait();
      }
      return saveWorks;
    });
    std::vector<LogonService::Result> results(logons.size());
    std::vector<std::thread> threads;
    const auto start = [&](std::size_t n) {
      threads.emplace_back([&, n] { results[n] = Logon(users[logons[n]], users[logons[n]].GetLogonCode()); });
    };
    start(0);
    firstSaveHeld.get_future().wait();
    for (std::size_t n = 1; n < logons.size(); ++n) start(n);
    const auto queued = [&] {
      return doc_->GetSettings().GetUnsavedChangeCount() == static_cast<int>(logons.size()) - 1;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!queued() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    const bool allQueued = queued();
    release.set_value();
    for (std::thread& t : threads) t.join();
    platform::AtomicFile::SetWriteHookForTesting(nullptr);

    ASSERT_TRUE(allQueued);
    EXPECT_EQ(writes.load(), 2);
    for (std::size_t n = 0; n < logons.size(); ++n) {
      const UserAccount& user = users[logons[n]];
      if (!saveWorks) {
        EXPECT_FALSE(results[n].accepted) << n;
        EXPECT_EQ(doc_->GetSettings().FindUser(user.GetId())->GetLogonCode(), user.GetLogonCode()) << n;
      } else if (logons[n] != 1) {
        ASSERT_TRUE(results[n].accepted) << n;
        EXPECT_EQ(OnDisk(user.GetId()).GetLogonCode(), results[n].code) << n;
      }
    }
    if (saveWorks) {
      ASSERT_NE(results[1].accepted, results[4].accepted);
      EXPECT_EQ(OnDisk(users[1].GetId()).GetLogonCode(), (results[1].accepted ? results[1] : results[4]).code);
    } else {
      std::string fileAfter;
      ASSERT_TRUE(platform::fs::ReadWholeFile(filePath, fileAfter));
      EXPECT_EQ(fileAfter, fileBefore);
    }
  }
}

// A save takes what it writes inside the user-table section, then writes under
// the save section alone: mid-write, the next logons and administration changes
// may be made, while a backup or another save (which takes the save section) waits
// and so meets neither its temporary file nor a write out of order.
TEST_F(LogonServiceTest, SaveMidWriteHoldsTheSaveSectionButNotTheUserTable) {
  const UserAccount ann = AddUser("ann", /*trap=*/false);
  std::promise<void> held;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> writes = 0;
  platform::AtomicFile::SetWriteHookForTesting([&](std::size_t) {
    if (writes++ == 0) {
      held.set_value();
      released.wait_for(std::chrono::seconds(10));
    }
    return true;
  });
  std::future<LogonService::Result> logon =
      std::async(std::launch::async, [&] { return Logon(ann, ann.GetLogonCode()); });
  ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto enters = [](platform::CriticalSection& section) {
    const bool entered = section.TryEnter();
    if (entered) section.Leave();
    return entered;
  };
  const bool tableFree = enters(doc_->GetUserTableSection());
  const bool saveFree = enters(doc_->GetSettings().GetSaveSection());
  release.set_value();
  EXPECT_TRUE(logon.get().accepted);
  platform::AtomicFile::SetWriteHookForTesting(nullptr);
  EXPECT_TRUE(tableFree);
  EXPECT_FALSE(saveFree);
}

}  // namespace
