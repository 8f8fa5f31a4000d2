/*
 * Drives RunAdminCommand against a TestServer library, both on the library itself when no server
 * runs and through the administration socket when StartWithChannel has installed StartAdminChannel
 * as the server's companion. The fixture's Admin helpers clear out_ and err_ and answer any
 * password question with a fixed string, so each case checks one command's exit status and text;
 * UsersFile, StoredByName and Snapshot read what reached disk. Failures and pauses are injected
 * through the AtomicFile write hook and the disk-change hook. Cases that need another uid, a mount
 * namespace or a full file system fork through InChild and are skipped without root.
 */
#include "server/admin/AdminCommand.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/BuiltInKeys.h"
#include "common/CertificateFile.h"
#include "common/CertificatePin.h"
#include "common/MessageIds.h"
#include "platform/AtomicFile.h"
#include "platform/DiskChangeHook.h"
#include "platform/InstanceGuard.h"
#include "platform/Process.h"
#include "platform/ScratchFolder.h"
#include "platform/fs.h"
#include "server/admin/AdminChannel.h"
#include "server/admin/AdminWire.h"
#include "server/admin/RunningServer.h"
#include "server/engine/requests/RequestDispatcher.h"
#include "server/engine/runtime/ServerConsole.h"
#include "server/store/BackupLeftover.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/ServerSettings.h"
#include "server/store/StoreFilePaths.h"
#include "server/store/TlsIdentityFiles.h"
#include "server/store/TlsSettings.h"
#include "testsupport/FreePort.h"
#include "testsupport/TestServer.h"

namespace {

class AdminCommandTest : public ::testing::Test {
 protected:
  // Each test starts from a library the test server prepared; library_ names its working folder,
  // root and lock folder.
  void SetUp() override { library_ = server_.PrepareLibrary(); }
  // Cleared here as well, so a case that stops on a failed assertion does not leave every write
  // failing for the next test.
  void TearDown() override { platform::AtomicFile::SetWriteHookForTesting(nullptr); }

  // Runs one command on the test server's library; `password` answers a question for one.
  int Admin(const std::vector<std::string>& command, const std::string& password = "secret") {
    return AdminIn(library_.workingFolder, command, password);
  }
  int AdminIn(const std::string& workingFolder, const std::vector<std::string>& command,
              const std::string& password = "secret") {
    return AdminWith({workingFolder, library_.rootPath, library_.lockFolder, command}, password);
  }
  // Both streams are emptied first, so err_.str() holds only this command's text; the password
  // lambda is called, if at all, within RunAdminCommand, while `password` is still alive.
  int AdminWith(const AdminOptions& options, const std::string& password = "secret") {
    out_.str("");
    err_.str("");
    return RunAdminCommand(options, [&password] { return std::optional<std::string>(password); }, out_, err_);
  }
  std::string UsersFile() const {
    return platform::ScratchFolder::Read(library_.rootPath + "/" + ServerSettings::kUsersFileName);
  }
  std::optional<UserAccount> StoredByName(const std::string& name) const {
    // Reads each id from 1 to 99 back from the stored users file, so only accounts with ids below
    // 100 are found; returns nullopt when none has the name.
    for (int id = 1; id < 100; ++id) {
      if (std::optional<UserAccount> account = server_.StoredUser(id); account && account->GetName() == name) {
        return account;
      }
    }
    return std::nullopt;
  }

