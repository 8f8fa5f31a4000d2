/*
 * Keeps the library's settings and user table in memory and moves them to and from one scrambled
 * users file. Loading goes through ReadUsersFile, which unscrambles the file, parses the header
 * and splits the counted accounts into usable and left-out ones. LoadUsers then adds left-out
 * records named only in kept copies, applies the trailing logon lines and takes everything over
 * under the latch. Every save builds its text under the latch, then writes it outside the latch
 * under the save section, keeping a copy of the loaded file first while a left-out record is
 * unkept. Logon changes join a shared UsersSaveGroup: ChangeUserForSave adds to the open group,
 * one WaitForSave caller runs SaveOpenGroup for everyone, and a failed write puts the changed
 * codes back.
 */
#include "server/store/ServerSettings.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <utility>

#include "common/RecordFields.h"
#include "common/StringHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Notifier.h"
#include "platform/fs.h"

// The header values of the users file, parsed before anything is taken over.
struct UsersFileHeader {
  std::string libraryName;
  // How many account lines ReadUsersFile tries to read after the header.
  int userCount = 0;
  int nextUserId = 0;
  std::string serverAddress;
  int port = 0;
  // Mail settings 1 to 5, in the order they stand in the header.
  std::string mailSettings[5];
  std::string defaultKey;
  int defaultKeyLength = 0;
};

// A users file as read: its header, the accounts the server can use, those it
// cannot, and the lines behind the accounts.
struct UsersFileContent {
  UsersFileHeader header;
  std::vector<UserAccount> usable;
  std::vector<ServerSettings::LeftOutAccount> leftOut;
  // The unread text after the counted accounts, handed to ReadLogonLines.
  std::string rest;
};

namespace {

// The constructor adds the users-file key to the codec as its only key, so every encode and decode
// uses index 0.
constexpr int kUsersFileKeyIndex = 0;
// The port, and below it the next user id, that EnsureUsersFile gives a new library.
constexpr int kNewLibraryPort = 6000;
constexpr int kNewLibraryNextUserId = 1;
constexpr const char* kPreviousCodeMarker = "previous code";
// Written behind every "previous code" line, where earlier readers stop reading.
constexpr const char* kLogonStateMarker = "logon state";
// Lines of an earlier build, which judged logons by their bytes: read past, never written.
constexpr const char* kSeenLogonMarker = "seen logon";

// TrimString works in place, so it trims a copy and the caller's string stays as it was.
std::string Trimmed(const std::string& value) {
  std::string copy = value;
  TrimString(copy);
  return copy;
}

bool IsDuplicateOf(const UserAccount& existing, const UserAccount& candidate) {
  if (existing.GetId() == candidate.GetId()) return true;
  if (existing.GetName() != candidate.GetName()) return false;
  if (existing.GetConnectionType() != candidate.GetConnectionType()) return false;
  switch (candidate.GetConnectionType()) {
    case UserAccount::kTcpIp:
      return existing.GetIpAddress() == candidate.GetIpAddress() || existing.GetIpAddress().empty() ||
             candidate.GetIpAddress().empty();
    case UserAccount::kEmail:
      return existing.GetEmailAddress() == candidate.GetEmailAddress();
    case UserAccount::kRas:
    case UserAccount::kDialIn:
      return existing.GetDialInField2() == candidate.GetDialInField2();
    default:
      return false;
  }
}

// Linear scan that returns the index of the first account the candidate duplicates, or -1 when
// none does.
int FirstDuplicate(const std::vector<UserAccount>& users, const UserAccount& candidate) {
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (IsDuplicateOf(users[i], candidate)) return static_cast<int>(i);
  }
  return -1;
}

// Index of the first account with that id, or -1.
int IndexOfId(const std::vector<UserAccount>& users, int id) {
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (users[i].GetId() == id) return static_cast<int>(i);
  }
  return -1;
}


