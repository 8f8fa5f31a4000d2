/*
 * Imports a certificate: the file is read and checked, and the library's name, key and optional
 * TLS pin are taken from it. The work is done on copies of the entries and the current profile.
 * The user is asked before a different library of the same name, or a different pin, replaces the
 * known one. SaveBoth writes both files, and only when both are written do the copies replace
 * records_, so a declined or failed import leaves memory as it was. The folder choice, the former
 * name of a renamed library and the notice all follow from what Store finds in the copies.
 */
#include "client/records/CertificateImport.h"

#include "client/records/ClientAppState.h"
#include "client/records/FieldCursor.h"
#include "client/records/LibraryEntryFile.h"
#include "client/records/TextFileLines.h"
#include "common/CertificateFile.h"
#include "common/CertificatePin.h"
#include "common/StringHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/fs.h"
#include "platform/Notifier.h"

namespace {

constexpr const char* kRejected = "The certificate is invalid or corrupt and has been rejected";
constexpr const char* kSaveFailed = "Failed to save the imported certificate to disk";

// Replaces the "%s" in `format` with `text`; it is called only with formats that hold one.
std::string WithText(const char* format, const std::string& text) {
  const std::string pattern(format);
  const std::size_t at = pattern.find("%s");
  return pattern.substr(0, at) + text + pattern.substr(at + 2);
}

// A file's content before an import rewrites it, so a failed import can put it back.
class FileSnapshot {
 public:
  explicit FileSnapshot(const std::string& path) : path_(path), existed_(ReadWholeFile(path, content_)) {}
  bool Restore() const {
    // Puts the old content back, or deletes the file when it did not exist before the import.
    return existed_ ? platform::AtomicFile::Write(path_, content_) : platform::fs::DeleteFile(path_);
  }

 private:
  std::string path_;
  std::string content_;   // before existed_, which is read into it
  bool existed_;
};

}  // namespace

bool CertificateImport::ReadLibraryRecord(const std::string& text, LibraryRecord& library) {
  FieldCursor fields(text);
  fields.String(library.name).Int(library.keyLength).String(library.keyText);
  // Trimmed before the key check and before Store matches names and keys, so spaces around the
  // fields do not count.
  TrimString(library.name);
  TrimString(library.keyText);
  // The writer ends every record in a line feed: a text without one was cut short.
  return fields.Ok() && !fields.Rest().empty() && text.back() == '\n' &&
         LibraryConnection::IsValidKey(library.keyText, library.keyLength);
}

CertificateImport::Result CertificateImport::Import(const std::string& path) {
  // Checked before anything is read, so this result shows no notice.
  if (records_.currentProfile < 0 || records_.currentProfile >= static_cast<int>(records_.profiles.size())) {
    return Result::NoCurrentUser;
  }
  std::string text;
  switch (CertificateFile::Read(path, text)) {
    case CertificateFile::ReadResult::Unreadable:
      platform::NotifyText(WithText("Certificate [%s] does not exist or is not accessible", path),
                           platform::NotifyIcon::Error);
      return Result::Unreadable;
    case CertificateFile::ReadResult::TooLarge:
      // A file too large gets the same notice as a certificate that cannot be used.
      platform::NotifyText(kRejected, platform::NotifyIcon::Error);
      return Result::Rejected;
    case CertificateFile::ReadResult::Read:
      break;
  }
  LibraryRecord library;
  LibraryConnection connection;
  if (!ReadLibraryRecord(text, library) || !connection.ParseCertificate(text)) {
    platform::NotifyText(kRejected, platform::NotifyIcon::Error);
    return Result::Rejected;
  }
  // Without a pin, the fingerprint stays empty and the port 0, which Store takes for a certificate
  // made without TLS.
  if (const std::optional<CertificatePin> pin = CertificatePin::Find(text)) {
    library.tlsFingerprint = pin->fingerprint;
    library.tlsPort = pin->port;
  }
  return Store(library, connection);
}