  // Starts the test server with its administration socket.
  void StartWithChannel() {
    // The companion starter is set before Start, so the socket exists once Start returns.
    server_.SetCompanionStarter(StartAdminChannel);
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(platform::fs::Exists(SocketPath()));
  }
  std::string SocketPath() const { return library_.workingFolder + "/" + AdminWire::kSocketName; }
  // The socket file a killed server leaves: bound, then closed without removing it.
  void PlantStaleSocket() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most sizeof sun_path - 1 bytes are copied, so the zeroed address keeps a terminating NUL.
    SocketPath().copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  // A file where the engine would have received it.
  std::string Received(const std::string& content) {
    // Numbered with an atomic counter, so calls from the backup test's writer thread get distinct
    // names.
    const std::string path = library_.rootPath + "/TemporaryFiles/Upload_" + std::to_string(++received_) + ".wxf";
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string NewProject(const std::string& name) {
    ServerProject created;
    EXPECT_EQ(server_.Document().CreateProject("", name, "", created, false), 0);
    // Returns the internal name the document gave the project, which later calls need instead of
    // "Plans".
    return created.GetInternalName();
  }

  TestServer server_;
  CWexmoorApp::StartOptions library_;
  std::atomic<int> received_{0};
  platform::ScratchFolder scratch_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(AdminCommandTest, AddedUserLogsOnWithItsCertificateAndIsUnlockedAndDeleted) {
  PlantStaleSocket();   // nobody answers on it: the command works on the library itself
  const std::string certificate = scratch_ / "ann.wxc";
  // With no server answering, add-user opens the library itself and writes the certificate with
  // mode 0600.
  ASSERT_EQ(Admin({"add-user", "ann", certificate}), 0) << err_.str();
  struct stat status {};
  ASSERT_EQ(::stat(certificate.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  std::optional<UserAccount> ann = StoredByName("ann");
  ASSERT_TRUE(ann);
  std::string text;
  ASSERT_EQ(CertificateFile::Read(certificate, text), CertificateFile::ReadResult::Read);
  // The certificate carries the account's key text and logon code as they are stored.
  EXPECT_NE(text.find("\"" + ann->GetKeyText() + "\",16,1,\"" + ann->GetLogonCode() + "\""), std::string::npos);

  // Started without the channel: the account made on the stopped library must be able to log on to
  // the server.
  ASSERT_TRUE(server_.Start());
  std::unique_ptr<TestClient> client = server_.MakeClient(*ann);
  ASSERT_TRUE(client->Connect(server_.Port()));
  TestClient::Reply reply;
  ASSERT_EQ(client->Logon("ann", "secret", ann->GetLogonCode(), reply), TestClient::ReceiveStatus::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
  client->Close();
  // Locked out in the live settings; after Stop the stored file must show it.
  ASSERT_TRUE(server_.Document().GetSettings().UpdateUser(ann->GetId(), [](UserAccount& a) { a.LockOut(); }));
  server_.Stop();
  ASSERT_TRUE(server_.StoredUser(ann->GetId())->IsLockedOut());

  // With the server stopped, the commands below go to the library itself again.
  ASSERT_EQ(Admin({"users"}), 0);
  // The columns, as the usage says, are name, connection, locked out (yes) and connected now (no).
  EXPECT_NE(out_.str().find("ann                     TCP/IP      yes         no\n"), std::string::npos) << out_.str();
  ASSERT_EQ(Admin({"unlock", "ann"}), 0) << err_.str();
  EXPECT_FALSE(server_.StoredUser(ann->GetId())->IsLockedOut());
  // The answered password replaces the stored one.
  ASSERT_EQ(Admin({"set-password", "ann"}, "other"), 0) << err_.str();
  EXPECT_EQ(server_.StoredUser(ann->GetId())->GetPassword(), "other");
  ASSERT_EQ(Admin({"delete-user", "ann"}), 0) << err_.str();
  EXPECT_FALSE(server_.StoredUser(ann->GetId()));
}

// A new certificate and a new password given from the shell end the account's
// open sessions: a busy connection's next request is refused with the reason, and
// an idle one is ended at the console's next tick.
TEST_F(AdminCommandTest, ANewCertificateOrPasswordFromTheShellEndsTheAccountsSessions) {
  StartWithChannel();
  ASSERT_EQ(Admin({"add-user", "ann", scratch_ / "ann.wxc"}), 0) << err_.str();
  const struct Change {
    std::vector<std::string> command;
    std::string password;
  } changes[] = {{{"certificate", "ann", scratch_ / "new.wxc"}, "secret"}, {{"set-password", "ann"}, "other"}};
  std::string password = "secret";
  for (const Change& change : changes) {
    SCOPED_TRACE(change.command[0]);
    const std::optional<UserAccount> ann = StoredByName("ann");
    ASSERT_TRUE(ann);
    // Logs on as ann with `code` and returns the client; `next` receives the code the accepted
    // logon hands back, which the next logon must use.
    const auto loggedOn = [&](const std::string& code, std::string& next) {
      std::unique_ptr<TestClient> client = server_.MakeClient(*ann);
      EXPECT_TRUE(client->Connect(server_.Port()));
      TestClient::Reply reply;
      EXPECT_EQ(client->Logon("ann", password, code, reply), TestClient::ReceiveStatus::Ok);
      EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
      next = reply.message.GetBodyText();
      return client;
    };
    std::string code;
    std::unique_ptr<TestClient> busy = loggedOn(ann->GetLogonCode(), code);
    // The second client logs on with the code the first logon returned.
    std::unique_ptr<TestClient> idle = loggedOn(code, code);
    TestClient::Reply reply;
    // busy makes a request before the change, so its next one meets the ended session.
    ASSERT_NE(busy->Send(MSGID_REFRESH_PROJECTS, ""), 0u);
    ASSERT_EQ(busy->Receive(reply), TestClient::ReceiveStatus::Ok);
    EXPECT_EQ(reply.message.GetMessageId(), MSGID_PROJECT_TREE);

    // Goes through the channel, since StartWithChannel ran, so the change reaches the live server.
    ASSERT_EQ(Admin(change.command, change.password), 0) << err_.str();
    // The next round's logons use the password now stored.
    password = change.password;
    ASSERT_NE(busy->Send(MSGID_REFRESH_PROJECTS, ""), 0u);
    ASSERT_EQ(busy->Receive(reply), TestClient::ReceiveStatus::Ok);
    EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_REFUSED);
    EXPECT_EQ(reply.message.GetBodyText(), RequestDispatcher::kSessionEndedText);
    // The idle client sent nothing, so only the console's tick ends it.
    server_.App().GetConsole()->Tick();
    ASSERT_EQ(idle->Receive(reply), TestClient::ReceiveStatus::Ok);
    EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_REFUSED);
  }
}

TEST_F(AdminCommandTest, PasswordsAreKeptAsTypedAndLogOnAsTyped) {
  // Leading, trailing and inner blanks and a tab must all survive storing.
  const std::string typed[] = {" lead", "trail ", "  both  ", "in side", "\ttab"};
  for (std::size_t i = 0; i < std::size(typed); ++i) {
    const std::string name = "user" + std::to_string(i);
    ASSERT_EQ(Admin({"add-user", name, scratch_ / (name + ".wxc")}, typed[i]), 0) << err_.str();
    EXPECT_EQ(StoredByName(name)->GetPassword(), typed[i]) << i;
  }
  ASSERT_EQ(Admin({"set-password", "user0"}, " new one "), 0) << err_.str();
  // Each account must log on with exactly the text it was given; user0 with the password set
  // afterwards.
  ASSERT_TRUE(server_.Start());
  for (std::size_t i = 0; i < std::size(typed); ++i) {
    const std::optional<UserAccount> user = StoredByName("user" + std::to_string(i));
    const std::string password = i == 0 ? " new one " : typed[i];
    std::unique_ptr<TestClient> client = server_.MakeClient(*user);
    ASSERT_TRUE(client->Connect(server_.Port()));
    TestClient::Reply reply;
    ASSERT_EQ(client->Logon(user->GetName(), password, user->GetLogonCode(), reply), TestClient::ReceiveStatus::Ok);
    EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED) << i;
    client->Close();
  }
}

TEST_F(AdminCommandTest, SettingsChangeAndThePortWaitsForTheNextStart) {
  ASSERT_EQ(Admin({"set-library-name", "Plans"}), 0) << err_.str();
  ASSERT_EQ(Admin({"set-address", "10.0.0.7"}), 0) << err_.str();
  ASSERT_EQ(Admin({"set-port", "6123"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("listens on port 6123 from its next start.\n"), std::string::npos) << out_.str();
  // With no server running there is no current port to keep, so that sentence is absent.
  EXPECT_EQ(out_.str().find("keeps port"), std::string::npos) << "no server listens: " << out_.str();
  // Read back from the users file, not from any server.
  ServerSettings stored(CertificateBuiltInKey());
  ASSERT_TRUE(stored.LoadUsers(library_.rootPath));
  EXPECT_EQ(stored.GetLibraryName(), "Plans");
  EXPECT_EQ(stored.GetServerAddress(), "10.0.0.7");
  EXPECT_EQ(stored.GetPort(), 6123);
}

TEST_F(AdminCommandTest, RefusedChangesSayWhyAndLeaveTheUsersFileAsItWas) {
  ASSERT_EQ(Admin({"add-user", "ann"}), 0) << err_.str();
  // The same refusals run first on the stopped library and then through the channel; add-user ann
  // ran before the loop, so ann exists in both rounds.
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "running server" : "stopped library");
    if (running) {
      StartWithChannel();
      // A change that is saved: the file then holds what the running server holds
      // (start-up fills in the server's address).
      ASSERT_EQ(Admin({"set-password", "ann"}), 0) << err_.str();
    }
    const struct {
      std::vector<std::string> command;
      std::string password;
      bool failWrites;
      std::string reason;
    } cases[] = {
        // First: its undo saves the table in memory, which a refused addition leaves
        // with the next user id taken (ids are never handed out twice).
        {{"certificate", "ann", scratch_ / "no/such/folder/ann.wxc"}, "secret", false,
         "its folder " + scratch_ / "no/such/folder" + " cannot be opened (No such file or directory)"},
        {{"certificate", "ann", "/"}, "secret", false, "the path names no file"},
        {{"add-user", "ann"}, "secret", false, "must be unique"},
        {{"add-user", "bob"}, "", false, "Password"},
        {{"add-user", "a/b"}, "secret", false, "Username"},
        {{"add-user", "bob"}, "secret", true, "Failed to save"},
        {{"unlock", "nobody"}, "secret", false, "No TCP/IP user is named nobody"},
        {{"unlock", "ann"}, "secret", false, "User ann is not locked out; nothing changed"},
        {{"set-port", "80"}, "secret", false, "Port 80 is below 1024"},
        {{"set-password", "ann"}, "other", true, "Failed to save"},
        {{"delete-user", "ann"}, "secret", true, "Failed to save"},
        {{"set-library-name", "a/b"}, "secret", false, "cannot be used as a folder name"},
        {{"set-port", "70000"}, "secret", false, "no greater than 65535"},
        {{"set-port", "0"}, "secret", false, "greater than zero"},
        {{"set-address", "10.0.0.8"}, "secret", true, "Failed to save"},
        {{"backup", library_.workingFolder}, "", false, "exists and is not an empty folder"},
        {{"backup", library_.rootPath}, "", false, "lies inside the library root"},
        {{"backup", library_.rootPath + "/copy"}, "", false, "lies inside the library root"},
    };
    for (const auto& c : cases) {
      // Each refusal must leave the users file byte for byte as it was before the command.
      const std::string before = UsersFile();
      // A hook that returns false makes every AtomicFile write fail, which is how "Failed to save"
      // is reached.
      if (c.failWrites) platform::AtomicFile::SetWriteHookForTesting([](std::size_t) { return false; });
      EXPECT_EQ(Admin(c.command, c.password), 1) << c.command[0];
      // Cleared before the checks, so a failing EXPECT cannot leave writes failing.
      platform::AtomicFile::SetWriteHookForTesting(nullptr);
      EXPECT_NE(err_.str().find(c.reason), std::string::npos) << c.command[0] << ": " << err_.str();
      EXPECT_EQ(UsersFile(), before) << c.command[0] << " " << c.command[1];
    }
  }
}

TEST_F(AdminCommandTest, WhatTheServerWouldNotHonourIsRefusedAndLeavesNoAccount) {
  // The longest password the server honours; one byte more is refused below, and the longest
  // itself is accepted at the end of each round.
  const std::string longest(UserAccount::kMaxLogonFieldLength, 'p');
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "running server" : "stopped library");
    if (running) StartWithChannel();
    const struct {
      std::string workingFolder;
      std::vector<std::string> command;
      std::string password;
      const char* reason;
    } cases[] = {
        {library_.workingFolder, {"add-user", "carl"}, longest + "p", "a password can be at most 255 bytes long"},
        {library_.workingFolder, {"add-user", "carl", scratch_ / "no/such/folder/carl.wxc"}, "secret",
         "cannot be opened (No such file or directory); nothing changed"},
        {library_.workingFolder, {"add-user", "carl"}, "   ", "a password is required"},
        {library_.workingFolder, {"set-address", ServerSettings::kNewLibraryServerAddress}, "", "set localhost"},
        {scratch_ / "typo", {"add-user", "carl"}, "secret", "typo does not exist; check --workdir"},
    };
    for (const auto& c : cases) {
      // AdminIn lets a case name another working folder; the typo folder must be refused without
      // being made.
      EXPECT_EQ(AdminIn(c.workingFolder, c.command, c.password), 1) << c.reason;
      EXPECT_NE(err_.str().find(c.reason), std::string::npos) << err_.str();
      // A refused command prints nothing on standard output.
      EXPECT_EQ(out_.str(), "") << c.reason;
      EXPECT_FALSE(StoredByName("carl")) << c.reason;
      EXPECT_FALSE(platform::fs::Exists(scratch_ / "typo"));
    }
    // The longest password is accepted, and carl is then deleted, so the second round starts
    // without him.
    ASSERT_EQ(Admin({"add-user", "carl", scratch_ / "carl.wxc"}, longest), 0) << err_.str();
    ASSERT_EQ(Admin({"delete-user", "carl"}), 0) << err_.str();
    if (running) server_.Stop();
  }
}

// A certificate file that cannot be written, whose undo cannot be saved either: the
// administrator is told the old certificate no longer logs on, and the running
// server holds the new code the users file keeps.
TEST_F(AdminCommandTest, ACertificateWhoseUndoIsNotSavedSaysTheOldOneNoLongerLogsOn) {
  StartWithChannel();
  ASSERT_EQ(Admin({"add-user", "ann"}), 0) << err_.str();
  const std::optional<UserAccount> before = StoredByName("ann");
  ASSERT_TRUE(before);
  // A shared counter, so the hook counts every write in one place even if it is copied.
  auto writes = std::make_shared<int>(0);
  // The users file is saved, the certificate and the undo are not.
  platform::AtomicFile::SetWriteHookForTesting([writes](std::size_t) { return ++*writes == 1; });
  // The command fails, yet the new logon code stays saved, as the checks below show.
  EXPECT_EQ(Admin({"certificate", "ann", scratch_ / "ann.wxc"}), 1);
  platform::AtomicFile::SetWriteHookForTesting(nullptr);
  EXPECT_NE(err_.str().find("previous certificate no longer logs on"), std::string::npos) << err_.str();
  EXPECT_FALSE(platform::fs::Exists(scratch_ / "ann.wxc"));
  const std::optional<UserAccount> after = StoredByName("ann");
  ASSERT_TRUE(after);
  EXPECT_NE(after->GetLogonCode(), before->GetLogonCode());
  // The live account holds the same new code as the file, so server and file agree after the
  // failure.
  EXPECT_EQ(server_.Document().GetSettings().FindUser(after->GetId())->GetLogonCode(), after->GetLogonCode());
}

TEST_F(AdminCommandTest, AnAddressTheAdministratorSetIsKeptAcrossStartsAndCarriedByCertificates) {
  ASSERT_EQ(Admin({"add-user", "ann"}), 0) << err_.str();
  const struct {
    std::string set;   // empty: none set
    std::string carried;
  } cases[] = {{"", platform::HostName()}, {"192.0.2.10", "192.0.2.10"}, {"library.example", "library.example"}};
  for (const auto& c : cases) {
    if (!c.set.empty()) {
      ASSERT_EQ(Admin({"set-address", c.set}), 0) << err_.str();
    }
    // Two starts per case: the address must survive a restart, not only the first start after it
    // was set.
    for (int start = 0; start < 2; ++start) {
      StartWithChannel();
      EXPECT_EQ(server_.Document().GetSettings().GetServerAddress(), c.carried);
      // The console names the address certificates carry, from the first start on.
      EXPECT_EQ(server_.App().GetConsole()->GetStatusLines().at(3), "Machine name is " + c.carried);
      const std::string certificate = scratch_ / "ann.wxc";
      ASSERT_EQ(Admin({"certificate", "ann", certificate}), 0) << err_.str();
      std::string text;
      ASSERT_EQ(CertificateFile::Read(certificate, text), CertificateFile::ReadResult::Read);
      EXPECT_NE(text.find("\"" + c.carried + "\""), std::string::npos) << text;
      // The server is stopped and the certificate removed, so each round writes it afresh.
      server_.Stop();
      ::unlink(certificate.c_str());
    }
  }
}

TEST_F(AdminCommandTest, EachChangeFromTheShellIsOneConsoleLineNamingWhoAndWhat) {
  StartWithChannel();
  // The prefix that every console line for a change from the shell carries, naming the caller's
  // uid as RunningServer::ByUser renders it.
  const std::string by = "Administration from the shell " + RunningServer::ByUser(::geteuid()) + ": ";
  // The port the server listens on now, which set-port's line says it keeps until the next start.
  const std::string listening = std::to_string(server_.App().GetConsole()->GetListeningPort());
  const struct {
    std::vector<std::string> command;
    std::string line;   // empty: no change, no line
  } cases[] = {
      {{"add-user", "ann", scratch_ / "ann.wxc"},
       by + "User ann added; Certificate " + (scratch_ / "ann.wxc") + " created successfully and is now operational"},
      {{"set-password", "ann"}, by + "User ann password set"},
      {{"users"}, ""},
      {{"unlock", "nobody"}, ""},
      {{"set-library-name", "Plans"}, by + "The library is named Plans"},
      {{"set-port", "6123"}, by + "Server address " + server_.Document().GetSettings().GetServerAddress() +
                                 ", port 6123; Wexmoor listens on port 6123 from its next start; until then it keeps "
                                 "port " + listening + ".; Certificates written from now on carry port 6123: restart "
                                 "Wexmoor before handing them out."},
      {{"delete-user", "ann"}, by + "User ann deleted"},
  };
  for (const auto& c : cases) {
    const std::size_t before = server_.App().GetConsole()->GetStatusLines().size();
    // The exit status is not checked here; only the console lines are.
    Admin(c.command);
    const std::vector<std::string> lines = server_.App().GetConsole()->GetStatusLines();
    const std::vector<std::string> added(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    // A read (users) and a refusal (unlock nobody) add no line; each change adds exactly one.
    EXPECT_EQ(added, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.command[0];
  }
}

TEST_F(AdminCommandTest, RefusedWhileAServerHoldsTheLibraryAndForUnknownCommands) {
  // Started without the channel, so no socket answers and the command tries the library itself,
  // whose guard the server holds.
  ASSERT_TRUE(server_.Start());
  const std::string before = UsersFile();
  EXPECT_EQ(Admin({"add-user", "ann"}), 1);
  EXPECT_NE(err_.str().find("already running"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("a running server holds it"), std::string::npos) << err_.str();
  EXPECT_EQ(UsersFile(), before);
  server_.Stop();
  // An unknown command and one missing its argument both end with the usage status 64 and the
  // usage text.
  EXPECT_EQ(Admin({"rename-everything"}), 64);
  EXPECT_EQ(Admin({"unlock"}), 64);
  EXPECT_NE(err_.str().find("usage: wexmoor admin"), std::string::npos);
}

TEST_F(AdminCommandTest, AStoppedLibraryThatCannotBeOpenedSaysWhy) {
  const std::string plain = scratch_.Put("plain", "not a folder");
  const std::string linked = scratch_ / "linked";
  ASSERT_EQ(::mkdir(linked.c_str(), 0700), 0);
  // A lock folder whose lock file for the root guard is a symbolic link to a plain file.
  const std::string lockFile = linked + "/" + platform::InstanceGuard::LockFileName(CWexmoorDoc::RootGuardName(library_.rootPath));
  ASSERT_EQ(::symlink(plain.c_str(), lockFile.c_str()), 0);
  // One case changes HOME, so it is restored after each case.
  const char* home = std::getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  const struct {
    const char* name;
    std::string lockFolder;
    std::function<void()> prepare;
    std::string reason;
  } cases[] = {
      {"held by a server", library_.lockFolder, [this] { ASSERT_TRUE(server_.Start()); },
       "could not be opened: a running server holds it (stop the server first)"},
      // The fallback folder under $HOME cannot be made either.
      {"no usable lock folder", plain, [&plain] { ::setenv("HOME", plain.c_str(), 1); },
       "could not be opened: no lock folder can be used; the lock folder " + plain + " is not a folder"},
      {"linked lock file", linked, [] {}, "could not be opened: the lock file " + lockFile + " is a link"},
      {"damaged users file", library_.lockFolder,
       [this] { std::ofstream(library_.rootPath + "/" + ServerSettings::kUsersFileName) << "damaged"; },
       "could not be opened: the users file " + library_.rootPath + "/" + ServerSettings::kUsersFileName + " is damaged"},
  };
  // The cases run in order, each on the state the previous one left after its clean-up.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    EXPECT_EQ(AdminWith({library_.workingFolder, library_.rootPath, c.lockFolder, {"users"}}), 1);
    EXPECT_NE(err_.str().find(c.reason), std::string::npos) << err_.str();
    // Only the first case, where the server holds the guard, may speak of a running server.
    EXPECT_EQ(err_.str().find("a running server holds it") != std::string::npos, &c == &cases[0]) << err_.str();
    ::setenv("HOME", savedHome.c_str(), 1);
    server_.Stop();
  }
}

TEST_F(AdminCommandTest, AccountsAreAdministeredFromTheUsersFileAlone) {
  // A library whose records cannot be read: only commands that read them say so.
  std::ofstream(library_.rootPath + "/" + CWexmoorDoc::kInventoryFileName) << "Start Project\n";
  // add-user and users read only the users file, so the damaged inventory does not stop them.
  ASSERT_EQ(Admin({"add-user", "ann"}), 0) << err_.str();
  ASSERT_EQ(Admin({"users"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("ann "), std::string::npos) << out_.str();
  // checked-out needs the records, so it is refused and says why.
  EXPECT_EQ(Admin({"checked-out"}), 1);
  EXPECT_NE(err_.str().find("could not be opened: its records could not be loaded"), std::string::npos) << err_.str();
}

TEST_F(AdminCommandTest, VerifyFindsAStoppedLibraryAndItsBackupWhole) {
  StartWithChannel();
  const std::string project = NewProject("Plans");
  FileStatistics added;
  ASSERT_EQ(server_.Document().AddDocument("plan.txt", project, "ann", "", Received("v1"), 2, added), 0);
  // verify refuses the library of a running server.
  EXPECT_EQ(Admin({"verify"}), 1);
  EXPECT_NE(err_.str().find("verify checks a stopped library or a backup"), std::string::npos) << err_.str();
  const std::string copy = scratch_ / "copy";
  // Goes through the channel, so this is a backup of the live library.
  ASSERT_EQ(Admin({"backup", copy}), 0) << err_.str();
  // The groups travel with the library.
  EXPECT_EQ(platform::ScratchFolder::Read(copy + "/" + BackupLeftover::kCopyName + "/" + LibraryGroups::kFileName),
            platform::ScratchFolder::Read(LibraryGroups::FilePath(library_.rootPath)));
  server_.Stop();
  // The working folder is checked first, then the copy; after the first check the original root is
  // renamed aside until the end.
  for (const std::string& folder : {library_.workingFolder, copy}) {
    SCOPED_TRACE(folder);
    // An empty --root, so each folder's recorded root is used.
    EXPECT_EQ(AdminWith({folder, "", library_.lockFolder, {"verify"}}), 0) << out_.str() << err_.str();
    // One project, one document and one version, as added above.
    EXPECT_NE(out_.str().find(": 1 projects, 1 documents, 1 versions\nNo problem found\n"), std::string::npos)
        << out_.str();
    // The backup still records the original's folders: what it checks must be its own.
    if (folder != copy) std::filesystem::rename(library_.rootPath, library_.rootPath + ".away");
  }
  // Puts the original root back under its own name.
  std::filesystem::rename(library_.rootPath + ".away", library_.rootPath);
}

TEST_F(AdminCommandTest, VerifyListsWhatIsWrongWithAStoppedLibrary) {
  ASSERT_TRUE(server_.Start());
  const std::string project = NewProject("Plans");
  FileStatistics added;
  ASSERT_EQ(server_.Document().AddDocument("plan.txt", project, "ann", "", Received("v1"), 2, added), 0);
  // The project's folder on disk, ending in a slash so file names can be appended.
  const std::string folder = server_.Document().GetProjectFolderPath(project) + "/";
  // Stopped before anything is damaged, because verify checks stopped libraries only.
  server_.Stop();
  const std::string statistics = StatisticsPath(folder, added.GetInternalFileName());
  const std::string groups = LibraryGroups::FilePath(library_.rootPath);
  const struct {
    const char* name;
    std::string path;
    std::optional<std::string> content;   // none: the file is removed
    std::string reason;
  } cases[] = {
      {"missing version", folder + added.GetVersionFileName(), std::nullopt,
       "version 1 of document plan.txt is missing: " + folder + added.GetVersionFileName()},
      {"version of another size", folder + added.GetVersionFileName(), "v1 grown",
       "version 1 of document plan.txt holds 8 bytes where 2 are recorded"},
      {"damaged record", statistics, "Start FileStatistics\n", "the record " + statistics + " of document plan.txt"},
      {"unfinished change", library_.rootPath + "/Journal/Change_1.wxf", "", "holds 1 unfinished change(s)"},
      {"counter behind a name", library_.rootPath + "/GenInternalValue.wxf", "1,1", "is not past the name WXFiName_Hi"},
      {"damaged groups", groups, "2,\"A\",1\n", "the groups file " + groups + " is damaged"},
      {"group member not an account", groups, "1,1,\"\",9\n2,\"A\",1\n4,9\n", "holds account 9, which the users"},
      {"group over no project", groups, "1,1,\"\",9\n2,\"A\",1\n3,\"WXFiName_Hi9Lo9\"\n",
       "covers the project WXFiName_Hi9Lo9, which the inventory does not hold"},
  };
  // Each case damages one file, expects verify to report exactly that one problem, then puts the
  // file back, so every case starts from a whole library.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A file that did not exist is removed again afterwards instead of being rewritten.
    const bool existed = platform::fs::Exists(c.path);
    const std::string before = existed ? platform::ScratchFolder::Read(c.path) : "";
    if (c.content) {
      std::ofstream(c.path, std::ios::binary) << *c.content;
    } else {
      ASSERT_TRUE(platform::fs::DeleteFile(c.path));
    }
    EXPECT_EQ(Admin({"verify"}), 1);
    EXPECT_NE(out_.str().find(c.reason), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("\n1 problem(s) found\n"), std::string::npos) << out_.str();
    if (existed) {
      std::ofstream(c.path, std::ios::binary) << before;
    } else {
      ASSERT_TRUE(platform::fs::DeleteFile(c.path));
    }
  }
  // Once every file is restored, verify finds nothing.
  EXPECT_EQ(Admin({"verify"}), 0) << out_.str();
}

TEST_F(AdminCommandTest, OnARunningServerCommandsChangeTheLiveLibraryAndItsFiles) {
  // A leftover socket file at the path, which Start must replace.
  PlantStaleSocket();
  StartWithChannel();
  struct stat status {};
  ASSERT_EQ(::stat(SocketPath().c_str(), &status), 0);
  // 0600 as made under the umask, not changed afterwards.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string certificate = scratch_ / "ann.wxc";
  ASSERT_EQ(Admin({"add-user", "ann", certificate}), 0) << err_.str();
  const std::optional<UserAccount> ann = StoredByName("ann");
  ASSERT_TRUE(ann);
  std::string text;
  ASSERT_EQ(CertificateFile::Read(certificate, text), CertificateFile::ReadResult::Read);
  EXPECT_NE(text.find("\"" + ann->GetLogonCode() + "\""), std::string::npos);
  std::unique_ptr<TestClient> client = server_.MakeClient(*ann);
  ASSERT_TRUE(client->Connect(server_.Port()));
  TestClient::Reply reply;
  ASSERT_EQ(client->Logon("ann", "secret", ann->GetLogonCode(), reply), TestClient::ReceiveStatus::Ok);
  ASSERT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);

  ASSERT_EQ(Admin({"users"}), 0);
  // Locked out no and connected now yes, while ann's client stays logged on.
  EXPECT_NE(out_.str().find("ann                     TCP/IP      no          yes\n"), std::string::npos) << out_.str();
  const std::string project = NewProject("Plans");
  FileStatistics added;
  ASSERT_EQ(server_.Document().AddDocument("plan.txt", project, "ann", "", Received("v1"), 2, added), 0);
  ASSERT_EQ(server_.Document().CheckOutDocuments(project, "plan.txt", -1, "ann", false, false).code, 0);
  ASSERT_EQ(Admin({"checked-out"}), 0);
  // The line names the project as shown (the library's name, then ->Plans), the document and the
  // holder, separated by tabs.
  EXPECT_NE(out_.str().find("->Plans\tplan.txt\tann\t20"), std::string::npos) << out_.str();

  ServerSettings& live = server_.Document().GetSettings();
  // Locked directly in the live settings; unlock then goes through the channel and must change
  // both the live account and the file.
  ASSERT_TRUE(live.UpdateUser(ann->GetId(), [](UserAccount& account) { account.LockOut(); }));
  ASSERT_EQ(Admin({"unlock", "ann"}), 0) << err_.str();
  EXPECT_FALSE(live.FindUser(ann->GetId())->IsLockedOut());
  EXPECT_FALSE(server_.StoredUser(ann->GetId())->IsLockedOut());
  ASSERT_EQ(Admin({"delete-user", "ann"}), 0) << err_.str();
  EXPECT_FALSE(live.FindUser(ann->GetId()));
  EXPECT_FALSE(server_.StoredUser(ann->GetId()));
  client->Close();
  server_.Stop();
  // Stopping the server removes the socket file.
  EXPECT_FALSE(platform::fs::Exists(SocketPath()));
}

// How a listener planted at the administration socket's path differs from the server's.
enum class Planted { SocketOfAnotherUser, ListenerOfAnotherUser, LinkToAListener };
// The uid and gid given to the planted socket or listener in the cases that act as another user.
constexpr uid_t kNobody = 65534;

// A forked listener that stands in for the server: it reports on `report` each time
// it received bytes, and shuts the connection then, so a sender is never kept waiting.
class PlantedListener {
 public:
  // The child binds and listens, then writes one byte on `ready`; the parent reads it, so
  // listening_ is true only once the listener can accept. If the child fails, it exits with its
  // end closed and the read returns 0.
  PlantedListener(const std::string& socketPath, Planted how) {
    int ready[2];
    // If a pipe fails, no child is made and listening_ stays false.
    if (::pipe(ready) != 0 || ::pipe(report_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::_exit(Listen(how == Planted::LinkToAListener ? socketPath + ".elsewhere" : socketPath, socketPath, how,
                     ready[1]));
    }
    ::close(ready[1]);
    char byte = 0;
    listening_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  // Kills and reaps the child unless Received has already done so.
  ~PlantedListener() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(report_[0]);
    ::close(report_[1]);
  }
  PlantedListener(const PlantedListener&) = delete;
  PlantedListener& operator=(const PlantedListener&) = delete;

  bool Listening() const { return listening_; }
  // Whether any bytes reached it (call once it is of no further use).
  bool Received() {
    ::close(report_[1]);
    // Set to -1 so the destructor closes it no second time. With the parent's write end closed and
    // the child killed, the read below returns a byte if the child ever reported, and end of file
    // otherwise, instead of blocking.
    report_[1] = -1;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    char byte = 0;
    return ::read(report_[0], &byte, 1) == 1;
  }

 private:
  // Runs in the child; each failure returns 1, its exit status, before `ready` is written.
  int Listen(const std::string& bound, const std::string& path, Planted how, int ready) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bound.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
    // Only root may give the file away, hence the test's skip without root.
    if (how == Planted::SocketOfAnotherUser && ::chown(bound.c_str(), kNobody, kNobody) != 0) return 1;
    // Here `bound` is the ".elsewhere" path, and the administration path becomes a link to it.
    if (how == Planted::LinkToAListener && ::symlink(bound.c_str(), path.c_str()) != 0) return 1;
    // The credentials a connecting peer sees are those of listen().
    if (how == Planted::ListenerOfAnotherUser && (::setresgid(kNobody, kNobody, kNobody) != 0 ||
                                                  ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      return 1;
    }
    // `ready` is written only after listen, so the parent's connect cannot come too early.
    if (::listen(fd, 4) != 0 || ::write(ready, "r", 1) != 1) return 1;
    // Accepts until killed; a connection that delivers any bytes is reported once, then closed, so
    // the sender is not kept waiting.
    for (;;) {
      const int connection = ::accept(fd, nullptr, nullptr);
      char bytes[64];
      if (connection >= 0 && ::read(connection, bytes, sizeof bytes) > 0) {
        if (::write(report_[1], "s", 1) != 1) return 1;
      }
      ::close(connection);
    }
  }

  pid_t pid_ = -1;
  int report_[2] = {-1, -1};
  bool listening_ = false;
};

TEST_F(AdminCommandTest, NothingIsSentToAListenerThatIsNotTheLibrarysServer) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const struct {
    Planted how;
    const char* reason;
  } cases[] = {
      {Planted::SocketOfAnotherUser, "belongs to uid 65534"},
      {Planted::ListenerOfAnotherUser, "runs as uid 65534"},
      {Planted::LinkToAListener, "is no socket"},
  };
  // Each case plants its own listener at the socket path, and add-user must be refused before any
  // byte is sent.
  for (const auto& c : cases) {
    const std::string before = UsersFile();
    PlantedListener planted(SocketPath(), c.how);
    ASSERT_TRUE(planted.Listening());
    EXPECT_EQ(Admin({"add-user", "ann"}), 1);
    EXPECT_NE(err_.str().find(c.reason), std::string::npos) << err_.str();
    // The refusal names the socket path as well as why it is not trusted.
    EXPECT_NE(err_.str().find(SocketPath()), std::string::npos) << err_.str();
    EXPECT_EQ(out_.str(), "");
    // Nothing reached the planted listener.
    EXPECT_FALSE(planted.Received()) << c.reason;
    EXPECT_EQ(UsersFile(), before);
    ::unlink(SocketPath().c_str());
    ::unlink((SocketPath() + ".elsewhere").c_str());
  }
}

TEST_F(AdminCommandTest, FoldersOthersMayWriteAreRefusedByTheCommandAndTheServer) {
  const struct {
    std::string folder;
    bool serverRefuses;
  } cases[] = {{library_.workingFolder, true}, {library_.rootPath, false}};
  // A working folder that others may write makes both the command and the server refuse. A root
  // that others may write makes the command refuse, while the server still opens its socket, since
  // Start checks only the working folder.
  for (const auto& c : cases) {
    const std::string before = UsersFile();
    // 0777 lets other users write the folder; 0700 is put back at the end of each case.
    ASSERT_EQ(::chmod(c.folder.c_str(), 0777), 0);
    EXPECT_EQ(Admin({"add-user", "ann"}), 1);
    EXPECT_NE(err_.str().find(c.folder + " may be written by other users; run \"chmod go-w " + c.folder),
              std::string::npos)
        << err_.str();
    EXPECT_EQ(UsersFile(), before);
    server_.SetCompanionStarter(StartAdminChannel);
    ASSERT_TRUE(server_.Start());
    const std::vector<std::string> lines = server_.App().GetConsole()->GetStatusLines();
    const bool refused = std::any_of(lines.begin(), lines.end(), [&c](const std::string& line) {
      return line.find("No administration from the shell") != std::string::npos &&
             line.find(c.folder + " may be written by other users") != std::string::npos;
    });
    EXPECT_EQ(refused, c.serverRefuses);
    // The socket file exists exactly when the server did not refuse.
    EXPECT_EQ(platform::fs::Exists(SocketPath()), !c.serverRefuses);
    server_.Stop();
    ASSERT_EQ(::chmod(c.folder.c_str(), 0700), 0);
  }
}

TEST_F(AdminCommandTest, BackupTakenWhileDocumentsChangeServesEveryAcknowledgedVersion) {
  StartWithChannel();
  const std::optional<UserAccount> ann = server_.AddUser("ann", "secret");
  ASSERT_TRUE(ann);
  const std::string project = NewProject("Plans");
  // One version the writer had acknowledged: document name, version number and content.
  struct Version {
    std::string name;
    int number;
    std::string content;
  };
  std::mutex mutex;
  std::vector<Version> acknowledged;
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  CWexmoorDoc& document = server_.Document();
  // Adds five documents, then checks new versions of them in, until told to stop.
  std::thread writer([&] {
    // At most 400 steps. Steps 0 to 4 add d0 to d4; each later step checks the document i % 5 out
    // and in, so step i makes version i / 5 + 1 of it.
    for (int i = 0; i < 400 && !stop; ++i) {
      const std::string name = "d" + std::to_string(i % 5);
      // The content starts with the step number, so each one differs, and its length varies: step
      // 7 gives "7" followed by 2779 'h' characters (7 * 397 % 9000 = 2779, and 'a' + 7 is 'h').
      const std::string content = std::to_string(i) + std::string(static_cast<std::size_t>(i * 397 % 9000), 'a' + i % 26);
      const int size = static_cast<int>(content.size());
      int code = -1;
      if (i < 5) {
        FileStatistics added;
        code = document.AddDocument(name, project, "ann", "", Received(content), size, added);
      } else if (document.CheckOutDocuments(project, name, -1, "ann", false, false).code == 0) {
        document.CheckInDocuments(project, "ann", name, size, "", Received(content), code);
      }
      // A failed add or check-in leaves code nonzero, and a refused check-out leaves it at -1;
      // either stops the writer.
      if (code != 0) break;
      // Appended only after the library acknowledged the version.
      std::lock_guard<std::mutex> hold(mutex);
      acknowledged.push_back({name, i / 5 + 1, content});
    }
    finished = true;
  });
  const auto count = [&] {
    std::lock_guard<std::mutex> hold(mutex);
    return acknowledged.size();
  };
  while (count() < 20 && !finished) std::this_thread::yield();
  // The backup starts once 20 versions are acknowledged or the writer has ended, so documents
  // change while it copies; every version acknowledged before it began must be served by the copy.
  const std::size_t before = count();
  const std::string copy = scratch_ / "copy";
  const int backedUp = Admin({"backup", copy});
  // The writer stops only after the backup has returned.
  stop = true;
  writer.join();
  ASSERT_EQ(backedUp, 0) << err_.str();
  ASSERT_GE(count(), before);
  server_.Stop();

  // A fresh server on the copy's working folder with a lock folder of its own; the client then
  // connects on server_.Port(), the port the copy carries from the original.
  CWexmoorApp app;
  RequestDispatcher dispatcher;
  app.SetMessageHandler([&dispatcher](RTE& engine, const Msg& request) { return dispatcher.Dispatch(engine, request); });
  ASSERT_TRUE(app.InitInstance({copy, scratch_ / "locks", ""}));
  ASSERT_EQ(app.GetConsole()->WaitForListener(std::chrono::seconds(10)), ServerConsole::ListenerState::Listening);
  std::unique_ptr<TestClient> client = server_.MakeClient(*ann);
  ASSERT_TRUE(client->Connect(server_.Port()));
  TestClient::Reply reply;
  ASSERT_EQ(client->Logon("ann", "secret", ann->GetLogonCode(), reply), TestClient::ReceiveStatus::Ok);
  // acknowledged is read without the mutex, since the writer has been joined.
  for (std::size_t i = 0; i < before; ++i) {
    const Version& version = acknowledged[i];
    // A retrieve request for one version of one document of the project.
    const std::string request = "\"" + project + "\",1\n\"" + version.name + "\"," + std::to_string(version.number) + "\n";
    ASSERT_NE(client->Send(MSGID_RETRIEVE, request), 0u);
    ASSERT_EQ(client->Receive(reply), TestClient::ReceiveStatus::Ok);
    ASSERT_EQ(reply.files.size(), 1u) << version.name << " " << version.number << ": " << reply.message.GetBodyText();
    EXPECT_TRUE(reply.files[0] == version.content) << version.name << " " << version.number;
  }
  client->Close();
  app.ExitInstance();
}

TEST_F(AdminCommandTest, ReleaseShowAndStatusOnARunningServerAndStatusWithoutOne) {
  // Before any server starts, status reports that none runs and exits kNotRunning.
  EXPECT_EQ(Admin({"status"}), LibraryAdministrator::kNotRunning);
  EXPECT_NE(err_.str().find("No server runs in"), std::string::npos) << err_.str();
  StartWithChannel();
  ASSERT_TRUE(server_.AddUser("ann", "secret"));
  const std::string project = NewProject("Plans");
  FileStatistics added;
  ASSERT_EQ(server_.Document().AddDocument("plan.txt", project, "ann", "", Received("v1"), 2, added), 0);
  ASSERT_EQ(server_.Document().CheckOutDocuments(project, "plan.txt", -1, "ann", false, false).code, 0);
  // Commands name projects as shown, under the library's name.
  const std::string plans = server_.Document().GetSettings().GetLibraryName() + "->Plans";

  // release ends the check-out without making a version, so checked-out then lists nothing.
  ASSERT_EQ(Admin({"release", plans, "plan.txt"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("by ann is released; no version was made"), std::string::npos) << out_.str();
  ASSERT_EQ(Admin({"checked-out"}), 0);
  EXPECT_EQ(out_.str(), "No document is checked out\n");
  const struct {
    std::vector<std::string> command;
    const char* says;
  } refusals[] = {
      {{"release", plans, "plan.txt"}, "is not checked out"},
      {{"release", plans + "->Nope", "plan.txt"}, "No project is shown as"},
      {{"release", "Plans", "plan.txt"}, "No project is shown as"},
      {{"release", plans, "absent.txt"}, "holds no document named absent.txt"},
  };
  // Releasing again, a project not shown so, a path without the library's name and an absent
  // document are each refused with kRefused.
  for (const auto& refusal : refusals) {
    EXPECT_EQ(Admin(refusal.command), LibraryAdministrator::kRefused) << refusal.command[1];
    EXPECT_NE(err_.str().find(refusal.says), std::string::npos) << err_.str();
  }

  ASSERT_EQ(Admin({"show"}), 0) << err_.str();
  // show lists the counts and the port the server listens on.
  for (const std::string& line : std::vector<std::string>{"Projects        1\n", "Documents       1\n", "Users           1\n",
                                 "Connected now   0\n", "Port            " + std::to_string(server_.Port())}) {
    EXPECT_NE(out_.str().find(line), std::string::npos) << line << " in\n" << out_.str();
  }
  // With a server, status answers with its up time and connections; after Stop it exits
  // kNotRunning again.
  ASSERT_EQ(Admin({"status"}), 0) << err_.str();
  EXPECT_NE(out_.str().find(" answers. Up Time is "), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("Connected now: 0\n"), std::string::npos) << out_.str();
  server_.Stop();
  EXPECT_EQ(Admin({"status"}), LibraryAdministrator::kNotRunning);
}

}  // namespace

TEST_F(AdminCommandTest, OtherCommandsAreAnsweredWhileABackupIsBeingMade) {
  StartWithChannel();
  NewProject("Plans");
  // The backup stops at its first disk change until the other command was answered.
  std::mutex mutex;
  std::condition_variable changed;
  bool backupWaiting = false;
  bool answered = false;
  // Only the first disk change blocks: std::exchange returns false just once, and the hook then
  // waits up to ten seconds for `answered`. Later changes pass straight through.
  platform::SetDiskChangeHookForTesting([&] {
    std::unique_lock<std::mutex> hold(mutex);
    if (std::exchange(backupWaiting, true)) return;
    changed.notify_all();
    changed.wait_for(hold, std::chrono::seconds(10), [&] { return answered; });
  });
  std::atomic<int> backedUp{-1};
  std::ostringstream backupOut, backupErr;
  // The backup is a second client on its own thread; the server hands it to its backup thread.
  std::thread backup([&] {
    const AdminOptions options{library_.workingFolder, library_.rootPath, library_.lockFolder,
                               {"backup", scratch_ / "copy"}};
    // No password, since backup needs none.
    backedUp = RunAdminCommand(options, [] { return std::optional<std::string>(); }, backupOut, backupErr);
  });
  {
    std::unique_lock<std::mutex> hold(mutex);
    // Waits until the backup is held at its first disk change.
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return backupWaiting; }));
  }
  // Sent while the backup is still blocked in the hook; if Serve waited for the backup, this would
  // be answered only after the hook's ten seconds ran out.
  const int users = Admin({"users"});
  {
    std::lock_guard<std::mutex> hold(mutex);
    answered = true;
    changed.notify_all();
  }
  EXPECT_EQ(users, 0) << err_.str();
  EXPECT_EQ(backedUp.load(), -1);  // the backup was still waiting when "users" was answered
  backup.join();
  // Cleared only after the join, since the backup thread may still call the hook until then.
  platform::SetDiskChangeHookForTesting(nullptr);
  EXPECT_EQ(backedUp.load(), 0) << backupErr.str();
  // The copy holds the library folder.
  EXPECT_TRUE(platform::fs::Exists(scratch_ / "copy/library"));
}

namespace {

// The key, the modes and the certificates that pin the key, as the shell sets them.
TEST_F(AdminCommandTest, TlsKeyAndModeAreSetFromTheShellAndCertificatesPinTheKey) {
  ASSERT_EQ(Admin({"add-user", "ann"}), 0) << err_.str();
  const std::string root = library_.rootPath;
  const std::string certificate = scratch_ / "ann.wxc";
  // The stopped library's start would find these ports refused or taken.
  const platform::Socket busy = platform::Socket::Listen(testsupport::FreeListeningPort(), 1);
  ASSERT_TRUE(busy.IsOpen());
  // Free now but not held, so set-tls may take it.
  const int tlsPort = testsupport::FreeListeningPort();
  struct Step {
    std::vector<std::string> command;
    int result;
    std::string told;   // in the output or the error
  };
  // The steps run in order. set-tls before any key is refused; tls-init refuses any option but
  // --renew, and a second plain run. set-tls refuses an unknown mode, a port out of range, the
  // plain port, a port below 1024 and a port in use, then accepts the free one. A renewal names
  // ann as needing a new certificate.
  const std::vector<Step> steps = {
      {{"set-tls", "required"}, 1, "no TLS key yet"},
      {{"tls-init", "--now"}, 1, "only --renew"},
      {{"tls-init"}, 0, "its fingerprint is "},
      {{"tls-init"}, 1, "already has a TLS key"},
      {{"set-tls", "always"}, 1, "one of off, optional, required"},
      {{"set-tls", "optional", "70000"}, 1, "1 to 65535"},
      {{"set-tls", "optional", std::to_string(server_.Port())}, 1, "a port of its own"},
      {{"set-tls", "required", "80"}, 1, "below 1024"},
      {{"set-tls", "optional", std::to_string(busy.LocalPort())}, 1, "in use by another program"},
      {{"set-tls", "optional", std::to_string(tlsPort)}, 0, "TLS port " + std::to_string(tlsPort)},
      {{"tls-init", "--renew"}, 0, "issue new ones (certificate NAME FILE) for ann"},
      {{"certificate", "ann", certificate}, 0, "created successfully"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command[0] + (step.command.size() > 1 ? " " + step.command[1] : ""));
    EXPECT_EQ(Admin(step.command), step.result);
    EXPECT_NE((out_.str() + err_.str()).find(step.told), std::string::npos) << out_.str() << err_.str();
  }
  // The key and the certificate are both mode 0600.
  for (const std::string& file : {TlsSettings::KeyPath(root), TlsSettings::CertificatePath(root)}) {
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0) << file;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << file;
  }
  std::string text;
  ASSERT_EQ(CertificateFile::Read(certificate, text), CertificateFile::ReadResult::Read);
  // The certificate written after the renewal pins the current fingerprint and the TLS port.
  const std::optional<CertificatePin> pin = CertificatePin::Find(text);
  ASSERT_TRUE(pin.has_value()) << text;
  EXPECT_EQ(pin->fingerprint, TlsSettings::Fingerprint(root));
  EXPECT_EQ(pin->port, tlsPort);