// Every header field must find text left in front of it.
bool ParseHeader(std::string& text, UsersFileHeader& header) {
  // Each reader refuses once the text is used up, so a header cut short gives false. The && chain
  // stops at the first missing field, which can leave `header` partly filled.
  const auto readString = [&text](std::string& value) {
    if (text.empty()) return false;
    text = ReadStringField(value, text);
    return true;
  };
  const auto readInt = [&text](int& value) {
    if (text.empty()) return false;
    text = ReadIntField(value, text);
    return true;
  };
  bool ok = readString(header.libraryName) && readInt(header.userCount) && readInt(header.nextUserId) &&
            readString(header.serverAddress) && readInt(header.port);
  for (std::string& setting : header.mailSettings) ok = ok && readString(setting);
  return ok && readString(header.defaultKey) && readInt(header.defaultKeyLength);
}

// Whether an account of `users` stands for the left-out one: added again, or mended.
bool IsServed(const std::vector<UserAccount>& users, const ServerSettings::LeftOutAccount& account) {
  // Matching by name as well as id means an account added again under a new id still counts as
  // served.
  return std::any_of(users.begin(), users.end(), [&account](const UserAccount& user) {
    return user.GetId() == account.id || user.GetName() == account.name;
  });
}

// The pointer points into the vector and is valid only until the vector next grows or shrinks.
UserAccount* AccountWithId(std::vector<UserAccount>& accounts, int id) {
  const int index = IndexOfId(accounts, id);
  return index < 0 ? nullptr : &accounts[static_cast<std::size_t>(index)];
}

// The lines behind the counted accounts: the code each account last used and
// whether its codes crossed the plain wire. Reading
// stops at the first other line. An account without a state line comes from a
// file of an earlier build, which kept no record of the wire: its codes count as
// having crossed it, so that a replayed old logon never locks it.
void ReadLogonLines(std::string text, std::vector<UserAccount>& accounts) {
  // Ids that had a "logon state" line; every account not listed here is marked exposed at the end.
  std::vector<int> stated;
  while (!text.empty()) {
    std::string marker;
    std::string rest = ReadStringField(marker, text);
    // If the id field cannot be read, the id stays -1 and no account matches it.
    int id = -1;
    rest = ReadIntField(id, rest);
    UserAccount* account = AccountWithId(accounts, id);
    if (marker == kPreviousCodeMarker) {
      std::string code;
      rest = ReadStringField(code, rest);
      // Keeps the account's current code and sets the saved code as the previous one.
      if (account != nullptr) account->RestoreLogonCodes({account->GetLogonCode(), code});
    } else if (marker == kLogonStateMarker) {
      // The default of 1 makes an unreadable flag count as exposed.
      int exposed = 1;
      rest = ReadIntField(exposed, rest);
      if (account != nullptr) account->SetCodeExposed(exposed != 0);
      stated.push_back(id);
    } else if (marker == kSeenLogonMarker) {
      // The fingerprint is read only to step past it and is then dropped.
      std::string fingerprint;
      rest = ReadStringField(fingerprint, rest);
    } else {
      break;
    }
    // If nothing was consumed, the loop stops instead of reading the same line forever.
    if (rest.size() >= text.size()) break;
    text = std::move(rest);
  }
  for (UserAccount& account : accounts) {
    if (std::find(stated.begin(), stated.end(), account.GetId()) == stated.end()) account.SetCodeExposed(true);
  }
}

}  // namespace

// Changes that one save of the users file carries. `ended` is guarded by the group
// mutex; until it is set, the rest is guarded by the settings' latch. Its waiters
// wait on `changed` alone, so the end of one save wakes only those it concerns.
struct UsersSaveGroup {
  // One code change in the group: the account's codes before it, and the code it gave the account.
  // PutBackCodesLocked restores only accounts that still hold that code.
  struct Undo {
    int id;
    UserAccount::LogonCodes before;
    std::string codeAfter;
  };
  std::vector<Undo> undo;
  // Number of changes joined to the group; GetUnsavedChangeCount reports it while the group is
  // still open.
  std::size_t changes = 0;
  // Result of the group's write, set before `ended` and read by waiters once `ended` is true.
  bool saved = false;
  bool ended = false;
  std::condition_variable changed;   // ended, or no save runs while this group is open
};

// The first open group exists from construction, so ChangeUserForSave always has one to join.
ServerSettings::ServerSettings(const BuiltInKey& usersFileKey) : openGroup_(std::make_shared<UsersSaveGroup>()) {
  usersFileCodec_.Add(static_cast<int>(usersFileKey.size()), usersFileKey.data(), 1);
}

