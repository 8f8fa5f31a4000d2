/*
 * Stores a user account as a line of fields, checks that it holds what its connection type needs,
 * and keeps its logon codes. Save and Load write and read the same fields in the same order;
 * BuildCertificateLine writes a shorter line carrying new codes and only the fields of the
 * account's connection type. During a logon, CheckLogonCode classifies the sent code, then
 * AcceptLogonCode, SpendPlainCode or NoteRefusedAttempt update the current code, the previous code
 * and the exposure flag. LockOut, a new certificate and TakeCertificateOf raise the session
 * counter.
 */
#include "server/store/UserAccount.h"

#include <algorithm>
#include <string_view>

#include "common/RecordFields.h"
#include "common/StringHelpers.h"
#include "platform/Random.h"
#include "platform/SecretCompare.h"

namespace {

// The parts are not zero-padded, so the length varies: parts 7 and 32767 give "732767", and ten
// parts give between 10 and 50 digits.
constexpr int kLogonCodeParts = 10;
constexpr std::uint32_t kLogonCodePartBound = 32768;  // the range of the C library's rand()

// Only the space character counts as a blank; tabs and other whitespace pass.
bool ContainsBlank(const std::string& value) { return value.find(' ') != std::string::npos; }

// Letters and the punctuation a telephone number must not hold; byte 0xA3 is the
// pound sign in code page 1252 and the last byte of its UTF-8 form.
bool IsForbiddenInDialBack(char c) {
  static constexpr std::string_view kPunctuation = "!\"\xA3$%^&*()_-+={[]}:;@'~#<,>.?/\\|";
  // Only ASCII letters count as letters; digits, spaces and other bytes not in the list are
  // allowed.
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return letter || kPunctuation.find(c) != std::string_view::npos;
}

// Field readers that leave the value alone once the text is used up.
class FieldReader {
 public:
  explicit FieldReader(const std::string& text) : rest_(text) {}
  // A field that is missing at the end of the text leaves the value as Reset set it, so a short
  // record loads with defaults for its trailing fields.
  void Int(int& value) {
    if (!rest_.empty()) rest_ = ReadIntField(value, rest_);
  }
  void Flag(bool& value) {
    if (rest_.empty()) return;
    int number = 0;
    rest_ = ReadIntField(number, rest_);
    // Any non-zero number reads as true.
    value = number != 0;
  }
  void String(std::string& value) {
    if (!rest_.empty()) rest_ = ReadStringField(value, rest_);
  }
  void Stamp(DateTime& value) {
    if (rest_.empty()) return;
    std::string digits;
    // The stamp is stored as a string field and parsed afterwards by DateTime::Parse.
    rest_ = ReadStringField(digits, rest_);
    value.Parse(digits);
  }
  const std::string& Rest() const { return rest_; }

 private:
  std::string rest_;
};

}  // namespace

std::string UserAccount::Trimmed(const std::string& value) {
  std::string copy = value;
  TrimString(copy);
  return copy;
}

// Every new account, and every Reset, gets a newly drawn logon code and the current time as its
// stamp.
UserAccount::UserAccount() {
  GenerateLogonCode();
  dateTime_.SetNow();
}

void UserAccount::Reset() { *this = UserAccount(); }

// An id of -1, an empty name or an empty password always fail. TCP/IP needs nothing more, and an
// unknown connection type always fails.
bool UserAccount::Validate() const {
  if (id_ == -1 || name_.empty() || password_.empty()) return false;
  switch (connectionType_) {
    case kTcpIp:
      return true;
    case kEmail:
      return !emailAddress_.empty() && !emailField2_.empty() && !emailField3_.empty() &&
             !emailField4_.empty() && !serverMailField1_.empty() && !ContainsBlank(emailAddress_) &&
             !ContainsBlank(emailField2_) && !ContainsBlank(emailField3_) && !ContainsBlank(emailField4_);
    case kRas:
    case kDialIn:
      return !dialBackNumber_.empty() && !dialInField2_.empty() && !dialInField3_.empty() &&
             !dialInField4_.empty() && !ContainsBlank(dialInField2_) && !ContainsBlank(dialInField3_) &&
             std::none_of(dialBackNumber_.begin(), dialBackNumber_.end(), IsForbiddenInDialBack);
    default:
      return false;
  }
}

