/*
 * Writes the console notes about logons: acceptances, refusals with their reason and any wait, and
 * lock-outs. Each note names the account as its name plus user number and the peer as its
 * description. Acceptances and lock-outs are noted about the account. Refusals are summed under a
 * subject and a key made from the peer address and the refusal's number.
 */
#include "server/engine/requests/LogonNotice.h"

#include "server/store/ServerNotes.h"

namespace {

// Gives, for example, "ann (user 3)".
std::string Account(int userId, const std::string& accountName) {
  return accountName + " (user " + std::to_string(userId) + ")";
}

// Any refusal not listed here gives an empty reason.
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
      return "a spent logon code or a request sent before (a replay, or a copied certificate; not locked out, "
             "as the code has crossed the plain wire)";
    case LogonNotice::Refusal::TlsNeeded:
      return "a logon on the plain port of a library that takes TLS logons only; its logon code is spent";
  }
  return "";
}

// A zero delay adds nothing; 250 ms adds "; answered after a wait of 250 ms".
std::string Waited(std::chrono::milliseconds delay) {
  if (delay.count() == 0) return "";
  return "; answered after a wait of " + std::to_string(delay.count()) + " ms";
}

}  // namespace

void LogonNotice::Accepted(int userId, const std::string& accountName) {
  notes_.AddAbout(Account(userId, accountName), "Logon of " + Account(userId, accountName) + " from " +
                                                    peer_.Describe() + " accepted");
}

void LogonNotice::Refused(int userId, const std::string& accountName, Refusal cause,
                          std::chrono::milliseconds delay) {
  // Unknown numbers are one subject per address: a peer trying numbers fills only its own share.
  const std::string who = cause == Refusal::NoSuchAccount ? "user number " + std::to_string(userId)
                                                          : Account(userId, accountName);
  const std::string subject = cause == Refusal::NoSuchAccount ? peer_.address : Account(userId, accountName);
  // Including the cause in the key keeps different causes from the same address apart under one
  // subject.
  notes_.AddSummed(subject, peer_.address + " " + std::to_string(static_cast<int>(cause)),
                   "Logon refused for " + who + " from " + peer_.Describe() + ": " + Reason(cause) + Waited(delay));
}

// Noted about the account rather than summed, so the lock-out is not merged with the refusals.
void LogonNotice::LockedOut(int userId, const std::string& accountName) {
  notes_.AddAbout(Account(userId, accountName),
                  "Account " + Account(userId, accountName) + " is locked out: a logon from " + peer_.Describe() +
                      " gave its name and password with a stale logon code, one that only a copy of its "
                      "certificate can hold");
}
