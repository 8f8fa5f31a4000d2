/*
 * Runs library administration commands given as a word list, such as "add-user NAME [FILE]",
 * against a library document. A fixed table maps each command name to its argument bounds, a Needs
 * value and the member that runs it. Check validates the name and the argument count and hands
 * back the Needs. Run repeats that lookup and calls the member with the words after the name.
 * Commands read or edit the user table under its critical section, hand group, TLS, backup,
 * restore and verify work to helper classes, and report through Done (standard output, plus a
 * change record when a server runs) or Refuse (error stream, kRefused).
 */
#include "server/admin/LibraryAdministrator.h"

#include <algorithm>
#include <cerrno>
#include <iomanip>

#include "common/PathParser.h"
#include "platform/CriticalSection.h"
#include "server/admin/CallerPaths.h"
#include "server/admin/CheckedOutList.h"
#include "server/admin/LibraryBackup.h"
#include "server/admin/LibraryRestore.h"
#include "server/admin/ProjectPlaces.h"
#include "server/admin/RunningServer.h"
#include "server/admin/LibraryVerifier.h"
#include "server/admin/ServerValues.h"
#include "server/admin/TlsAdministration.h"
#include "server/admin/UserAdministration.h"
#include "server/admin/UserCertificateIssuer.h"
#include "server/admin/UserDetails.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/RestoreLeftover.h"
#include "server/store/StoreFilePaths.h"
#include "server/store/ServerSettings.h"

namespace {

// Heading of every refusal ApplyDetails returns; the specific reason, when there is one, follows
// after a blank line.
constexpr const char* kInvalidDetails = "User details are invalid.";

// Whether the account is valid once it has an id (any id will do for the check: a new
// account gets its id only when nothing refuses it).
bool IsValidNewAccount(UserAccount account) {
  // The account is taken by value, so giving the copy id 0 leaves the caller's account and its id,
  // possibly still -1, unchanged.
  account.SetId(0);
  return account.Validate();
}

// Applies the details to `account`; why they cannot be stored, empty when they can.
std::string ApplyDetails(const UserDetails& details, UserAccount& account) {
  const std::string refusal = details.Refusal();
  // Refusal() is checked first, so ApplyTo runs only on details that raised no reason. A failing
  // ApplyTo or Validate yields only the heading. A refusal "X" yields "User details are
  // invalid.\n\nX".
  if (refusal.empty() && details.ApplyTo(account) && IsValidNewAccount(account)) return "";
  return std::string(kInvalidDetails) + (refusal.empty() ? "" : "\n\n" + refusal);
}

}  // namespace

// One row of the command table: the word that names it, how many words may follow it, what the
// caller needs prepared (returned by Check), and the member Run calls.
struct LibraryAdministrator::Command {
  const char* name;
  // Both bounds are inclusive and count only the words after the command name.
  std::size_t minArguments;
  std::size_t maxArguments;
  Needs needs;
  int (LibraryAdministrator::*run)(const Arguments&);
};

