// Runs the built server program as a child process.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <chrono>
#include <fstream>
#include <optional>
#include <map>
#include <utility>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/BuiltInKeys.h"
#include "common/CertificateFile.h"
#include "common/CertificatePin.h"
#include "platform/InstanceGuard.h"
#include "platform/ScratchFolder.h"
#include "platform/Socket.h"
#include "platform/fs.h"
#include "server/admin/AdminWire.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/ServerSettings.h"
#include "server/store/TlsIdentityFiles.h"
#include "server/store/TlsSettings.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/FreePort.h"
#include "testsupport/TestClient.h"

namespace {

// The server program; with `headless` the arguments follow "--headless".
// `environment` (none: this process's) is the child's whole environment.
std::unique_ptr<ChildProcess> StartServer(const std::vector<std::string>& arguments, bool headless = true,
                                          const std::vector<std::string>* environment = nullptr) {
  // --headless goes first; with headless false the arguments go exactly as given, which lets the
  // help test put "admin" first, where main looks for it.
  std::vector<std::string> all;
  if (headless) all.push_back("--headless");
  all.insert(all.end(), arguments.begin(), arguments.end());
  ChildProcess::Options options;
  // ownEnvironment makes the given list the child's whole environment, so anything not listed,
  // such as a display variable, is absent.
  if (environment != nullptr) {
    options.environment = *environment;
    options.ownEnvironment = true;
  }
  return std::make_unique<ChildProcess>(WEXMOOR_PROGRAM, all, options);
}

// Name -> content of every file in `folder`.
std::map<std::string, std::string> FilesIn(const std::string& folder) {
  // Subfolders are skipped; a failed listing is reported as a test failure and gives an empty map.
  std::vector<platform::fs::FolderEntry> entries;
  EXPECT_TRUE(platform::fs::ListFolder(folder, entries));
  std::map<std::string, std::string> files;
  for (const auto& entry : entries) {
    if (!entry.isFolder) files[entry.name] = platform::ScratchFolder::Read(folder + "/" + entry.name);
  }
  return files;
}

// Each test gets a scratch folder with an empty library root, a working folder "work" and a users
// file carrying a free port, so a server started on root_ listens where the test connects.
class WexmoorProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_ / "library";
    ASSERT_TRUE(platform::fs::CreateFolder(root_));
    ASSERT_TRUE(platform::fs::CreateFolder(scratch_ / "work"));
    // The port is saved in the library's users file, from which the server takes its listening
    // port, as the "Listening port is" check shows.
    port_ = testsupport::FreeListeningPort();
    ServerSettings settings(CertificateBuiltInKey());
    ASSERT_TRUE(settings.EnsureUsersFile(root_));
    settings.SetPort(port_);
    ASSERT_TRUE(settings.SaveUsers(root_));
  }
  // --create-workdir lets each test name a fresh working folder, as the two-instance tests do with
  // work1 and work2, all on the one root_.
  std::vector<std::string> Arguments(const std::string& work) const {
    return {"--workdir", scratch_ / work, "--create-workdir", "--root", root_};
  }
  // "wexmoor admin" on the library of working folder `work`; `input` is its standard input.
  std::unique_ptr<ChildProcess> Admin(const std::vector<std::string>& command, const std::string& input,
                                      const std::string& work = "work") const {
    // "admin" must be the program's first argument for main to take the administration path, so it
    // goes ahead of --workdir.
    std::vector<std::string> all = {"admin", "--workdir", scratch_ / work, "--root", root_};
    all.insert(all.end(), command.begin(), command.end());
    ChildProcess::Options options;
    options.withInput = true;
    auto child = std::make_unique<ChildProcess>(WEXMOOR_PROGRAM, all, options);
    // Input is written and closed at once: a command that reads a password gets this line and then
    // end of input, and with "" it gets end of input only.
    child->WriteInput(input);
    child->CloseInput();
    return child;
  }

  platform::ScratchFolder scratch_;
  std::string root_;
  std::uint16_t port_ = 0;
};

// The users file and WexmoorRootPath.wxf are deleted while the server runs, so finding them after
// SIGTERM shows that the stop wrote them.
TEST_F(WexmoorProgramTest, ServesUntilTerminatedAndSavesOnTheWayOut) {
  const auto server = StartServer(Arguments("work"));
  ASSERT_TRUE(server->WaitForOutput("Active user count is 0\n")) << server->Output();
  EXPECT_NE(std::string::npos, server->Output().find("Library root path is [" + root_ + "]\n"));
  EXPECT_NE(std::string::npos, server->Output().find("Listening port is " + std::to_string(port_) + "\n"));

  // A plain connect shows that the reported port accepts connections.
  platform::Socket client = platform::Socket::Connect("127.0.0.1", port_);
  EXPECT_TRUE(client.IsOpen());
  client.Close();
  // Both files are written again by the shutdown.
  const std::string users = root_ + "/" + ServerSettings::kUsersFileName;
  const std::string rootFile = scratch_ / "work/WexmoorRootPath.wxf";
  ASSERT_TRUE(platform::fs::DeleteFile(users));
  ASSERT_TRUE(platform::fs::DeleteFile(rootFile));

  server->Signal(SIGTERM);
  EXPECT_EQ(0, server->Finish()) << server->Errors();
  EXPECT_TRUE(platform::fs::IsFile(users));
  // The root file holds the quoted root and two more fields, here "" and 0.
  EXPECT_EQ("\"" + root_ + "\",\"\",0", platform::ScratchFolder::Read(rootFile));
}

