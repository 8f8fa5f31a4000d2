#pragma once
// Checks a logon request against the user table and hands out the account's next
// logon code. The look-up, the tests, the lock-out and the new code run as one
// region under the document's user-table section, so of the connections that
// present one code at once, one logs on. A code logs on once, whatever bytes carry
// it (UserAccount::CodeMatch). An accepted logon is answered only once the users
// file holding its spent code is saved; logons made while a save runs share the
// next save. Refusals take one path whether the password was right or not: the
// same constant-time comparisons and the same save, at most one a second per
// account (LogonThrottle::TakeRefusalSave). They are slowed per account and per
// address (LogonThrottle).
#include <chrono>
#include <cstdint>
#include <string>

#include "server/engine/connections/LogonSession.h"
#include "server/engine/connections/LogonNotice.h"
#include "server/store/UserAccount.h"

class CWexmoorDoc;
class LogonThrottle;

class LogonService {
 public:
  struct Request {
    std::uint32_t userId = 0;   // the request header's user number
    std::string body;           // account name, password and logon code
    ConnectionPeer peer;
  };
  struct Result {
    bool accepted = false;
    // Accepted only: the code the client must present next time, as the saved
    // users file holds it, and the account's session generation, which the
    // connection keeps.
    std::string code;
    std::uint64_t generation = 0;
    // Refused only: how long to wait before answering.
    std::chrono::milliseconds delay{0};
  };

  LogonService(CWexmoorDoc& document, LogonThrottle& throttle) : document_(document), throttle_(throttle) {}

  // Refusals are not told apart: every one gives accepted false. A field longer
  // than UserAccount::kMaxLogonFieldLength or an unknown number changes nothing;
  // only a request with the right name and password whose code is stale (and has
  // not crossed the plain wire) locks a trapped account. When the users file could
  // not be saved the logon is refused and its code stays unspent. Every logon is a
  // console line (see LogonNotice).
  Result Logon(const Request& request);
  // A logon on the plain port of a library that takes TLS logons only: refused;
  // with the right name and password its code is spent, so that its bytes log on
  // nowhere, not even sent inside TLS.
  Result RefusePlainLogon(const Request& request);

 private:
  struct Fields {
    int userId = -1;
    std::string name;
    std::string password;
    std::string code;
  };
  // False (refused and noted) for an unknown number or an over-long field.
  bool Parse(const Request& request, Fields& fields);
  Result Refuse(const Request& request, int userId, const std::string& accountName, LogonNotice::Refusal cause);
  // Judges the request against the account (or, `plainRefused`, spends its code)
  // when name and password match, and waits for the save of what that changed.
  Result CheckKnownUser(const Request& request, const Fields& fields, bool plainRefused);

  CWexmoorDoc& document_;
  LogonThrottle& throttle_;
};