  ASSERT_EQ(Admin({"show"}), 0);
  EXPECT_NE(out_.str().find("TLS optional, plain port " + std::to_string(server_.Port())), std::string::npos);
  ASSERT_EQ(Admin({"set-tls", "off"}), 0) << err_.str();
  ASSERT_EQ(Admin({"certificate", "ann", certificate}), 0) << err_.str();
  ASSERT_EQ(CertificateFile::Read(certificate, text), CertificateFile::ReadResult::Read);
  EXPECT_FALSE(CertificatePin::Find(text).has_value());   // an off library's clients speak plain
}

// On a running server each TLS change serves at once: the listener opened, moved
// and closed, the mode read at the next logon, a renewed key at the next
// handshake; a port that cannot be taken refuses the change and keeps the settings.
TEST_F(AdminCommandTest, TlsChangesOnARunningServerServeAtOnceOrChangeNothing) {
  StartWithChannel();
  // ann logs on over TLS and bob plain, both with the same password.
  std::optional<UserAccount> ann = server_.AddUser("ann", "secret", false);
  ASSERT_TRUE(ann);
  // Bob logs on plain: a plain logon refused for TLS spends his code, so he gets a
  // new certificate then, which would end ann's connection if it were hers.
  std::optional<UserAccount> bob = server_.AddUser("bob", "secret", false);
  ASSERT_TRUE(bob);
  std::unique_ptr<TestClient> established;   // logged on over TLS before the later changes
  // Logs the account on and returns "accepted", the refusal text, "no answer" or "no connection";
  // `fingerprint` receives what the server presented. On acceptance the account takes the next
  // code the reply hands back, and the first TLS client accepted is kept in `established`.
  const auto logon = [&](bool tls, std::uint16_t port, std::string& fingerprint) -> std::string {
    std::optional<UserAccount>& account = tls ? ann : bob;
    std::unique_ptr<TestClient> client = server_.MakeClient(*account);
    if (!(tls ? client->ConnectTls(port) : client->Connect(port))) return "no connection";
    fingerprint = client->ServerFingerprint();
    TestClient::Reply reply;
    if (client->Logon(account->GetName(), "secret", account->GetLogonCode(), reply) != TestClient::ReceiveStatus::Ok) {
      return "no answer";
    }
    if (reply.message.GetMessageId() != MSGID_LOGON_ACCEPTED) {
      // A plain logon refused for TLS spends the code, so a new certificate is written and the
      // account is reloaded with its new code.
      if (reply.message.GetBodyText() == RequestDispatcher::kTlsNeededText) {
        EXPECT_TRUE(server_.WriteCertificate(account->GetId(), library_.workingFolder + "/bob.wxc"));
        account = server_.StoredUser(account->GetId());
      }
      return reply.message.GetBodyText();
    }
    account->SetLogonCode(reply.message.GetBodyText());
    if (tls && !established) established = std::move(client);
    return "accepted";
  };
  ASSERT_EQ(Admin({"tls-init"}), 0) << err_.str();
  const std::uint16_t first = testsupport::FreeListeningPort();
  const std::uint16_t second = testsupport::FreeListeningPort();
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  // `second` is held, so moving TLS there must fail and leave the TLS settings file unchanged.
  const platform::Socket taken = platform::Socket::Listen(second, 1);
  ASSERT_TRUE(taken.IsOpen());
  const std::string needsTls = RequestDispatcher::kTlsNeededText;
  struct Step {
    std::vector<std::string> command;
    int result;
    std::string told;
    std::string plain;   // what a plain logon gets afterwards
    std::string tls;     // and one over TLS on the first port
  };
  // Each step gives the command, its status and text, then what a plain logon on the server's port
  // and a TLS logon on `first` get. Required refuses plain logons; the failed move keeps TLS on
  // `first`; a renewed key is served at the next handshake; off closes the TLS listener.
  const std::vector<Step> steps = {
      {{"set-tls", "optional", std::to_string(first)}, 0, "TLS is optional now", "accepted", "accepted"},
      {{"set-tls", "required"}, 0, "TLS is required now", needsTls, "accepted"},
      {{"set-tls", "optional", std::to_string(second)}, 1, "cannot listen on port " + std::to_string(second),
       needsTls, "accepted"},
      {{"tls-init", "--renew"}, 0, "replaces the old one now", needsTls, "accepted"},
      {{"set-tls", "off"}, 0, "TLS is off now", "accepted", "no connection"},
  };
  std::string fingerprint;
  std::string presented;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command[0] + " " + step.command[1]);
    const std::string wasStored = platform::ScratchFolder::Read(library_.rootPath + "/" + TlsSettings::kFileName);
    EXPECT_EQ(Admin(step.command), step.result);
    EXPECT_NE((out_.str() + err_.str()).find(step.told), std::string::npos) << out_.str() << err_.str();
    if (step.result != 0) {
      // A refused change leaves the TLS settings file as it was.
      EXPECT_EQ(platform::ScratchFolder::Read(library_.rootPath + "/" + TlsSettings::kFileName), wasStored);
    }
    EXPECT_EQ(logon(false, server_.Port(), fingerprint), step.plain);
    EXPECT_EQ(logon(true, first, presented), step.tls);
    if (step.tls == "accepted") {
      // A TLS logon that succeeds sees the key stored now, which is the renewed one after --renew.
      EXPECT_EQ(presented, TlsSettings::Fingerprint(library_.rootPath));
    }
  }
  // The connection made over TLS at the first step is still served after every later change, off
  // included.
  ASSERT_TRUE(established);
  ASSERT_NE(established->Send(MSGID_REFRESH_PROJECTS, ""), 0u);
  TestClient::Reply reply;
  ASSERT_EQ(established->Receive(reply), TestClient::ReceiveStatus::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_PROJECT_TREE);
}