// --- user table ---

int ServerSettings::GetUserCount() const {
  std::shared_lock lock(latch_);
  return static_cast<int>(users_.size());
}

// Returns a copy, so later table changes do not affect the caller's account.
std::optional<UserAccount> ServerSettings::GetUser(int index) const {
  std::shared_lock lock(latch_);
  if (index < 0 || index >= static_cast<int>(users_.size())) return std::nullopt;
  return users_[static_cast<std::size_t>(index)];
}

int ServerSettings::FindUserIndex(int id) const {
  std::shared_lock lock(latch_);
  return IndexOfId(users_, id);
}

std::optional<UserAccount> ServerSettings::FindUser(int id) const {
  std::shared_lock lock(latch_);
  const int index = IndexOfId(users_, id);
  if (index < 0) return std::nullopt;
  return users_[static_cast<std::size_t>(index)];
}

std::optional<std::uint64_t> ServerSettings::FindSessionGeneration(int id) const {
  std::shared_lock lock(latch_);
  const int index = IndexOfId(users_, id);
  if (index < 0) return std::nullopt;
  return users_[static_cast<std::size_t>(index)].GetSessionGeneration();
}

// The caller must hold latch_. Mail settings 1 to 4 become server mail fields 1 to 4, and setting
// 5 becomes dial-in field 4.
void ServerSettings::CopySettingsIntoLocked(UserAccount& account) const {
  account.SetServerAddress(serverAddress_);
  account.SetServerPort(port_);
  account.SetServerMailField1(mailSettings_[0]);
  account.SetServerMailField2(mailSettings_[1]);
  account.SetServerMailField3(mailSettings_[2]);
  account.SetServerMailField4(mailSettings_[3]);
  account.SetDialInField4(mailSettings_[4]);
}

// Does no duplicate check and no save; AddUserChecked does both.
void ServerSettings::AddUser(UserAccount account) {
  std::unique_lock lock(latch_);
  CopySettingsIntoLocked(account);
  users_.push_back(std::move(account));
}

// `change` runs while the exclusive latch is held, so it must not call a method that takes latch_
// again.
bool ServerSettings::UpdateUser(int id, const std::function<void(UserAccount&)>& change) {
  std::unique_lock lock(latch_);
  const int index = IndexOfId(users_, id);
  if (index < 0) return false;
  change(users_[static_cast<std::size_t>(index)]);
  return true;
}

// Erasing shifts later accounts down one place, so indexes taken earlier may no longer point at
// the same account.
void ServerSettings::RemoveUser(int id) {
  std::unique_lock lock(latch_);
  const int index = IndexOfId(users_, id);
  if (index >= 0) users_.erase(users_.begin() + index);
}

void ServerSettings::RemoveAllUsers() {
  std::unique_lock lock(latch_);
  users_.clear();
}

int ServerSettings::FindDuplicate(const UserAccount& candidate) const {
  std::shared_lock lock(latch_);
  return FirstDuplicate(users_, candidate);
}

bool ServerSettings::AddUserChecked(UserAccount& account) {
  // AllocateUserId takes the save section and saves by itself, so it runs before this method takes
  // the section. An id allocated here stays used even if the account is then refused.
  if (account.GetId() == -1) {
    const int id = AllocateUserId();
    if (id == -1) return false;
    account.SetId(id);
  }
  platform::CriticalSection::Lock save(saveSection_);
  std::string plainText;
  std::string rootPath;
  {
    std::unique_lock lock(latch_);
    // The duplicate check and the append happen in one exclusive hold, so two adds of the same
    // account cannot both pass.
    if (FirstDuplicate(users_, account) != -1) return false;
    // Only the stored copy gets the server settings; the caller's account gets nothing back except
    // a newly allocated id.
    UserAccount stored = account;
    CopySettingsIntoLocked(stored);
    users_.push_back(std::move(stored));
    // The text is built in the same hold, so the file holds exactly this table; it is written
    // after the latch is released but under the save section.
    plainText = BuildPlainTextLocked();
    rootPath = rootPath_;
  }
  if (WriteUsersFile(rootPath, plainText)) return true;
  RemoveUser(account.GetId());  // the id was unique, so this is the account just added
  return false;
}