// A stop right after a refused logon still prints its console line.
TEST_F(WexmoorProgramTest, TheLinesOfTheLastSecondsBeforeAStopArePrinted) {
  // ann is saved before the server starts, so the server loads her with the users file.
  ServerSettings settings(CertificateBuiltInKey());
  ASSERT_TRUE(settings.LoadUsers(root_));
  UserAccount ann;
  ann.SetId(1);
  ann.SetName("ann");
  ann.SetPassword("secret");
  ann.SetConnectionType(UserAccount::kTcpIp);
  ann.GenerateKeyText();
  settings.AddUser(ann);
  ASSERT_TRUE(settings.SaveUsers(root_));
  const auto server = StartServer(Arguments("work"));
  ASSERT_TRUE(server->WaitForOutput("Active user count is 0\n")) << server->Output();
  // The client gets the same default key and ann's key text, so the wrong password is the only
  // thing that sets this logon apart.
  TestClient client(1, settings.GetDefaultKey(), ann.GetKeyText());
  ASSERT_TRUE(client.Connect(port_));
  TestClient::Reply reply;
  ASSERT_EQ(client.Logon("ann", "wrong", ann.GetLogonCode(), reply), TestClient::ReceiveStatus::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_REFUSED);

  // SIGTERM follows the refusal at once, so the refusal's line must be printed before the stop for
  // the checks below to pass.
  server->Signal(SIGTERM);
  EXPECT_EQ(0, server->Finish()) << server->Errors();
  const std::string output = server->Output();
  const std::size_t refused = output.find("Logon refused for ann (user 1) from 127.0.0.1:");
  EXPECT_NE(refused, std::string::npos) << output;
  EXPECT_LT(refused, output.find("Wexmoor stopped\n")) << output;
}

// work1 and work2 differ but share root_, so the second start meets the first through the root;
// the first keeps serving and still stops with 0.
TEST_F(WexmoorProgramTest, SecondInstanceOnTheSameRootAborts) {
  const auto first = StartServer(Arguments("work1"));
  ASSERT_TRUE(first->WaitForOutput("Active user count is 0\n")) << first->Output();
  const auto second = StartServer(Arguments("work2"));
  EXPECT_NE(0, second->Finish());
  EXPECT_NE(std::string::npos,
            second->Errors().find("An instance of Wexmoor is already running and using the same Library root or the "
                                 "same listening Port.  Application aborting!"));
  first->Signal(SIGTERM);
  EXPECT_EQ(0, first->Finish());
}

// What no restart mends ends the server with 78, which the service's unit does not
// restart on, and says what and as whom; another instance holding the library ends
// it with 1, which a later start may not meet.
TEST_F(WexmoorProgramTest, AServerThatCannotStartSaysWhyAndWhetherAStartLaterMayWork) {
  // The same pair of starts as above, here pinning the second's status at 1.
  const auto first = StartServer(Arguments("work1"));
  ASSERT_TRUE(first->WaitForOutput("Active user count is 0\n")) << first->Output();
  const auto second = StartServer(Arguments("work2"));
  EXPECT_EQ(1, second->Finish());
  first->Signal(SIGTERM);
  EXPECT_EQ(0, first->Finish());

  // The root file points into a parent folder that does not exist; the start must end with 78,
  // name the root and the user, and create nothing.
  const std::string gone = scratch_ / "unmounted/library";
  ASSERT_TRUE(platform::fs::CreateFolder(scratch_ / "work3"));
  // The record has the same three-field form the server writes on its way out.
  scratch_.Put("work3/" + std::string(CWexmoorDoc::kRootPathFileName), "\"" + gone + "\",\"\",0");
  const auto missing = StartServer({"--workdir", scratch_ / "work3"});
  EXPECT_EQ(78, missing->Finish());
  EXPECT_NE(std::string::npos, missing->Errors().find("the library root " + gone + ", which ")) << missing->Errors();
  EXPECT_NE(std::string::npos, missing->Errors().find("does not exist; the server runs as user ")) << missing->Errors();
  EXPECT_FALSE(platform::fs::Exists(gone));
}