// The field order must match Load field for field. The previous code, the exposure flag and the
// session counter are not written, so after a Load they keep the values Reset gave them.
std::string UserAccount::Save(const std::string& text) const {
  std::string line = AppendIntField(id_, text);
  line = AppendStringField(name_, std::move(line));
  line = AppendStringField(password_, std::move(line));
  line = AppendStringField(keyText_, std::move(line));
  line = AppendIntField(keyLength_, std::move(line));
  line = AppendIntField(connectionType_, std::move(line));
  line = AppendStringField(serverAddress_, std::move(line));
  line = AppendIntField(serverPort_, std::move(line));
  line = AppendStringField(ipAddress_, std::move(line));
  line = AppendIntField(port_, std::move(line));
  line = AppendStringField(serverMailField1_, std::move(line));
  line = AppendStringField(serverMailField2_, std::move(line));
  line = AppendStringField(serverMailField3_, std::move(line));
  line = AppendStringField(serverMailField4_, std::move(line));
  line = AppendStringField(emailAddress_, std::move(line));
  line = AppendStringField(emailField2_, std::move(line));
  line = AppendStringField(emailField3_, std::move(line));
  line = AppendStringField(emailField4_, std::move(line));
  line = AppendStringField(dialBackNumber_, std::move(line));
  line = AppendStringField(dialInField2_, std::move(line));
  line = AppendStringField(dialInField3_, std::move(line));
  line = AppendStringField(dialInField4_, std::move(line));
  line = AppendStringField(logonCode_, std::move(line));
  line = AppendStringField(dateTime_.Format(), std::move(line));
  line = AppendStringField(lastCode_, std::move(line));
  line = AppendIntField(lockoutTrap_ ? 1 : 0, std::move(line));
  line = AppendIntField(lockedOut_ ? 1 : 0, std::move(line));
  return EndRecord(line);
}

// Returns the text after the fields that were read, so the caller can go on to the next record.
std::string UserAccount::Load(const std::string& text) {
  Reset();
  FieldReader in(text);
  in.Int(id_);
  in.String(name_);
  in.String(password_);
  in.String(keyText_);
  in.Int(keyLength_);
  in.Int(connectionType_);
  in.String(serverAddress_);
  in.Int(serverPort_);
  in.String(ipAddress_);
  in.Int(port_);
  in.String(serverMailField1_);
  in.String(serverMailField2_);
  in.String(serverMailField3_);
  in.String(serverMailField4_);
  in.String(emailAddress_);
  in.String(emailField2_);
  in.String(emailField3_);
  in.String(emailField4_);
  in.String(dialBackNumber_);
  in.String(dialInField2_);
  in.String(dialInField3_);
  in.String(dialInField4_);
  in.String(logonCode_);
  in.Stamp(dateTime_);
  in.String(lastCode_);
  in.Flag(lockoutTrap_);
  in.Flag(lockedOut_);
  return in.Rest();
}

void UserAccount::TakeCertificateOf(const UserAccount& issuedFrom) {
  logonCode_ = issuedFrom.logonCode_;
  previousCode_ = issuedFrom.previousCode_;
  keyText_ = issuedFrom.keyText_;
  codeExposed_ = issuedFrom.codeExposed_;
  // Connections made with codes from before the copy are ended along with them.
  EndSessions();
}

std::string UserAccount::BuildCertificateLine() {
  // A new certificate spends every code handed out before and ends the account's
  // connections; its codes have not crossed the plain wire yet.
  previousCode_.clear();
  codeExposed_ = false;
  EndSessions();
  // The code and key are drawn before the line is written, so the certificate carries the new
  // ones.
  GenerateLogonCode();
  GenerateKeyText();
  std::string line = AppendIntField(id_, "");
  line = AppendStringField(name_, std::move(line));
  line = AppendStringField(password_, std::move(line));
  line = AppendStringField(keyText_, std::move(line));
  line = AppendIntField(keyLength_, std::move(line));
  line = AppendIntField(connectionType_, std::move(line));
  line = AppendStringField(logonCode_, std::move(line));
  switch (connectionType_) {
    case kTcpIp:
      line = AppendStringField(serverAddress_, std::move(line));
      line = AppendIntField(serverPort_, std::move(line));
      line = AppendStringField(ipAddress_, std::move(line));
      line = AppendIntField(port_, std::move(line));
      break;
    case kEmail:
      line = AppendStringField(serverMailField1_, std::move(line));
      line = AppendStringField(emailAddress_, std::move(line));
      line = AppendStringField(emailField2_, std::move(line));
      line = AppendStringField(emailField3_, std::move(line));
      line = AppendStringField(emailField4_, std::move(line));
      break;
    case kRas:
    case kDialIn:
      line = AppendStringField(dialInField2_, std::move(line));
      line = AppendStringField(dialInField3_, std::move(line));
      line = AppendStringField(dialInField4_, std::move(line));
      break;
    default:
      break;
  }
  return EndRecord(line);
}