const LibraryAdministrator::Command* LibraryAdministrator::Find(const std::string& name) {
  // Needs fields are filled in order, so a shorter list such as {true, 1}, or an empty {}, leaves
  // the remaining fields at their default values. These two constants differ only in their third
  // field.
  constexpr Needs kReads{false, -1, false, 1, true};
  constexpr Needs kReadsLibrary{false, -1, true, 1, true};
  // A function-local static, built once, so the pointers Find returns stay valid for the rest of
  // the program. The group-add and group-set rows allow two fixed words plus up to
  // LibraryGroups::kMaxSubtrees more, which their members pass on as one list.
  static const Command kCommands[] = {
      {"users", 0, 0, kReads, &LibraryAdministrator::Users},
      {"add-user", 1, 2, {true, 1}, &LibraryAdministrator::AddUser},
      {"set-password", 1, 1, {true, -1}, &LibraryAdministrator::SetPassword},
      {"unlock", 1, 1, {}, &LibraryAdministrator::Unlock},
      {"delete-user", 1, 1, {}, &LibraryAdministrator::DeleteUser},
      {"certificate", 2, 2, {false, 1}, &LibraryAdministrator::Certificate},
      {"set-library-name", 1, 1, {}, &LibraryAdministrator::SetLibraryName},
      {"set-port", 1, 1, {}, &LibraryAdministrator::SetPort},
      {"set-address", 1, 1, {}, &LibraryAdministrator::SetAddress},
      {"checked-out", 0, 0, kReadsLibrary, &LibraryAdministrator::CheckedOut},
      {"backup", 1, 1, {false, 0, true}, &LibraryAdministrator::Backup},
      {"release", 2, 2, {false, -1, true}, &LibraryAdministrator::Release},
      {"restore", 1, 2, {false, 0, true}, &LibraryAdministrator::Restore},
      {"show", 0, 0, kReadsLibrary, &LibraryAdministrator::Show},
      {"status", 0, 0, kReads, &LibraryAdministrator::Status},
      {"verify", 0, 0, kReads, &LibraryAdministrator::Verify},
      {"tls-init", 0, 1, {}, &LibraryAdministrator::TlsInit},
      {"tls-import", 2, 2, {false, 0, false, 2}, &LibraryAdministrator::TlsImport},
      {"set-tls", 1, 2, {}, &LibraryAdministrator::SetTls},
      {"groups", 0, 0, kReadsLibrary, &LibraryAdministrator::Groups},
      {"group-add", 2, 2 + LibraryGroups::kMaxSubtrees, {false, -1, true}, &LibraryAdministrator::GroupAdd},
      {"group-delete", 1, 1, {false, -1, true}, &LibraryAdministrator::GroupDelete},
      {"group-set", 2, 2 + LibraryGroups::kMaxSubtrees, {false, -1, true}, &LibraryAdministrator::GroupSet},
      {"join", 2, 2, {false, -1, true}, &LibraryAdministrator::Join},
      {"leave", 2, 2, {false, -1, true}, &LibraryAdministrator::Leave},
      {"rights", 1, 2, kReadsLibrary, &LibraryAdministrator::Rights},
      {"set-default-group", 1, 1, {false, -1, true}, &LibraryAdministrator::SetDefaultGroup},
  };
  // Linear search over the table. Names are compared as whole strings, so "user" does not match
  // "users".
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

bool LibraryAdministrator::Check(const std::vector<std::string>& command, Needs& needs, std::string& error) {
  // The empty check keeps front() from being called on an empty vector.
  const Command* found = command.empty() ? nullptr : Find(command.front());
  if (found == nullptr) {
    error = command.empty() ? "no command" : "unknown command " + command.front();
    return false;
  }
  // The vector is non-empty here, so this cannot wrap. {"certificate", "bob"} gives 1 argument,
  // below the minimum of 2, and is refused.
  const std::size_t arguments = command.size() - 1;
  if (arguments < found->minArguments || arguments > found->maxArguments) {
    error = "wrong arguments for " + command.front();
    return false;
  }
  needs = found->needs;
  return true;
}

// Validates and dispatches one command. The Needs that Check returns is not used here, so any
// preparation it describes is the caller's to make before calling Run.
int LibraryAdministrator::Run(const std::vector<std::string>& command) {
  Needs needs;
  std::string error;
  if (!Check(command, needs, error)) {
    err_ << error << std::endl;
    // kUsage, unlike kRefused, marks a command that was malformed rather than refused by a member.
    return kUsage;
  }
  // Find cannot return null here because Check just found the same name. Only the words after the
  // name reach the member.
  return (this->*(Find(command.front())->run))(Arguments(command.begin() + 1, command.end()));
}

int LibraryAdministrator::Users(const Arguments&) {
  // Names of connected accounts are fetched before the user-table lock is taken. With no server
  // the list is empty and every account shows "no".
  const std::vector<std::string> connected =
      server_ != nullptr ? server_->ConnectedNames() : std::vector<std::string>{};
  // The lock is held until the function returns, including the NameLeftOutAccounts call.
  platform::CriticalSection::Lock hold(document_.GetUserTableSection());
  const ServerSettings& settings = document_.GetSettings();
  out_ << std::left << std::setw(24) << "Name" << std::setw(12) << "Connection" << std::setw(12) << "Locked out"
       << "Connected now\n";
  for (int index = 0; index < settings.GetUserCount(); ++index) {
    const std::optional<UserAccount> account = settings.GetUser(index);
    // Only TCP/IP accounts can log on.
    const bool on = account->GetConnectionType() == UserAccount::kTcpIp &&
                    std::find(connected.begin(), connected.end(), account->GetName()) != connected.end();
    // std::left stays set on out_, so every padded column is left-aligned. The last column is not
    // padded because nothing follows it.
    out_ << std::setw(24) << account->GetName() << std::setw(12)
         << UserAdministration::ConnectionTypeText(account->GetConnectionType()) << std::setw(12)
         << (account->IsLockedOut() ? "yes" : "no") << (on ? "yes" : "no") << '\n';
  }
  out_.flush();
  // The table is printed either way, but the exit code becomes kRefused when any account was left
  // out.
  return NameLeftOutAccounts();
}

// Prints each left-out account on the error stream and returns kDone only when there are none, so
// "users" and "show" fail in that case.
int LibraryAdministrator::NameLeftOutAccounts() {
  const std::vector<ServerSettings::LeftOutAccount> leftOut = document_.GetSettings().GetLeftOutAccounts();
  for (const ServerSettings::LeftOutAccount& account : leftOut) err_ << UserAdministration::LeftOutText(account) << '\n';
  err_.flush();
  return leftOut.empty() ? kDone : kRefused;
}

int LibraryAdministrator::AddUser(const Arguments& arguments) {
  // password_ returns nullopt when no password could be had, which refuses before anything is
  // checked or stored.
  const std::optional<std::string> password = password_();
  if (!password) return Refuse("No password was given");
  UserDetails details;
  details.name = arguments[0];
  details.password = *password;
  details.connectionType = UserAccount::kTcpIp;
  UserAccount account;
  account.SetId(-1);   // allocated by the addition, once nothing refuses it
  // Validation runs on the local account before the table is touched, so refused details never
  // reach Add.
  if (const std::string refusal = ApplyDetails(details, account); !refusal.empty()) return Refuse(refusal);
  switch (UserAdministration(document_).Add(account)) {
    case UserAdministration::Result::Done:
      break;
    case UserAdministration::Result::Duplicate:
      return Refuse(UserAdministration::DuplicateText(account.GetName()));
    default:
      // Every result other than Done and Duplicate is reported as a save failure, described from
      // the current errno.
      return Refuse(UserAdministration::SaveFailedText(errno));
  }
  std::string told;
  // An account without the certificate asked for is of no use: it goes again.
  if (arguments.size() > 1 && !IssueCertificate(account.GetId(), arguments[1], told)) {
    // When removal also fails, the administrator is told to run delete-user once saving works,
    // because the account then stays stored.
    const bool removed = UserAdministration(document_).Remove(account.GetId()) == UserAdministration::Result::Done;
    return Refuse(told + "\n" +
                  (removed ? "User " + account.GetName() + " was not added"
                           : UserAdministration::SaveFailedText(errno) + "; delete-user " + account.GetName() +
                                 " once it can be saved"));
  }
  // told is empty unless a certificate file was named, in which case it holds the text saying
  // where it was written.
  return Done("User " + account.GetName() + " added" + (told.empty() ? "" : "\n" + told));
}

int LibraryAdministrator::SetPassword(const Arguments& arguments) {
  const std::optional<UserAccount> account = FindByName(arguments[0]);
  if (!account) return NoSuchUser(arguments[0]);
  const std::optional<std::string> password = password_();
  if (!password) return Refuse("No password was given");
  // Details start from the stored values, so only the password differs.
  UserDetails details = UserDetails::FromAccount(*account);
  details.password = *password;
  UserAccount edited = *account;
  // The check runs on a copy. The lambda then applies the same details to the record that Change
  // fetches by id, not to this snapshot. details outlives the call, so the by-reference capture
  // holds.
  if (const std::string refusal = ApplyDetails(details, edited); !refusal.empty()) return Refuse(refusal);
  return Change(*account, "password set", [&details](UserAccount& stored) { details.ApplyTo(stored); });
}

int LibraryAdministrator::Unlock(const Arguments& arguments) {
  const std::optional<UserAccount> account = FindByName(arguments[0]);
  if (!account) return NoSuchUser(arguments[0]);
  // Unlocking an account that is not locked out is refused, so the exit code shows that nothing
  // changed.
  if (!account->IsLockedOut()) return Refuse("User " + account->GetName() + " is not locked out; nothing changed");
  return Change(*account, "unlocked", [](UserAccount& stored) { stored.Unlock(); });
}

int LibraryAdministrator::DeleteUser(const Arguments& arguments) {
  const std::optional<UserAccount> account = FindByName(arguments[0]);
  if (!account) return NoSuchUser(arguments[0]);
  // Any result other than Done, including an id no longer present, is reported as a save failure.
  if (UserAdministration(document_).Remove(account->GetId()) != UserAdministration::Result::Done) {
    return Refuse(UserAdministration::SaveFailedText(errno));
  }
  return Done("User " + account->GetName() + " deleted");
}

int LibraryAdministrator::Certificate(const Arguments& arguments) {
  const std::optional<UserAccount> account = FindByName(arguments[0]);
  if (!account) return NoSuchUser(arguments[0]);
  std::string told;
  // told carries the written-file text on success and the reason on failure.
  return IssueCertificate(account->GetId(), arguments[1], told) ? Done(told) : Refuse(told);
}

int LibraryAdministrator::SetLibraryName(const Arguments& arguments) {
  const std::string& name = arguments[0];
  // The name is checked before saving, so a refused name leaves the settings untouched.
  if (const std::string refusal = ServerValues::LibraryNameRefusal(name); !refusal.empty()) return Refuse(refusal);
  if (!ServerValues::SaveLibraryName(document_, name, /*tellUser=*/false)) {
    return Refuse(UserAdministration::SaveFailedText(errno));
  }
  // The message shows the name read back from the settings after the save, not the argument.
  return Done("The library is named " + document_.GetSettings().GetLibraryName());
}

int LibraryAdministrator::SetPort(const Arguments& arguments) {
  int port = 0;
  // "-" stands in as the address so that only the port text is checked. When it does not parse,
  // the take check is skipped and SetAddressAndPort reports the parse refusal.
  if (ServerValues::AddressRefusal("-", arguments[0], port).empty()) {
    // With no server the listening port passed on is 0.
    const int listening = server_ != nullptr ? server_->ListeningPort() : 0;
    if (const std::string refusal = ServerValues::PortTakeRefusal(port, listening); !refusal.empty()) {
      return Refuse(refusal);
    }
  }
  return SetAddressAndPort(document_.GetSettings().GetServerAddress(), arguments[0]);
}

int LibraryAdministrator::SetAddress(const Arguments& arguments) {
  if (arguments[0] == ServerSettings::kNewLibraryServerAddress) {
    return Refuse(std::string(ServerSettings::kNewLibraryServerAddress) +
                  " stands for this machine's host name, which the server's first start puts in its place for good; " +
                  "for certificates that reach this machine only, set localhost");
  }
  // The current port is passed back as text, so both set-port and set-address go through the same
  // parse and save.
  return SetAddressAndPort(arguments[0], std::to_string(document_.GetSettings().GetPort()));
}

int LibraryAdministrator::CheckedOut(const Arguments&) {
  // Rows are tab-separated, and a header is printed only when there is at least one row.
  const std::vector<CheckedOutDocument> rows = ListCheckedOut(document_);
  if (rows.empty()) {
    out_ << "No document is checked out" << std::endl;
    return kDone;
  }
  out_ << "Project\tDocument\tHolder\tChecked out\n";
  for (const CheckedOutDocument& row : rows) {
    out_ << row.projectPath << '\t' << row.document << '\t' << row.holder << '\t' << row.since << '\n';
  }
  out_.flush();
  return kDone;
}

int LibraryAdministrator::Backup(const Arguments& arguments) {
  // The folder is made absolute first. named is the same path as CallerPaths::Shown renders it for
  // the caller, and it is what LibraryBackup uses in its own messages.
  const std::string folder = PathParser::FullPath(arguments[0]);
  const std::string named = CallerPaths::Shown(folder, callerCommand_, descriptors_);
  if (const std::string problem = LibraryBackup(document_).Make(folder, named); !problem.empty()) return Refuse(problem);
  out_ << "The library is backed up in " << folder << "; to serve the copy: wexmoor --headless --workdir " << folder
       << std::endl;
  return kDone;
}

int LibraryAdministrator::Restore(const Arguments& arguments) {
  // The only second word allowed is "--with-accounts". Its presence becomes the last argument to
  // Restore.
  if (arguments.size() > 1 && arguments[1] != "--with-accounts") return Refuse("restore takes only --with-accounts");
  // Clients work on the live library, and its files would change under them.
  if (server_ != nullptr) {
    return Refuse("restore replaces the library: stop the server first (the service: sudo wexmoor-admin restore DIR "
                  "stops and starts it)");
  }
  // Relative folders are resolved before use, as in Backup.
  const std::string folder = PathParser::FullPath(arguments[0]);
  const LibraryRestore::Outcome outcome = LibraryRestore(document_).Restore(
      folder, CallerPaths::Shown(folder, callerCommand_, descriptors_), arguments.size() > 1);
  return outcome.done ? Done(outcome.text) : Refuse(outcome.text);
}

int LibraryAdministrator::Release(const Arguments& arguments) {
  const std::string& path = arguments[0];
  const std::string& name = arguments[1];
  // The path is looked up as "checked-out" prints it, and the result is what ReleaseCheckOut
  // takes. An empty result means no project matches.
  const std::string project = FindProjectByPath(document_, path);
  if (project.empty()) return Refuse("No project is shown as " + path + " (write the path as \"checked-out\" shows it)");
  std::string holder;
  // 0 means released, and holder then names who held it. Any code not listed is reported with its
  // number as a read or write failure.
  switch (const int code = document_.ReleaseCheckOut(project, name, holder)) {
    case 0:
      return Done("The check-out of " + name + " in " + path + " by " + holder + " is released; no version was made");
    case FileStatistics::kNothingCheckedOut:
      return Refuse(name + " in " + path + " is not checked out");
    case CWexmoorDoc::kDocumentNotListed:
      return Refuse("The project " + path + " holds no document named " + name);
    case CWexmoorDoc::kProjectNotFound:
      return Refuse("No project is shown as " + path);
    default:
      return Refuse("The check-out of " + name + " in " + path + " was not released: a record of it or of a " +
                    "reference checked out with it could not be read or written (code " + std::to_string(code) +
                    "); nothing changed");
  }
}

int LibraryAdministrator::Show(const Arguments&) {
  const std::vector<ProjectPlace> places = ListProjectPlaces(document_);
  // Only lists that load are counted, so a list that fails to load adds nothing and the total can
  // be low.
  long long documents = 0;
  RecordCache& records = document_.GetRecordCache();
  for (const ProjectPlace& place : places) {
    const RecordCache::ListRecord list = records.List(ProjectFileListPath(place.folder, place.internalName));
    if (!list->LoadFailed()) documents += list->GetCount();
  }
  std::string library;
  std::string address;
  int port = 0;
  int users = 0;
  {
    platform::CriticalSection::Lock hold(document_.GetUserTableSection());
    const ServerSettings& settings = document_.GetSettings();
    library = settings.GetLibraryName();
    address = settings.GetServerAddress();
    port = settings.GetPort();
    users = settings.GetUserCount();
  }
  out_ << std::left << std::setw(16) << "Library" << library << '\n'
       << std::setw(16) << "Address" << address << '\n'
       << std::setw(16) << "Port" << port << '\n'
       << std::setw(16) << "TLS" << TlsAdministration(document_, server_).Summary() << '\n'
       << std::setw(16) << "Root" << document_.GetRootPath() << '\n'
       << std::setw(16) << "Projects" << places.size() << '\n'
       << std::setw(16) << "Documents" << documents << '\n'
       << std::setw(16) << "Users" << users << '\n'
       << std::setw(16) << "Connected now";
  if (server_ != nullptr) {
    out_ << server_->ConnectedNames().size() << '\n';
  } else {
    out_ << "no server runs\n";
    // A leftover of an interrupted restore is looked for only when no server runs.
    if (const std::string cut = RestoreLeftover::Describe(document_.GetRootPath()); !cut.empty()) {
      out_ << std::setw(16) << "Cut restore" << cut << '\n';
    }
  }
  out_.flush();
  return NameLeftOutAccounts();
}

int LibraryAdministrator::Status(const Arguments&) {
  if (server_ == nullptr) {
    err_ << "No server runs on the library of " << document_.GetWorkingFolder() << std::endl;
    // kNotRunning, distinct from kRefused, lets a caller tell "no server" from a failed command.
    return kNotRunning;
  }
  const std::vector<std::string> connected = server_->ConnectedNames();
  out_ << "The server of " << document_.GetSettings().GetLibraryName() << " answers. " << server_->UpTime() << ".\n"
       << "Connected now: " << connected.size() << (connected.empty() ? "" : " (") ;
  for (std::size_t i = 0; i < connected.size(); ++i) out_ << (i == 0 ? "" : ", ") << connected[i];
  out_ << (connected.empty() ? "" : ")") << '\n';
  const std::vector<std::string> start = document_.GetNotes().GetStartLines();
  if (start.empty()) {
    out_ << "Its start found nothing to finish or move.\n";
  } else {
    out_ << "Its start:\n";
    for (const std::string& line : start) out_ << "  " << line << '\n';
  }
  out_.flush();
  return kDone;
}

int LibraryAdministrator::Verify(const Arguments&) {
  // A served library changes while it is read, and its journal is in use.
  if (server_ != nullptr) {
    return Refuse("verify checks a stopped library or a backup: stop the server, or back the library up and "
                  "verify the backup with wexmoor admin --workdir DIR verify");
  }
  // Counts are printed even when problems are found, and each problem is indented on its own line.
  const LibraryVerifier::Report report = LibraryVerifier(document_).Verify();
  out_ << "Checked " << document_.GetRootPath() << ": " << report.projects << " projects, " << report.documents
       << " documents, " << report.versions << " versions\n";
  for (const std::string& problem : report.problems) out_ << "  " << problem << '\n';
  if (report.problems.empty()) {
    out_ << "No problem found" << std::endl;
    return kDone;
  }
  out_ << report.problems.size() << " problem(s) found" << std::endl;
  // Finding any problem makes the exit code kRefused.
  return kRefused;
}

int LibraryAdministrator::TlsInit(const Arguments& arguments) {
  if (!arguments.empty() && arguments[0] != "--renew") return Refuse("tls-init takes only --renew");
  // Only "--renew" gets past the check above, so a non-empty argument list means renew.
  const TlsAdministration::Outcome outcome = TlsAdministration(document_, server_).MakeKey(!arguments.empty());
  return outcome.done ? Done(outcome.text) : Refuse(outcome.text);
}

int LibraryAdministrator::TlsImport(const Arguments& arguments) {
  const TlsAdministration::Outcome outcome = TlsAdministration(document_, server_).ImportKey(
      PathParser::FullPath(arguments[0]), PathParser::FullPath(arguments[1]));
  return outcome.done ? Done(outcome.text) : Refuse(outcome.text);
}

int LibraryAdministrator::SetTls(const Arguments& arguments) {
  const TlsAdministration::Outcome outcome =
      TlsAdministration(document_, server_).SetMode(arguments[0], arguments.size() > 1 ? arguments[1] : "");
  return outcome.done ? Done(outcome.text) : Refuse(outcome.text);
}

int LibraryAdministrator::Groups(const Arguments&) {
  for (const GroupAdministration::GroupView& group : GroupAdministration(document_).List()) {
    out_ << group.name << (group.isDefault ? " (default)" : "") << '\t' << GroupRoleText(group.role) << '\t';
    // An empty subtree list means the group covers the whole library.
    if (group.subtrees.empty()) out_ << "whole library";
    for (std::size_t i = 0; i < group.subtrees.size(); ++i) out_ << (i == 0 ? "" : ", ") << group.subtrees[i];
    out_ << '\t';
    // Members are comma-separated after the last tab. An empty member list leaves that column
    // empty.
    for (std::size_t i = 0; i < group.members.size(); ++i) out_ << (i == 0 ? "" : ", ") << group.members[i];
    out_ << '\n';
  }
  out_.flush();
  return kDone;
}

int LibraryAdministrator::GroupAdd(const Arguments& arguments) {
  return Told(GroupAdministration(document_).Add(arguments[0], arguments[1], Arguments(arguments.begin() + 2, arguments.end())));
}

int LibraryAdministrator::GroupDelete(const Arguments& arguments) {
  return Told(GroupAdministration(document_).Delete(arguments[0]));
}

int LibraryAdministrator::GroupSet(const Arguments& arguments) {
  return Told(GroupAdministration(document_).Set(arguments[0], arguments[1], Arguments(arguments.begin() + 2, arguments.end())));
}

int LibraryAdministrator::Join(const Arguments& arguments) {
  return Told(GroupAdministration(document_).Join(arguments[0], arguments[1]));
}

int LibraryAdministrator::Leave(const Arguments& arguments) {
  return Told(GroupAdministration(document_).Leave(arguments[0], arguments[1]));
}

int LibraryAdministrator::Rights(const Arguments& arguments) {
  const GroupAdministration groups(document_);
  // With two words, reports the right of the first word in the place named by the second. With one
  // word, lists every right with its subtree and the group that grants it.
  if (arguments.size() == 2) {
    GroupAdministration::RightView right;
    if (const GroupAdministration::Outcome outcome = groups.RightIn(arguments[0], arguments[1], right); !outcome.done) {
      return Refuse(outcome.text);
    }
    // An empty right.group means no group of the account covers that place.
    out_ << arguments[0] << " is " << GroupRoleText(right.role) << " in " << arguments[1]
         << (right.group.empty() ? " (no group of the account covers it)" : " through group " + right.group)
         << ": may " << GroupAdministration::RoleAbilities(right.role) << std::endl;
    return kDone;
  }
  std::vector<GroupAdministration::RightView> rows;
  if (const GroupAdministration::Outcome outcome = groups.Rights(arguments[0], rows); !outcome.done) {
    return Refuse(outcome.text);
  }
  if (rows.empty()) out_ << arguments[0] << " is in no group and sees no project\n";
  for (const GroupAdministration::RightView& row : rows) {
    // An empty subtree is printed as "whole library", as in Groups.
    out_ << GroupRoleText(row.role) << '\t' << (row.subtree.empty() ? "whole library" : row.subtree) << '\t'
         << row.group << '\n';
  }
  out_.flush();
  return kDone;
}

int LibraryAdministrator::SetDefaultGroup(const Arguments& arguments) {
  return Told(GroupAdministration(document_).SetDefault(arguments[0]));
}

// Turns a group outcome into the shared reporting, so its text goes to standard output or to the
// error stream.
int LibraryAdministrator::Told(const GroupAdministration::Outcome& outcome) {
  return outcome.done ? Done(outcome.text) : Refuse(outcome.text);
}

// Every refusal ends with std::endl, so the error stream is flushed before the code returns.
int LibraryAdministrator::Refuse(const std::string& reason) {
  err_ << reason << std::endl;
  return kRefused;
}

// The TCP/IP account of that name (the only kind that can connect).
std::optional<UserAccount> LibraryAdministrator::FindByName(const std::string& name) const {
  // The lock is held for the whole scan. The match is returned as a copy, so later edits need its
  // id and go through UserAdministration.
  platform::CriticalSection::Lock hold(document_.GetUserTableSection());
  const ServerSettings& settings = document_.GetSettings();
  for (int index = 0; index < settings.GetUserCount(); ++index) {
    std::optional<UserAccount> account = settings.GetUser(index);
    // The first TCP/IP account whose name matches wins. Accounts of other connection types with
    // the same name are skipped.
    if (account->GetName() == name && account->GetConnectionType() == UserAccount::kTcpIp) return account;
  }
  return std::nullopt;
}

int LibraryAdministrator::Change(const UserAccount& account, const std::string& done,
                                 const std::function<void(UserAccount&)>& change) {
  // Absent means the id found earlier is no longer in the table, for instance if the account was
  // deleted in between, and it is reported as no such user.
  switch (UserAdministration(document_).Change(account.GetId(), change)) {
    case UserAdministration::Result::Done:
      return Done("User " + account.GetName() + ' ' + done);
    case UserAdministration::Result::Absent:
      return NoSuchUser(account.GetName());
    default:
      return Refuse(UserAdministration::SaveFailedText(errno));
  }
}

// told is set on every listed result. The function returns true only when the file was written.
bool LibraryAdministrator::IssueCertificate(int id, const std::string& file, std::string& told) {
  const std::string path = PathParser::FullPath(file);
  std::string reason;
  switch (UserCertificateIssuer(document_).Issue(id, path, reason)) {
    case UserCertificateIssuer::Result::Written:
      told = UserCertificateIssuer::WrittenText(path);
      return true;
    case UserCertificateIssuer::Result::UserAbsent:
      told = "The user is absent from the user table";
      break;
    case UserCertificateIssuer::Result::UsersNotSaved:
      // The user table could not be saved, so the text is built from the current errno.
      told = UserAdministration::SaveFailedText(errno);
      break;
    case UserCertificateIssuer::Result::FileNotWritten:
      told = UserCertificateIssuer::NotWrittenText(path, reason);
      break;
  }
  return false;
}

int LibraryAdministrator::Done(const std::string& done) {
  out_ << done << std::endl;
  // Only with a running server is the message recorded as a change, after CallerPaths::Shown
  // rewrites it for the caller.
  if (server_ != nullptr) server_->RecordChange(CallerPaths::Shown(done, callerCommand_, descriptors_));
  return kDone;
}

int LibraryAdministrator::SetAddressAndPort(const std::string& address, const std::string& portText) {
  // The port before the save is kept so that PortNotice can compare the new port with it and with
  // the port the server listens on.
  const int before = document_.GetSettings().GetPort();
  int port = 0;
  // Parsing fills port. A refusal here stops before anything is saved.
  if (const std::string refusal = ServerValues::AddressRefusal(address, portText, port); !refusal.empty()) {
    return Refuse(refusal);
  }
  if (!ServerValues::SaveAddressAndPort(document_, address, port, /*tellUser=*/false)) {
    return Refuse(UserAdministration::SaveFailedText(errno));
  }
  const int listening = server_ != nullptr ? server_->ListeningPort() : 0;
  const std::string notice = ServerValues::PortNotice(port, before, listening);
  return Done("Server address " + address + ", port " + std::to_string(port) + (notice.empty() ? "" : "\n" + notice));
}