TEST_F(WexmoorProgramTest, ALockFileThatIsALinkIsNamedAsTheReasonTheServerDoesNotStart) {
  // XDG_RUNTIME_DIR points at this folder, so the instance lock file for root_ is looked for here;
  // a symlink in its place must be named as the cause, not taken for another instance.
  const std::string locks = scratch_ / "locks";
  ASSERT_EQ(0, ::mkdir(locks.c_str(), 0700));
  const std::string lockFile = locks + "/" + platform::InstanceGuard::LockFileName(CWexmoorDoc::RootGuardName(root_));
  ASSERT_EQ(0, ::symlink((scratch_ / "elsewhere").c_str(), lockFile.c_str()));
  std::vector<std::string> environment;
  // Any inherited XDG_RUNTIME_DIR is dropped first, so the child sees only the scratch one.
  for (const std::string& variable : ChildProcess::EnvironmentWithoutDisplay()) {
    if (variable.rfind("XDG_RUNTIME_DIR=", 0) != 0) environment.push_back(variable);
  }
  environment.push_back("XDG_RUNTIME_DIR=" + locks);
  const auto server = StartServer(Arguments("work"), /*headless=*/true, &environment);
  EXPECT_EQ(78, server->Finish());
  EXPECT_NE(std::string::npos, server->Errors().find("the lock file " + lockFile + " is a link")) << server->Errors();
  EXPECT_EQ(std::string::npos, server->Errors().find("already running")) << server->Errors();
}

TEST_F(WexmoorProgramTest, DamagedInventoryIsReportedAndLeftAsItIs) {
  // One top-level project whose next line is 1 MiB plus one byte long; the start must end with 78
  // and name the file and the project.
  const std::string inventory = root_ + "/WexmoorInventory.wxf";
  std::ofstream(inventory, std::ios::binary)
      << "Start Project\nA\n/lib/A\nA\n0\n0\n0\n" + std::string(1024 * 1024 + 1, 'x') + "\n";
  // A snapshot of every file's content in the root, compared after the failed start, so any
  // renamed, rewritten or added file fails the test.
  const std::map<std::string, std::string> before = FilesIn(root_);

  const auto server = StartServer(Arguments("work"));
  EXPECT_EQ(78, server->Finish());
  EXPECT_NE(std::string::npos, server->Errors().find(inventory + " cannot be read: top-level project 1 holds a line"))
      << server->Errors();
  EXPECT_TRUE(FilesIn(root_) == before) << "nothing set aside, replaced or added";
}

TEST_F(WexmoorProgramTest, BusyPortIsTriedAgainUntilItIsFree) {
  // The test holds the server's port; the server must print its retry line and begin listening
  // once the port is released.
  platform::Socket busy = platform::Socket::Listen(port_, 1);
  ASSERT_TRUE(busy.IsOpen());
  const auto server = StartServer(Arguments("work"));
  const std::string port = std::to_string(port_);
  const std::string busyLine = "Cannot listen on port " + port + ": Address already in use; trying again in 10 s\n";
  // The busy line must appear before the port is freed, or the retry path would go untested.
  ASSERT_TRUE(server->WaitForOutput(busyLine)) << server->Output() << server->Errors();
  busy.Close();
  ASSERT_TRUE(server->WaitForOutput("The port " + port + " is free: listening\n")) << server->Output();
  platform::Socket client = platform::Socket::Connect("127.0.0.1", port_);
  EXPECT_TRUE(client.IsOpen());
  client.Close();
  server->Signal(SIGTERM);
  EXPECT_EQ(0, server->Finish()) << server->Errors();
}

// With no display, a windowed build ends with 1 and points to "wexmoor --headless", while a build
// without windows ends with 64; neither writes the root file.
TEST_F(WexmoorProgramTest, WithoutHeadlessAndWithoutADisplayItSaysSoAndEnds) {
  const std::vector<std::string> environment = ChildProcess::EnvironmentWithoutDisplay();
  const auto server = StartServer(Arguments("work"), /*headless=*/false, &environment);
#ifdef WEX_WITH_UI
  EXPECT_EQ(1, server->Finish());
  EXPECT_NE(std::string::npos, server->Errors().find("no display")) << server->Errors();
  EXPECT_NE(std::string::npos, server->Errors().find("wexmoor --headless")) << server->Errors();
#else
  EXPECT_EQ(64, server->Finish());
  EXPECT_NE(std::string::npos, server->Errors().find("only --headless is supported")) << server->Errors();
#endif
  EXPECT_FALSE(platform::fs::IsFile(scratch_ / "work/WexmoorRootPath.wxf"));
}

TEST_F(WexmoorProgramTest, HelpPrintsTheUsageAndSucceeds) {
  const std::string missing = scratch_ / "missing";
  // Five cases, --help alone, with a missing working folder, with --headless, and the same two for
  // admin: each must print the usage on standard output, nothing on standard error, and create
  // nothing.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"--workdir", missing, "--help"}, {"--headless", "--help"},
        {"admin", "--help"}, {"admin", "--workdir", missing, "--help"}}) {
    // With headless false the arguments go exactly as listed, with "admin" first where given.
    const auto server = StartServer(arguments, /*headless=*/false);
    EXPECT_EQ(0, server->Finish()) << arguments.size() << ": " << server->Errors();
    EXPECT_EQ("", server->Errors());
    EXPECT_EQ(0u, server->Output().rfind("usage: wexmoor ", 0)) << server->Output();
  }
  EXPECT_FALSE(platform::fs::Exists(missing));
}

