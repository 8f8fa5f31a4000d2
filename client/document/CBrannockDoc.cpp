/*
 * Opens, runs and closes one library document and drives its pump. VisitLibrary reuses the
 * document of a connection index or makes one; OnOpenDocument copies the connection under the
 * profile lock, checks the name, builds the link with hooks, maps the root folder, loads the tree
 * and then starts the connection thread. That thread only blocks in Connect; its hooks bump atomic
 * counters and ask the application for a pass, whose ProcessMessages takes at most one reply and
 * moves the queue one step. Close and the destructor both stop and join the thread before anything
 * it uses is freed.
 */
#include "client/document/CBrannockDoc.h"

#include <charconv>
#include <chrono>
#include <vector>

#include "client/document/CBrannockApp.h"
#include "client/document/ClientHints.h"
#include "client/document/FileComparison.h"
#include "common/FileHelpers.h"
#include "common/MessageIds.h"
#include "common/NameValidation.h"
#include "common/StringHelpers.h"
#include "platform/fs.h"
#include "platform/Notifier.h"

namespace {

// `text` with its "%s" replaced by `name`.
std::string WithName(const std::string& text, const std::string& name) {
  std::string result = text;
  // Only the first "%s" is replaced; a text without one comes back unchanged.
  const std::size_t at = result.find("%s");
  if (at != std::string::npos) result.replace(at, 2, name);
  return result;
}

}  // namespace

CBrannockDoc::CBrannockDoc(CBrannockApp& app)
    : app_(app), publisher_(app.IsPublisher()), listCache_([this](const std::string& projectIndexName) { AskLists(projectIndexName); }) {}

void CBrannockDoc::AskLists(const std::string& projectIndexName) {
  if (ProjectNode::IsRootIndexName(projectIndexName)) return;
  // Recorded before sending, so a send the link refuses still counts as asked.
  listsAsked_.insert(projectIndexName);
  SendListDocuments(projectIndexName);
  SendListVersions(projectIndexName);
}

CBrannockDoc::~CBrannockDoc() {
  // The thread is joined first, so the save and the reset below never race the connection thread.
  StopConnection();
  SaveInventory();
  connection_.reset();
  // Batches still queued at destruction lose their owned files here, since they never leave the
  // queue normally.
  for (const InstructionBatch& batch : batches_) DeleteOwnedFiles(batch);
}

bool CBrannockDoc::SaveInventory() { return inventory_ != nullptr && inventory_->Save(tree_.GetRoot()); }

void CBrannockDoc::DeleteOwnedFiles(const InstructionBatch& batch) {
  for (const std::string& path : batch.GetOwnedFiles()) platform::fs::DeleteFile(path);
}

// ---- opening -------------------------------------------------------------------

std::optional<int> CBrannockDoc::ConnectionIndexFromPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string_view text(path);
  if (slash != std::string::npos) text.remove_prefix(slash + 1);
  // The '+' is stripped because std::from_chars does not take a leading plus. Examples:
  // "Libraries/+12" gives 12, "-3" gives -3, "+", "" and "12a" give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int index = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return index;
}

CBrannockDoc* CBrannockDoc::VisitLibrary(CBrannockApp& app, const std::string& path) {
  const std::optional<int> index = ConnectionIndexFromPath(path);
  if (!index) return nullptr;
  OpenLibraries& libraries = app.GetOpenLibraries();
  // One document per connection: a second one would log the same account on twice.
  LibraryDocument* open = libraries.Find([&](const LibraryDocument& document) {
    // Other kinds of library document may be open; the cast filters them out, so the match below
    // is known to be a CBrannockDoc.
    const auto* library = dynamic_cast<const CBrannockDoc*>(&document);
    return library != nullptr && library->GetConnectionIndex() == *index;
  });
  if (open != nullptr) return static_cast<CBrannockDoc*>(open);
  auto document = std::make_unique<CBrannockDoc>(app);
  // A refused document is destroyed here; no thread was started, so its destructor only stops
  // nothing and saves nothing.
  if (!document->OnOpenDocument(path)) return nullptr;
  return static_cast<CBrannockDoc*>(&libraries.Open(std::move(document)));
}

