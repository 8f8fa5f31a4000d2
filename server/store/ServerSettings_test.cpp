/*
 * Drives ServerSettings against a real users file in a fresh temporary folder, checking both its
 * behaviour and the exact text it writes. The fixture's helpers read and write that file through a
 * Codec keyed with the certificate built-in key. settings_ is built with the same key, so a case
 * can compare the decoded text with what it expects, or plant text the settings never write
 * themselves. Many cases make writes fail through the AtomicFile write hook; TearDown clears the
 * hook and deletes the folder so nothing carries into the next case. Cases cover defaults for a
 * missing file, round trips, logon state lines, left-out records and their kept copies, duplicate
 * rules, id allocation, certificate text and concurrent updates.
 */
#include "server/store/ServerSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "common/BuiltInKeys.h"
#include "platform/AtomicFile.h"
#include "platform/Notifier.h"
#include "platform/ScratchFolder.h"

namespace {

using ::testing::MatchesRegex;

class ServerSettingsTest : public ::testing::Test {
 protected:
  // mkdtemp swaps the trailing X's for a unique name in place and creates the folder, which is why
  // the pattern is a writable array; a null result stops the case before any path is built.
  void SetUp() override {
    char pattern[] = "/tmp/wex-users-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Cases compare this full path with the file paths the settings report for left-out accounts,
    // so it must be built the same way.
    path_ = root_ + "/WXUsers.wxf";
    settings_.SetRootPath(root_);
  }
  void TearDown() override {
    // Clearing the hook here covers cases that end, or stop on a failed assertion, while writes
    // are still refused.
    platform::AtomicFile::SetWriteHookForTesting(nullptr);
    std::filesystem::remove_all(root_);
  }

  // Every write size is refused; a save refused this way is expected to leave errno at ENOSPC and
  // the file on disk untouched.
  static void FailWrites() { platform::AtomicFile::SetWriteHookForTesting([](std::size_t) { return false; }); }