TEST_F(WexmoorProgramTest, AMissingWorkingFolderIsRefusedUnlessItIsToBeMade) {
  // Without --create-workdir a missing working folder ends the start with 78 and is left
  // uncreated.
  const std::string missing = scratch_ / "missing";
  const auto server = StartServer({"--workdir", missing, "--root", root_});
  EXPECT_EQ(78, server->Finish());
  EXPECT_NE(std::string::npos, server->Errors().find(missing + " does not exist; check --workdir")) << server->Errors();
  EXPECT_FALSE(platform::fs::Exists(missing));
}

TEST_F(WexmoorProgramTest, AFirstStartWithoutARootSaysWhichFolderBecameTheRoot) {
  // The working folder is root_ itself and no --root is given, so no root is recorded yet and the
  // working folder becomes the root.
  const auto server = StartServer({"--workdir", root_});
  ASSERT_TRUE(server->WaitForOutput("Active user count is 0\n")) << server->Output() << server->Errors();
  EXPECT_NE(std::string::npos, server->Output().find("the working folder \"" + root_ + "\" became the library root"))
      << server->Output();
  server->Signal(SIGTERM);
  EXPECT_EQ(0, server->Finish());
}

TEST_F(WexmoorProgramTest, AdminReachesTheRunningServerAndOtherwiseTheLibraryItself) {
  // The administration socket lives in the server's working folder, here "work".
  const std::string socket = scratch_ / (std::string("work/") + AdminWire::kSocketName);
  // Reads the saved users from disk; a default account when there is not exactly one user.
  const auto stored = [this] {
    ServerSettings settings(CertificateBuiltInKey());
    EXPECT_TRUE(settings.LoadUsers(root_));
    return settings.GetUserCount() == 1 ? *settings.GetUser(0) : UserAccount();
  };
  // No server runs yet, so the command writes the library itself; "secret" on standard input is
  // the password.
  const auto added = Admin({"add-user", "ann", scratch_ / "ann.wxc"}, "secret\n");
  ASSERT_EQ(0, added->Finish()) << added->Errors();
  EXPECT_TRUE(platform::fs::IsFile(scratch_ / "ann.wxc"));
  EXPECT_EQ("secret", stored().GetPassword());

  auto server = StartServer(Arguments("work"));
  ASSERT_TRUE(server->WaitForOutput("Active user count is 0\n")) << server->Output();
  struct stat status {};
  ASSERT_EQ(0, ::stat(socket.c_str(), &status));
  // Mode 0600 on the socket lets only the server's own user connect.
  EXPECT_EQ(0600u, status.st_mode & 0777);
  const auto renewed = Admin({"set-password", "ann"}, "newer\n");
  ASSERT_EQ(0, renewed->Finish()) << renewed->Errors();
  EXPECT_NE(std::string::npos, renewed->Output().find("User ann password set")) << renewed->Output();
  // The password must be on disk once the command has ended, before the next read.
  EXPECT_EQ("newer", stored().GetPassword()) << "saved before the reply";

  // A killed server leaves its socket: the next command works on the library, the
  // next server replaces the socket.
  server->Signal(SIGKILL);
  server->Finish();
  ASSERT_TRUE(platform::fs::Exists(socket));
  const auto changed = Admin({"set-password", "ann"}, "after the kill\n");
  EXPECT_EQ(0, changed->Finish()) << changed->Errors();
  server = StartServer(Arguments("work"));
  ASSERT_TRUE(server->WaitForOutput("Active user count is 0\n")) << server->Output();
  // Listing through the restarted server, which has replaced the stale socket, still shows ann.
  const auto listed = Admin({"users"}, "");
  EXPECT_EQ(0, listed->Finish()) << listed->Errors();
  EXPECT_NE(std::string::npos, listed->Output().find("ann ")) << listed->Output();
  server->Signal(SIGTERM);
  EXPECT_EQ(0, server->Finish()) << server->Errors();
  // An orderly stop removes the socket, unlike the kill above.
  EXPECT_FALSE(platform::fs::Exists(socket));

  const auto noPassword = Admin({"set-password", "ann"}, "");
  // Empty input gives end of input, so set-password has no password and ends with 1.
  EXPECT_EQ(1, noPassword->Finish());
  EXPECT_NE(std::string::npos, noPassword->Errors().find("No password was given")) << noPassword->Errors();
}

