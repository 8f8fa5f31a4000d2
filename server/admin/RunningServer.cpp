/*
 * Thin accessors over the server console, plus RecordChange, which writes an administration change
 * to the status log as a single line prefixed with its origin, and ByUser, which names a system
 * account.
 */
#include "server/admin/RunningServer.h"

#include <vector>

#include "platform/Process.h"
#include "server/engine/runtime/ServerConsole.h"

std::vector<std::string> RunningServer::ConnectedNames() const { return console_.GetLoggedOnUserNames(); }

int RunningServer::ListeningPort() const { return console_.GetListeningPort(); }

TlsListener& RunningServer::Tls() const { return console_.GetTlsListener(); }

std::string RunningServer::UpTime() const { return console_.GetUpTimeText(); }

void RunningServer::RecordChange(const std::string& what) const {
  std::string line = "Administration " + origin_ + ": " + what;
  // A status line is one line.
  for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at)) line.replace(at, 1, "; ");
  console_.AddStatusLine(line);
}

std::string RunningServer::ByUser(uid_t uid) {
  const std::string name = platform::UserName(uid);
  // With no name found the text is "by (uid 1000)"; otherwise the name comes before the uid.
  return "by " + (name.empty() ? name : name + " ") + "(uid " + std::to_string(uid) + ")";
}