  std::string RawFile() const {
    // Binary mode keeps the scrambled bytes as they are; a missing file reads as an empty string.
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The file's plain text, unscrambled with the certificate key.
  std::string PlainFile() const {
    std::string bytes = RawFile();
    Codec codec;
    const BuiltInKey key = CertificateBuiltInKey();
    codec.Add(static_cast<int>(key.size()), key.data(), 1);
    // Decoding runs in place over the whole buffer from offset 0, so the copy returned holds the
    // plain text.
    codec.Decode(0, static_cast<std::int64_t>(bytes.size()), bytes.data());
    return bytes;
  }
  // Works the other way from PlainFile. The text is taken by value because it is encoded in place.
  // It then replaces the whole file, letting cases plant headers and lines the settings would
  // never write.
  void WritePlainFile(std::string text) const {
    Codec codec;
    const BuiltInKey key = CertificateBuiltInKey();
    codec.Add(static_cast<int>(key.size()), key.data(), 1);
    codec.Encode(0, static_cast<std::int64_t>(text.size()), text.data());
    std::ofstream(path_, std::ios::binary) << text;
  }

  // The password "pw" reappears in the certificate text expected further down.
  static UserAccount Account(int id, const std::string& name, int type) {
    UserAccount account;
    account.SetId(id);
    account.SetName(name);
    account.SetPassword("pw");
    account.SetConnectionType(type);
    return account;
  }

  std::string root_;
  std::string path_;
  // Built with the same key the helpers use, so PlainFile can read everything it saves.
  ServerSettings settings_{CertificateBuiltInKey()};
};

TEST_F(ServerSettingsTest, MissingFileGetsTheDefaultsAndReadsBackUnchanged) {
  namespace fs = std::filesystem;
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  // On a missing file the defaults are written with owner read and write only.
  ASSERT_TRUE(settings_.EnsureUsersFile(root_));
  EXPECT_EQ(fs::status(path_).permissions(), ownerOnly);
  // Widening the mode here lets the later save show that it sets owner-only again.
  fs::permissions(path_, ownerOnly | fs::perms::group_read | fs::perms::others_read);
  const std::string key = settings_.GetDefaultKey();
  // 32 hex digits follow from the default key length of 16 that ends the header: two digits per
  // unit, as the length 4 giving 8 digits further down also shows.
  EXPECT_THAT(key, MatchesRegex("[0-9A-F]{32}"));
  // Twelve fields: the library name, a 0, the next user id 1, address, port, five empty fields,
  // the key and its length.
  EXPECT_EQ(PlainFile(), "\"Default Library Name\",0,1,\"127.0.0.1\",6000,\"\",\"\",\"\",\"\",\"\",\"" + key +
                             "\",16\n");
  // The bytes on disk differ from the decoded text, so the file really is scrambled.
  EXPECT_NE(RawFile(), PlainFile());
  const std::string firstText = PlainFile();

  ServerSettings second(CertificateBuiltInKey());
  // EnsureUsersFile leaves an existing file alone; the load then reads back every default the
  // first instance wrote.
  ASSERT_TRUE(second.EnsureUsersFile(root_));
  ASSERT_TRUE(second.LoadUsers(root_));
  EXPECT_EQ(second.GetDefaultKey(), key);
  EXPECT_EQ(second.GetPort(), 6000);
  EXPECT_EQ(second.GetServerAddress(), "127.0.0.1");
  EXPECT_EQ(second.GetNextUserId(), 1);
  EXPECT_EQ(second.GetLibraryName(), "Default Library Name");
  second.SetRootPath(root_);
  // Saving what was loaded must reproduce the first text byte for byte.
  ASSERT_TRUE(second.SaveUsers(root_));
  EXPECT_EQ(PlainFile(), firstText);
  EXPECT_EQ(fs::status(path_).permissions(), ownerOnly);   // the wider mode found is not kept
}

TEST_F(ServerSettingsTest, ExistingFileIsNeverOverwrittenByTheDefaults) {
  WritePlainFile("\"Mine\",0,9,\"10.0.0.1\",7000,\"\",\"\",\"\",\"\",\"\",\"AB\",1\n");
  const std::string before = RawFile();
  // An existing file, even one with other values, is kept byte for byte.
  EXPECT_TRUE(settings_.EnsureUsersFile(root_));
  EXPECT_EQ(RawFile(), before);

  // A users file that exists but cannot be opened (a link that loops) is a failure.
  std::filesystem::remove(path_);
  // A link to itself cannot be opened (the system reports too many levels of links), yet a
  // directory entry exists. EnsureUsersFile must therefore fail without replacing it by a fresh
  // file.
  std::filesystem::create_symlink(path_, path_);
  EXPECT_FALSE(settings_.EnsureUsersFile(root_));
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(path_)));
  EXPECT_FALSE(settings_.LoadUsers(root_));
}

