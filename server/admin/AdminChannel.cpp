/*
 * Serves one administration command at a time on a Unix-domain socket in the server's working
 * folder, and also holds the shell's side that sends a command there. Start checks the folder,
 * replaces a socket file left behind, binds under a restrictive umask and runs Serve on thread_.
 * Serve waits on both the listener and the read end of wake_, so one byte written by the
 * destructor ends it. Answer checks the peer's uid before reading a frame and passes the decoded
 * request to Run, which drives LibraryAdministrator on the live document; a backup goes to backup_
 * so that later commands are still answered. AskRunningServer checks the socket file and the
 * listening peer with AdminTrust before it sends anything.
 */
#include "server/admin/AdminChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "server/admin/AdminTrust.h"
#include "server/admin/CallerPaths.h"
#include "server/admin/LibraryAdministrator.h"
#include "server/admin/RunningServer.h"
#include "server/engine/runtime/ServerConsole.h"
#include "server/store/CWexmoorDoc.h"

namespace {

// How long "wexmoor admin" waits for the reply: a backup of a large library takes a while.
constexpr std::chrono::milliseconds kReplyBound{std::chrono::hours(1)};
// Pause after a failed accept before Serve polls again; a stop byte that arrives meanwhile still
// ends the wait.
constexpr int kAcceptRetryMs = 100;
// With this umask the socket file that bind creates comes out 0600: 0777 & ~0177 leaves only the
// owner's read and write bits.
constexpr mode_t kSocketUmask = 0177;

// memcpy copies path.size() + 1 bytes, the terminating NUL included, so both callers pass only a
// path that AdminWire::SocketPath returned successfully.
sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);   // the length was checked
  return address;
}

// SOCK_CLOEXEC keeps the descriptor out of any program this process later starts with exec.
int NewSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// Reads errno at the moment it is called, so it must follow the failing call directly; Start puts
// bindError back into errno before using it.
std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

AdminChannel::AdminChannel(CWexmoorDoc& document, ServerConsole& console) : document_(document), console_(console) {}