TEST_F(AdminCommandTest, GroupCommandsChangeTheLiveGroupsAndRefuseWithTheRule) {
  StartWithChannel();
  ASSERT_TRUE(server_.AddUser("ann", "secret"));
  NewProject("Plans");
  const std::string plans = server_.Document().GetSettings().GetLibraryName() + "->Plans";
  const struct {
    std::vector<std::string> command;
    int result;
    std::string says;   // in what the command wrote
  } steps[] = {
      {{"leave", "ann", "Publishers"}, 0, "User ann left group Publishers"},
      {{"rights", "ann", plans}, 0, "ann is author in " + plans + " through group Authors"},
      {{"group-add", "Plan readers", "reader", plans}, 0, "Group Plan readers added: reader over " + plans},
      {{"group-add", "Plan readers", "reader"}, 1, "A group named Plan readers already exists"},
      {{"group-add", "Bad/name", "reader"}, 1, "Group name: a name cannot contain"},
      {{"group-add", "Other", "owner"}, 1, "Role: write reader, author or publisher"},
      {{"group-add", "Other", "reader", "Library->Nowhere"}, 1, "No project is shown as Library->Nowhere"},
      {{"join", "ann", "Plan readers"}, 0, "User ann joined group Plan readers"},
      {{"join", "ann", "Plan readers"}, 1, "User ann is already in group Plan readers"},
      {{"join", "bob", "Plan readers"}, 1, "No TCP/IP user is named bob"},
      {{"leave", "ann", "Authors"}, 0, "User ann left group Authors"},
      {{"leave", "ann", "Authors"}, 1, "User ann is not in group Authors"},
      {{"rights", "ann", plans}, 0, "ann is reader in " + plans + " through group Plan readers"},
      {{"rights", "ann"}, 0, "reader\t" + plans + "\tPlan readers\n"},
      {{"group-set", "Plan readers", "publisher"}, 0, "Group Plan readers is publisher over the whole library"},
      {{"group-set", "Nobody", "reader"}, 1, "No group is named Nobody"},
      {{"group-delete", "Authors"}, 1, "is the default group of new accounts"},
      {{"set-default-group", "Readers"}, 0, "New accounts join group Readers"},
      {{"group-delete", "Authors"}, 0, "Group Authors deleted"},
      // Deleting a group moves nobody: its members keep their other groups, and the delete names those left in none.
      {{"group-add", "Interim", "reader"}, 0, "Group Interim added"},
      {{"join", "ann", "Interim"}, 0, "User ann joined group Interim"},
      {{"group-delete", "Plan readers"}, 0, "Group Plan readers deleted; its members keep their other groups\n"},
      {{"group-delete", "Interim"}, 0,
       "Group Interim deleted; its members keep their other groups, and those in no other group now see no project "
       "until they join one (join USER GROUP): ann\n"},
      {{"rights", "ann"}, 0, "ann is in no group and sees no project"},
      {{"groups"}, 0, "Readers (default)\treader\twhole library\t\n"},
  };
  // Each step runs on what the earlier ones left; its status and a phrase of its text are checked.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command.front());
    EXPECT_EQ(Admin(step.command), step.result) << err_.str();
    EXPECT_NE((out_.str() + err_.str()).find(step.says), std::string::npos) << out_.str() << err_.str();
  }
  // The server's groups and the file agree, and a new account joins the new default group.
  ASSERT_TRUE(server_.AddUser("cay", "secret"));
  const std::shared_ptr<const GroupTable> live = server_.Document().GetGroups().Snapshot();
  // The groups file on disk encodes the same table the server holds in memory.
  EXPECT_EQ(platform::ScratchFolder::Read(LibraryGroups::FilePath(library_.rootPath)), live->Encode());
  EXPECT_TRUE(live->Find("Readers")->HasMember(server_.Document().GetSettings().GetNextUserId()));
}

}  // namespace