void UserAccount::GenerateLogonCode() {
  logonCode_.clear();
  for (int i = 0; i < kLogonCodeParts; ++i) {
    logonCode_ += std::to_string(platform::RandomBelow(kLogonCodePartBound));
  }
}

void UserAccount::GenerateKeyText() { keyText_ = RandomKeyText(keyLength_); }

// Two hex digits for each unit of keyLength: 4 gives eight characters such as "3F0A91C2", and 0 or
// less gives "".
std::string UserAccount::RandomKeyText(int keyLength) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < keyLength; ++i) {
    text += kHexDigits[platform::RandomBelow(16)];
    text += kHexDigits[platform::RandomBelow(16)];
  }
  return text;
}

UserAccount::CodeMatch UserAccount::CheckLogonCode(const LogonAttempt& attempt) {
  // A locked account matches nothing and its time stamp is left unchanged.
  if (lockedOut_) return CodeMatch::None;
  dateTime_.SetNow();
  if (platform::SameSecret(attempt.code, logonCode_)) return CodeMatch::Current;
  if (!previousCode_.empty() && platform::SameSecret(attempt.code, previousCode_)) return CodeMatch::Spent;
  lastCode_ = attempt.code;
  // An unknown code is kept in lastCode_. Once a code has been exposed, every unknown code is
  // reported as Spent instead of None.
  return codeExposed_ ? CodeMatch::Spent : CodeMatch::None;
}

void UserAccount::AcceptLogonCode(const LogonAttempt& attempt) {
  NoteWire(attempt, MatchOwnCode(attempt.code));
  // The code just used becomes the previous code, so until ConfirmCodeReceived clears it, a repeat
  // of that code is answered as Spent.
  previousCode_ = logonCode_;
  GenerateLogonCode();
}

bool UserAccount::NoteRefusedAttempt(const LogonAttempt& attempt) {
  const OwnCode own = MatchOwnCode(attempt.code);
  const bool wasExposed = codeExposed_;
  NoteWire(attempt, own);
  const bool shownWhileLocked = lockedOut_ && !attempt.overTls && own.current;
  if (shownWhileLocked) GenerateLogonCode();
  // True when the account changed: the current code was sent in plain while the account was locked
  // and has been replaced, or this attempt newly exposed a code.
  return shownWhileLocked || codeExposed_ != wasExposed;
}

void UserAccount::SpendPlainCode(const LogonAttempt& attempt) {
  const OwnCode own = MatchOwnCode(attempt.code);
  NoteWire(attempt, own);
  // Whichever own code went over the plain wire is discarded: the previous code is cleared and the
  // current code is replaced.
  if (own.previous) previousCode_.clear();
  if (own.current) GenerateLogonCode();
}

void UserAccount::ConfirmCodeReceived(const std::string& code) {
  // Only proof that the client holds the current code drops the previous one; any other code
  // changes nothing.
  if (platform::SameSecret(code, logonCode_)) previousCode_.clear();
}

UserAccount::OwnCode UserAccount::MatchOwnCode(const std::string& code) const {
  // An empty previous code never matches, even against an empty attempt.
  return {platform::SameSecret(code, logonCode_), !previousCode_.empty() && platform::SameSecret(code, previousCode_)};
}

void UserAccount::NoteWire(const LogonAttempt& attempt, OwnCode own) {
  // Only one of the account's own codes on the plain wire exposes it; called before they change.
  if (!attempt.overTls && (own.current || own.previous)) codeExposed_ = true;
}

void UserAccount::LockOut() {
  lockedOut_ = true;
  // Ending the sessions together with the lock also ends connections that are already open.
  EndSessions();
}

void UserAccount::EndSessions() { ++sessionGeneration_; }