TEST_F(ServerSettingsTest, UsersFileRoundTrip) {
  ASSERT_TRUE(settings_.EnsureUsersFile(root_));
  // The name has surrounding spaces and quote marks; the expected file below holds it trimmed,
  // with each quote doubled.
  settings_.SetLibraryName("  Plans, \"2024\" ");
  UserAccount ann = Account(2, "ann", UserAccount::kTcpIp);
  ann.SetIpAddress("10.0.0.2");
  UserAccount bob = Account(3, "bob", UserAccount::kEmail);
  bob.SetEmailAddress("bob@example.org");
  settings_.AddUser(ann);
  settings_.AddUser(bob);
  ASSERT_TRUE(settings_.SaveUsers(root_));

  // GetUser returns a copy by index; the added accounts carry the settings' address and port,
  // which neither was given, as the next two checks show.
  const UserAccount storedAnn = *settings_.GetUser(0);
  const UserAccount storedBob = *settings_.GetUser(1);
  EXPECT_EQ(storedAnn.GetServerAddress(), "127.0.0.1");
  EXPECT_EQ(storedAnn.GetServerPort(), 6000);
  // Each Save appends an account's line to the text it is given, so the chain builds header, ann,
  // bob. The header's second field now reads 2 for the two accounts. One logon state line per
  // account follows, 0 for both.
  EXPECT_EQ(PlainFile(), storedBob.Save(storedAnn.Save("\"Plans, \"\"2024\"\"\",2,1,\"127.0.0.1\",6000,\"\",\"\",\"\","
                                                       "\"\",\"\",\"" +
                                                       settings_.GetDefaultKey() + "\",16\n")) +
                             "\"logon state\",2,0\n\"logon state\",3,0\n");

  ServerSettings loaded(CertificateBuiltInKey());
  ASSERT_TRUE(loaded.LoadUsers(root_));
  // Loading undoes the quoting and keeps the trimmed name.
  EXPECT_EQ(loaded.GetLibraryName(), "Plans, \"2024\"");
  ASSERT_EQ(loaded.GetUserCount(), 2);
  EXPECT_EQ(loaded.GetUser(0)->Save(""), storedAnn.Save(""));
  EXPECT_EQ(loaded.GetUser(1)->Save(""), storedBob.Save(""));
  // An index past the end gives an empty optional rather than failing.
  EXPECT_FALSE(loaded.GetUser(2).has_value());
  // Bob, id 3, sits at index 1 in add order.
  EXPECT_EQ(loaded.FindUserIndex(3), 1);
  EXPECT_FALSE(loaded.FindUser(9).has_value());
}

// The code an account last used, whether its codes crossed the plain wire and the
// logon requests it has seen live on lines behind the counted account lines, which
// readers that know only those lines never reach; the "previous code" lines come
// first, so readers that know only them read them all. A file of an earlier build,
// with no state lines, reads back with every account's codes counted as exposed.
TEST_F(ServerSettingsTest, LogonStateIsKeptBehindTheAccountLines) {
  ASSERT_TRUE(settings_.EnsureUsersFile(root_));
  settings_.AddUser(Account(2, "ann", UserAccount::kTcpIp));
  settings_.AddUser(Account(3, "bob", UserAccount::kTcpIp));
  ASSERT_TRUE(settings_.SaveUsers(root_));
  const std::string before = PlainFile();
  // The header line with its newline, reused to rebuild the expected files.
  const std::string header = before.substr(0, before.find('\n') + 1);
  std::string used;
  // UpdateUser hands the stored account to the callback. Accepting bob's current code with overTls
  // false is what the saved lines below record as his previous code and state 1.
  ASSERT_TRUE(settings_.UpdateUser(3, [&used](UserAccount& bob) {
    used = bob.GetLogonCode();
    bob.AcceptLogonCode({used, /*overTls=*/false});
  }));
  ASSERT_TRUE(settings_.SaveUsers(root_));
  const UserAccount ann = *settings_.FindUser(2);
  const UserAccount bob = *settings_.FindUser(3);
  const std::string previousLine = "\"previous code\",3,\"" + used + "\"\n";
  const std::string stateLines = "\"logon state\",2,0\n\"logon state\",3,1\n";
  // Order on disk: account lines, then the one "previous code" line, then one state line per
  // account.
  EXPECT_EQ(PlainFile(), bob.Save(ann.Save(header)) + previousLine + stateLines);

  ServerSettings loaded(CertificateBuiltInKey());
  ASSERT_TRUE(loaded.LoadUsers(root_));
  EXPECT_EQ(loaded.FindUser(3)->GetLogonCodes().previous, used);
  EXPECT_EQ(loaded.FindUser(3)->GetLogonCode(), bob.GetLogonCode());
  EXPECT_TRUE(loaded.FindUser(3)->IsCodeExposed());
  // Ann never accepted a code, so she has no previous code, and her state 0 reads as not exposed.
  EXPECT_EQ(loaded.FindUser(2)->GetLogonCodes().previous, "");
  EXPECT_FALSE(loaded.FindUser(2)->IsCodeExposed());

  // The same file without state lines: the previous code still loads, and ann now counts as
  // exposed.
  WritePlainFile(bob.Save(ann.Save(header)) + previousLine);
  ServerSettings earlier(CertificateBuiltInKey());
  ASSERT_TRUE(earlier.LoadUsers(root_));
  EXPECT_EQ(earlier.FindUser(3)->GetLogonCodes().previous, used);
  EXPECT_TRUE(earlier.FindUser(2)->IsCodeExposed());

  // Lines of a build that remembered requests are read past, and the lines behind them still count.
  WritePlainFile(bob.Save(ann.Save(header)) + previousLine +
                 "\"logon state\",2,0\n\"seen logon\",2,\"f1\"\n\"logon state\",3,0\n");
  ServerSettings remembering(CertificateBuiltInKey());
  ASSERT_TRUE(remembering.LoadUsers(root_));
  // Bob's state line after the unknown line still sets him to not exposed.
  EXPECT_FALSE(remembering.FindUser(3)->IsCodeExposed());
  ASSERT_TRUE(remembering.SaveUsers(root_));
  // The unknown line is dropped on the next save.
  EXPECT_EQ(PlainFile().find("seen logon"), std::string::npos);
}