// --- values ---

std::string ServerSettings::GetLibraryName() const { return ReadShared(libraryName_); }

// Like the other setters, this changes memory only; the file changes on the next save.
void ServerSettings::SetLibraryName(const std::string& name) {
  std::unique_lock lock(latch_);
  libraryName_ = Trimmed(name);
}

std::string ServerSettings::GetServerAddress() const { return ReadShared(serverAddress_); }

void ServerSettings::SetServerAddress(const std::string& address) {
  std::unique_lock lock(latch_);
  serverAddress_ = Trimmed(address);
  // Every stored account takes the new address, the same way SetPort below spreads the port.
  for (UserAccount& account : users_) account.SetServerAddress(serverAddress_);
}

int ServerSettings::GetPort() const { return ReadShared(port_); }

void ServerSettings::SetPort(int port) {
  std::unique_lock lock(latch_);
  port_ = port;
  // Certificates are made from the account, so existing users must see the new port too.
  for (UserAccount& account : users_) account.SetServerPort(port_);
}

std::string ServerSettings::GetMailSetting1() const { return ReadShared(mailSettings_[0]); }

std::string ServerSettings::GetMailSetting2() const { return ReadShared(mailSettings_[1]); }

std::string ServerSettings::GetMailSetting3() const { return ReadShared(mailSettings_[2]); }

std::string ServerSettings::GetMailSetting4() const { return ReadShared(mailSettings_[3]); }

std::string ServerSettings::GetMailSetting5() const { return ReadShared(mailSettings_[4]); }

std::string ServerSettings::GetDefaultKey() const { return ReadShared(defaultKey_); }

int ServerSettings::GetDefaultKeyLength() const { return ReadShared(defaultKeyLength_); }

// Does not make a new key; GenerateDefaultKey uses this length the next time it runs.
void ServerSettings::SetDefaultKeyLength(int length) {
  std::unique_lock lock(latch_);
  defaultKeyLength_ = length;
}

void ServerSettings::GenerateDefaultKey() {
  std::unique_lock lock(latch_);
  defaultKey_ = UserAccount::RandomKeyText(defaultKeyLength_);
}

std::string ServerSettings::GetRootPath() const { return ReadShared(rootPath_); }

void ServerSettings::SetRootPath(const std::string& rootPath) {
  std::unique_lock lock(latch_);
  rootPath_ = Trimmed(rootPath);
}

// The last id handed out, because AllocateUserId increments before it returns.
int ServerSettings::GetNextUserId() const { return ReadShared(nextUserId_); }

// --- users file ---

std::string ServerSettings::UsersFilePath(const std::string& rootPath) {
  return EnsureTrailingBackslash(rootPath) + kUsersFileName;
}

// Fields go in the order ParseHeader and ReadUsersFile expect. The caller holds latch_; shared is
// enough. Example: two accounts, one with a previous code, give a header line, two account lines,
// one "previous code" line and two "logon state" lines.
std::string ServerSettings::BuildPlainTextLocked() const {
  std::string text = AppendStringField(libraryName_, "");
  text = AppendIntField(static_cast<int>(users_.size()), std::move(text));
  text = AppendIntField(nextUserId_, std::move(text));
  text = AppendStringField(serverAddress_, std::move(text));
  text = AppendIntField(port_, std::move(text));
  for (const std::string& setting : mailSettings_) text = AppendStringField(setting, std::move(text));
  text = AppendStringField(defaultKey_, std::move(text));
  text = AppendIntField(defaultKeyLength_, std::move(text));
  text = EndRecord(std::move(text));
  for (const UserAccount& account : users_) text = account.Save(text);
  for (const UserAccount& account : users_) {
    const std::string previous = account.GetLogonCodes().previous;
    // Accounts with no previous code get no line; on reload their previous code stays empty.
    if (previous.empty()) continue;
    text = AppendStringField(kPreviousCodeMarker, std::move(text));
    // The nested calls append the id first, then the code, then the record end.
    text = EndRecord(AppendStringField(previous, AppendIntField(account.GetId(), std::move(text))));
  }
  for (const UserAccount& account : users_) {
    // The marker comes before the id, the same order ReadLogonLines reads.
    text = AppendIntField(account.GetId(), AppendStringField(kLogonStateMarker, std::move(text)));
    text = EndRecord(AppendIntField(account.IsCodeExposed() ? 1 : 0, std::move(text)));
  }
  return text;
}

