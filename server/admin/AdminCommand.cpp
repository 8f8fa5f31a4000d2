/*
 * Runs one "wexmoor admin" command. ParseAdminArguments takes the leading --workdir and --root
 * pairs and the command. RunAdminCommand checks the command, opens its path arguments as the
 * caller, takes on the library owner with LibraryOwner::Become, derives an AdminTrust for the
 * working folder and reads the password once when the command needs one. The request goes to a
 * running server through AskRunningServer first. Only when none listens does RunOnStoppedLibrary
 * open the library itself, with its output buffered and rewritten by CallerPaths::Shown just as
 * the server's reply is.
 */
#include "server/admin/AdminCommand.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "common/BuiltInKeys.h"
#include "common/PathParser.h"
#include "platform/Notifier.h"
#include "platform/Process.h"
#include "platform/fs.h"
#include "server/admin/AdminChannel.h"
#include "server/admin/AdminTrust.h"
#include "server/admin/CallerPaths.h"
#include "server/admin/LibraryOwner.h"
#include "server/engine/runtime/CWexmoorApp.h"
#include "server/store/BackupLeftover.h"
#include "server/engine/runtime/NewLibraryTls.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/RestoreLeftover.h"
#include "server/store/ServerSettings.h"

// Printed after the error of any command that LibraryAdministrator::Check rejects.
const char* const kAdminUsage =
    "usage: wexmoor admin [--workdir DIR] [--root DIR] COMMAND\n"
    "  users                      list the accounts (name, connection, locked out, connected now)\n"
    "  add-user NAME [FILE]       add a TCP/IP account (password on standard input) and,\n"
    "                             with FILE, write its connection certificate there\n"
    "  set-password NAME          give the account a new password (on standard input)\n"
    "  unlock NAME                unlock a locked-out account\n"
    "  delete-user NAME           delete the account\n"
    "  certificate NAME FILE      write the account's connection certificate (mode 0600)\n"
    "  set-library-name NAME      rename the library\n"
    "  set-port PORT              the listening port (1024-65535, free), from the server's next start\n"
    "  set-address ADDRESS        the server address that certificates carry\n"
    "  checked-out                list the checked-out documents (project, document, holder, since)\n"
    "  release PROJECT-PATH DOC   end the check-out of DOC as if it never happened (no version is\n"
    "                             made); PROJECT-PATH as checked-out shows it\n"
    "  show                       the library's name, address, port, root and counts\n"
    "  status                     whether a server answers here: 0 with its up time, connections\n"
    "                             and what its start finished; 3 when none runs\n"
    "  backup DIR                 copy the library into the new or empty folder DIR while clients\n"
    "                             work; serve the copy with: wexmoor --headless --workdir DIR\n"
    "  restore DIR [--with-accounts]\n"
    "                             put the backup in DIR in the place of the stopped library, which\n"
    "                             is kept beside it; the accounts, groups and TLS key stay (with\n"
    "                             --with-accounts: the backup's)\n"
    "  verify                     check a stopped library or a backup without serving it: every\n"
    "                             record parses, every version is there with its size\n"
    "  tls-init [--renew]         make the server's TLS key and self-signed certificate (mode 0600\n"
    "                             in the library root); --renew replaces them\n"
    "  tls-import CERT KEY        take a PEM certificate (chain) and its key as the server's\n"
    "  set-tls MODE [PORT]        off, optional (plain and TLS) or required (TLS only) and the\n"
    "                             TLS port (default: the library's port + 1); a running server\n"
    "                             serves the TLS changes at once\n"
    "  groups                     list the groups (name, role, subtrees, members)\n"
    "  group-add NAME ROLE [PROJECT-PATH ...]\n"
    "                             add a group: ROLE reader, author or publisher, over the\n"
    "                             subtrees given (none: the whole library)\n"
    "  group-set NAME ROLE [PROJECT-PATH ...]\n"
    "                             give the group a new role and subtrees\n"
    "  group-delete NAME          delete the group (not the default group)\n"
    "  join USER GROUP            put the account in the group\n"
    "  leave USER GROUP           take the account out of the group\n"
    "  rights USER [PROJECT-PATH] the account's groups, or its role in the project and the group\n"
    "                             giving it\n"
    "  set-default-group NAME     the group new accounts join (Authors in a new library)\n"
    "  --version                  show the version\n"
    "When a server runs in the working folder the command goes to it (run it as the user the\n"
    "server runs as, or as root); otherwise it works on the library itself. Files are named as\n"
    "the caller sees them. Exit status: 0 done, 1 refused or failed, 3 status: no server, 64 usage.\n";