CertificateImport::Result CertificateImport::Store(const LibraryRecord& library, LibraryConnection connection) {
  std::vector<LibraryEntry> entries = records_.entries;
  // `known` points into the copy, so writing through it leaves records_.entries alone until the
  // save succeeds.
  LibraryEntry* known = LibraryEntryFile::Find(entries, library.name);
  const bool otherKey =
      known != nullptr && (known->GetKeyText() != library.keyText || known->GetKeyLength() != library.keyLength);
  if (otherKey) {
    const platform::Notification question{
        WithText("A different library named %s is already known to this client.  Replace it?", library.name), "",
        platform::NotifyIcon::Question, platform::NotifyButtons::YesNo};
    if (platform::Notify(question) != platform::NotifyAnswer::Yes) return Result::Declined;
  }
  // A renamed library keeps its key: the entry of that key under another name is its former self.
  std::string formerName;
  // For example, a certificate naming "B" with the key of the known entry "A" sets formerName to
  // "A". "B" is then added beside "A", and "A" goes at the end once no connection names it.
  if (known == nullptr) {
    if (const LibraryEntry* renamed = LibraryEntryFile::FindKey(entries, library.keyText, library.keyLength)) {
      formerName = renamed->GetName();
    }
  }
  LibraryEntry entry(library.name, library.keyText, library.keyLength);
  // By default the entry takes the certificate's pin, which may be empty.
  entry.SetTlsPin(library.tlsFingerprint, library.tlsPort);
  // The pin belongs to the library, shared by all its accounts here: a certificate
  // made before TLS (another user's, say) must not take it away, and another pin
  // replaces it only when the user agrees.
  bool pinKept = false;
  // Only for the same library; a different library of that name, once the user agreed, takes the
  // certificate's pin as it is.
  if (known != nullptr && !otherKey && known->IsTlsPinned()) {
    if (library.tlsFingerprint.empty()) {
      entry.SetTlsPin(known->GetTlsFingerprint(), known->GetTlsPort());
      pinKept = true;
    } else if (library.tlsFingerprint != known->GetTlsFingerprint() || library.tlsPort != known->GetTlsPort()) {
      const platform::Notification question{
          "The certificate names another TLS key for the library " + library.name +
              " than the one this client trusts.  Replace the trusted key only when the library's administrator "
              "has read out the new fingerprint to you.\nTrusted: " + known->GetTlsFingerprint() + " (port " +
              std::to_string(known->GetTlsPort()) + ")\nIn the certificate: " + library.tlsFingerprint + " (port " +
              std::to_string(library.tlsPort) + ")\nReplace the trusted key?",
          "", platform::NotifyIcon::Question, platform::NotifyButtons::YesNo};
      if (platform::Notify(question) != platform::NotifyAnswer::Yes) return Result::Declined;
    }
  }
  if (known != nullptr) {
    *known = entry;
  } else {
    entries.push_back(entry);
  }

  // Read before the profile changes, so a failed save can put the modified flag back as it was.
  const bool wasModified = ClientAppState::AreUsersModified();
  UserProfile profile = records_.profiles[static_cast<std::size_t>(records_.currentProfile)];
  // One connection per library and user: the same user's earlier certificate is replaced, another user's kept.
  LibraryConnection* existing = profile.FindConnection(connection.GetName(), connection.GetUserNumber());
  if (existing == nullptr && !formerName.empty()) {
    existing = profile.FindConnection(formerName, connection.GetUserNumber());
  }
  // otherKey and formerName never hold together, because formerName is looked for only when no
  // entry has the name. A connection found under the former name with the same key gives
  // ReplacedRenamed.
  const Outcome outcome = existing == nullptr ? Outcome::Added
                          : otherKey          ? Outcome::ReplacedOtherLibrary
                          : formerName.empty() ? Outcome::Replaced
                                               : Outcome::ReplacedRenamed;
  // The same library keeps the local folder. Another library of the same name gets a fresh one, so
  // the two libraries' documents stay apart.
  if (existing != nullptr && !otherKey) {
    connection.SetLocalFolder(existing->GetLocalFolder());
  } else {
    const std::string base = EnsureTrailingBackslash(records_.workingFolder) + profile.GetLoginName() + "/" +
                             connection.GetUserText() + "/" + connection.GetName();
    // A numbered folder is also used when another connection of this profile already has the base
    // folder.
    connection.SetLocalFolder(otherKey || FolderInUse(profile, base) ? FreshFolder(base, profile) : base);
  }
  if (existing != nullptr) {
    *existing = connection;
    profile.MarkModified();
  } else {
    profile.AddConnection(connection);
  }
  // The former entry stays while any connection in any profile, such as another user's, still
  // names it.
  if (!formerName.empty() && !NamedByAnyConnection(formerName, profile)) {
    std::erase_if(entries, [&formerName](const LibraryEntry& old) { return old.GetName() == formerName; });
  }

  // On failure only the copies are dropped; records_ was not touched.
  if (!SaveBoth(entries, profile)) {
    if (!wasModified) ClientAppState::ClearUsersModified();
    platform::NotifyText(kSaveFailed, platform::NotifyIcon::Error);
    return Result::SaveFailed;
  }
  records_.entries = std::move(entries);
  records_.profiles[static_cast<std::size_t>(records_.currentProfile)] = profile;
  // Shown only after records_ holds the stored entries and profile.
  platform::NotifyText(ImportedText(outcome, connection, formerName) + ReachedText(entry, connection, pinKept));
  return Result::Imported;
}