// Every caller holds saveSection_ and none holds latch_ here. KeepLoadedFile depends on that: it
// reads unkeptFile_ and then takes latch_ itself.
bool ServerSettings::WriteUsersFile(const std::string& rootPath, const std::string& plainText) const {
  // Every failure sets errno: callers tell the administrator its reason.
  if (rootPath.empty()) {  // never relative to the process's current folder
    errno = ENOENT;
    return false;
  }
  // A save without the copy would drop the left-out records for good.
  if (!KeepLoadedFile(rootPath)) return false;
  // Encode scrambles the buffer in place, so a copy is scrambled and the caller's text is left
  // alone.
  std::string scrambled = plainText;
  if (!usersFileCodec_.Encode(kUsersFileKeyIndex, static_cast<std::int64_t>(scrambled.size()), scrambled.data())) {
    errno = EINVAL;
    return false;
  }
  // Written to the path given, not to rootPath_.
  return platform::AtomicFile::WriteOwnerOnly(UsersFilePath(rootPath), scrambled);
}

bool ServerSettings::SaveUsers(const std::string& rootPath) const {
  // Taken before latch_, keeping the order section then latch; a shared latch is enough because
  // the table is only read.
  platform::CriticalSection::Lock save(saveSection_);
  std::string plainText;
  {
    std::shared_lock lock(latch_);
    plainText = BuildPlainTextLocked();
  }
  return WriteUsersFile(rootPath, plainText);
}

bool ServerSettings::EnsureUsersFile(const std::string& rootPath) {
  if (rootPath.empty()) return false;
  const std::string path = UsersFilePath(rootPath);
  // An existing file that opens is left untouched; nothing is checked or read.
  if (std::ifstream(path, std::ios::binary).is_open()) return true;
  if (platform::fs::Exists(path)) return false;  // there but unreadable: keep the accounts
  {
    std::unique_lock lock(latch_);
    // Resets only key, address, port, next id and users; the library name, mail settings and root
    // path stay as they are.
    defaultKeyLength_ = UserAccount::kDefaultKeyLength;
    defaultKey_ = UserAccount::RandomKeyText(defaultKeyLength_);
    serverAddress_ = kNewLibraryServerAddress;
    port_ = kNewLibraryPort;
    nextUserId_ = kNewLibraryNextUserId;
    users_.clear();
  }
  // Saves to the given root path, which can differ from rootPath_.
  return SaveUsers(rootPath);
}

bool ServerSettings::ReadUsersFile(const std::string& path, std::string& raw, UsersFileContent& content) const {
  if (!platform::fs::ReadWholeFile(path, raw)) return false;
  // `raw` keeps the scrambled bytes so LoadUsers can keep the file as it was; only the copy is
  // decoded.
  std::string text = raw;
  if (!usersFileCodec_.Decode(kUsersFileKeyIndex, static_cast<std::int64_t>(text.size()), text.data())) return false;
  // Text from the first zero byte on is dropped.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  if (!ParseHeader(text, content.header)) return false;
  // Stops early when the text runs out, so a count larger than the lines present gives fewer
  // accounts, not a failure.
  for (int i = 0; i < content.header.userCount && !text.empty(); ++i) {
    UserAccount account;
    std::string rest = account.Load(text);
    if (rest.size() >= text.size()) break;  // nothing consumed: stop rather than loop
    text = std::move(rest);
    // An account with an unusable key length is still read to its end, so the accounts after it
    // stay lined up.
    if (!UserAccount::IsUsableKeyLength(account.GetKeyLength())) {
      content.leftOut.push_back({account.GetName(), account.GetId(),
                                 "its key length " + std::to_string(account.GetKeyLength()) +
                                     " is not between 1 and " + std::to_string(UserAccount::kMaxKeyLength),
                                 path});
      continue;
    }
    content.usable.push_back(std::move(account));
  }
  // Whatever follows the last account read goes on as the logon lines.
  content.rest = std::move(text);
  return true;
}