// The order matters. The wake byte ends Serve, and joining it makes sure no new backup thread can
// start. Joining backup_ then waits for a running backup to send its reply. Only after that does
// Close remove the socket file and the pipe. The write is retried only on EINTR.
AdminChannel::~AdminChannel() {
  if (thread_.joinable()) {
    const char wake = 1;
    while (::write(wake_[1], &wake, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  if (backup_.joinable()) backup_.join();
  Close();
}

// The socket file is unlinked only when listener_ is set, which Start does after bind succeeded,
// so a Start that failed earlier never removes a file it did not make. Every descriptor is reset
// to -1, so a second call does nothing.
void AdminChannel::Close() {
  if (listener_ >= 0) {
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  listener_ = -1;
}

// Each early return leaves no thread and, through Close, no socket file or pipe; the empty string
// means the thread is serving.
std::string AdminChannel::Start(const std::string& workingFolder) {
  std::string reason;
  if (!AdminWire::SocketPath(workingFolder, path_, reason)) return reason;
  // Where others may write, they could swap the socket for their own.
  if (std::string problem = AdminTrust(::geteuid()).FolderProblem(workingFolder); !problem.empty()) return problem;
  // This server holds the library's instance guards, so a socket here was left by
  // one that was killed; anything else is not ours to remove.
  struct stat status {};
  // lstat rather than stat: a symbolic link at the path is refused as not a socket, instead of
  // being followed and its target removed.
  if (::lstat(path_.c_str(), &status) == 0) {
    if (!S_ISSOCK(status.st_mode)) return path_ + " exists and is not a socket";
    if (::unlink(path_.c_str()) != 0) return Reason("the old socket " + path_ + " could not be removed");
  }
  const int listener = NewSocket();
  // When only the pipe fails, the listener is closed here; Close then closes whichever pipe end
  // was opened and, with listener_ still -1, unlinks nothing.
  if (listener < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    if (listener >= 0) ::close(listener);
    Close();
    return Reason("the administration socket could not be made");
  }
  const sockaddr_un address = AddressOf(path_);
  // The socket is made 0600 from the start: a mode set later by path could reach
  // whatever was swapped in meanwhile. Files other threads make in this instant
  // come out more private, never less.
  const mode_t before = ::umask(kSocketUmask);
  const int bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Saved before umask is restored, so the reason names bind's own error.
  const int bindError = errno;
  ::umask(before);
  if (bound != 0) {
    errno = bindError;
    reason = Reason("the administration socket " + path_ + " could not be made");
    ::close(listener);
    Close();
    return reason;
  }
  // Set only after bind succeeded; from here on Close also removes the socket file.
  listener_ = listener;
  // A backlog of 4 pending connections; Serve takes them one by one.
  if (::listen(listener_, 4) != 0) {
    reason = Reason("the administration socket " + path_ + " could not be opened");
    Close();
    return reason;
  }
  // The thread starts last, after every step that could fail.
  thread_ = std::thread([this] { Serve(); });
  return "";
}

// Runs until the wake pipe becomes readable, or until poll fails with anything but EINTR. The wake
// descriptor is checked before accepting, so a stop wins even while connections are waiting.
void AdminChannel::Serve() {
  for (;;) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[1].revents != 0) return;
    // Close-on-exec like the listener.
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      // Out of descriptors or memory: wait a little rather than spin, still waking for the stop.
      pollfd stop{wake_[0], POLLIN, 0};
      if (::poll(&stop, 1, kAcceptRetryMs) > 0) return;
      continue;
    }
    // Answer returns true only when a backup thread took the connection and will close it itself.
    if (!Answer(connection)) ::close(connection);
  }
}

// The peer's uid is checked before any byte is read, so another user's request is never decoded;
// that peer gets the refusal line, and Serve closes the connection.
bool AdminChannel::Answer(int connection) {
  AdminWire::Reply reply;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
    reply.err = "Refused: this server takes administration commands only from the user it runs as (uid " +
                std::to_string(::geteuid()) + "), not from uid " + std::to_string(peer.uid);
    AdminWire::WriteFrame(connection, AdminWire::Encode(reply));
    return false;
  }
  std::string body;
  std::vector<int> descriptors;
  // Descriptors sent with the request (the caller's opened paths) arrive even when the body turns
  // out malformed, so they are closed on that path too.
  const bool read = AdminWire::ReadFrame(connection, body, AdminWire::kMaxRequestBytes, AdminWire::kPeerBound,
                                         &descriptors);
  AdminWire::Request request;
  if (!read || !AdminWire::Decode(body, request)) {
    for (const int fd : descriptors) ::close(fd);
    // A frame that could not be read gets no reply; one that was read but does not decode gets
    // kUsage and a message.
    if (!read) return false;
    reply.status = LibraryAdministrator::kUsage;
    reply.err = "The administration request is malformed";
  } else if (!request.command.empty() && request.command[0] == "backup" && !backupRunning_) {
    // A backup takes a while: it runs on a thread of its own, so the commands after it wait for nothing.
    if (backup_.joinable()) backup_.join();
    // Set before the thread starts, so the next request already sees a backup running; while it is
    // true, another backup request falls to the else branch and runs on the serving thread.
    backupRunning_ = true;
    // The lambda copies request and descriptors, so they outlive this call; Run closes the
    // descriptors, and the thread closes the connection and clears the flag last.
    backup_ = std::thread([this, connection, request, descriptors, uid = peer.uid] {
      AdminWire::WriteFrame(connection, AdminWire::Encode(Run(request, descriptors, uid)));
      ::close(connection);
      backupRunning_ = false;
    });
    return true;
  } else {
    // Every other command runs here, holding up Serve until its reply is ready.
    reply = Run(request, descriptors, peer.uid);
  }
  AdminWire::WriteFrame(connection, AdminWire::Encode(reply));
  return false;
}

