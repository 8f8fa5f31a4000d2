/*
 * Unit tests of UserAccount with GoogleTest and gMock: the defaults of a new account, what
 * Validate accepts for each connection type, the byte-exact stored line and reading it back, the
 * logon-code rules, putting a certificate back, and the certificate line. Fields splits a stored
 * or certificate line so that its fields can be counted. ValidTcpIpAccount gives the smallest
 * account that validates, and most tests start from it. Plain and OverTls build the LogonAttempt
 * values that the code checks take. Every test makes its own accounts, so the tests do not depend
 * on one another or on their order.
 */
#include "server/store/UserAccount.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ::testing::MatchesRegex;

// Splits one record line (without its line feed) at the commas outside quotes.
std::vector<std::string> Fields(std::string line) {
  // Save and BuildCertificateLine end their line with a line feed; dropping it keeps the line feed
  // out of the last field's text.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // Starts with one empty field, so n commas outside quotes give n + 1 fields, and an empty line
  // gives one.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    // The quote characters stay in the field text. A doubled quote inside a quoted field flips the
    // flag twice, so "ann ""the"" admin" stays one field.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

UserAccount ValidTcpIpAccount() {
  UserAccount account;
  account.SetId(4);
  account.SetName("ann");
  account.SetPassword("secret");
  account.SetConnectionType(UserAccount::kTcpIp);
  return account;
}

TEST(UserAccountTest, NewAccountHasTheDefaults) {
  UserAccount account;
  EXPECT_EQ(account.GetId(), -1);
  EXPECT_EQ(account.GetKeyLength(), 16);
  EXPECT_EQ(account.GetConnectionType(), UserAccount::kUnknown);
  EXPECT_TRUE(account.IsLockoutTrapSet());
  EXPECT_FALSE(account.IsLockedOut());
  // Ten numbers of 0 to 32767, each written with 1 to 5 digits and joined back to back, give 10 to
  // 50 digits.
  EXPECT_THAT(account.GetLogonCode(), MatchesRegex("[0-9]{10,50}"));
  // Reset stamps the date-time with now, so the year is set.
  EXPECT_NE(account.GetDateTime().GetDate().GetYear(), 0);
  EXPECT_FALSE(account.Validate());

  account.SetId(2);
  account.SetName(" ann ");
  account.SetPassword("pw");
  EXPECT_EQ(account.GetName(), "ann");
  EXPECT_FALSE(account.Validate());  // type 0
  account.SetConnectionType(UserAccount::kTcpIp);
  EXPECT_TRUE(account.Validate());
  // kFtp (5) lies past kDialIn (4), the last type that Validate accepts.
  account.SetConnectionType(UserAccount::kFtp);
  EXPECT_FALSE(account.Validate());
}

TEST(UserAccountTest, ValidateEmailAccounts) {
  UserAccount account = ValidTcpIpAccount();
  account.SetConnectionType(UserAccount::kEmail);
  account.SetEmailAddress("ann@example.org");
  account.SetEmailField2("pop");
  account.SetEmailField3("smtp");
  account.SetEmailField4("box");
  EXPECT_FALSE(account.Validate());  // server mail field 1 missing
  account.SetServerMailField1("server");
  EXPECT_TRUE(account.Validate());
  // A space inside the e-mail address is refused.
  account.SetEmailAddress("ann smith@example.org");
  EXPECT_FALSE(account.Validate());
  account.SetEmailAddress("ann@example.org");
  // A space in e-mail field 3 is refused as well.
  account.SetEmailField3("s mtp");
  EXPECT_FALSE(account.Validate());
}

TEST(UserAccountTest, ValidateDialInAccounts) {
  // RAS and dial-in need the same fields, so both types run through the same checks.
  for (int type : {UserAccount::kRas, UserAccount::kDialIn}) {
    UserAccount account = ValidTcpIpAccount();
    account.SetConnectionType(type);
    account.SetDialBackNumber("0123 456 789");
    account.SetDialInField2("line");
    account.SetDialInField3("modem");
    EXPECT_FALSE(account.Validate());  // dial-in field 4 missing
    account.SetDialInField4("x");
    EXPECT_TRUE(account.Validate());
    // Only digits and spaces pass, as "0123 456 789" does. A letter, a plus sign, a hyphen,
    // non-ASCII bytes and a hash are each refused.
    for (const char* bad : {"0123A", "+44 123", "0123-456", "01x", "\xC2\xA3" "12", "12#"}) {
      account.SetDialBackNumber(bad);
      EXPECT_FALSE(account.Validate()) << bad;
    }
    account.SetDialBackNumber("0123");
    // A space in dial-in field 2 is refused.
    account.SetDialInField2("two words");
    EXPECT_FALSE(account.Validate());
  }
}

// Stored field order: id, name, password, key, key length, type, server address and port, IP
// address and port, server mail fields 1 to 4, e-mail address, e-mail fields 2 to 4, dial-back
// number, dial-in fields 2 to 4, logon code, date-time, last code, trap, locked: 27 in all.
TEST(UserAccountTest, StoredLineIsByteExactAndReadsBack) {
  UserAccount account;
  account.SetId(7);
  // Text fields are written inside quotes with inner quotes doubled; numbers and flags are written
  // bare.
  account.SetName("ann \"the\" admin");
  account.SetPassword("pw");
  account.SetKeyText("00FF");
  account.SetKeyLength(2);
  account.SetConnectionType(UserAccount::kEmail);
  account.SetServerAddress("10.0.0.1");
  account.SetServerPort(6000);
  account.SetIpAddress("10.0.0.9");
  account.SetPort(7000);
  account.SetServerMailField1("m1");
  account.SetServerMailField2("m2");
  account.SetServerMailField3("m3");
  account.SetServerMailField4("m4");
  account.SetEmailAddress("a@b");
  account.SetEmailField2("e2");
  account.SetEmailField3("e3");
  account.SetEmailField4("e4");
  account.SetDialBackNumber("123");
  account.SetDialInField2("d2");
  account.SetDialInField3("d3");
  account.SetDialInField4("d4");
  account.SetLogonCode("12345");
  DateTime stamp;
  stamp.Parse("20240301123005");
  account.SetDateTime(stamp);
  account.SetLastCode("999");
  // LockOut gives the last field 1; the trap is still set from the defaults, which gives the 1
  // before it.
  account.LockOut();

  const std::string line = account.Save("");
  EXPECT_EQ(line,
            "7,\"ann \"\"the\"\" admin\",\"pw\",\"00FF\",2,2,\"10.0.0.1\",6000,\"10.0.0.9\",7000,"
            "\"m1\",\"m2\",\"m3\",\"m4\",\"a@b\",\"e2\",\"e3\",\"e4\",\"123\",\"d2\",\"d3\",\"d4\","
            "\"12345\",\"20240301123005\",\"999\",1,1\n");

  UserAccount loaded;
  // Load returns what follows the line feed, so a file of many lines can be read one line after
  // another.
  EXPECT_EQ(loaded.Load(line + "next"), "next");
  // Saving the loaded account gives the same bytes back, so nothing is lost on the round trip.
  EXPECT_EQ(loaded.Save(""), line);
}

// Load resets first, so the lock-out and port 5 set before it are gone.
TEST(UserAccountTest, ShortLineLeavesTheRestAtDefaults) {
  UserAccount account;
  account.LockOut();
  account.SetPort(5);
  // Only three fields are given; the key length, port and flags keep the defaults of Reset.
  EXPECT_EQ(account.Load("12,\"bob\",\"pw\""), "");
  EXPECT_EQ(account.GetId(), 12);
  EXPECT_EQ(account.GetName(), "bob");
  EXPECT_EQ(account.GetPassword(), "pw");
  EXPECT_EQ(account.GetKeyLength(), 16);
  EXPECT_EQ(account.GetPort(), 0);
  EXPECT_TRUE(account.IsLockoutTrapSet());
  EXPECT_FALSE(account.IsLockedOut());
}

UserAccount::LogonAttempt Plain(const std::string& code) { return {code, false}; }
UserAccount::LogonAttempt OverTls(const std::string& code) { return {code, true}; }

TEST(UserAccountTest, LogonCodeCheck) {
  UserAccount account = ValidTcpIpAccount();
  account.SetLogonCode("4242");
  // The whole code must match: a longer code with the same start, and an empty code, are both
  // None.
  EXPECT_EQ(account.CheckLogonCode(OverTls("42420")), UserAccount::CodeMatch::None);
  EXPECT_EQ(account.CheckLogonCode(OverTls("")), UserAccount::CodeMatch::None);
  EXPECT_EQ(account.CheckLogonCode(OverTls("1111")), UserAccount::CodeMatch::None);
  // A None keeps the presented code as the last code.
  EXPECT_EQ(account.GetLastCode(), "1111");
  EXPECT_EQ(account.CheckLogonCode(OverTls("4242")), UserAccount::CodeMatch::Current);
  // A Current match leaves the last code alone.
  EXPECT_EQ(account.GetLastCode(), "1111");

  DateTime old;
  old.Parse("20000101000000");
  // An old stamp, to see whether the checks below stamp the account.
  account.SetDateTime(old);
  const std::uint64_t generation = account.GetSessionGeneration();
  account.LockOut();
  // LockOut ends the account's sessions by changing the generation.
  EXPECT_NE(account.GetSessionGeneration(), generation);
  EXPECT_EQ(account.CheckLogonCode(OverTls("4242")), UserAccount::CodeMatch::None);
  EXPECT_EQ(account.CheckLogonCode(OverTls("0000")), UserAccount::CodeMatch::None);
  EXPECT_EQ(account.GetLastCode(), "1111");
  EXPECT_EQ(account.GetDateTime().Format(), "20000101000000");
  account.Unlock();
  EXPECT_EQ(account.CheckLogonCode(OverTls("4242")), UserAccount::CodeMatch::Current);
  // Once unlocked, the check stamps the date-time again.
  EXPECT_NE(account.GetDateTime().Format(), "20000101000000");
}

// Every code logs on once, whatever carries it: the code before the current one is
// spent (a client that missed its answer is refused, never locked), and a stale
// code locks only while no code of the certificate has crossed the plain wire.
TEST(UserAccountTest, CodesAreSpentWhenUsed) {
  UserAccount account = ValidTcpIpAccount();
  const std::string first = account.GetLogonCode();
  ASSERT_EQ(account.CheckLogonCode(Plain(first)), UserAccount::CodeMatch::Current);
  account.AcceptLogonCode(Plain(first));
  const std::string second = account.GetLogonCode();
  EXPECT_NE(second, first);
  EXPECT_TRUE(account.IsCodeExposed());
  // The code before the current one is Spent whatever carries it.
  EXPECT_EQ(account.CheckLogonCode(Plain(first)), UserAccount::CodeMatch::Spent);
  EXPECT_EQ(account.CheckLogonCode(OverTls(first)), UserAccount::CodeMatch::Spent);
  // Checking a spent code does not replace the current one.
  EXPECT_EQ(account.GetLogonCode(), second);

  // The first request on the connection shows the client holds its new code.
  account.AcceptLogonCode(Plain(second));
  const std::string third = account.GetLogonCode();
  // The second code crossed the plain wire, so even once the third has been received it stays
  // Spent and does not lock the account.
  account.ConfirmCodeReceived(third);
  EXPECT_EQ(account.CheckLogonCode(Plain(second)), UserAccount::CodeMatch::Spent);
  EXPECT_FALSE(account.IsLockedOut());

  // A new certificate: its codes have not crossed the plain wire, so a stale one
  // can only come from a copy of it.
  const std::uint64_t generation = account.GetSessionGeneration();
  // A new certificate gives a new code and key, ends the sessions and clears the exposure.
  account.BuildCertificateLine();
  EXPECT_NE(account.GetSessionGeneration(), generation);
  EXPECT_FALSE(account.IsCodeExposed());
  // The third code belongs to the old certificate and never crossed the plain wire for this one,
  // so it is None.
  EXPECT_EQ(account.CheckLogonCode(OverTls(third)), UserAccount::CodeMatch::None);
  // Returns false: nothing the users file holds changed, since the code is not one of this
  // certificate.
  EXPECT_FALSE(account.NoteRefusedAttempt(Plain(third)));   // not a code of this certificate
  EXPECT_FALSE(account.IsCodeExposed());
  const std::string tlsCode = account.GetLogonCode();
  // Accepted over TLS, the code never crossed the plain wire, so the certificate stays unexposed.
  account.AcceptLogonCode(OverTls(tlsCode));
  EXPECT_FALSE(account.IsCodeExposed());
  // Once accepted, a code is Spent even over TLS.
  EXPECT_EQ(account.CheckLogonCode(OverTls(tlsCode)), UserAccount::CodeMatch::Spent);

  // A plain logon refused for TLS spends the code it carried.
  const std::string current = account.GetLogonCode();
  account.SpendPlainCode(Plain(current));
  EXPECT_NE(account.GetLogonCode(), current);
  EXPECT_EQ(account.CheckLogonCode(OverTls(current)), UserAccount::CodeMatch::Spent);
}

// A locked-out account shown its current code on the plain wire spends it, so that
// whoever watched cannot log on with it once the account is unlocked; inside TLS
// nobody watched, and the code stays. Only the change is one the users file must get.
TEST(UserAccountTest, ACodeShownToALockedOutAccountOnThePlainWireIsSpent) {
  // The same steps run once over the plain wire and once over TLS.
  for (const bool overTls : {false, true}) {
    SCOPED_TRACE(overTls ? "over TLS" : "plain");
    UserAccount account = ValidTcpIpAccount();
    const std::string code = account.GetLogonCode();
    account.LockOut();
    // Only the plain attempt changes what the users file holds, so only it returns true.
    EXPECT_EQ(account.NoteRefusedAttempt({code, overTls}), !overTls);
    account.Unlock();
    // After unlocking, the code still logs on only if it was shown over TLS; the one shown on the
    // plain wire was spent.
    EXPECT_EQ(account.CheckLogonCode({code, overTls}) == UserAccount::CodeMatch::Current, overTls);
  }
}

// Putting a certificate back restores its codes, key and exposure, and ends sessions.
TEST(UserAccountTest, ACertificatePutBackServesAgain) {
  UserAccount account = ValidTcpIpAccount();
  // A plain accept gives the account a previous code and an exposed certificate to put back.
  account.AcceptLogonCode(Plain(account.GetLogonCode()));
  // A copy of the account as it stands before the new certificate.
  const UserAccount before = account;
  account.BuildCertificateLine();
  const std::uint64_t generation = account.GetSessionGeneration();
  // Putting the old certificate back restores its codes, key and exposure, and ends the sessions.
  account.TakeCertificateOf(before);
  EXPECT_EQ(account.GetLogonCode(), before.GetLogonCode());
  EXPECT_EQ(account.GetLogonCodes().previous, before.GetLogonCodes().previous);
  EXPECT_EQ(account.GetKeyText(), before.GetKeyText());
  EXPECT_TRUE(account.IsCodeExposed());
  EXPECT_NE(account.GetSessionGeneration(), generation);
}

TEST(UserAccountTest, CertificateLineFieldCountsPerConnectionType) {
  // 7 common fields, plus 4 for TCP/IP, 5 for e-mail and 3 for RAS or dial-in; unknown and FTP get
  // the common ones only.
  const struct {
    int type;
    std::size_t fields;
  } cases[] = {{0, 7}, {1, 11}, {2, 12}, {3, 10}, {4, 10}, {5, 7}};
  for (const auto& c : cases) {
    UserAccount account = ValidTcpIpAccount();
    account.SetConnectionType(c.type);
    const std::string line = account.BuildCertificateLine();
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(Fields(line).size(), c.fields) << "type " << c.type;
  }

  UserAccount account = ValidTcpIpAccount();
  account.SetServerAddress("127.0.0.1");
  account.SetServerPort(6000);
  account.SetIpAddress("10.1.1.1");
  account.SetPort(80);
  // Field order: id, name, password, key, key length, type and logon code, then server address,
  // server port, IP address and port.
  const std::string line = account.BuildCertificateLine();
  EXPECT_EQ(line, "4,\"ann\",\"secret\",\"" + account.GetKeyText() + "\",16,1,\"" + account.GetLogonCode() +
                      "\",\"127.0.0.1\",6000,\"10.1.1.1\",80\n");
}

TEST(UserAccountTest, EachCertificateGivesAFreshCodeAndKey) {
  UserAccount account = ValidTcpIpAccount();
  account.BuildCertificateLine();
  const std::string firstCode = account.GetLogonCode();
  const std::string firstKey = account.GetKeyText();
  // Key length 16 gives 32 hex digits.
  EXPECT_THAT(firstKey, MatchesRegex("[0-9A-F]{32}"));
  const std::string second = account.BuildCertificateLine();
  EXPECT_NE(account.GetLogonCode(), firstCode);
  EXPECT_NE(account.GetKeyText(), firstKey);
  EXPECT_THAT(account.GetLogonCode(), MatchesRegex("[0-9]{10,50}"));
  // The second line carries the new key.
  EXPECT_NE(second.find(account.GetKeyText()), std::string::npos);

  // Key length 3 gives 6 hex digits.
  account.SetKeyLength(3);
  account.GenerateKeyText();
  EXPECT_THAT(account.GetKeyText(), MatchesRegex("[0-9A-F]{6}"));
  // A length of 0 or less gives an empty key.
  EXPECT_EQ(UserAccount::RandomKeyText(0), "");
  EXPECT_EQ(UserAccount::RandomKeyText(-4), "");
}

}  // namespace