std::string CertificateImport::ImportedText(Outcome outcome, const LibraryConnection& connection,
                                            const std::string& formerName) {
  std::string text = "Certificate imported for library \"" + connection.GetName() + "\"";
  if (outcome == Outcome::ReplacedRenamed) text += " (formerly \"" + formerName + "\")";
  text += ", user \"" + connection.GetUserText() + "\".\n";
  switch (outcome) {
    case Outcome::Added:
      return text + "It is a new entry in the list of libraries to open.";
    case Outcome::Replaced:
    case Outcome::ReplacedRenamed:
      return text + "It replaces this user's earlier certificate of the library; the local folder and its "
                    "mappings are kept.";
    case Outcome::ReplacedOtherLibrary:
      return text + "It replaces this user's certificate of the earlier library of that name; its documents go "
                    "to the new local folder " + connection.GetLocalFolder() + ".";
  }
  // Reached only for a value outside the enum.
  return text;
}

std::string CertificateImport::ReachedText(const LibraryEntry& entry, const LibraryConnection& connection,
                                           bool pinKept) {
  if (pinKept) {
    return "\nThis certificate was made without TLS, but the library stays pinned: it is reached over TLS, on "
           "port " + std::to_string(entry.GetTlsPort()) + ", as before.";
  }
  if (entry.IsTlsPinned()) return "\nThe library is reached over TLS, on port " + std::to_string(entry.GetTlsPort()) + ".";
  return "\nThe library is reached without TLS, on port " + std::to_string(connection.GetPort()) + ".";
}

bool CertificateImport::NamedByAnyConnection(const std::string& name, const UserProfile& changed) const {
  for (std::size_t p = 0; p < records_.profiles.size(); ++p) {
    // The stored current profile is stale here; `changed` stands in for it, so a connection just
    // moved to the new name is not counted under the former one.
    const UserProfile& profile =
        p == static_cast<std::size_t>(records_.currentProfile) ? changed : records_.profiles[p];
    for (int i = 0; i < profile.GetConnectionCount(); ++i) {
      if (profile.GetConnection(i)->GetName() == name) return true;
    }
  }
  return false;
}

bool CertificateImport::FolderInUse(const UserProfile& profile, const std::string& folder) {
  for (int i = 0; i < profile.GetConnectionCount(); ++i) {
    if (profile.GetConnection(i)->GetLocalFolder() == folder) return true;
  }
  return false;
}

bool CertificateImport::SaveBoth(const std::vector<LibraryEntry>& entries, const UserProfile& profile) {
  // The entries file is written first and put back if the users file then fails, so the two files
  // never disagree.
  const FileSnapshot entriesBefore(records_.entriesPath);
  if (!LibraryEntryFile::Save(records_.entriesPath, entries)) return false;
  std::vector<UserProfile> profiles = records_.profiles;
  // A copy of the profiles; records_.profiles changes only after Store sees success.
  profiles[static_cast<std::size_t>(records_.currentProfile)] = profile;
  if (!records_.usersFile.Save(profiles)) {
    entriesBefore.Restore();
    return false;
  }
  return true;
}

std::string CertificateImport::FreshFolder(const std::string& base, const UserProfile& profile) const {
  // Numbering starts at 2 after the taken base, so with "Lib" and "Lib2" in use the folder is
  // "Lib3". A candidate must be free both on disk and in this profile.
  for (int number = 2;; ++number) {
    const std::string candidate = base + std::to_string(number);
    if (!platform::fs::Exists(candidate) && !FolderInUse(profile, candidate)) return candidate;
  }
}