void ServerSettings::AddKeptOnly(const std::string& rootPath, const std::vector<UserAccount>& usable,
                                 std::vector<LeftOutAccount>& leftOut) const {
  std::vector<platform::fs::FolderEntry> entries;
  if (!platform::fs::ListFolder(rootPath, entries)) return;
  // Sorting makes the order of copies fixed; when several copies leave out the same id, the first
  // name in order is the one reported.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const platform::fs::FolderEntry& entry : entries) {
    // Skips folders and any name that is not a kept copy.
    if (entry.isFolder || !IsKeptCopyName(entry.name)) continue;
    std::string raw;
    UsersFileContent copy;
    // A copy that cannot be read or parsed is skipped, not treated as an error.
    if (!ReadUsersFile(EnsureTrailingBackslash(rootPath) + entry.name, raw, copy)) continue;
    for (const LeftOutAccount& account : copy.leftOut) {
      const bool named = std::any_of(leftOut.begin(), leftOut.end(),
                                     [&account](const LeftOutAccount& other) { return other.id == account.id; });
      if (!IsServed(usable, account) && !named) leftOut.push_back(account);
    }
  }
}

bool ServerSettings::LoadUsers(const std::string& rootPath, const std::function<void(const std::string&)>& leftOut) {
  if (rootPath.empty()) return false;
  std::string raw;
  UsersFileContent content;
  if (!ReadUsersFile(UsersFilePath(rootPath), raw, content)) return false;
  const UsersFileHeader& header = content.header;
  // Checked before anything is taken over, so a bad file leaves the settings unchanged.
  if (!UserAccount::IsUsableKeyLength(header.defaultKeyLength)) {
    platform::NotifyText(UsersFilePath(rootPath) + ": the library's key length " +
                             std::to_string(header.defaultKeyLength) + " is not between 1 and " +
                             std::to_string(UserAccount::kMaxKeyLength) + ".",
                         platform::NotifyIcon::Error);
    return false;
  }
  // The accounts left out of this file, plus those only kept copies still hold.
  std::vector<LeftOutAccount> left = content.leftOut;
  AddKeptOnly(rootPath, content.usable, left);
  // Each left-out account is reported once, before the table changes.
  for (const LeftOutAccount& account : left) {
    if (leftOut) {
      leftOut(LeftOutText(account));
    } else {
      platform::NotifyText(LeftOutText(account), platform::NotifyIcon::Warning);
    }
  }
  // Codes and exposure flags are set on the loaded accounts before they enter the table.
  ReadLogonLines(std::move(content.rest), content.usable);
  {
    platform::CriticalSection::Lock save(saveSection_);
    // The raw bytes are kept only when this file itself left an account out; records found only in
    // kept copies already have their copy.
    unkeptFile_ = content.leftOut.empty() ? std::string() : std::move(raw);
  }

  std::unique_lock lock(latch_);
  libraryName_ = header.libraryName;
  nextUserId_ = header.nextUserId;
  serverAddress_ = header.serverAddress;
  port_ = header.port;
  for (int i = 0; i < 5; ++i) mailSettings_[i] = header.mailSettings[i];
  defaultKey_ = header.defaultKey;
  defaultKeyLength_ = header.defaultKeyLength;
  // Appends to the table; accounts already in it stay.
  users_.insert(users_.end(), content.usable.begin(), content.usable.end());
  leftOut_ = std::move(left);
  return true;
}

