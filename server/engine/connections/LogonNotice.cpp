/*
 * Turns each logon outcome into a console line with the peer's description and hands it to
 * ServerNotes. Acceptances and lock-outs go through AddAlways. Refusals go through AddSummed under
 * a subject and the cause's enum number, so repeats of one subject and cause collapse into one
 * line.
 */
#include "server/engine/connections/LogonNotice.h"

#include "server/store/ServerNotes.h"

namespace {

// For example, an account named "builder" with id 7 gives "builder (user 7)".
std::string Account(int userId, const std::string& accountName) {
  return accountName + " (user " + std::to_string(userId) + ")";
}

const char* Reason(LogonNotice::Refusal cause) {
  switch (cause) {
    case LogonNotice::Refusal::NoSuchAccount:
      return "no such account";
    case LogonNotice::Refusal::OverLongField:
      return "a name, password or code longer than the server takes";
    case LogonNotice::Refusal::WrongNameOrPassword:
      return "wrong name or password";
    case LogonNotice::Refusal::LockedOut:
      return "the account is locked out";
    case LogonNotice::Refusal::WrongCode:
      return "not the account's logon code";
    case LogonNotice::Refusal::SpentCode:
      return "a spent logon code (a replay, an answer the client never received, or a copied certificate; not "
             "locked out, as the code may have been seen)";
    case LogonNotice::Refusal::TlsNeeded:
      return "a logon on the plain port of a library that takes TLS logons only; its logon code is spent";
    case LogonNotice::Refusal::NotSaved:
      return "the users file could not be saved, so the logon code was not spent; see the lines on saving "
             "above, and free the disk or make the library root writable";
  }
  // Reached only for a value outside the enum; the line then ends in ": ".
  return "";
}

// A zero delay adds nothing; 250 ms adds "; answered after a wait of 250 ms".
std::string Waited(std::chrono::milliseconds delay) {
  if (delay.count() == 0) return "";
  return "; answered after a wait of " + std::to_string(delay.count()) + " ms";
}

}  // namespace

void LogonNotice::Accepted(int userId, const std::string& accountName) {
  notes_.AddAlways("Logon of " + Account(userId, accountName) + " from " + peer_.Describe() + " accepted");
}

void LogonNotice::Refused(int userId, const std::string& accountName, Refusal cause,
                          std::chrono::milliseconds delay) {
  // For NoSuchAccount the account name is unused, so the line names only the number the logon
  // gave.
  const bool known = cause != Refusal::NoSuchAccount;
  const std::string who = known ? Account(userId, accountName) : "user number " + std::to_string(userId);
  // Logons naming no account are one subject, however many numbers and addresses they use.
  const std::string subject = known ? Account(userId, accountName) : "no such account";
  // The cause's enum value is the second key, so one account's wrong passwords (2) and spent codes
  // (5) are summed apart.
  notes_.AddSummed(subject, std::to_string(static_cast<int>(cause)),
                   "Logon refused for " + who + " from " + peer_.Describe() + ": " + Reason(cause) + Waited(delay));
}

void LogonNotice::LockedOut(int userId, const std::string& accountName) {
  notes_.AddAlways("Account " + Account(userId, accountName) + " is locked out: a logon from " + peer_.Describe() +
                      " gave its name and password with a stale logon code, one that only a copy of its "
                      "certificate can hold");
}
