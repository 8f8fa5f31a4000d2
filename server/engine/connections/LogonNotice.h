#pragma once
// The console lines about logons: each accepted and refused logon with the account,
// the peer's address and port and whether it came over TLS, each account locked
// out and the waits refusals were given. Refusals of one account for one cause are
// summed per minute whatever address they came from (ServerNotes::AddSummed), and
// so are logons naming no account, so that peers retrying without end, from as
// many addresses as they like, can fill the console with neither. Accepted logons
// and lock-outs always pass: no refusal keeps them off the console.
#include <chrono>
#include <string>

#include "server/engine/connections/LogonSession.h"

class ServerNotes;

class LogonNotice {
 public:
  enum class Refusal {
    NoSuchAccount,
    OverLongField,
    WrongNameOrPassword,
    LockedOut,
    WrongCode,
    SpentCode,
    TlsNeeded,
    NotSaved
  };

  LogonNotice(ServerNotes& notes, ConnectionPeer peer) : notes_(notes), peer_(std::move(peer)) {}

  void Accepted(int userId, const std::string& accountName);
  // `accountName` is the stored name of account `userId`; unused for NoSuchAccount.
  // `delay` is how long the refusal waits before it is answered.
  void Refused(int userId, const std::string& accountName, Refusal cause, std::chrono::milliseconds delay);
  // A logon that proved the name and password with a stale code locked the account.
  void LockedOut(int userId, const std::string& accountName);

 private:
  ServerNotes& notes_;
  ConnectionPeer peer_;
};