bool ServerSettings::IsKeptCopyName(const std::string& name) {
  const std::string prefix = kKeptCopyPrefix;
  // The name must be longer than the prefix: the prefix alone does not match.
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

std::vector<ServerSettings::LeftOutAccount> ServerSettings::GetLeftOutAccounts() const {
  std::shared_lock lock(latch_);
  std::vector<LeftOutAccount> left;
  for (const LeftOutAccount& account : leftOut_) {
    // Checked at call time, so an account added again since the load is no longer listed.
    if (!IsServed(users_, account)) left.push_back(account);   // not added again since the load
  }
  return left;
}

std::string ServerSettings::LeftOutText(const LeftOutAccount& account) {
  return account.file + ": the account \"" + account.name + "\" (number " + std::to_string(account.id) +
         ") is left out: " + account.reason + ".";
}

bool ServerSettings::KeepLoadedFile(const std::string& rootPath) const {
  // Nothing to keep: the save goes ahead.
  if (unkeptFile_.empty()) return true;
  const std::string base = EnsureTrailingBackslash(rootPath) + kKeptCopyPrefix + platform::FileStamp(platform::Now());
  std::string copy = base;
  // Finds a free name: base, then base-2, base-3 and so on.
  for (int n = 2; platform::fs::Exists(copy); ++n) copy = base + "-" + std::to_string(n);
  if (!platform::AtomicFile::WriteOwnerOnly(copy, unkeptFile_)) return false;
  // Cleared only after a successful write, so a failed copy is tried again on the next save and
  // only one copy is ever made.
  unkeptFile_.clear();
  std::unique_lock lock(latch_);
  for (LeftOutAccount& account : leftOut_) {
    if (!IsKeptCopyName(account.file.substr(account.file.find_last_of('/') + 1))) account.file = copy;
  }
  return true;
}

int ServerSettings::AllocateUserId() {
  platform::CriticalSection::Lock save(saveSection_);
  int id = 0;
  std::string plainText;
  std::string rootPath;
  {
    std::unique_lock lock(latch_);
    // Pre-increment: with nextUserId_ at 5, the new id is 6 and the file records 6.
    id = ++nextUserId_;
    plainText = BuildPlainTextLocked();
    rootPath = rootPath_;
  }
  return WriteUsersFile(rootPath, plainText) ? id : -1;
}

bool ServerSettings::BuildCertificateText(int index, std::string& text) {
  text.clear();
  platform::CriticalSection::Lock save(saveSection_);
  std::string certificate;
  std::string plainText;
  std::string rootPath;
  UserAccount before;
  std::string issuedCode;
  {
    std::unique_lock lock(latch_);
    if (index < 0 || index >= static_cast<int>(users_.size())) return false;
    UserAccount& account = users_[static_cast<std::size_t>(index)];
    // A full copy from before the new certificate, for putting back if the save fails.
    before = account;
    certificate = CertificateHeaderLocked() + account.BuildCertificateLine();
    // Read after BuildCertificateLine has run, so this is the newly issued code.
    issuedCode = account.GetLogonCode();
    plainText = BuildPlainTextLocked();
    rootPath = rootPath_;
  }
  if (WriteUsersFile(rootPath, plainText)) {
    text = std::move(certificate);
    return true;
  }
  std::unique_lock lock(latch_);
  const int current = IndexOfId(users_, before.GetId());
  // Puts back only while the account still holds the issued code, so a later change of its codes
  // is not undone.
  if (current >= 0 && users_[static_cast<std::size_t>(current)].GetLogonCode() == issuedCode) {
    users_[static_cast<std::size_t>(current)].TakeCertificateOf(before);
  }
  return false;
}

std::string ServerSettings::CertificateHeaderLocked() const {
  // Library name, default key length, then default key, one record.
  std::string header = AppendStringField(libraryName_, "");
  header = AppendIntField(defaultKeyLength_, std::move(header));
  header = AppendStringField(defaultKey_, std::move(header));
  return EndRecord(std::move(header));
}

// --- account changes saved in groups ---

ServerSettings::PendingSave ServerSettings::ChangeUserForSave(int id,
                                                              const std::function<UserChange(UserAccount&)>& change,
                                                              platform::CriticalSection& userTable) {
  std::size_t arrival = 0;
  {
    std::lock_guard group(groupMutex_);
    // Counted by round parity before waiting for userTable, so a save that starts meanwhile waits
    // for this change and carries it.
    arrival = round_ % 2;
    ++waitingChanges_[arrival];
  }
  PendingSave pending;
  {
    platform::CriticalSection::Lock hold(userTable);
    std::unique_lock lock(latch_);
    const int index = IndexOfId(users_, id);
    UserAccount* account = index < 0 ? nullptr : &users_[static_cast<std::size_t>(index)];
    // An absent account gives an empty UserChange, so no save is joined and the returned
    // PendingSave is empty.
    const UserChange done = account != nullptr ? change(*account) : UserChange{};
    if (done.save) {
      pending.group_ = openGroup_;
      ++openGroup_->changes;
      // Stores the account's code after the change, so PutBackCodesLocked can tell whether it
      // changed again later.
      if (done.codesBefore) openGroup_->undo.push_back({id, *done.codesBefore, account->GetLogonCode()});
    }
    // Still under the latch, so that a count never sees the change both made and waiting.
    std::lock_guard group(groupMutex_);
    if (--waitingChanges_[arrival] == 0) roundDrained_.notify_all();
  }
  return pending;
}

int ServerSettings::GetUnsavedChangeCount() {
  std::shared_lock lock(latch_);
  std::lock_guard group(groupMutex_);
  // Example: three changes in the open group, one waiting in round 0 and none in round 1 give 4.
  return static_cast<int>(openGroup_->changes + waitingChanges_[0] + waitingChanges_[1]);
}

ServerSettings::SaveOutcome ServerSettings::WaitForSave(const PendingSave& pending, const std::string& rootPath,
                                                        platform::CriticalSection& userTable) {
  // A change that needed no save counts as saved.
  if (!pending.IsNeeded()) return {true};
  UsersSaveGroup& mine = *pending.group_;
  std::unique_lock group(groupMutex_);
  while (!mine.ended) {
    if (groupSaving_) {
      // Woken when a save ends, either its own group's or the one that makes its group the next to
      // save.
      mine.changed.wait(group);
      continue;
    }
    // No save runs and this change is not saved yet, so it is in the open group.
    // The changes already queued for the section go first and join this save.
    groupSaving_ = true;
    // Flips the round, so changes arriving from now on count in the other slot. With round_ 4,
    // previousRound is 0 and round_ becomes 5.
    const std::size_t previousRound = round_++ % 2;
    roundDrained_.wait(group, [&] { return waitingChanges_[previousRound] == 0; });
    // Released during the write, so other changes and waiters are not held up.
    group.unlock();
    const auto [done, next] = SaveOpenGroup(rootPath, userTable);
    group.lock();
    // If `done` is this caller's group, the loop ends; otherwise it loops and may save its own
    // group next.
    done->ended = true;
    groupSaving_ = false;
    done->changed.notify_all();
    // One waiter of the group now open saves it at once.
    next->changed.notify_one();
  }
  return {mine.saved};
}

std::pair<std::shared_ptr<UsersSaveGroup>, std::shared_ptr<UsersSaveGroup>> ServerSettings::SaveOpenGroup(
    const std::string& rootPath, platform::CriticalSection& userTable) {
  // Wrapped in std::optional so userTable can be released early while saveSection_ stays held.
  std::optional<platform::CriticalSection::Lock> table(std::in_place, userTable);
  platform::CriticalSection::Lock save(saveSection_);
  std::shared_ptr<UsersSaveGroup> group;
  std::shared_ptr<UsersSaveGroup> next = std::make_shared<UsersSaveGroup>();
  std::string plainText;
  {
    std::unique_lock lock(latch_);
    // The changes from here on go to `next`; the text holds exactly those in `group`.
    group = std::exchange(openGroup_, next);
    plainText = BuildPlainTextLocked();
  }
  // The next group's changes go on while this one is written.
  table.reset();
  group->saved = WriteUsersFile(rootPath, plainText);
  if (!group->saved) {
    std::unique_lock lock(latch_);
    // Taken while saveSection_ is still held, so no later save can write before the put-back is
    // done.
    PutBackCodesLocked(*group);
  }
  return {group, next};
}

void ServerSettings::PutBackCodesLocked(UsersSaveGroup& group) {
  // Newest first, so an account changed twice ends with the codes it had before
  // both; one whose code changed since (a certificate, a later logon) keeps it.
  for (std::size_t i = group.undo.size(); i-- > 0;) {
    const int index = IndexOfId(users_, group.undo[i].id);
    // An account removed since the change is skipped.
    if (index < 0) continue;
    UserAccount& account = users_[static_cast<std::size_t>(index)];
    if (account.GetLogonCode() != group.undo[i].codeAfter) continue;
    account.RestoreLogonCodes(group.undo[i].before);
  }
}