TEST_F(ServerSettingsTest, HeaderMustBeCompleteButUserLinesMayBeFewer) {
  // The header lacks its last two fields and the newline, so the load fails.
  WritePlainFile("\"L\",0,1,\"127.0.0.1\",6000,\"\",\"\",\"\",\"\",\"\"");
  EXPECT_FALSE(settings_.LoadUsers(root_));
  // A failed load leaves the settings as they were, here the default name.
  EXPECT_EQ(settings_.GetLibraryName(), "Default Library Name");

  // The header's second field says 3, but only two account lines follow; both load, and the third
  // field gives the next id.
  WritePlainFile("\"L\",3,4,\"127.0.0.1\",6000,\"\",\"\",\"\",\"\",\"\",\"AB\",1\n" +
                 Account(2, "ann", 1).Save("") + Account(3, "bob", 1).Save(""));
  ASSERT_TRUE(settings_.LoadUsers(root_));
  EXPECT_EQ(settings_.GetUserCount(), 2);
  EXPECT_EQ(settings_.GetNextUserId(), 4);

  std::filesystem::remove(path_);
  // A missing file makes LoadUsers fail without creating one, unlike EnsureUsersFile.
  EXPECT_FALSE(settings_.LoadUsers(root_));
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(ServerSettingsTest, KeyLengthsTheSystemNeverMakesAreRefusedByName) {
  std::vector<std::string> messages;
  // Every notification is collected and answered with Ok, so nothing waits for a person.
  platform::SetNotifyHandler([&](const platform::Notification& n) {
    messages.push_back(n.text);
    return platform::NotifyAnswer::Ok;
  });
  const std::string header = "\"L\",3,4,\"127.0.0.1\",6000,\"\",\"\",\"\",\"\",\"\",\"AB\",";
  UserAccount huge = Account(2, "ann", 1);
  // The largest int as a key length, far beyond the 1 to 64 the messages name.
  huge.SetKeyLength(2147483647);
  WritePlainFile(header + "1\n" + huge.Save("") + Account(3, "bob", 1).Save(""));
  // The load still succeeds: ann is left out with one notification, and bob stays.
  ASSERT_TRUE(settings_.LoadUsers(root_));
  EXPECT_EQ(settings_.GetUserCount(), 1);
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_THAT(messages[0], ::testing::HasSubstr("\"ann\" (number 2) is left out: its key length 2147483647"));
  // The server's start names it on its console and shows no box.
  std::vector<std::string> lines;
  // Given a line callback, LoadUsers reports there instead of notifying, so the notification count
  // stays at 1.
  ASSERT_TRUE(settings_.LoadUsers(root_, [&](const std::string& line) { lines.push_back(line); }));
  EXPECT_EQ(messages.size(), 1U);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("\"ann\" (number 2) is left out"));

  // The same length in the header's last field fails the whole load rather than one account.
  WritePlainFile(header + "2147483647\n" + Account(3, "bob", 1).Save(""));
  EXPECT_FALSE(settings_.LoadUsers(root_));
  ASSERT_EQ(messages.size(), 2U);
  EXPECT_THAT(messages[1], ::testing::HasSubstr("key length 2147483647 is not between 1 and 64"));
  // Clearing the handler keeps later cases from pushing into this case's vector after it is gone.
  platform::SetNotifyHandler(nullptr);
}