// A backup is a working folder of its own whose library can be listed, reconfigured and served
// while the live server runs on root_.
TEST_F(WexmoorProgramTest, ABackupIsAdministeredAndServedOnItsOwnPortBesideTheLiveServer) {
  const auto added = Admin({"add-user", "ann"}, "secret\n");
  ASSERT_EQ(0, added->Finish()) << added->Errors();
  const auto live = StartServer(Arguments("work"));
  ASSERT_TRUE(live->WaitForOutput("Active user count is 0\n")) << live->Output();
  const auto backup = Admin({"backup", scratch_ / "copy"}, "");
  ASSERT_EQ(0, backup->Finish()) << backup->Errors();
  const std::string liveUsers = platform::ScratchFolder::Read(root_ + "/" + ServerSettings::kUsersFileName);

  // The copy carries the live port, which the running server holds.
  const auto listed = Admin({"users"}, "", "copy");
  EXPECT_EQ(0, listed->Finish()) << listed->Errors();
  EXPECT_NE(std::string::npos, listed->Output().find("ann ")) << listed->Output();
  const std::uint16_t copyPort = testsupport::FreeListeningPort();
  // The copy's users file still names port_, held by the live server, so set-port moves it to a
  // free port before the copy starts.
  const auto moved = Admin({"set-port", std::to_string(copyPort)}, "", "copy");
  ASSERT_EQ(0, moved->Finish()) << moved->Errors();

  // No --root is given: the copy's own root file names its library.
  const auto copy = StartServer({"--workdir", scratch_ / "copy"});
  ASSERT_TRUE(copy->WaitForOutput("Active user count is 0\n")) << copy->Output() << copy->Errors();
  EXPECT_NE(std::string::npos, copy->Output().find("Listening port is " + std::to_string(copyPort) + "\n"));
  copy->Signal(SIGTERM);
  EXPECT_EQ(0, copy->Finish()) << copy->Errors();
  // The live users file is unchanged after the copy's run, so the copy wrote only its own library.
  EXPECT_EQ(liveUsers, platform::ScratchFolder::Read(root_ + "/" + ServerSettings::kUsersFileName));
  live->Signal(SIGTERM);
  EXPECT_EQ(0, live->Finish()) << live->Errors();
}

// What a stranger's attempt on the administration socket came to (a child's exit status).
enum StrangerOutcome { kDoorShut = 10, kServerRefused = 11, kServerAnswered = 12, kOther = 13 };

// As user 65534: asks the server at `socket` to delete "ann".
int ActAsStranger(const std::string& socket) {
  // Groups, then group id, then user id are dropped in that order, because after setuid the
  // process can no longer change its groups or group id.
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return kOther;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte is left for the terminating zero, which the zeroed address already holds.
  socket.copy(address.sun_path, sizeof address.sun_path - 1);
  // EACCES from connect means the socket's mode shut the stranger out; any other failure counts as
  // kOther.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return errno == EACCES ? kDoorShut : kOther;
  }
  // The request asks to delete ann, with the request's optional second part left empty.
  AdminWire::WriteFrame(fd, AdminWire::Encode(AdminWire::Request{{"delete-user", "ann"}, std::nullopt}));
  std::string body;
  AdminWire::Reply reply;
  if (!AdminWire::ReadFrame(fd, body, AdminWire::kMaxReplyBytes, AdminWire::kPeerBound) ||
      !AdminWire::Decode(body, reply)) {
    return kOther;
  }
  // Only status 1 with this text counts as the server refusing by the caller's user; any other
  // decoded reply counts as answered.
  const bool refused = reply.status == 1 && reply.err.find("only from the user it runs as") != std::string::npos;
  return refused ? kServerRefused : kServerAnswered;
}

TEST_F(WexmoorProgramTest, AStrangersConnectionToTheAdministrationSocketIsRefused) {
  // Taking another user's identity needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const auto added = Admin({"add-user", "ann"}, "secret\n");
  ASSERT_EQ(0, added->Finish()) << added->Errors();
  // The stranger may reach the folder; the socket's mode and the server decide.
  ASSERT_EQ(0, ::chmod(scratch_.Path().c_str(), 0755));
  const auto server = StartServer(Arguments("work"));
  ASSERT_TRUE(server->WaitForOutput("Active user count is 0\n")) << server->Output();
  // "work" is made by the server through --create-workdir, so its mode can be set only after the
  // server is up.
  ASSERT_EQ(0, ::chmod((scratch_ / "work").c_str(), 0755));
  const std::string socket = scratch_ / (std::string("work/") + AdminWire::kSocketName);
  const std::string users = root_ + "/" + ServerSettings::kUsersFileName;
  const struct {
    mode_t mode;
    int outcome;
  } cases[] = {{0600, kDoorShut}, {0666, kServerRefused}};
  for (const auto& c : cases) {
    ASSERT_EQ(0, ::chmod(socket.c_str(), c.mode));
    const std::string before = platform::ScratchFolder::Read(users);
    // A forked child takes the stranger's identity so the test process keeps root; _exit skips the
    // child's copy of the exit handlers, and the outcome travels as the exit status.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(ActAsStranger(socket));
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.outcome) << std::oct << c.mode << " " << status;
    // The users file is byte for byte the same after each case, so ann was not deleted.
    EXPECT_EQ(before, platform::ScratchFolder::Read(users));
  }
  server->Signal(SIGTERM);
  EXPECT_EQ(0, server->Finish()) << server->Errors();
}

// The datagram socket a service manager listens on for the service's state lines.
class ServiceManagerSocket {
 public:
  // SOCK_CLOEXEC keeps this descriptor from being inherited by the server the test starts.
  explicit ServiceManagerSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~ServiceManagerSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  ServiceManagerSocket(const ServiceManagerSocket&) = delete;
  ServiceManagerSocket& operator=(const ServiceManagerSocket&) = delete;