bool CBrannockDoc::OnOpenDocument(const std::string& path) {
  // Cleared so the pump ignores this document until the open finishes.
  openComplete_ = false;
  goodbye_ = false;
  const std::optional<int> index = ConnectionIndexFromPath(path);
  LibraryConnection connection;
  std::optional<LibraryEntry> entry;
  if (!index || !ReadConnection(*index, connection, entry)) return false;
  // The name becomes a folder level below "Libraries/": refuse it before anything is made.
  if (!IsValidStoredName(connection.GetName())) {
    platform::NotifyText(WithName(kUnsafeLibraryName, connection.GetName()), platform::NotifyIcon::Error);
    return false;
  }
  library_ = LinkNotice::LibraryOf(connection, entry ? &*entry : nullptr);
  if (!MakeConnection(connection, entry)) {
    // Keys that fit and a host name that does not resolve: the network's fault, not the certificate's.
    const bool nameNotFound =
        IPConnection::MakeCodec(connection, entry ? &*entry : nullptr).has_value() && !connection.ResolveAddress();
    platform::NotifyText(nameNotFound ? LinkNotice::FailedVisit(library_, LinkEnd::kNameNotFound, 0, "")
                                      : WithName(kUnusableConnection, connection.GetName()),
                         platform::NotifyIcon::Error);
    return false;
  }
  if (!CreateFolderPath(connection.GetLocalFolder())) {
    // No thread runs yet; dropping the link leaves the document with none, so IsLinkEnded is true.
    connection_.reset();
    return false;
  }
  LoadTree(connection);
  displayName_ = connection.GetName() + kDisplayNameSuffix;
  connectionName_ = connection.GetName();
  userText_ = connection.GetUserText();
  // Every field the hooks and the pump read is set before the thread starts.
  connectionIndex_ = *index;
  // Cleared before the thread starts, so no pass can take the new link for an ended one.
  connectionEnded_ = false;
  connectionThread_ = std::thread(&CBrannockDoc::RunConnection, this);
  tipsOn_ = true;
  // Set last: ProcessMessages does nothing until this is true.
  openComplete_ = true;
  return true;
}

bool CBrannockDoc::ReadConnection(int index, LibraryConnection& connection, std::optional<LibraryEntry>& entry) {
  {
    // The lock covers only the copy of the connection; the library entries are searched outside
    // it.
    platform::CriticalSection::Lock lock(app_.GetProfileLock());
    const UserProfile* user = app_.GetCurrentUser();
    const LibraryConnection* chosen = user == nullptr ? nullptr : user->GetConnection(index);
    if (chosen == nullptr || !chosen->IsTcpIp()) return false;
    connection = *chosen;
  }
  for (const LibraryEntry& known : app_.GetLibraryEntries()) {
    // The first entry of the same name is taken; with none the read still succeeds and the entry
    // stays empty.
    if (known.GetName() == connection.GetName()) {
      entry = known;
      break;
    }
  }
  return true;
}

void CBrannockDoc::LoadTree(const LibraryConnection& connection) {
  libraryFolder_ = connection.GetLocalFolder();
  inventory_ = std::make_unique<ProjectInventory>(libraryFolder_);
  tree_.Load(*inventory_);
  ProjectNode& root = tree_.GetRoot();
  // An unmapped root gets "Libraries/<library name>" below the working folder.
  if (root.GetLocalFolder().empty()) {
    const std::string folder =
        EnsureTrailingBackslash(app_.GetWorkingDirectory()) + kLibrariesFolder + connection.GetName();
    root.SetLocalFolder(folder, true);
    CreateFolderPath(folder);   // a folder that cannot be made now is made when a file lands
  }
}

// ---- the connection and its thread ----------------------------------------------