// A record the server cannot use is never saved away: the first save keeps the file
// as it was beside it, every later load names the account and the copy that keeps
// it, and a save that cannot keep the copy saves nothing.
TEST_F(ServerSettingsTest, AFileWithALeftOutRecordIsKeptBesideItBeforeItsFirstSave) {
  UserAccount damaged = Account(2, "ann", 1);
  // 99 is past the 1 to 64 range, so ann's record is left out on load.
  damaged.SetKeyLength(99);
  WritePlainFile("\"L\",2,3,\"127.0.0.1\",6000,\"\",\"\",\"\",\"\",\"\",\"AB\",1\n" + damaged.Save("") +
                 Account(3, "bob", 1).Save(""));
  const std::string asLoaded = RawFile();
  // Lists the files in the root whose names ServerSettings counts as kept copies.
  const auto keptCopies = [this] {
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
      if (ServerSettings::IsKeptCopyName(entry.path().filename())) copies.push_back(entry.path());
    }
    return copies;
  };
  // Checks each left-out account's details and returns the file each is said to be in.
  const auto leftOutFiles = [](const ServerSettings& settings) {
    std::vector<std::string> files;
    for (const ServerSettings::LeftOutAccount& account : settings.GetLeftOutAccounts()) {
      EXPECT_EQ(account.name, "ann");
      EXPECT_EQ(account.id, 2);
      EXPECT_EQ(account.reason, "its key length 99 is not between 1 and 64");
      files.push_back(account.file);
    }
    return files;
  };
  ASSERT_TRUE(settings_.LoadUsers(root_, [](const std::string&) {}));
  // Before any save the record still lives in the users file itself.
  EXPECT_EQ(leftOutFiles(settings_), std::vector<std::string>{path_});

  FailWrites();
  EXPECT_FALSE(settings_.SaveUsers(root_));
  // A refused save leaves the users file as loaded and no kept copy behind, so the record is not
  // lost.
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(RawFile(), asLoaded);
  EXPECT_TRUE(keptCopies().empty());
  platform::AtomicFile::SetWriteHookForTesting(nullptr);

  ASSERT_TRUE(settings_.SaveUsers(root_));
  // The second save finds the record already kept and makes no further copy.
  ASSERT_TRUE(settings_.SaveUsers(root_));   // one copy, made once
  const std::vector<std::string> copies = keptCopies();
  ASSERT_EQ(copies.size(), 1U);
  // The copy holds the scrambled bytes exactly as they were at load.
  EXPECT_EQ(platform::ScratchFolder::Read(copies[0]), asLoaded);
  EXPECT_NE(RawFile(), asLoaded);
  // After the save, the left-out record is reported in the copy, not the users file.
  EXPECT_EQ(leftOutFiles(settings_), copies);

  // The users file no longer holds the record; the copy still names it.
  std::vector<std::string> lines;
  ServerSettings again(CertificateBuiltInKey());
  // A fresh instance learns of the record from the copy, since the rewritten users file no longer
  // holds it.
  ASSERT_TRUE(again.LoadUsers(root_, [&](const std::string& line) { lines.push_back(line); }));
  EXPECT_EQ(again.GetUserCount(), 1);
  EXPECT_EQ(leftOutFiles(again), copies);
  EXPECT_EQ(lines, std::vector<std::string>{copies[0] + ": the account \"ann\" (number 2) is left out: its key "
                                            "length 99 is not between 1 and 64."});
  // Added again, it is no longer left out.
  UserAccount back = Account(4, "ann", 1);
  // The new account has the same name but id 4; once it is saved, a reload reports nothing left
  // out, and the copy stays.
  again.AddUser(back);
  ASSERT_TRUE(again.SaveUsers(root_));
  ServerSettings mended(CertificateBuiltInKey());
  ASSERT_TRUE(mended.LoadUsers(root_));
  EXPECT_TRUE(mended.GetLeftOutAccounts().empty());
  EXPECT_EQ(keptCopies(), copies);
}