// The password travels in the request, so the PasswordSource only hands back that copy and never
// reads a terminal here. RunningServer tells the console who the change came from.
// CallerPaths::Reached gives the administrator the paths through the received descriptors, and
// Shown rewrites both output streams so the paths read as the caller named them. The descriptors
// are closed before returning.
AdminWire::Reply AdminChannel::Run(const AdminWire::Request& request, const std::vector<int>& descriptors,
                                   uid_t peer) {
  AdminWire::Reply reply;
  std::ostringstream out;
  std::ostringstream err;
  const std::optional<std::string> password = request.password;
  const PasswordSource source = [&password] { return password; };
  const RunningServer server(console_, "from the shell " + RunningServer::ByUser(peer));
  LibraryAdministrator administrator(document_, &server, source, out, err);
  administrator.NamePathsAs(request.command, descriptors);
  reply.status = administrator.Run(CallerPaths::Reached(request.command, descriptors));
  reply.out = CallerPaths::Shown(out.str(), request.command, descriptors);
  reply.err = CallerPaths::Shown(err.str(), request.command, descriptors);
  for (const int fd : descriptors) ::close(fd);
  return reply;
}

// A channel that cannot start is reported on the console and nullptr is returned; the server goes
// on without administration from the shell.
CWexmoorApp::Companion StartAdminChannel(CWexmoorApp& app) {
  CWexmoorDoc& document = *CWexmoorApp::GetDocument();
  ServerConsole& console = *app.GetConsole();
  auto channel = std::make_shared<AdminChannel>(document, console);
  if (const std::string problem = channel->Start(document.GetWorkingFolder()); !problem.empty()) {
    console.AddStatusLine("No administration from the shell while this server runs: " + problem);
    return nullptr;
  }
  return channel;
}

// A path SocketPath rejects means no server. Then the socket file is checked by SocketFileProblem
// and the connected peer by PeerProblem, both before the request is written.
AdminReach AskRunningServer(const std::string& workingFolder, const AdminTrust& trust,
                            const AdminWire::Request& request, const std::vector<int>& descriptors,
                            AdminWire::Reply& reply, std::string& error) {
  std::string path;
  if (!AdminWire::SocketPath(workingFolder, path, error)) return AdminReach::NoServer;
  struct stat status {};
  // lstat failing with ENOENT is the only no-server case here; success or any other error goes on
  // to the trust check, which reports on the path.
  if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT) return AdminReach::NoServer;
  if (error = trust.SocketFileProblem(path); !error.empty()) return AdminReach::Failed;
  const int fd = NewSocket();
  if (fd < 0) {
    error = Reason("no socket");
    return AdminReach::Failed;
  }
  const sockaddr_un address = AddressOf(path);
  AdminReach reach = AdminReach::Failed;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // ECONNREFUSED is what a socket file left by a killed server gives, as PlantStaleSocket in the
    // tests shows; ENOENT covers a file removed since lstat.
    if (errno == ENOENT || errno == ECONNREFUSED) {
      reach = AdminReach::NoServer;
    } else {
      error = Reason("The running server's administration socket " + path + " cannot be opened") +
              " (run the command as the user the server runs as)";
    }
  } else if (error = trust.PeerProblem(fd, path); error.empty()) {
    // A refusal may come back before the request was taken: the reply is read either way.
    AdminWire::WriteFrame(fd, AdminWire::Encode(request), descriptors);
    std::string body;
    // kReplyBound lets a long backup finish before the read gives up.
    if (!AdminWire::ReadFrame(fd, body, AdminWire::kMaxReplyBytes, kReplyBound) || !AdminWire::Decode(body, reply)) {
      error = "The running server did not answer the command whole; run \"users\" or \"checked-out\" to see what holds";
    } else {
      reach = AdminReach::Answered;
    }
  }
  ::close(fd);
  return reach;
}