  bool Bound() const { return bound_; }
  // The next datagram, or nullopt after `waitMs` (20 s unless given).
  std::optional<std::string> Receive(int waitMs = 20000) const {
    // poll waits at most waitMs; with 0 it returns only a datagram that is already queued, which
    // the TLS test uses to drain the socket.
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, waitMs) != 1) return std::nullopt;
    char text[256];
    const ssize_t length = ::recv(fd_, text, sizeof text, 0);
    if (length < 0) return std::nullopt;
    return std::string(text, static_cast<std::size_t>(length));
  }

 private:
  int fd_;
  bool bound_ = false;
};

// WATCHDOG_USEC of 200000 asks for heartbeats within 0.2 s; the order checked is READY=1, a
// working connect, a WATCHDOG=1, and after SIGTERM a STOPPING=1 behind any further heartbeats.
TEST_F(WexmoorProgramTest, ServiceManagerHearsReadyOnceThePortListensThenHeartbeatsThenStopping) {
  const std::string notifySocket = scratch_ / "notify";
  const ServiceManagerSocket serviceManager(notifySocket);
  ASSERT_TRUE(serviceManager.Bound());
  std::vector<std::string> environment = ChildProcess::EnvironmentWithoutDisplay();
  environment.push_back("NOTIFY_SOCKET=" + notifySocket);
  environment.push_back("WATCHDOG_USEC=200000");
  const auto server = StartServer(Arguments("work"), /*headless=*/true, &environment);

  EXPECT_EQ(serviceManager.Receive(), "READY=1") << server->Errors();
  platform::Socket client = platform::Socket::Connect("127.0.0.1", port_);
  // READY=1 must already mean the port listens, so a connect made right after it has to succeed.
  EXPECT_TRUE(client.IsOpen()) << "ready before the port listens";
  client.Close();
  EXPECT_EQ(serviceManager.Receive(), "WATCHDOG=1");
  server->Signal(SIGTERM);
  std::optional<std::string> last;
  // Heartbeats may still arrive between SIGTERM and the stop, so they are skipped until another
  // datagram or a timeout.
  do {
    last = serviceManager.Receive();
  } while (last == "WATCHDOG=1");
  EXPECT_EQ(last, "STOPPING=1");
  EXPECT_EQ(0, server->Finish()) << server->Errors();
}

// A start that cannot serve what its settings promise (TLS required, its port not
// to be had) fails with 78 and the reason, and never tells the service manager it is ready.
TEST_F(WexmoorProgramTest, AStartWhoseRequiredTlsCannotListenEndsWith78AndTheReasonAndIsNeverReady) {
  // busy holds a free port, which the TLS settings then name, so a start that requires TLS cannot
  // listen there.
  const platform::Socket busy = platform::Socket::Listen(testsupport::FreeListeningPort(), 1);
  ASSERT_TRUE(busy.IsOpen());
  // An empty string from Make means the TLS identity files were made.
  ASSERT_EQ(TlsIdentityFiles::Make(root_, "127.0.0.1", false), "");
  TlsSettings tls;
  tls.SetMode(TlsSettings::Mode::Required);
  tls.SetPort(busy.LocalPort());
  ASSERT_TRUE(tls.Save(root_));
  const std::string notifySocket = scratch_ / "notify";
  const ServiceManagerSocket serviceManager(notifySocket);
  ASSERT_TRUE(serviceManager.Bound());
  std::vector<std::string> environment = ChildProcess::EnvironmentWithoutDisplay();
  environment.push_back("NOTIFY_SOCKET=" + notifySocket);
  const auto server = StartServer(Arguments("work"), /*headless=*/true, &environment);

  // 78 with the reason traced from not listening down to the port's own error.
  EXPECT_EQ(78, server->Finish());
  EXPECT_NE(server->Errors().find("The server is not listening: No logon can be served: TLS is not served: cannot "
                                  "listen on port " + std::to_string(busy.LocalPort()) + ": Address already in use"),
            std::string::npos)
      << server->Errors();
  // Receive(0) reads only what was queued before the exit; any READY=1 among it fails the test.
  for (std::optional<std::string> told = serviceManager.Receive(0); told; told = serviceManager.Receive(0)) {
    EXPECT_NE(*told, "READY=1");
  }
}

}  // namespace

