/*
 * Runs the real server application for tests on scratch folders. The constructor creates the
 * working, library and lock folders. The first Start or PrepareLibrary writes a users file that
 * names a free port. Start then builds the application with the test's dispatcher and companion
 * starter and waits for its console to listen. The account helpers go through the process-wide
 * document, add each account to the publishers group, and read saved state back from the users
 * file or a project's files.
 */
#include "testsupport/TestServer.h"

#include <algorithm>

#include "common/BuiltInKeys.h"
#include "common/CertificateFile.h"
#include "platform/CriticalSection.h"
#include "platform/fs.h"
#include "server/engine/runtime/ServerConsole.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/ProjectFileList.h"
#include "server/store/ServerSettings.h"
#include "server/store/StoreFilePaths.h"
#include "server/store/TlsIdentityFiles.h"
#include "testsupport/FreePort.h"

namespace {

// Bound on Start's wait for the listener. A server not listening by then is stopped, and Start
// returns false.
constexpr std::chrono::milliseconds kListenerStartBound{10000};

}  // namespace

// `scratch_` is declared before the three paths, so it is built before they are derived from it.
TestServer::TestServer() : work_(scratch_ / "work"), root_(scratch_ / "library"), locks_(scratch_ / "locks") {
  for (const std::string& folder : {work_, root_, locks_}) platform::fs::CreateFolder(folder);
}

TestServer::~TestServer() { Stop(); }

bool TestServer::WriteUsersFileWithFreePort() {
  port_ = testsupport::FreeListeningPort();
  ServerSettings settings(CertificateBuiltInKey());
  // A port of 0 counts as failure. The users file is created if missing and loaded before the port
  // is set and saved, so the saved file keeps whatever accounts it already held.
  if (port_ == 0 || !settings.EnsureUsersFile(root_) || !settings.LoadUsers(root_)) return false;
  settings.SetRootPath(root_);
  settings.SetPort(port_);
  return settings.SaveUsers(root_);
}

bool TestServer::Start() {
  // Starting a running server succeeds without doing anything.
  if (app_) return true;
  // The users file and port are written only on the first start; later starts reuse both.
  if (port_ == 0 && !WriteUsersFileWithFreePort()) return false;
  auto app = std::make_unique<CWexmoorApp>();
  // The handler reaches `dispatcher_` through `this` on each request, so the application must be
  // stopped before this object goes away, as the destructor does.
  app->SetMessageHandler([this](RTE& engine, const Msg& request) { return dispatcher_.Dispatch(engine, request); });
  app->SetCompanionStarter(companion_);
  if (!app->InitInstance(CWexmoorApp::StartOptions{work_, locks_, root_})) return false;
  // `app_` is set only after a successful InitInstance. On failure the local pointer destroys the
  // application and IsRunning stays false.
  app_ = std::move(app);
  if (app_->GetConsole()->WaitForListener(kListenerStartBound) == ServerConsole::ListenerState::Listening) return true;
  // Stops a server that started but never listened, so it does not linger.
  Stop();
  return false;
}

CWexmoorApp::StartOptions TestServer::PrepareLibrary() {
  // Picks a port only when none was picked yet.
  if (port_ == 0) WriteUsersFileWithFreePort();
  return CWexmoorApp::StartOptions{work_, locks_, root_};
}

bool TestServer::WriteCertificate(int id, const std::string& path) const {
  ServerSettings& settings = Document().GetSettings();
  const int index = settings.FindUserIndex(id);
  std::string text;
  // A negative index means no account has this id.
  if (index < 0 || !settings.BuildCertificateText(index, text)) return false;
  // Appends the pin record for this root and port after the account's certificate text.
  return CertificateFile::Write(path, text + TlsSettings::CertificatePinRecord(root_, settings.GetPort()));
}

bool TestServer::EnableTls(TlsSettings::Mode mode) {
  if (port_ == 0 && !WriteUsersFileWithFreePort()) return false;
  // The TLS port is picked once and kept for later calls.
  if (tlsPort_ == 0) tlsPort_ = testsupport::FreeListeningPort();
  TlsSettings settings;
  settings.SetMode(mode);
  settings.SetPort(tlsPort_);
  // An existing identity is kept. Otherwise Make counts as successful when it returns an empty
  // string.
  const bool keyed = TlsIdentityFiles::Exists(root_) || TlsIdentityFiles::Make(root_, "127.0.0.1", false).empty();
  return tlsPort_ != 0 && keyed && settings.Save(root_);
}