namespace {

// Every file and folder below `folders`: content (files), owner, group, mode and,
// for files, the modification time.
std::map<std::string, std::string> Snapshot(const std::vector<std::string>& folders) {
  // Uses lstat, so a symbolic link is recorded itself and not its target, and entries that vanish
  // are skipped. Keyed by path, so comparing two snapshots catches an entry added, removed or
  // changed.
  std::map<std::string, std::string> seen;
  for (const std::string& folder : folders) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      struct stat status {};
      if (::lstat(entry.path().c_str(), &status) != 0) continue;
      std::string state = std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) + " " +
                          std::to_string(status.st_mode);
      if (S_ISREG(status.st_mode)) {
        state += " " + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + " " +
                 platform::ScratchFolder::Read(entry.path().string());
      }
      seen[entry.path().string()] = state;
    }
  }
  return seen;
}

// The exit status of `body` run in a child process; -1 when it did not exit.
// Writes into `folder` until its file system is full; false when it never fills.
bool FillUp(const std::string& folder) {
  const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(4096, 'x');
  // Writes 4096-byte blocks until one is refused, then halves the size down to one byte (4096,
  // 2048, ..., 1) to take the last free space.
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  // Full only when the last write failed for want of space, not for another reason.
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

// The child ends with _exit, so it runs none of the parent's exit handlers or static destructors.
// A failed fork or wait, or a child killed by a signal, gives -1.
int InChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

// A damaged account record is never saved away: the first save keeps the users file
// as it was beside it, and users, show and verify name the account, with the file
// that keeps its record, until it is added again.
TEST_F(AdminCommandTest, ADamagedAccountRecordSurvivesAnAdditionAndIsNamedUntilAddedAgain) {
  ASSERT_EQ(Admin({"add-user", "ann"}), 0) << err_.str();
  ASSERT_EQ(Admin({"add-user", "bob"}), 0) << err_.str();
  const std::string root = library_.rootPath;
  const std::string usersFile = root + "/" + ServerSettings::kUsersFileName;
  int id = -1;
  {
    // Damages ann's record directly through ServerSettings; a key length of 99 is refused when the
    // users file is read, as the message below shows.
    ServerSettings settings(CertificateBuiltInKey());
    ASSERT_TRUE(settings.LoadUsers(root));
    for (int index = 0; index < settings.GetUserCount(); ++index) {
      if (settings.GetUser(index)->GetName() == "ann") id = settings.GetUser(index)->GetId();
    }
    ASSERT_TRUE(settings.UpdateUser(id, [](UserAccount& account) { account.SetKeyLength(99); }));
    ASSERT_TRUE(settings.SaveUsers(root));
  }
  const std::string damaged = UsersFile();
  const std::string named =
      ": the account \"ann\" (number " + std::to_string(id) + ") is left out: its key length 99 is not between 1 and 64.";
  // Each reading command exits kRefused and names the users file and ann's number; none of them
  // rewrites the file.
  for (const char* command : {"users", "show", "verify"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Admin({command}), LibraryAdministrator::kRefused);
    EXPECT_NE((out_.str() + err_.str()).find(usersFile + named), std::string::npos) << out_.str() << err_.str();
  }
  EXPECT_EQ(UsersFile(), damaged);

  // The first save after the damage keeps the damaged file as a copy in the root, exactly once.
  ASSERT_EQ(Admin({"add-user", "cay"}), 0) << err_.str();
  std::vector<std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (ServerSettings::IsKeptCopyName(entry.path().filename())) copies.push_back(entry.path());
  }
  ASSERT_EQ(copies.size(), 1U);
  EXPECT_EQ(platform::ScratchFolder::Read(copies[0]), damaged);
  // From then on the message names that copy instead of the users file, and says how to serve ann
  // again.
  for (const char* command : {"verify", "users"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Admin({command}), LibraryAdministrator::kRefused);
    EXPECT_NE((out_.str() + err_.str()).find(copies[0] + named + " That file keeps its record as it was; to serve "
                                                                 "its user again: add-user ann, then a new certificate"),
              std::string::npos)
        << out_.str() << err_.str();
  }
  EXPECT_NE(out_.str().find("cay"), std::string::npos);
  // The running server reports the same through the channel until ann is added again.
  StartWithChannel();
  EXPECT_EQ(Admin({"users"}), LibraryAdministrator::kRefused);
  EXPECT_NE(err_.str().find(copies[0] + named), std::string::npos) << err_.str();
  ASSERT_EQ(Admin({"add-user", "ann"}), 0) << err_.str();
  EXPECT_EQ(Admin({"users"}), 0) << err_.str();
  server_.Stop();
  EXPECT_EQ(Admin({"show"}), 0) << err_.str();
}