namespace {

// The command lines of the fenced "sh" blocks between the guide's walk-through marks.
std::vector<std::string> WalkThroughLines() {
  // ADMINISTRATION_GUIDE names the guide; if it cannot be read no lines come back, which the test
  // asserts against.
  std::ifstream guide(ADMINISTRATION_GUIDE);
  std::vector<std::string> lines;
  bool inWalkThrough = false;
  bool inBlock = false;
  for (std::string line; std::getline(guide, line);) {
    // The marks are checked before the skip, so collection starts after the opening mark and stops
    // at the closing one.
    if (line == "<!-- walk-through -->") inWalkThrough = true;
    if (line == "<!-- end of walk-through -->") inWalkThrough = false;
    if (!inWalkThrough) continue;
    // Only fences opened exactly as "```sh" are collected; any other fence, including a closing
    // one, turns collection off.
    if (line.rfind("```", 0) == 0) {
      inBlock = line == "```sh";
      continue;
    }
    if (inBlock && !line.empty()) lines.push_back(line);
  }
  return lines;
}

// Splits on whitespace; quotes are not honoured, so "a b" in quotes gives two words.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The service as the package runs it, with its folder /var/lib/wexmoor in a scratch
// folder and the programs of the build: the guide's commands run on it as written.
class PackagedService {
 public:
  // locks_ is a sibling folder ending in "-run", used as XDG_RUNTIME_DIR so the service's lock
  // files stay in the scratch area.
  explicit PackagedService(const std::string& folder) : folder_(folder), locks_(folder + "-run") {
    EXPECT_TRUE(platform::fs::CreateFolder(folder_));
    EXPECT_EQ(0, ::chmod(folder_.c_str(), 0750));   // as the package makes it
    EXPECT_EQ(0, ::mkdir(locks_.c_str(), 0700));
    for (const std::string& variable : ChildProcess::EnvironmentWithoutDisplay()) {
      if (variable.rfind("XDG_RUNTIME_DIR=", 0) != 0) environment_.push_back(variable);
    }
    environment_.push_back("XDG_RUNTIME_DIR=" + locks_);
  }
  ~PackagedService() { Stop(); }

  // Runs one line of the guide: its status, its output in `said`.
  int Run(const std::string& line, std::string& said) {
    // Each word is mapped into the scratch folder first, so the guide's paths under the service
    // and backup folders land there; sudo is dropped.
    std::vector<std::string> words = Words(line);
    for (std::string& word : words) word = InScratch(word);
    if (!words.empty() && words.front() == "sudo") words.erase(words.begin());
    said.clear();
    if (words.front() == "cd") {
      // The guide's reader works through sudo: a folder only its owner and group may enter is closed to them.
      current_ = words.at(1);
      struct stat status {};
      return ::stat(current_.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & S_IXOTH) != 0
                 ? 0
                 : 1;
    }
    // install is taken as making the folder named by its last word, then applying -m's octal
    // argument with chmod; "-m 0750" gives mode 0750.
    if (words.front() == "install") {
      const auto mode = std::find(words.begin(), words.end(), "-m");
      const bool made = platform::fs::CreateFolder(words.back());
      return made && (mode == words.end() || ::chmod(words.back().c_str(), std::stoul(*(mode + 1), nullptr, 8)) == 0)
                 ? 0
                 : 1;
    }
    // "systemctl stop" stops the service; any other systemctl line starts it, whatever its verb.
    if (words.front() == "systemctl") {
      if (words.at(1) == "stop") return Stop() ? 0 : 1;
      return Start() ? 0 : 1;
    }
    std::vector<std::string> program = {WEXMOOR_PROGRAM};
    // wexmoor-admin becomes the program's admin mode with the service's working folder and root
    // fixed, and the guide's own arguments follow them.
    if (words.front() == "wexmoor-admin") {
      program.insert(program.end(), {"admin", "--workdir", folder_, "--root", folder_ + "/library"});
    } else if (words.front() != "wexmoor") {
      ADD_FAILURE() << "the guide shows a command the walk-through cannot run: " << line;
      return 1;
    }
    program.insert(program.end(), words.begin() + 1, words.end());
    // As wexmoor-admin does: a restore stops a running service and starts it again.
    const bool restart = words.front() == "wexmoor-admin" && words.at(1) == "restore" && server_ != nullptr;
    if (restart && !Stop()) return 1;
    // sh changes into the folder of the last cd and then execs the command: $0 takes current_ and
    // $@ the program and its arguments, so relative paths resolve as they would for the guide's
    // reader.
    program.insert(program.begin(), {"-c", "cd \"$0\" && exec \"$@\"", current_});
    ChildProcess::Options options;
    options.environment = environment_;
    options.ownEnvironment = true;
    options.withInput = true;
    ChildProcess command("/bin/sh", program, options);
    // Every command gets "secret" on standard input, for any that asks for a password.
    command.WriteInput("secret\n");
    command.CloseInput();
    const int status = command.Finish();
    said = command.Output() + command.Errors();
    // The service is started again whatever the restore's status; only a failed start replaces
    // that status with 1.
    if (restart && !Start()) return 1;
    return status;
  }
  std::string Root() const { return folder_ + "/library"; }
  // A path of the guide's in the scratch folder: the service's folder and the backups' folder.
  std::string InScratch(const std::string& path) const {
    // A path that begins with one of the guide's folders has that part replaced, so
    // /var/lib/wexmoor/library becomes folder_ + "/library"; other paths go unchanged.
    for (const auto& [guide, scratch] : {std::pair<std::string, std::string>{kServiceFolder, folder_},
                                         std::pair<std::string, std::string>{kBackupsFolder, folder_ + "-backups"}}) {
      if (path.rfind(guide, 0) == 0) return scratch + path.substr(guide.size());
    }
    return path;
  }

