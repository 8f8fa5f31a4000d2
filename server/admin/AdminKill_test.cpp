// Kill tests of the commands that replace library files: each runs in a child process
// that ends at its 1st, 2nd, ... disk change, the way a crash would. After a key-file
// command the library must be served by one whole TLS pair on which every user logs
// on; after a restore it must be the library as it was or the backup, whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <sstream>

#include "common/CertificateFile.h"
#include "common/CertificatePin.h"
#include "common/MessageIds.h"
#include "platform/DiskChangeHook.h"
#include "platform/ScratchFolder.h"
#include "platform/fs.h"
#include "server/admin/AdminCommand.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/RestoreLeftover.h"
#include "server/store/ServerProject.h"
#include "server/store/TlsIdentityFiles.h"
#include "server/store/TlsSettings.h"
#include "testsupport/TestServer.h"

namespace {

constexpr int kKilledExit = 86;
// No command here makes anywhere near this many disk changes.
constexpr int kMostSteps = 400;

struct Library {
  std::unique_ptr<TestServer> server = std::make_unique<TestServer>();
  CWexmoorApp::StartOptions options = server->PrepareLibrary();
  platform::ScratchFolder scratch;

  int Admin(const std::vector<std::string>& command, std::string* told = nullptr) const {
    std::ostringstream out, err;
    const int result = RunAdminCommand({options.workingFolder, options.rootPath, options.lockFolder, command},
                                       [] { return std::optional<std::string>("secret"); }, out, err);
    if (told != nullptr) *told = out.str() + err.str();
    return result;
  }
  // Runs the command in a child that ends at its n-th disk change: kKilledExit when it
  // was ended there, otherwise the command's result (-1: the child did not exit).
  int AdminKilledAt(const std::vector<std::string>& command, int n) const {
    const pid_t child = ::fork();
    if (child == 0) {
      auto count = std::make_shared<std::atomic<int>>(0);
      platform::SetDiskChangeHookForTesting([count, n] {
        if (++*count == n) ::_exit(kKilledExit);
      });
      ::_exit(Admin(command));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  std::optional<UserAccount> Stored(const std::string& name) const {
    for (int id = 1; id < 10; ++id) {
      if (std::optional<UserAccount> account = server->StoredUser(id); account && account->GetName() == name) {
        return account;
      }
    }
    return std::nullopt;
  }
  // Whether `name` logs on over TLS with `code`, the server showing the key that
  // the root's certificate file holds.
  std::string LogsOnOverTls(const std::string& name, const std::string& code) const {
    std::optional<UserAccount> account = Stored(name);
    if (!account) return "no account";
    account->SetLogonCode(code);
    std::unique_ptr<TestClient> client = server->MakeClient(*account);
    if (!client->ConnectTls(server->TlsPort(), TestClient::kDefaultTimeoutMs, server->TlsFingerprint())) {
      return "no TLS connection showing " + server->TlsFingerprint();
    }
    TestClient::Reply reply;
    if (client->Logon(name, "secret", code, reply) != TestClient::ReceiveStatus::Ok) return "no answer";
    return reply.message.GetMessageId() == MSGID_LOGON_ACCEPTED ? "accepted" : reply.message.GetBodyText();
  }
  void AddProject(const std::string& name) const {
    ASSERT_TRUE(server->Start());
    ServerProject created;
    EXPECT_EQ(server->Document().CreateProject("", name, "", created, false), 0);
    server->Stop();
  }
  // Whether the inventory in `root` names the project.
  static bool Holds(const std::string& root, const std::string& project) {
    const std::string inventory = platform::ScratchFolder::Read(root + "/" + CWexmoorDoc::kInventoryFileName);
    return inventory.find("\n" + project + "\n") != std::string::npos;
  }
  // The folders a restore set the library as it was aside in.
  std::vector<std::string> SetAside() const {
    std::vector<std::string> found;
    const std::string prefix = std::filesystem::path(options.rootPath).filename().string() + ".before-restore-";
    for (const auto& entry : std::filesystem::directory_iterator(platform::fs::ParentFolder(options.rootPath))) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path().string());
    }
    return found;
  }
  std::vector<std::string> TlsLeftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(options.rootPath)) {
      const std::string name = entry.path().filename().string();
      if (name.find("WXTls") != std::string::npos && name != TlsSettings::kFileName &&
          name != TlsSettings::kCertificateFileName && name != TlsSettings::kKeyFileName) {
        found.push_back(name);
      }
    }
    return found;
  }
};

// Whether the certificate file is whole and carries the logon code.
bool Carries(const std::string& certificate, const std::string& code) {
  std::string text;
  return CertificateFile::Read(certificate, text) == CertificateFile::ReadResult::Read &&
         text.find(",\"" + code + "\"") != std::string::npos;
}