TEST_F(ServerSettingsTest, DuplicateRulesOfAddingAUser) {
  UserAccount tcp = Account(2, "ann", UserAccount::kTcpIp);
  tcp.SetIpAddress("10.0.0.1");
  UserAccount mail = Account(3, "ann", UserAccount::kEmail);
  mail.SetEmailAddress("ann@example.org");
  UserAccount dial = Account(4, "ann", UserAccount::kDialIn);
  dial.SetDialInField2("line1");
  UserAccount ftp = Account(5, "ann", UserAccount::kFtp);
  // Stored in this order, so indexes 0 to 3 are tcp, mail, dial and ftp, all named ann.
  for (const UserAccount& account : {tcp, mail, dial, ftp}) settings_.AddUser(account);

  // Candidates share the name and take id 10, which no stored account has.
  const auto candidate = [](int type, void (*fill)(UserAccount&)) {
    UserAccount account = Account(10, "ann", type);
    fill(account);
    return account;
  };
  // An equal id matches whatever the name: id 3 is mail at index 1. A TCP candidate with no
  // address matches the stored TCP account, and names compare case for case. Mail and dial-in
  // match on an equal address or field 2, within their own type only. The type-5 candidate matches
  // nothing.
  const struct {
    const char* what;
    UserAccount account;
    int duplicateOf;
  } cases[] = {
      {"same id, other name", Account(3, "zed", UserAccount::kTcpIp), 1},
      {"tcp, empty ip", candidate(1, [](UserAccount&) {}), 0},
      {"tcp, equal ip", candidate(1, [](UserAccount& a) { a.SetIpAddress("10.0.0.1"); }), 0},
      {"tcp, other ip", candidate(1, [](UserAccount& a) { a.SetIpAddress("10.0.0.2"); }), -1},
      {"tcp, other name", Account(10, "Ann", UserAccount::kTcpIp), -1},
      {"mail, equal address", candidate(2, [](UserAccount& a) { a.SetEmailAddress("ann@example.org"); }), 1},
      {"mail, other address", candidate(2, [](UserAccount& a) { a.SetEmailAddress("x@example.org"); }), -1},
      {"dial-in, equal field 2", candidate(4, [](UserAccount& a) { a.SetDialInField2("line1"); }), 2},
      {"dial-in, other field 2", candidate(4, [](UserAccount& a) { a.SetDialInField2("line2"); }), -1},
      {"ras against dial-in", candidate(3, [](UserAccount& a) { a.SetDialInField2("line1"); }), -1},
      {"other type never", candidate(5, [](UserAccount&) {}), -1},
  };
  // FindDuplicate returns the index of the stored duplicate, or -1.
  for (const auto& c : cases) EXPECT_EQ(settings_.FindDuplicate(c.account), c.duplicateOf) << c.what;
}