namespace {

// The messages the library's code would show in a box go to the command's error
// stream while it runs.
class NotificationsToStream {
 public:
  // Installs a handler for the whole process that lasts as long as the object. Each notification's
  // text goes to err; one offering Yes is answered Yes and any other Ok, so nothing waits for a
  // person. err must outlive the object.
  explicit NotificationsToStream(std::ostream& err) {
    platform::SetNotifyHandler([&err](const platform::Notification& notification) {
      err << notification.text << std::endl;
      return platform::IsAnsweredByYes(notification.buttons) ? platform::NotifyAnswer::Yes : platform::NotifyAnswer::Ok;
    });
  }
  // Removes the handler so nothing writes to err once the command is over.
  ~NotificationsToStream() { platform::SetNotifyHandler(nullptr); }
  NotificationsToStream(const NotificationsToStream&) = delete;
  NotificationsToStream& operator=(const NotificationsToStream&) = delete;
};

// Why nothing can be saved in the library root `root`; empty when a file can be made there.
std::string WriteProblem(const std::string& root) {
  // Probes by making a 0600 temporary file beside the users file and deleting it at once, so a
  // folder or file system that refuses writes is reported before any change is tried; errno from
  // the failed create gives the reason, such as Read-only file system.
  std::string probe;
  const int fd = platform::fs::CreateTemporaryBeside(root + "/" + ServerSettings::kUsersFileName, "probe", 0600, probe);
  if (fd >= 0) {
    ::close(fd);
    platform::fs::DeleteFile(probe);
    return "";
  }
  return "The library root " + root + " cannot be written (" + std::strerror(errno) + "); nothing changed";
}

// The command on the library itself, when no server runs on it. Only the root's
// guard is taken (a copy may carry a running server's port), and a command that
// changes or lists accounts reads the users file alone. A command that only reads
// opens the library read only: it writes nothing and recovers nothing.
int RunOnStoppedLibrary(const AdminOptions& options, const std::string& workingFolder, const AdminTrust& trust,
                        const std::vector<std::string>& command, const std::vector<int>& descriptors,
                        const LibraryAdministrator::Needs& needs, const PasswordSource& password, std::ostream& out,
                        std::ostream& err) {
  const NotificationsToStream notifications(err);
  // An empty --root stays empty so the recorded root is used; a given one is made absolute.
  const std::string rootPath = options.rootPath.empty() ? "" : PathParser::FullPath(options.rootPath);
  // A command that only reads, and finds no root path file in the working folder, is refused
  // before anything is made; a folder that holds only a cut backup's leftover is named as such.
  if (needs.readOnly && !platform::fs::Exists(workingFolder + "/" + CWexmoorDoc::kRootPathFileName)) {
    if (BackupLeftover::IsIn(workingFolder)) {
      err << BackupLeftover::CutShortText(workingFolder) << "; " << command.front() << " makes none" << std::endl;
      return LibraryAdministrator::kRefused;
    }
    err << "No library is kept in " << workingFolder << " (it holds no " << CWexmoorDoc::kRootPathFileName
        << "); " << command.front() << " makes none" << std::endl;
    return LibraryAdministrator::kRefused;
  }
  bool made = false;
  // Only a command that may write can make a library; TLS is prepared first, and a refusal there
  // stops the command with nothing opened.
  if (!needs.readOnly) {
    // A library made by this command serves TLS from the first day, as one the service makes.
    const NewLibraryTls::Outcome tls =
        NewLibraryTls::Prepare(workingFolder, rootPath.empty() ? workingFolder : rootPath, platform::HostName());
    if (!tls.ok) {
      err << tls.line << std::endl;
      return LibraryAdministrator::kRefused;
    }
    if (!tls.line.empty()) out << tls.line << std::endl;
    // A non-empty line from Prepare marks a library made now, and such a library is then opened
    // whole, its groups included.
    made = !tls.line.empty();
    CWexmoorApp::SeedRootPathFile(workingFolder, rootPath);
  }
  CWexmoorDoc document(
      {workingFolder, options.lockFolder, CertificateBuiltInKey(), /*administration=*/true, needs.readOnly});
  // A library this command makes is made whole, its groups too: an account added now joins the default group.
  if (!(needs.library || made ? document.OnNewDocument() : document.OpenUsers())) {
    err << "The library of " << workingFolder << " could not be opened: " << document.GetStartProblem() << std::endl;
    return LibraryAdministrator::kRefused;
  }
  // The folder check uses the root the document found, which may differ from the --root given.
  std::string problem = trust.FolderProblem(document.GetRootPath());
  // A backup only reads the library; every other change is saved in its root.
  if (problem.empty() && !needs.readOnly && command.front() != "backup") problem = WriteProblem(document.GetRootPath());
  if (!problem.empty()) {
    // Tells the document not to save when it is destroyed, so a refusal here leaves the library's
    // files as they were.
    document.SkipShutdownSave();
    err << problem << std::endl;
    return LibraryAdministrator::kRefused;
  }
  // No RunningServer is passed, so changes made here are not reported to any console.
  LibraryAdministrator administrator(document, nullptr, password, out, err);
  administrator.NamePathsAs(command, descriptors);
  return administrator.Run(CallerPaths::Reached(command, descriptors));
}

}  // namespace