// A folder that holds only what a cut backup left is named so, not as no library.
TEST_F(AdminCommandTest, ACutBackupIsNamedAsCutByVerifyAndRestore) {
  ASSERT_EQ(Admin({"add-user", "ann"}), 0) << err_.str();
  const std::string cut = scratch_ / "cut";
  // A folder that holds only the in-progress folder a cut backup leaves.
  ASSERT_TRUE(platform::fs::CreateFolder(cut));
  ASSERT_TRUE(platform::fs::CreateFolder(cut + "/" + BackupLeftover::kInProgressName));
  const std::string says = cut + " holds only what a backup cut short left (" + BackupLeftover::kInProgressName +
                           ", no " + CWexmoorDoc::kRootPathFileName + "): no whole library is kept there; make the "
                           "backup again";
  EXPECT_EQ(AdminIn(cut, {"verify"}), LibraryAdministrator::kRefused);
  EXPECT_NE(err_.str().find(says), std::string::npos) << err_.str();
  // restore says the same, and that nothing changed.
  EXPECT_EQ(Admin({"restore", cut}), LibraryAdministrator::kRefused);
  EXPECT_NE(err_.str().find(says + "; nothing changed"), std::string::npos) << err_.str();
}

// A full disk: every command that writes names the system's reason and what to do,
// whether the library's root or the caller's folder is full.
TEST_F(AdminCommandTest, AFullDiskIsNamedWithTheSystemsReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  ASSERT_EQ(Admin({"add-user", "ann"}), 0) << err_.str();
  const std::string root = library_.rootPath;
  const std::string saved = scratch_ / "saved";
  const std::string full = scratch_ / "full";
  ASSERT_TRUE(platform::fs::CreateFolder(full));
  // A copy of the whole root, put back inside each child's empty tmpfs.
  std::filesystem::copy(root, saved, std::filesystem::copy_options::recursive);
  // The text every case must carry.
  constexpr const char* kFull = "No space left on device: free space there, then try again";
  const struct {
    std::vector<std::string> command;
    bool rootFull;   // else the caller's folder is
    std::string says;
  } cases[] = {
      {{"add-user", "bob"}, true, std::string("Failed to save updated user table to disk: ") + kFull},
      {{"certificate", "ann", full + "/ann.wxc"}, false, "Failed to write certificate " + full + "/ann.wxc: " + kFull},
      {{"tls-init", "--renew"}, true, "could not be written (" + std::string(kFull) + "); the TLS key stays as it was"},
      {{"backup", full + "/copy"}, false, "could not be copied to " + full + "/copy/"},
  };
  const std::string said = scratch_ / "said.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.front());
    // The root and the caller's folder on small file systems of their own, one filled up.
    const int result = InChild([&] {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0 ||
          ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
        return 77;
      }
      std::error_code error;
      std::filesystem::copy(saved, root, std::filesystem::copy_options::recursive, error);
      // Fills either the root or the caller's folder, as the case says.
      if (error || !FillUp(c.rootFull ? root : full)) return 2;
      const int status = Admin(c.command);
      // The child's err_ does not reach the parent, so it is written to a file outside both
      // mounts.
      std::ofstream(said) << err_.str();
      return status;
    });
    if (result == 77) GTEST_SKIP() << "no mount namespace here";
    const std::string text = platform::ScratchFolder::Read(said);
    EXPECT_EQ(result, LibraryAdministrator::kRefused) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find(kFull), std::string::npos) << text;
  }
}