std::string TestServer::TlsFingerprint() const { return TlsSettings::Fingerprint(root_); }

void TestServer::Stop() {
  // Does nothing when not running, so the destructor may follow an explicit Stop.
  if (!app_) return;
  app_->ExitInstance();
  app_.reset();
}

CWexmoorDoc& TestServer::Document() const { return *CWexmoorApp::GetDocument(); }

std::vector<std::string> TestServer::StatusLines() const { return app_->GetConsole()->GetStatusLines(); }

int TestServer::ActiveUserCount() const { return app_->GetConsole()->GetActiveUserCount(); }

namespace {

UserAccount NewTcpAccount(const std::string& name, const std::string& password, bool lockoutTrap) {
  UserAccount account;
  account.SetName(name);
  account.SetPassword(password);
  account.SetConnectionType(UserAccount::kTcpIp);
  account.SetLockoutTrap(lockoutTrap);
  account.GenerateKeyText();
  return account;
}

}  // namespace

std::optional<UserAccount> TestServer::AddUser(const std::string& name, const std::string& password, bool lockoutTrap) {
  UserAccount account = NewTcpAccount(name, password, lockoutTrap);
  // The document adds the account, then it joins the publishers group. The returned value is read
  // back from the settings.
  if (!Document().AddUser(account) || !JoinPublishers({account})) return std::nullopt;
  return Document().GetSettings().FindUser(account.GetId());
}

std::vector<UserAccount> TestServer::AddUsers(const std::vector<std::string>& names, const std::string& password) {
  // Holds the user table section for the whole batch, so id allocation, adding and the save happen
  // without other user changes in between.
  platform::CriticalSection::Lock hold(Document().GetUserTableSection());
  ServerSettings& settings = Document().GetSettings();
  // Ids first, while the table is small: each id is saved, the accounts only once.
  std::vector<UserAccount> accounts;
  for (const std::string& name : names) {
    accounts.push_back(NewTcpAccount(name, password, false));
    accounts.back().SetId(settings.AllocateUserId());
    // An id of -1 ends the batch with an empty result, before any account is added to the
    // settings.
    if (accounts.back().GetId() == -1) return {};
  }
  for (const UserAccount& account : accounts) settings.AddUser(account);
  // All accounts are added in memory first, then the users file is saved once.
  if (!settings.SaveUsers(root_) || !JoinPublishers(accounts)) return {};
  std::vector<UserAccount> added;
  for (const UserAccount& account : accounts) added.push_back(*settings.FindUser(account.GetId()));
  return added;
}

bool TestServer::JoinPublishers(const std::vector<UserAccount>& accounts) const {
  return Document().GetGroups().Change([&accounts](GroupTable& table) {
    Group* publishers = table.Find(LibraryGroups::kPublishers);
    // Fails when the library has no publishers group.
    if (publishers == nullptr) return false;
    for (const UserAccount& account : accounts) {
      // Skips accounts already in the group, so no member is listed twice.
      if (!publishers->HasMember(account.GetId())) publishers->members.push_back(account.GetId());
      // Raises `placedUpTo` to the highest id that joined; it is never lowered.
      table.placedUpTo = std::max(table.placedUpTo, account.GetId());
    }
    return true;
  });
}

std::unique_ptr<TestClient> TestServer::MakeClient(const UserAccount& account) const {
  // The default key comes from the library's settings, the user key from the account.
  return std::make_unique<TestClient>(static_cast<std::uint32_t>(account.GetId()),
                                      Document().GetSettings().GetDefaultKey(), account.GetKeyText());
}

std::optional<FileStatistics> TestServer::StoredDocument(const std::string& projectInternalName,
                                                         const std::string& name) const {
  const std::string folder = Document().GetProjectFolderPath(projectInternalName) + "/";
  ProjectFileList list;
  if (!list.Load(ProjectFileListPath(folder, projectInternalName)) || !list.Contains(name)) return std::nullopt;
  FileStatistics statistics;
  int lines = 0;
  // The name maps through the file list to its statistics file. A nonzero Load result means
  // failure, and the line count is not used.
  if (statistics.Load(StatisticsPath(folder, list.Lookup(name)), lines) != 0) return std::nullopt;
  return statistics;
}

std::optional<UserAccount> TestServer::StoredUser(int id) const {
  // Reads the users file fresh from disk rather than the running document, so it shows only what
  // was saved.
  ServerSettings settings(CertificateBuiltInKey());
  if (!settings.LoadUsers(root_)) return std::nullopt;
  return settings.FindUser(id);
}