bool CBrannockDoc::MakeConnection(const LibraryConnection& connection, const std::optional<LibraryEntry>& entry) {
  IPConnection::Hooks hooks;
  // The hooks run on the link's side; each change asks the application for a pass so the pump sees
  // it.
  hooks.logonCodeChanged = [this](const std::string& libraryName, int userNumber, const std::string& code) {
    // A changed logons_ makes IsNewLogon true, which sends RefreshAfterLogon on the next pump
    // step.
    ++logons_;
    app_.UpdateLogonCode(libraryName, userNumber, code);
  };
  hooks.requestsAbandoned = [this](std::vector<Msg> requests) {
    NoteAbandonedRequests(requests);
    abandonedRequests_.Note();
    app_.GetOpenLibraries().GetPassRequests().Request();
  };
  hooks.linkRestored = [this] {
    abandonedRequests_.NoteRestored();
    app_.GetOpenLibraries().GetPassRequests().Request();
  };
  hooks.changed = [this] {
    ++receivedMessages_;
    app_.GetOpenLibraries().GetPassRequests().Request();
  };
  // The count of messages taken in picks the received-file names, so each message's files get
  // their own set.
  hooks.temporaryFileName = [this] { return app_.MakeReceivedFileName(receivedMessages_); };
  auto link = std::make_unique<IPConnection>(std::move(hooks));
  if (!link->SetConnection(connection, entry ? &*entry : nullptr)) return false;
  // The link is kept only when it accepted the account; otherwise connection_ stays null.
  connection_ = std::move(link);
  return true;
}

void CBrannockDoc::RunConnection() {
  // Connect returns only when the link ends; the flag and the pass request let the pump notice
  // that.
  connection_->Connect();
  connectionEnded_ = true;
  app_.GetOpenLibraries().GetPassRequests().Request();
}

void CBrannockDoc::StopConnection() {
  // Either may be missing: no link or no started thread is passed over.
  if (connection_ != nullptr) connection_->RequestStop();
  if (connectionThread_.joinable()) connectionThread_.join();
}

std::optional<std::string> CBrannockDoc::GetConnectingText() const {
  // Text only between the link being made and its first logon.
  if (connection_ == nullptr || connectionEnded_ || connection_->WasLoggedOn()) return std::nullopt;
  return LinkNotice::Connecting(library_);
}

bool CBrannockDoc::IsReady() const { return !connectionEnded_ && connection_ != nullptr && connection_->IsLoggedOn(); }

// ---- closing --------------------------------------------------------------------

void CBrannockDoc::OnCloseDocument() { app_.GetOpenLibraries().RequestClose(*this); }

void CBrannockDoc::Close() {
  // Logoff fails while a logon is under way; then no goodbye is waited for. The wait is at most
  // 10000 passes of 5 ms, about 50 s, plus pump time.
  if (connection_ != nullptr && !connectionEnded_ && connection_->Logoff()) {
    for (int pass = 0; pass < kLogoffPasses && !goodbye_; ++pass) {
      // With closing set the pump never closes the document, and on a gone link it sets goodbye_,
      // which ends this loop.
      ProcessMessages(true);
      if (!goodbye_) std::this_thread::sleep_for(std::chrono::milliseconds(kLogoffPassMs));
    }
  }
  // A logoff that could not be queued (logon under way) or went unanswered still
  // ends the link here: nothing may be freed under a running connection thread.
  StopConnection();
  SendHint(ClientHints::kQueueEmpty, UpdateHint::kTreeView);
}

void CBrannockDoc::OnClosePending() { SendHint(ClientHints::kQueueEmpty, UpdateHint::kTreeView); }

bool CBrannockDoc::IsClosePending() const { return app_.GetOpenLibraries().IsClosePending(*this); }

// ---- the pump and the tree request ----------------------------------------------

bool CBrannockDoc::ProcessMessages(bool closing) {
  if (!openComplete_) return false;
  FailAbandonedInstructions();
  // The handed-back lines are cleared only once the notice has taken them.
  if (abandonedRequests_.TellUser(handedBack_)) handedBack_.clear();
  Msg reply;
  if (IsLinkEnded()) {
    goodbye_ = true;
    // During Close nothing more is read; otherwise whole replies are drained one per pass before
    // the end is told and the document closed.
    if (closing) return false;
    // Replies that arrived whole before the end are still answers (their files included).
    if (connection_ != nullptr && connection_->Receive(reply) == IPConnection::kDone) {
      Dispatch(reply);
      return true;
    }
    TellLinkEnd();
    OnCloseDocument();
    return true;
  }
  bool moved = false;
  // A refresh after a new logon is skipped while closing.
  if (!closing && IsNewLogon() && IsReady()) {
    RefreshAfterLogon();
    moved = true;
  }
  if (connection_->Receive(reply) == IPConnection::kDone) {
    SendHint(ClientHints::kReplyReceived, UpdateHint::kTreeView);
    Dispatch(reply);
    moved = true;
  }
  // The queue moves on every step, with or without a reply.
  return ProcessNextInstruction() || moved;
}