// Root (sudo) on a library of the service's user: the commands that read leave
// every byte, owner and mode as they were, and those that write leave every file
// the owner's, with its mode, so the server can still read all of it.
TEST_F(AdminCommandTest, RootReadsALibraryWithoutATraceAndWritesItAsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  ASSERT_EQ(Admin({"add-user", "ann"}), 0) << err_.str();
  // An unprivileged uid that owns the whole tree, as a service's user would.
  constexpr uid_t kOwner = 4321;
  const std::string top = platform::fs::ParentFolder(library_.workingFolder);
  const std::vector<std::string> folders = {top};
  // The working folder's parent and everything below it are given to kOwner, symbolic links
  // included through lchown.
  ASSERT_EQ(::chown(top.c_str(), kOwner, kOwner), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kOwner, kOwner), 0) << entry.path();
  }
  const std::map<std::string, std::string> before = Snapshot(folders);
  // Each command runs in a forked child, so whatever it changes in the process, such as the uid it
  // acts as, ends with that child.
  const auto asRoot = [this](const std::vector<std::string>& command) {
    return InChild([&] { return Admin(command); });
  };
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"users"}, {"show"}, {"groups"}, {"checked-out"}, {"rights", "ann"}, {"verify"}}) {
    SCOPED_TRACE(command.front());
    // Reads must leave every byte, owner, mode and file time as before.
    EXPECT_EQ(asRoot(command), 0);
    EXPECT_EQ(Snapshot(folders), before);
  }
  EXPECT_EQ(asRoot({"status"}), LibraryAdministrator::kNotRunning);
  EXPECT_EQ(Snapshot(folders), before);

  ASSERT_EQ(asRoot({"set-library-name", "Plans"}), 0);
  ASSERT_EQ(asRoot({"group-add", "Plan readers", "reader"}), 0);
  // After two changes, every entry is still owned by kOwner.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    struct stat status {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kOwner) << entry.path();
    EXPECT_EQ(status.st_gid, kOwner) << entry.path();
    const auto was = before.find(entry.path().string());
    if (was != before.end()) {
      // The owner, group and mode at the start of the earlier snapshot (up to its second space)
      // must match the entry now, so modes are kept as well.
      EXPECT_EQ(was->second.substr(0, was->second.find(' ', was->second.find(' ') + 1)),
                std::to_string(kOwner) + ":" + std::to_string(kOwner) + " " + std::to_string(status.st_mode))
          << entry.path();
    }
  }

  // A folder only root may write: the refusal names the user the command writes as.
  const std::string closed = scratch_ / "closed";
  // Only root may write this 0700 folder; the command acting as kOwner may not.
  ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
  const std::string said = scratch_ / "said.txt";
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"certificate", "ann", closed + "/ann.wxc"}, {"backup", closed + "/copy"}}) {
    SCOPED_TRACE(command.front());
    EXPECT_EQ(InChild([&] {
                std::ofstream report(said);   // opened while still root
                const int status = Admin(command);
                report << err_.str();
                return status;
              }),
              LibraryAdministrator::kRefused);
    EXPECT_NE(platform::ScratchFolder::Read(said).find("Permission denied: Wexmoor writes as uid " +
                                                       std::to_string(kOwner) +
                                                       ", who may not write there; name a folder that user may write"),
              std::string::npos)
        << platform::ScratchFolder::Read(said);
    EXPECT_FALSE(platform::fs::Exists(command.back()));
  }
  // An inventory the owner may not read: the remedy is its owner, not a repair.
  const std::string inventory = library_.rootPath + "/" + CWexmoorDoc::kInventoryFileName;
  // Owned by root with mode 0600, so kOwner cannot read the inventory.
  ASSERT_EQ(::chown(inventory.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(inventory.c_str(), 0600), 0);
  EXPECT_EQ(InChild([&] {
              std::ofstream report(said);
              const int status = Admin({"show"});
              report << err_.str();
              return status;
            }),
            LibraryAdministrator::kRefused);
  const std::string refused = platform::ScratchFolder::Read(said);
  EXPECT_NE(refused.find("(Permission denied): its owner or mode keeps out uid " + std::to_string(kOwner) +
                         ", as whom Wexmoor runs"),
            std::string::npos)
      << refused;
  // The refusal names the owner or mode as the cause, not a repair.
  EXPECT_EQ(refused.find("repair or restore"), std::string::npos) << refused;
}

// What the server's start would finish, sweep, make or take back is left to it: the
// commands that read a stopped library or a backup change no byte, owner or mode
// of either, their working folders included, in any of these states (each added to
// the ones before, which the commands leave as they were).
TEST_F(AdminCommandTest, TheCommandsThatReadLeaveWhatTheStartWouldFinishAsItWas) {
  ASSERT_TRUE(server_.Start());
  ASSERT_TRUE(server_.AddUser("ann", "secret", false));
  const std::string project = NewProject("Plans");
  FileStatistics added;
  ASSERT_EQ(server_.Document().AddDocument("plan.txt", project, "ann", "", Received("v1"), 2, added), 0);
  server_.Stop();
  const std::string root = library_.rootPath;
  const std::string journal = root + "/" + CWexmoorDoc::kJournalFolderName;
  const std::string copy = scratch_ / "copy";
  // True once the journal folder holds at least one entry, which a change cut short leaves there.
  const auto journalled = [&journal] {
    return platform::fs::IsFolder(journal) && !std::filesystem::is_empty(journal);
  };
  const struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string workingFolder;   // of the library the commands read
  } cases[] = {
      {"a backup made by backup",
       [&] {
         StartWithChannel();
         ASSERT_EQ(Admin({"backup", copy}), 0) << err_.str();
         server_.Stop();
       },
       copy},
      {"a change cut short in the journal",
       [&] {
         // Cuts AddDocument short at the first, second, and further disk changes, each in a child
         // that exits as if killed, until the journal holds an unfinished change; at most 99
         // tries.
         for (int n = 1; n < 100 && !journalled(); ++n) {
           InChild([&] {
             if (!server_.Start()) return 1;
             auto count = std::make_shared<int>(0);
             // The n-th disk change ends the child with _exit(0) in the middle of the change.
             platform::SetDiskChangeHookForTesting([count, n] {
               if (++*count == n) ::_exit(0);
             });
             FileStatistics more;
             return server_.Document().AddDocument("more.txt", project, "ann", "", Received("v2"), 2, more);
           });
         }
         ASSERT_TRUE(journalled());
       },
       library_.workingFolder},
      {"leftovers in TemporaryFiles", [&] { Received("left over"); }, library_.workingFolder},
      {"a TLS switch mark",
       [&] {
         ASSERT_EQ(Admin({"tls-init"}), 0) << err_.str();
         // Copies of the key and certificate under the next suffix, plus a switch mark, as a TLS
         // switch in progress would leave them.
         for (const std::string& file : {TlsSettings::KeyPath(root), TlsSettings::CertificatePath(root)}) {
           ASSERT_TRUE(platform::fs::CopyFile(file, file + TlsIdentityFiles::kNextSuffix,
                                              platform::fs::CopyMode::FailIfExists));
         }
         std::ofstream(root + "/" + TlsIdentityFiles::kSwitchMarkName) << "";
       },
       library_.workingFolder},
      {"a cut backup's folder",
       [&] {
         // A folder named as a cut backup's in the working folder, holding an empty inventory.
         const std::string cut = library_.workingFolder + "/" + BackupLeftover::kInProgressName;
         ASSERT_TRUE(platform::fs::CreateFolder(cut));
         std::ofstream(cut + "/" + CWexmoorDoc::kInventoryFileName) << "";
       },
       library_.workingFolder},
      {"no Journal folder", [&] { std::filesystem::remove_all(journal); }, library_.workingFolder},
  };
  // The lock folder is no part of either: a guard's lock file is made anew there.
  const std::vector<std::string> folders = {library_.workingFolder, root, copy};
  // The states accumulate: each case's prepare adds to what the earlier ones made.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Taken after prepare, so only what the commands do is compared.
    const std::map<std::string, std::string> before = Snapshot(folders);
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"users"}, {"show"}, {"groups"}, {"checked-out"}, {"rights", "ann"}, {"verify"}, {"status"}}) {
      SCOPED_TRACE(command.front());
      AdminIn(c.workingFolder, command);
      // Each command may succeed or refuse, but none may fail to open the library.
      EXPECT_EQ(err_.str().find("could not be opened"), std::string::npos) << err_.str();
      EXPECT_EQ(Snapshot(folders), before);
    }
  }
  // A folder that holds no library is told so, and nothing is made in it.
  const std::string empty = scratch_ / "empty";
  ASSERT_TRUE(platform::fs::CreateFolder(empty));
  // A root path file whose text names this empty folder.
  scratch_.Put("empty/" + std::string(CWexmoorDoc::kRootPathFileName), "\"" + empty + "\",\"\",0");
  const std::map<std::string, std::string> before = Snapshot({empty});
  EXPECT_EQ(AdminWith({empty, "", library_.lockFolder, {"verify"}}), 1);
  EXPECT_NE(err_.str().find("the folder " + empty + " holds no library"), std::string::npos) << err_.str();
  // verify makes nothing in it.
  EXPECT_EQ(Snapshot({empty}), before);
}