// Resets options, then takes --workdir and --root in pairs, a later one replacing an earlier one;
// "--help" counts only right after them. For {"--workdir", "w", "users"} the folder is "w" and the
// command is {"users"}. {"--root"} alone fails with "--root needs a folder", and {"--workdir",
// "w", "--x"} fails as an unknown argument.
bool ParseAdminArguments(const std::vector<std::string>& arguments, AdminOptions& options, std::string& error) {
  options = AdminOptions{};
  std::size_t i = 0;
  for (; i < arguments.size() && (arguments[i] == "--workdir" || arguments[i] == "--root"); i += 2) {
    if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
      error = arguments[i] + " needs a folder";
      return false;
    }
    (arguments[i] == "--workdir" ? options.workingFolder : options.rootPath) = arguments[i + 1];
  }
  if (i < arguments.size() && arguments[i] == "--help") {
    options.help = true;
    return true;
  }
  options.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  if (options.command.empty()) {
    error = "no command";
    return false;
  }
  // rfind at position 0 tests for a "--" prefix, so no command word may start with "--".
  if (options.command.front().rfind("--", 0) == 0) {
    error = "unknown argument " + options.command.front();
    return false;
  }
  return true;
}

// LibraryAdministrator::Check runs first, so a usage error exits with kUsage before any file is
// opened or any identity is changed.
int RunAdminCommand(const AdminOptions& options, const PasswordSource& password, std::ostream& out,
                    std::ostream& err) {
  LibraryAdministrator::Needs needs;
  std::string error;
  if (!LibraryAdministrator::Check(options.command, needs, error)) {
    err << error << '\n' << kAdminUsage;
    return LibraryAdministrator::kUsage;
  }
  AdminWire::Request request{options.command, std::nullopt};
  // Opened before anything else, as the caller, in the caller's view of the files.
  CallerPaths callerPaths;
  // Fails, with nothing sent, when a named path or its folder cannot be opened.
  if (!callerPaths.Open(request.command, error)) {
    err << error << std::endl;
    return LibraryAdministrator::kRefused;
  }
  // Without --workdir the current folder is the working folder.
  const std::string workingFolder = PathParser::FullPath(options.workingFolder.empty() ? "." : options.workingFolder);
  // Runs only after the caller's paths are open; from here on the process may act as the library's
  // owner.
  if (const std::string problem = LibraryOwner::Become(workingFolder); !problem.empty()) {
    err << problem << std::endl;
    return LibraryAdministrator::kRefused;
  }
  const std::optional<AdminTrust> trust = AdminTrust::OfWorkingFolder(workingFolder, error);
  if (!trust) {
    err << error << std::endl;
    return LibraryAdministrator::kRefused;
  }
  // Read once here. The same value goes to the server or, through `given`, to the stopped library,
  // so standard input is never read twice.
  if (needs.password) request.password = password();

  AdminWire::Reply reply;
  // Answered passes the server's status and text through unchanged. Failed exits kRefused with the
  // reason. NoServer falls through to the library itself.
  switch (AskRunningServer(workingFolder, *trust, request, callerPaths.Descriptors(), reply, error)) {
    case AdminReach::Answered:
      out << reply.out << std::flush;
      err << reply.err << std::flush;
      return reply.status;
    case AdminReach::Failed:
      err << error << std::endl;
      return LibraryAdministrator::kRefused;
    case AdminReach::NoServer:
      break;
  }
  // Opening the library to say that no server holds it would take its guards.
  if (options.command.front() == "status") {
    err << "No server runs in " << workingFolder << std::endl;
    const std::string root = CWexmoorDoc::RecordedRootPath(workingFolder);
    // A root recorded in the working folder is also checked for what a restore cut short left
    // there.
    if (const std::string cut = root.empty() ? "" : RestoreLeftover::Describe(root); !cut.empty()) err << cut << std::endl;
    return LibraryAdministrator::kNotRunning;
  }
  const PasswordSource given = [&request] { return request.password; };
  // Buffered so Shown can rewrite the descriptor-based paths before anything reaches the caller.
  std::ostringstream said, complained;
  const std::vector<int>& descriptors = callerPaths.Descriptors();
  const int result = RunOnStoppedLibrary(options, workingFolder, *trust, request.command, descriptors, needs, given,
                                         said, complained);
  out << CallerPaths::Shown(said.str(), request.command, descriptors) << std::flush;
  err << CallerPaths::Shown(complained.str(), request.command, descriptors) << std::flush;
  return result;
}