void CBrannockDoc::TellLinkEnd() {
  // Told once, however many passes see the ended link.
  if (connection_ == nullptr || linkEndTold_) return;
  linkEndTold_ = true;
  const IPConnection& link = *connection_;
  // A visit that never logged on reports why the link ended, with both certificate fingerprints.
  if (!link.WasLoggedOn()) {
    platform::NotifyText(
        LinkNotice::FailedVisit(library_, link.GetEnd(), link.GetConnectError(), link.GetRefusalText(),
                                {link.GetExpectedFingerprint(), link.GetPresentedFingerprint()}),
        platform::NotifyIcon::Error);
    return;
  }
  const std::vector<std::string> unconfirmed = DescribeUnconfirmedWork();
  // Handed-back lines are part of the unconfirmed list just built, so they are not told again.
  handedBack_.clear();
  platform::NotifyText(LinkNotice::LostLink(library_, link.GetEnd(), link.GetReconnectEnd(), unconfirmed),
                       platform::NotifyIcon::Warning);
}

void CBrannockDoc::RequestProjectTree(bool force) {
  // A gone link is closed by the next pass's pump, never under the caller's feet.
  if (IsLinkEnded()) return;
  // A stored tree may be out of date: after a logon the server's is always asked for.
  if (IsNewLogon()) {
    RefreshAfterLogon();
    return;
  }
  const ProjectNode& root = tree_.GetRoot();
  // A named root not marked for refresh is shown from the held tree; anything else asks the
  // server.
  if (!force && !root.GetName().empty() && !root.IsRefreshNeeded()) {
    for (std::uint32_t view : {UpdateHint::kTreeView, UpdateHint::kDocumentListView, UpdateHint::kLocalFileListView}) {
      SendHint(ClientHints::kProjectTree, view);
    }
    return;
  }
  SendRequest(MSGID_REFRESH_PROJECTS, std::string());
}

// ---- hints ------------------------------------------------------------------------

void CBrannockDoc::SendHint(int code, std::uint32_t view) {
  const UpdateHint hint(view);
  views_.UpdateAllViews(code, &hint);
}

void CBrannockDoc::SetShownLocalFolder(const std::string& folder) {
  shownLocalFolder_ = folder;
  // Remembered by the library folder, so the same library opened again in this run finds it.
  app_.GetShownLocalFolders().Remember(libraryFolder_, folder);
}

std::string CBrannockDoc::GetStartLocalFolder() const {
  std::string folder = app_.GetShownLocalFolders().Find(libraryFolder_);
  // Fallback order: last shown folder, then the root's folder, then the working folder.
  if (folder.empty()) folder = tree_.GetRoot().GetLocalFolder();
  return folder.empty() ? app_.GetWorkingDirectory() : folder;
}

void CBrannockDoc::ChooseLocalFolder() { SendHint(ClientHints::kChooseLocalFolder, UpdateHint::kLocalFileListView); }

void CBrannockDoc::AddSelectedLocalFiles() { SendHint(ClientHints::kAddSelectedLocalFiles, UpdateHint::kLocalFileListView); }

void CBrannockDoc::SetCurrentProject(TreeItem item) {
  currentProjectItem_ = item;
  SendHint(ClientHints::kDocumentList, UpdateHint::kDocumentListView);
  // Choosing a project again is how a user asks to see the disk as it is now.
  SendHint(ClientHints::kDocumentList, UpdateHint::kLocalFileListView);
}

bool CBrannockDoc::CompareFiles(const std::string& first, const std::string& second) {
  return FilesHaveSameContent(first, second);
}