// Without a library, a command that reads makes none; the first command that makes
// one (add-user before the first start) gives it its TLS pair, and the certificate
// it writes pins it.
TEST_F(AdminCommandTest, ALibraryMadeByTheShellServesTlsFromTheFirstDay) {
  const std::string work = scratch_ / "new-work";
  const std::string root = scratch_ / "new-root";
  ASSERT_TRUE(platform::fs::CreateFolder(work));
  // users on a folder with no library is refused.
  EXPECT_EQ(AdminWith({work, root, library_.lockFolder, {"users"}}), 1);
  EXPECT_NE(err_.str().find("No library is kept in " + work), std::string::npos) << err_.str();
  EXPECT_FALSE(platform::fs::Exists(root));
  EXPECT_FALSE(platform::fs::Exists(work + "/" + CWexmoorDoc::kRootPathFileName));

  const std::string certificate = scratch_ / "ann.wxc";
  // add-user makes the library, giving it its TLS key first.
  ASSERT_EQ(AdminWith({work, root, library_.lockFolder, {"add-user", "ann", certificate}}), 0) << err_.str();
  EXPECT_NE(out_.str().find("serves TLS only"), std::string::npos) << out_.str();
  const std::optional<TlsSettings> settings = TlsSettings::Load(root);
  ASSERT_TRUE(settings.has_value());
  // A library made this way requires TLS.
  EXPECT_EQ(settings->GetMode(), TlsSettings::Mode::Required);
  std::string text;
  ASSERT_EQ(CertificateFile::Read(certificate, text), CertificateFile::ReadResult::Read);
  const std::optional<CertificatePin> pin = CertificatePin::Find(text);
  ASSERT_TRUE(pin.has_value()) << text;
  EXPECT_EQ(pin->fingerprint, TlsSettings::Fingerprint(root));
  // A second command finds the library made: no new key.
  ASSERT_EQ(AdminWith({work, root, library_.lockFolder, {"add-user", "bob"}}), 0) << err_.str();
  // The second command makes no new key, so the fingerprint is unchanged.
  EXPECT_EQ(TlsSettings::Fingerprint(root), pin->fingerprint);
}

// The files a command names are the caller's: a caller with a view of the files of
// its own (here a mount namespace with a folder the server cannot see, as a service's
// private /tmp hides the caller's) finds the certificate and the backup where it
// named them, relative or absolute, and the server's view holds neither.
TEST_F(AdminCommandTest, FilesLandWhereTheCallerNamesThemEvenWhereTheServerSeesOtherFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  StartWithChannel();
  ASSERT_TRUE(server_.AddUser("ann", "secret"));
  const std::string hidden = scratch_ / "hidden";
  ASSERT_TRUE(platform::fs::CreateFolder(hidden));
  // Relative names are the caller's current folder's, which gets a view of its own too.
  const std::string current = platform::WorkingFolder();
  struct Case {
    std::vector<std::string> command;
    std::string view;    // the folder the caller sees otherwise than the server
    std::string lands;   // in it
  };
  const std::string rootPathFile = std::string("/") + CWexmoorDoc::kRootPathFileName;
  const Case cases[] = {
      {{"certificate", "ann", hidden + "/ann.wxc"}, hidden, "ann.wxc"},
      {{"certificate", "ann", "relative.wxc"}, current, "relative.wxc"},
      {{"backup", hidden + "/copy"}, hidden, "copy" + rootPathFile},
      {{"backup", "relative-copy"}, current, "relative-copy" + rootPathFile},
  };
  // Each case runs in a child with a tmpfs mounted over `view` in its own mount namespace: the
  // child sees an empty folder there, while the server, running in the parent, sees the original.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command.back());
    const std::string& view = c.view;
    const std::string lands = view + "/" + c.lands;
    const int result = InChild([&] {
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", view.c_str(), "tmpfs", 0, "mode=0700") != 0) {
        return 77;
      }
      // The child reaches the server over the socket. An exit status of 1 means refused, 2 that
      // the file is not where the caller named it, and 3 that the output shows a descriptor path
      // or not the caller's folder.
      if (Admin(c.command) != 0) return 1;
      if (!platform::fs::IsFile(lands)) return 2;
      // What the command said names the file as the caller did.
      if (out_.str().find("/proc/self/fd") != std::string::npos || out_.str().find(view) == std::string::npos) {
        return 3;
      }
      return 0;
    });
    if (result == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(result, 0);
    // In the parent's view, which the server shares, the file is absent.
    EXPECT_FALSE(platform::fs::Exists(lands));
  }
  // A folder the caller cannot open is refused before anything is sent.
  EXPECT_EQ(Admin({"backup", scratch_ / "no/such/copy"}), 1);
  EXPECT_NE(err_.str().find("cannot be opened (No such file or directory)"), std::string::npos) << err_.str();
}

// A restore rolls the records back to the backup and, by default, keeps the
// accounts as they are: who logged on since (with a newer code) still logs on, an
// account deleted since stays deleted and one added since stays. With
// --with-accounts the backup's accounts come back.
TEST_F(AdminCommandTest, RestoreRollsTheLibraryBackAndKeepsTheAccountsUnlessAskedNotTo) {
  StartWithChannel();
  std::optional<UserAccount> ann = server_.AddUser("ann", "secret", false);
  ASSERT_TRUE(ann);
  ASSERT_TRUE(server_.AddUser("bob", "secret", false));
  FileStatistics added;
  ASSERT_EQ(server_.Document().AddDocument("plan.txt", NewProject("Plans"), "ann", "", Received("v1"), 2, added), 0);
  const std::string copy = scratch_ / "copy";
  // The backup holds Plans with plan.txt, and the accounts ann and bob.
  ASSERT_EQ(Admin({"backup", copy}), 0) << err_.str();

  // After the backup: another project, bob deleted and cay added.
  ASSERT_EQ(server_.Document().AddDocument("late.txt", NewProject("Later"), "ann", "", Received("v2"), 2, added), 0);
  ASSERT_EQ(Admin({"delete-user", "bob"}), 0) << err_.str();
  ASSERT_TRUE(server_.AddUser("cay", "secret", false));
  const auto logsOn = [&]() -> std::string {
    std::unique_ptr<TestClient> client = server_.MakeClient(*ann);
    if (!client->Connect(server_.Port())) return "no connection";
    TestClient::Reply reply;
    if (client->Logon("ann", "secret", ann->GetLogonCode(), reply) != TestClient::ReceiveStatus::Ok) return "no answer";
    if (reply.message.GetMessageId() != MSGID_LOGON_ACCEPTED) return reply.message.GetBodyText();
    ann->SetLogonCode(reply.message.GetBodyText());
    return "accepted";
  };
  ASSERT_EQ(logsOn(), "accepted");   // ann's code is newer than the backup's now

  // A restore is refused while the server runs.
  EXPECT_EQ(Admin({"restore", copy}), 1);
  EXPECT_NE(err_.str().find("stop the server first"), std::string::npos) << err_.str();
  server_.Stop();
  // The scratch folder holds no backup.
  EXPECT_EQ(Admin({"restore", scratch_.Path()}), 1);
  EXPECT_NE(err_.str().find("holds no backup"), std::string::npos) << err_.str();
  // An unknown option is refused.
  EXPECT_EQ(Admin({"restore", copy, "--everything"}), 1);
  ASSERT_EQ(Admin({"restore", copy}), 0) << err_.str();
  EXPECT_NE(out_.str().find("is the library now: 1 projects, 1 documents, 1 versions (before: 2 projects, 2 "
                            "documents, 2 versions)"),
            std::string::npos)
      << out_.str();
  const std::string::size_type kept = out_.str().find("The library as it was is kept in ");
  ASSERT_NE(kept, std::string::npos) << out_.str();
  // 33 is the length of "The library as it was is kept in ", so `aside` is the rest of that line.
  const std::string aside = out_.str().substr(kept + 33, out_.str().find('\n', kept) - kept - 33);
  EXPECT_EQ(aside.rfind(library_.rootPath + ".before-restore-", 0), 0u) << aside;
  EXPECT_TRUE(platform::fs::IsFile(aside + "/" + ServerSettings::kUsersFileName));

  ASSERT_TRUE(server_.Start());
  // A default restore keeps the accounts: ann's newer code logs on, bob stays deleted and cay
  // stays.
  EXPECT_EQ(logsOn(), "accepted");
  EXPECT_FALSE(StoredByName("bob"));
  EXPECT_TRUE(StoredByName("cay"));
  ASSERT_EQ(Admin({"show"}), 0);
  EXPECT_NE(out_.str().find("Projects        1\n"), std::string::npos) << out_.str();
  server_.Stop();

  // With --with-accounts the backup's accounts come back: bob returns and cay is gone.
  ASSERT_EQ(Admin({"restore", copy, "--with-accounts"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("accounts, groups and TLS key are the backup's"), std::string::npos) << out_.str();
  // ann logged on since the backup: her certificate holds a code the backup never saw.
  EXPECT_NE(out_.str().find("These accounts' certificates no longer log on: issue each a new one (certificate NAME "
                            "FILE): ann.\n"),
            std::string::npos)
      << out_.str();
  EXPECT_TRUE(StoredByName("bob"));
  EXPECT_FALSE(StoredByName("cay"));
}

// A library root on a read-only file system: a change names the root and the
// reason, and nothing else is tried.
TEST_F(AdminCommandTest, AChangeToAReadOnlyRootSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  ASSERT_EQ(Admin({"add-user", "ann"}), 0) << err_.str();
  const std::string root = library_.rootPath;
  const int result = InChild([&] {
    // A bind mount of the root on itself, remounted read-only in a private namespace, makes only
    // the root unwritable, and only for this child.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(root.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, root.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return 77;
    }
    // WriteProblem's probe refuses set-library-name, naming the root and the system's reason,
    // while users still works.
    if (Admin({"set-library-name", "Plans"}) != LibraryAdministrator::kRefused) return 1;
    if (err_.str().find("The library root " + root + " cannot be written (Read-only file system); nothing changed") ==
        std::string::npos) {
      return 2;
    }
    return Admin({"users"}) == 0 ? 0 : 3;   // reading goes on
  });
  if (result == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(result, 0);
}