TEST_F(ServerSettingsTest, AddUserCheckedAllocatesRefusesAndSaves) {
  ASSERT_TRUE(settings_.EnsureUsersFile(root_));
  // Id -1 asks AddUserChecked to allocate a new id.
  UserAccount ann = Account(-1, "ann", UserAccount::kTcpIp);
  ASSERT_TRUE(settings_.AddUserChecked(ann));
  EXPECT_EQ(ann.GetId(), 2);  // a new library stores 1; allocation increments first

  UserAccount again = Account(-1, "ann", UserAccount::kTcpIp);
  again.SetIpAddress("10.0.0.5");  // the stored ann has an empty address
  // An empty address on either side matches, so this is refused as ann's duplicate; its id, 3, was
  // still allocated.
  EXPECT_FALSE(settings_.AddUserChecked(again));
  EXPECT_EQ(again.GetId(), 3);
  EXPECT_EQ(settings_.GetUserCount(), 1);

  // The accepted add was saved without a SaveUsers call, and the refused add's allocation still
  // advanced the stored counter to 3.
  ServerSettings loaded(CertificateBuiltInKey());
  ASSERT_TRUE(loaded.LoadUsers(root_));
  ASSERT_EQ(loaded.GetUserCount(), 1);
  EXPECT_EQ(loaded.GetUser(0)->GetName(), "ann");
  EXPECT_EQ(loaded.GetNextUserId(), 3);
}

TEST_F(ServerSettingsTest, FailedSavesAreReportedAndLeaveTheTableAsItWas) {
  ASSERT_TRUE(settings_.EnsureUsersFile(root_));
  const std::string before = RawFile();
  FailWrites();
  // The counter moves from 1 to 2 even though its save fails and -1 comes back.
  EXPECT_EQ(settings_.AllocateUserId(), -1);
  UserAccount bob = Account(7, "bob", UserAccount::kTcpIp);
  // Refused because its save fails, so the table stays empty.
  EXPECT_FALSE(settings_.AddUserChecked(bob));
  EXPECT_EQ(settings_.GetUserCount(), 0);
  EXPECT_FALSE(settings_.SaveUsers(root_));
  EXPECT_EQ(RawFile(), before);
  platform::AtomicFile::SetWriteHookForTesting(nullptr);
  EXPECT_EQ(settings_.AllocateUserId(), 3);  // the failed allocation still advanced the counter
}

TEST_F(ServerSettingsTest, CertificateTextSavesTheNewCodeAndKey) {
  ASSERT_TRUE(settings_.EnsureUsersFile(root_));
  settings_.AddUser(Account(2, "ann", UserAccount::kTcpIp));
  ASSERT_TRUE(settings_.SaveUsers(root_));

  std::string text;
  // Building a certificate issues a new logon code and key text for the account and saves them.
  ASSERT_TRUE(settings_.BuildCertificateText(0, text));
  const UserAccount issued = *settings_.GetUser(0);
  // The first line repeats the header's name, length and default key. The second carries the
  // account's id, name and password, its new key text and logon code, and the server's address and
  // port.
  EXPECT_EQ(text, "\"Default Library Name\",16,\"" + settings_.GetDefaultKey() + "\"\n" + "2,\"ann\",\"pw\",\"" +
                      issued.GetKeyText() + "\",16,1,\"" + issued.GetLogonCode() +
                      "\",\"127.0.0.1\",6000,\"\",0\n");
  ServerSettings loaded(CertificateBuiltInKey());
  // A fresh load sees the issued code and key, so they were saved.
  ASSERT_TRUE(loaded.LoadUsers(root_));
  EXPECT_EQ(loaded.GetUser(0)->GetLogonCode(), issued.GetLogonCode());
  EXPECT_EQ(loaded.GetUser(0)->GetKeyText(), issued.GetKeyText());

  std::string second;
  // Each call issues another code and key.
  ASSERT_TRUE(settings_.BuildCertificateText(0, second));
  EXPECT_NE(settings_.GetUser(0)->GetLogonCode(), issued.GetLogonCode());
  EXPECT_NE(settings_.GetUser(0)->GetKeyText(), issued.GetKeyText());

  const UserAccount saved = *settings_.GetUser(0);
  FailWrites();
  std::string refused = "stale";
  // With writes refused the build fails, clears the text and leaves the account's code and key as
  // last saved.
  EXPECT_FALSE(settings_.BuildCertificateText(0, refused));
  EXPECT_EQ(refused, "");
  EXPECT_EQ(settings_.GetUser(0)->GetLogonCode(), saved.GetLogonCode());
  EXPECT_EQ(settings_.GetUser(0)->GetKeyText(), saved.GetKeyText());
  // An index with no account fails as well.
  EXPECT_FALSE(settings_.BuildCertificateText(5, refused));
}