 private:
  static constexpr const char* kServiceFolder = "/var/lib/wexmoor";
  static constexpr const char* kBackupsFolder = "/srv/wexmoor-backups";

  // A second Start is a no-op; the arguments are the unit's, with --new-library-tls so a library
  // this start makes serves TLS only.
  bool Start() {
    if (server_ != nullptr) return true;
    ChildProcess::Options options;
    options.environment = environment_;
    options.ownEnvironment = true;
    // The unit's ExecStart.
    server_ = std::make_unique<ChildProcess>(
        WEXMOOR_PROGRAM,
        std::vector<std::string>{"--headless", "--new-library-tls", "--workdir", folder_, "--root", Root()}, options);
    return server_->WaitForOutput("Active user count is 0\n");
  }
  // SIGTERM asks for the orderly stop; only exit status 0 counts as stopped, and the child is
  // dropped either way.
  bool Stop() {
    if (server_ == nullptr) return true;
    server_->Signal(SIGTERM);
    const bool stopped = server_->Finish() == 0;
    server_.reset();
    return stopped;
  }

  std::string folder_;
  std::string locks_;
  std::string current_ = "/";
  std::vector<std::string> environment_;
  std::unique_ptr<ChildProcess> server_;
};

// The fingerprint of the certificate's pin, or a fixed text when the file cannot be read or holds
// no pin.
std::string PinOf(const std::string& certificate) {
  std::string text;
  if (CertificateFile::Read(certificate, text) != CertificateFile::ReadResult::Read) return "no certificate";
  const std::optional<CertificatePin> pin = CertificatePin::Find(text);
  return pin ? pin->fingerprint : "no pin";
}

}  // namespace

// The administration guide's walk-through, run as written on a library of a
// scratch folder: each step ends as the guide says, and no step of the journey is
// missing from it.
TEST(AdministrationGuideTest, TheWalkThroughDoesWhatTheGuideSays) {
  platform::ScratchFolder scratch;
  const std::string service = scratch / "var-lib-wexmoor";
  PackagedService packaged(service);
  const std::string certificate = service + "/ann.wxc";
  std::string fingerprint;
  std::set<std::string> checked;
  const std::vector<std::string> lines = WalkThroughLines();
  ASSERT_FALSE(lines.empty()) << ADMINISTRATION_GUIDE;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    std::string said;
    ASSERT_EQ(0, packaged.Run(line, said)) << said;
    const std::vector<std::string> words = Words(line);
    // For a "sudo wexmoor-admin" line the subcommand is the third word, so "sudo wexmoor-admin
    // backup nightly" gives backup; any other line is keyed by its last word.
    const std::string command = words.size() > 2 && words[1] == "wexmoor-admin" ? words[2] : words.back();
    // The served fingerprint is read after every line and kept, so a --renew line is compared with
    // the one served before it.
    const std::string served = TlsSettings::Fingerprint(packaged.Root());
    if (command == "add-user") {
      EXPECT_NE(said.find("serves TLS only"), std::string::npos) << said;
      EXPECT_EQ(PinOf(certificate), served);
      checked.insert("a user before the first start, with TLS");
    } else if (command == "show") {
      EXPECT_NE(said.find("TLS required"), std::string::npos) << said;
      EXPECT_NE(said.find("Connected now   0"), std::string::npos) << said;
      checked.insert("the service started");
    } else if (command == "certificate") {
      EXPECT_EQ(PinOf(certificate), served);
      checked.insert("a certificate");
    } else if (command == "backup") {
      // A relative backup name is taken as below /srv/wexmoor-backups; the copy's root file must
      // name the library inside the copy.
      const std::string named = words.back()[0] == '/' ? words.back() : "/srv/wexmoor-backups/" + words.back();
      const std::string folder = packaged.InScratch(named);
      EXPECT_NE(platform::ScratchFolder::Read(folder + "/" + CWexmoorDoc::kRootPathFileName).find(folder + "/library"),
                std::string::npos);
      checked.insert(words.back()[0] == '/' ? "a backup to a full path" : "a backup to a relative path");
    } else if (command == "verify") {
      EXPECT_NE(said.find("No problem found"), std::string::npos) << said;
      checked.insert("a backup verified");
    } else if (command == "restore" || (words.size() > 3 && words[3] == "restore")) {
      EXPECT_NE(said.find("is the library now"), std::string::npos) << said;
      checked.insert("a restore");
    } else if (command == "tls-init" && words.back() == "--renew") {
      EXPECT_NE(served, fingerprint);
      checked.insert("a renewed TLS key");
    }
    fingerprint = served;
  }
  // Each of the eight steps must be met at least once, so a guide that drops a step fails here.
  EXPECT_EQ(checked, (std::set<std::string>{"a user before the first start, with TLS", "the service started",
                                            "a certificate", "a backup to a relative path", "a backup to a full path",
                                            "a backup verified", "a restore", "a renewed TLS key"}));
}