// The certificate commands save the account before they write its file: a cut
// between leaves no new file (nor new bytes at the path re-issued), never one that
// logs on nowhere, and the command, run again, issues one that works.
TEST(AdminKillTest, AKillAtAnyStepOfTheKeyCommandsLeavesAWholePairOnWhichEveryoneLogsOn) {
  enum class Before { NoKey, Key, KeyAndCertificate };
  const struct Case {
    std::vector<std::string> command;
    Before before;
  } cases[] = {
      {{"tls-init"}, Before::NoKey},
      {{"tls-init", "--renew"}, Before::Key},
      {{"certificate", "ann", "NEW"}, Before::KeyAndCertificate},
      {{"certificate", "ann", "OLD"}, Before::KeyAndCertificate},
      {{"add-user", "bob", "NEW"}, Before::Key},
  };
  for (const Case& c : cases) {
    int n = 1;
    for (; n < kMostSteps; ++n) {
      SCOPED_TRACE(c.command[0] + (c.command.size() > 1 ? " " + c.command[1] : "") +
                   (c.command.size() > 2 ? " " + c.command[2] : "") + " killed at change " + std::to_string(n));
      const Library library;
      const std::string oldCertificate = library.scratch / "old.wxc";
      std::vector<std::string> command = c.command;
      const bool issues = command[0] != "tls-init";
      const std::string name = issues ? command[1] : "ann";
      std::string issued = library.scratch / "new.wxc";
      if (command.back() == "OLD") issued = oldCertificate;
      if (issues) command.back() = issued;
      ASSERT_EQ(library.Admin({"add-user", "ann", oldCertificate}), 0);
      if (c.before != Before::NoKey) {
        ASSERT_TRUE(library.server->EnableTls(TlsSettings::Mode::Optional));
      }
      if (c.before == Before::KeyAndCertificate) {
        ASSERT_EQ(library.Admin({"certificate", "ann", oldCertificate}), 0);
      }
      const std::string fingerprintBefore = TlsSettings::Fingerprint(library.options.rootPath);
      std::string issuedBefore;
      CertificateFile::Read(issued, issuedBefore);

      const int result = library.AdminKilledAt(command, n);
      ASSERT_TRUE(result == kKilledExit || result == 0) << result;

      // A cut first tls-init can be run again, or has made its pair whole.
      std::string told;
      if (c.before == Before::NoKey) {
        const int again = library.Admin({"tls-init"}, &told);
        EXPECT_TRUE(again == 0 || told.find("already has a TLS key") != std::string::npos) << told;
      }
      const std::optional<UserAccount> cut = library.Stored(name);
      if (issues && cut && !Carries(issued, cut->GetLogonCode()) && !Carries(oldCertificate, cut->GetLogonCode())) {
        std::string issuedAfter;
        CertificateFile::Read(issued, issuedAfter);
        EXPECT_EQ(issuedAfter, issuedBefore);
        ASSERT_EQ(library.Admin({"certificate", name, issued}, &told), 0) << told;
      }
      ASSERT_TRUE(library.server->EnableTls(TlsSettings::Mode::Optional));
      ASSERT_TRUE(library.server->Start());
      EXPECT_EQ(library.TlsLeftovers(), std::vector<std::string>{});
      const std::string served = library.server->TlsFingerprint();
      if (c.before == Before::Key && result == 0 && !issues) {
        EXPECT_NE(served, fingerprintBefore);
      }
      if (c.before == Before::KeyAndCertificate) {
        EXPECT_EQ(served, fingerprintBefore);
      }

      // The code the users file holds is that of the old certificate, or that of the whole new one.
      const std::optional<UserAccount> account = library.Stored(name);
      if (!account) {
        EXPECT_EQ(result, kKilledExit);   // an account cut before it was saved
        EXPECT_FALSE(std::filesystem::exists(issued));
      } else {
        const std::string stored = account->GetLogonCode();
        const std::string working = Carries(issued, stored) ? issued : oldCertificate;
        EXPECT_TRUE(Carries(working, stored));
        if (result == 0 && issues) {
          EXPECT_EQ(working, issued);
        }
        EXPECT_EQ(library.LogsOnOverTls(name, stored), "accepted");
      }
      library.server->Stop();
      if (result == 0) break;
    }
    EXPECT_GT(n, 3) << c.command[0] << " made too few disk changes to be cut";
    EXPECT_LT(n, kMostSteps) << c.command[0] << " never finished";
  }
}

TEST(AdminKillTest, ARestoreKilledAtAnyStepLeavesTheLibraryOrTheBackupWholeAndLosesNeither) {
  int n = 1;
  for (; n < kMostSteps; ++n) {
    SCOPED_TRACE("restore killed at change " + std::to_string(n));
    const Library library;
    const std::string root = library.options.rootPath;
    const std::string backup = library.scratch / "backup";
    library.AddProject("Early");
    ASSERT_EQ(library.Admin({"backup", backup}), 0);
    library.AddProject("Late");   // its only copy is the library's

    const int result = library.AdminKilledAt({"restore", backup}, n);
    ASSERT_TRUE(result == kKilledExit || result == 0) << result;
    ASSERT_TRUE(library.server->Start());
    library.server->Stop();
    EXPECT_TRUE(Library::Holds(root, "Early"));
    const std::vector<std::string> aside = library.SetAside();
    if (Library::Holds(root, "Late")) {
      EXPECT_EQ(aside, std::vector<std::string>{}) << "the library is as it was";
    } else {
      ASSERT_EQ(aside.size(), 1u) << "the backup is in place and the library as it was beside it";
      EXPECT_TRUE(Library::Holds(aside.front(), "Late"));
    }
    EXPECT_FALSE(platform::fs::Exists(root + ".restoring"));
    EXPECT_FALSE(platform::fs::Exists(root + "/" + RestoreLeftover::kMarkName));

    std::string told;
    ASSERT_EQ(library.Admin({"restore", backup}, &told), 0) << told;
    EXPECT_TRUE(Library::Holds(root, "Early"));
    EXPECT_FALSE(Library::Holds(root, "Late"));
    const std::vector<std::string> kept = library.SetAside();
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const std::string& folder) {
      return Library::Holds(folder, "Late");
    })) << "the library as it was is kept";
    if (result == 0) break;
  }
  EXPECT_GT(n, 3) << "restore made too few disk changes to be cut";
  EXPECT_LT(n, kMostSteps) << "restore never finished";
}

}  // namespace