TEST_F(ServerSettingsTest, ChangesGoThroughTheSettings) {
  settings_.AddUser(Account(2, "ann", UserAccount::kTcpIp));
  settings_.AddUser(Account(3, "bob", UserAccount::kTcpIp));
  // The address is trimmed and passed on to every account.
  settings_.SetServerAddress("  192.168.1.4 ");
  EXPECT_EQ(settings_.GetServerAddress(), "192.168.1.4");
  EXPECT_EQ(settings_.GetUser(1)->GetServerAddress(), "192.168.1.4");
  settings_.SetPort(7123);
  EXPECT_EQ(settings_.GetUser(1)->GetServerPort(), 7123);  // later certificates carry it

  UserAccount copy = *settings_.FindUser(2);
  copy.LockOut();
  EXPECT_FALSE(settings_.FindUser(2)->IsLockedOut());  // a look-up hands out a copy
  // Only UpdateUser changes the stored account.
  EXPECT_TRUE(settings_.UpdateUser(2, [](UserAccount& account) { account.LockOut(); }));
  EXPECT_TRUE(settings_.FindUser(2)->IsLockedOut());
  // An unknown id returns false without calling the callback.
  EXPECT_FALSE(settings_.UpdateUser(9, [](UserAccount&) { ADD_FAILURE() << "called for a missing id"; }));

  // Removing an id that is absent changes nothing.
  settings_.RemoveUser(9);
  settings_.RemoveUser(2);
  EXPECT_EQ(settings_.GetUserCount(), 1);
  // Removal shifts later accounts down: bob moves from index 1 to 0.
  EXPECT_EQ(settings_.FindUserIndex(3), 0);
  settings_.RemoveAllUsers();
  EXPECT_EQ(settings_.GetUserCount(), 0);

  settings_.SetDefaultKeyLength(4);
  settings_.GenerateDefaultKey();
  // Length 4 gives 8 hex digits.
  EXPECT_THAT(settings_.GetDefaultKey(), MatchesRegex("[0-9A-F]{8}"));
}

TEST_F(ServerSettingsTest, ConcurrentUpdatesAreNotLost) {
  settings_.AddUser(Account(2, "ann", UserAccount::kTcpIp));
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread makes 2000 read-modify-write updates, so with 4 threads the port must end at
    // 8000. That total holds only if no update is lost between another's read and write.
    threads.emplace_back([this] {
      for (int i = 0; i < kRounds; ++i) {
        settings_.UpdateUser(2, [](UserAccount& account) { account.SetPort(account.GetPort() + 1); });
        // Look-ups interleave with the updates and must always find the account.
        EXPECT_TRUE(settings_.FindUser(2).has_value());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(settings_.FindUser(2)->GetPort(), kThreads * kRounds);
}

TEST_F(ServerSettingsTest, EmptyRootIsRefused) {
  // An empty root is refused by each of the three calls.
  EXPECT_FALSE(settings_.EnsureUsersFile(""));
  // errno is cleared first so that only SaveUsers can have set ENOENT.
  errno = 0;
  EXPECT_FALSE(settings_.SaveUsers(""));
  EXPECT_EQ(errno, ENOENT);  // a reason to tell, never one left from before
  EXPECT_FALSE(settings_.LoadUsers(""));
}

}  // namespace
