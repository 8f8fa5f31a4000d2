/*
 * Drives CertificateImport end to end against real files in a scratch folder. Each test builds
 * certificate text with the Certificate helper and writes it through CertificateFile. It imports
 * that text into the fixture's in-memory entries and profiles, then checks the returned Result,
 * the notices captured in shown_, and whether both saved files match memory. SetUp saves an empty
 * entry list and one profile with login name "login" before any import, and routes every
 * notification into shown_. Rejections and failed saves are checked by comparing a State snapshot
 * taken before the import with one taken after.
 */
#include "client/records/CertificateImport.h"

#include <gtest/gtest.h>

#include "client/records/ClientAppState.h"
#include "client/records/LibraryEntryFile.h"
#include "common/CertificateFile.h"
#include "common/CertificatePin.h"
#include "common/RecordFields.h"
#include "platform/AtomicFile.h"
#include "platform/fs.h"
#include "platform/Notifier.h"
#include "platform/ScratchFolder.h"
#include "server/store/CWexmoorDoc.h"
#include "testsupport/TestServer.h"

namespace {

// The only notice each malformed or unsupported certificate is expected to produce, whatever the
// defect.
constexpr const char* kRejected = "The certificate is invalid or corrupt and has been rejected";
// The notice of an import that added a new entry for `library` and `user`.
constexpr const char* kPlain = "\nThe library is reached without TLS, on port 8901.";
// The defaults match the Certificate helper's defaults. The text ends with kPlain because a
// certificate without a pin record is expected to be reported as reached without TLS, on the
// account line's port 8901.
std::string Added(const std::string& library = "Default Library Name", const std::string& user = "ann") {
  return "Certificate imported for library \"" + library + "\", user \"" + user +
         "\".\nIt is a new entry in the list of libraries to open." + kPlain;
}
// Expected as the only notice when either the entries file or the users file fails to write.
constexpr const char* kSaveFailed = "Failed to save the imported certificate to disk";

// The fields of a certificate, laid out as the server's user administration writes
// them: the library record, then the account's certificate line.
struct Certificate {
  std::string libraryName = "Default Library Name";
  // The tests treat libraryKey and key as hex text that must agree with their lengths. Dropping or
  // adding a character, or putting in a non-hex letter, is expected to be rejected.
  int libraryKeyLength = 16;
  std::string libraryKey = "00112233445566778899AABBCCDDEEFF";
  int id = 7;
  std::string name = "ann";
  std::string password = "pw";
  std::string key = "0123456789ABCDEF0123456789ABCDEF";
  int keyLength = 16;
  // 1 writes the TCP/IP fields, 2 writes all five group fields, and 3 or 4 write the first three.
  // Any other value writes no type-specific fields. Only 1 and 2 are expected to import.
  int type = 1;
  std::string logonCode = "1234567";
  std::string serverAddress = "127.0.0.1";
  int serverPort = 8901;
  std::string ipAddress = "10.0.0.9";
  int port = 0;
  // For type 2 the import is expected to take group[0] as the email address and group[4] as email
  // text 4.
  std::string group[5] = {"g1", "g2", "g3", "g4", "g5"};

  // Each record is started from an empty string, grown field by field through the RecordFields
  // helpers in the order shown, and closed with EndRecord. The two records are concatenated with
  // nothing between them, so a pin record can be appended after them.
  std::string Text() const {
    std::string text = AppendStringField(libraryName, "");
    text = AppendIntField(libraryKeyLength, text);
    text = EndRecord(AppendStringField(libraryKey, text));
    std::string line = AppendIntField(id, "");
    line = AppendStringField(name, line);
    line = AppendStringField(password, line);
    line = AppendStringField(key, line);
    line = AppendIntField(keyLength, line);
    line = AppendIntField(type, line);
    line = AppendStringField(logonCode, line);
    if (type == 1) {
      line = AppendStringField(serverAddress, line);
      line = AppendIntField(serverPort, line);
      line = AppendStringField(ipAddress, line);
      line = AppendIntField(port, line);
    } else if (type == 2) {
      for (const std::string& field : group) line = AppendStringField(field, line);
    } else if (type == 3 || type == 4) {
      for (int i = 0; i < 3; ++i) line = AppendStringField(group[i], line);
    }
    return text + EndRecord(line);
  }
};

class CertificateImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UserProfile profile;
    profile.SetLoginName("login");
    profiles_.push_back(profile);
    // Both files exist before the first import. Now() can read them, and a rejected import is
    // compared against files already on disk.
    ASSERT_TRUE(LibraryEntryFile::Save(entriesPath_, entries_));
    ASSERT_TRUE(usersFile_.Save(profiles_));
    // Records every notice text in order. YesNo questions get answer_ and any other notice gets
    // Ok, so a test sets its reply before calling Import.
    platform::SetNotifyHandler([this](const platform::Notification& n) {
      shown_.push_back(n.text);
      return n.buttons == platform::NotifyButtons::YesNo ? answer_ : platform::NotifyAnswer::Ok;
    });
  }
  void TearDown() override {
    // These hooks are process-wide. Clearing them stops a handler that captures this fixture, or a
    // failing write hook, from outliving the test.
    platform::SetNotifyHandler(nullptr);
    platform::AtomicFile::SetWriteHookForTesting(nullptr);
    ClientAppState::ClearUsersModified();
  }

  CertificateImport::Result Import(const std::string& text) {
    // The same path is used on every call, so each import overwrites the previous certificate
    // file.
    const std::string path = folder_ / "user.wxc";
    EXPECT_TRUE(CertificateFile::Write(path, text));
    return ImportFile(path);
  }
  CertificateImport::Result ImportFile(const std::string& path) {
    // Cleared per import, so a test sees only the notices of its latest import.
    shown_.clear();
    // The import works directly on the fixture's vectors and file objects, with work_ as the root
    // for local folders. The tests read the resulting connections from profiles_[0].
    CertificateImport import({entries_, entriesPath_, profiles_, 0, usersFile_, work_});
    return import.Import(path);
  }

  // Everything an import may change.
  struct State {
    std::vector<LibraryEntry> entries;
    std::vector<UserProfile> profiles;
    std::string entriesFile;
    std::string usersFile;
    // The defaulted comparison lets a test assert in one check that memory and both files are
    // unchanged.
    bool operator==(const State&) const = default;
  };
  // Captures copies of both vectors and the raw text of both files as they are now.
  State Now() const {
    return {entries_, profiles_, platform::ScratchFolder::Read(entriesPath_),
            platform::ScratchFolder::Read(usersFile_.GetPath())};
  }
  // Tests assert the connection count before dereferencing this.
  const LibraryConnection* Stored(int i = 0) const { return profiles_[0].GetConnection(i); }

  platform::ScratchFolder folder_;
  // Declared after folder_, since members initialise in declaration order. The scratch folder must
  // exist before work_, entriesPath_ and usersFile_ are computed from it.
  const std::string work_ = folder_.Path();
  const std::string entriesPath_ = folder_ / LibraryEntryFile::kFileName;
  std::vector<LibraryEntry> entries_;
  std::vector<UserProfile> profiles_;
  UserProfileFile usersFile_{folder_ / UserProfileFile::kFileName};
  // Questions are declined unless a test sets Yes.
  platform::NotifyAnswer answer_ = platform::NotifyAnswer::No;
  std::vector<std::string> shown_;
};

TEST_F(CertificateImportTest, TcpIpCertificateBecomesEntryAndConnection) {
  const Certificate certificate;
  // A default certificate is expected to add one entry and one TCP/IP connection that carry every
  // account field unchanged.
  ASSERT_EQ(Import(certificate.Text()), CertificateImport::Result::Imported);
  EXPECT_EQ(shown_, std::vector<std::string>{Added()});

  ASSERT_EQ(entries_.size(), 1u);
  EXPECT_EQ(entries_[0], LibraryEntry("Default Library Name", certificate.libraryKey, 16));
  ASSERT_EQ(profiles_[0].GetConnectionCount(), 1);
  const LibraryConnection& c = *Stored();
  EXPECT_EQ(c.GetName(), "Default Library Name");
  EXPECT_EQ(c.GetUserNumber(), 7);
  EXPECT_EQ(c.GetUserText(), "ann");
  EXPECT_EQ(c.GetSecondLogonText(), "pw");
  EXPECT_EQ(c.GetKeyText(), certificate.key);
  EXPECT_EQ(c.GetKeyLength(), 16);
  EXPECT_EQ(c.GetLogonCode(), "1234567");
  EXPECT_TRUE(c.IsTcpIp());
  EXPECT_EQ(c.GetHost(), "127.0.0.1");
  EXPECT_EQ(c.GetPort(), 8901);
  EXPECT_EQ(c.GetTcpIpText(), "10.0.0.9");
  // The local folder is built as work_/<profile login name>/<user>/<library name>.
  EXPECT_EQ(c.GetLocalFolder(), work_ + "/login/ann/Default Library Name");

  // Both files hold what memory holds.
  EXPECT_EQ(platform::ScratchFolder::Read(entriesPath_),
            "\"Default Library Name\",\"" + certificate.libraryKey + "\",16\r\n");
  // Reloading the users file through a fresh UserProfileFile checks that the saved profile reads
  // back equal to memory.
  std::vector<UserProfile> saved;
  ASSERT_EQ(UserProfileFile(usersFile_.GetPath()).Load(saved), UserProfileFile::LoadResult::Loaded);
  EXPECT_EQ(saved, profiles_);
}

// The pin record follows the two records the parser reads, which leaves it alone:
// the account and the library key read as from a certificate without one, and
// the pin reaches the entry and its line (after the fields earlier readers read).
// The pin is the library's, shared by its accounts here: a certificate without one
// (made before TLS, another user's say) keeps it, and another pin replaces it only
// when the user agrees. The notice says whether the library is reached over TLS.
TEST_F(CertificateImportTest, APinIsTakenKeptOrReplacedOnlyWhenTheUserAgrees) {
  const Certificate certificate;
  Certificate otherUser;
  otherUser.id = 8;
  otherUser.name = "bob";
  // Two fingerprints of equal length that differ in every character.
  const std::string fingerprint(95, 'A');
  const std::string renewed(95, 'B');
  const std::string pinned = certificate.Text() + CertificatePin{fingerprint, 8902}.Write();
  const std::string imported = "Certificate imported for library \"Default Library Name\", user \"";
  const std::string replaced = "\".\nIt replaces this user's earlier certificate of the library; the local folder "
                               "and its mappings are kept.";
  const std::string question =
      "The certificate names another TLS key for the library Default Library Name than the one this client "
      "trusts.  Replace the trusted key only when the library's administrator has read out the new fingerprint "
      "to you.\nTrusted: " + fingerprint + " (port 8902)\nIn the certificate: " + renewed +
      " (port 8902)\nReplace the trusted key?";
  struct Case {
    const char* name;
    std::string text;
    platform::NotifyAnswer answer;
    CertificateImport::Result result;
    std::string fingerprint;
    std::vector<std::string> shown;
  };
  const std::string plainLine = "\"Default Library Name\",\"" + certificate.libraryKey + "\",16";
  // The cases share one fixture and run in order, so each depends on what the earlier ones left.
  // The first creates the pinned entry. The next two import pin-less certificates onto it. The
  // last two offer a different fingerprint, first declined, then accepted.
  const Case cases[] = {
      {"pinned", pinned, platform::NotifyAnswer::No, CertificateImport::Result::Imported, fingerprint,
       {Added().substr(0, Added().size() - std::string(kPlain).size()) +
        "\nThe library is reached over TLS, on port 8902."}},
      {"another user's, made before TLS", otherUser.Text(), platform::NotifyAnswer::No,
       CertificateImport::Result::Imported, fingerprint,
       {imported + "bob\".\nIt is a new entry in the list of libraries to open.\nThis certificate was made without "
                   "TLS, but the library stays pinned: it is reached over TLS, on port 8902, as before."}},
      {"this user's, made before TLS", certificate.Text(), platform::NotifyAnswer::No,
       CertificateImport::Result::Imported, fingerprint,
       {imported + "ann" + replaced +
        "\nThis certificate was made without TLS, but the library stays pinned: it is reached over TLS, on port "
        "8902, as before."}},
      {"another pin, declined", certificate.Text() + CertificatePin{renewed, 8902}.Write(),
       platform::NotifyAnswer::No, CertificateImport::Result::Declined, fingerprint, {question}},
      {"another pin, agreed", certificate.Text() + CertificatePin{renewed, 8902}.Write(),
       platform::NotifyAnswer::Yes, CertificateImport::Result::Imported, renewed,
       {question, imported + "ann" + replaced + "\nThe library is reached over TLS, on port 8902."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer_ = c.answer;
    ASSERT_EQ(Import(c.text), c.result);
    EXPECT_EQ(shown_, c.shown);
    ASSERT_EQ(entries_.size(), 1u);
    // The library key stays the same in every case; only the fingerprint and its file line vary.
    EXPECT_EQ(entries_[0].GetKeyText(), certificate.libraryKey);
    EXPECT_EQ(entries_[0].GetTlsFingerprint(), c.fingerprint);
    EXPECT_EQ(entries_[0].GetTlsPort(), 8902);
    // The connection keeps the plain port 8901 from the account line, while the entry carries the
    // TLS port 8902 from the pin.
    EXPECT_EQ(Stored()->GetPort(), 8901);
    EXPECT_EQ(Stored()->GetLogonCode(), "1234567");
    // The entry's file line is the three pin-less fields followed by the quoted fingerprint and
    // the TLS port.
    EXPECT_EQ(platform::ScratchFolder::Read(entriesPath_), plainLine + ",\"" + c.fingerprint + "\",8902\r\n");
    std::vector<LibraryEntry> loaded;
    ASSERT_TRUE(LibraryEntryFile::Load(entriesPath_, loaded));
    EXPECT_EQ(loaded, entries_);
  }
}

TEST_F(CertificateImportTest, OnlyTcpIpAndEmailAccountsImport) {
  // Types 3 and 4 are rejected too, even though Text() writes three group fields for them. Each
  // rejection must leave memory and both files as they were.
  for (int type : {0, 3, 4, 5}) {
    Certificate certificate;
    certificate.type = type;
    const State before = Now();
    EXPECT_EQ(Import(certificate.Text()), CertificateImport::Result::Rejected) << type;
    EXPECT_EQ(shown_, std::vector<std::string>{kRejected});
    EXPECT_EQ(Now(), before);
  }
  Certificate mail;
  mail.type = 2;
  // Type 2 is expected to import as an email connection, with the first group field as the address
  // and the fifth as email text 4.
  ASSERT_EQ(Import(mail.Text()), CertificateImport::Result::Imported);
  EXPECT_TRUE(Stored()->IsEmail());
  EXPECT_EQ(Stored()->GetEmailAddress(), "g1");
  EXPECT_EQ(Stored()->GetEmailText(4), "g5");
}

// Each of these is refused with the one rejection text, and nothing changes.
TEST_F(CertificateImportTest, MalformedCertificatesChangeNothing) {
  // A first good import makes the baseline non-empty. A rejected import that cleared or rewrote
  // anything then shows up in the State comparison.
  ASSERT_EQ(Import(Certificate().Text()), CertificateImport::Result::Imported);
  const State before = Now();
  // Covers empty text, non-text bytes, and a valid certificate behind a leading NUL byte.
  std::vector<std::string> texts{"", "\x01\x99garbage\xF0", std::string(1, '\0') + Certificate().Text()};

  const std::string whole = Certificate().Text();
  // For every comma, both the prefix ending just before it and the one that includes it are
  // queued. Every field boundary therefore yields two truncated certificates.
  for (std::size_t cut = whole.find(','); cut != std::string::npos; cut = whole.find(',', cut + 1)) {
    texts.push_back(whole.substr(0, cut));
    texts.push_back(whole.substr(0, cut + 1));
  }
  texts.push_back(whole.substr(0, whole.size() - 2));   // inside the last field

  // Builds a default certificate, applies one change, and queues its text.
  const auto variant = [&](auto change) {
    Certificate c;
    change(c);
    texts.push_back(c.Text());
  };
  variant([](Certificate& c) { c.libraryKey.pop_back(); });
  variant([](Certificate& c) { c.libraryKey += "A"; });
  variant([](Certificate& c) { c.libraryKey[3] = 'G'; });
  // An empty key declared with length 0 is also expected to be refused.
  variant([](Certificate& c) { c.libraryKeyLength = 0; c.libraryKey.clear(); });
  variant([](Certificate& c) { c.key.pop_back(); });
  variant([](Certificate& c) { c.key += "0"; });
  variant([](Certificate& c) { c.key[0] = 'x'; });
  // Ports 0 and 70000 both lie outside the 1 to 65535 range of a TCP port.
  variant([](Certificate& c) { c.serverPort = 0; });
  variant([](Certificate& c) { c.serverPort = 70000; });
  variant([](Certificate& c) { c.serverAddress = ""; });
  // Each bad name is tried both as the library name and as the user name.
  for (const char* name : {"..", "a/b", "/x", "!x", "", "a\nb"}) {
    variant([&](Certificate& c) { c.libraryName = name; });
    variant([&](Certificate& c) { c.name = name; });
  }
  // A line break inside the password or the logon code is expected to be refused as well.
  variant([](Certificate& c) { c.password = "p\nw"; });
  variant([](Certificate& c) { c.logonCode = "1\r2"; });

  for (const std::string& text : texts) {
    EXPECT_EQ(Import(text), CertificateImport::Result::Rejected) << text;
    EXPECT_EQ(shown_, std::vector<std::string>{kRejected}) << text;
    EXPECT_EQ(Now(), before) << text;
  }

  // Written straight to disk, bypassing CertificateFile::Write, so the oversized 65 KiB content
  // reaches the import unchanged.
  const std::string big = folder_.Put("big.wxc", std::string(65 * 1024, 'x'));
  EXPECT_EQ(ImportFile(big), CertificateImport::Result::Rejected);
  EXPECT_EQ(shown_, std::vector<std::string>{kRejected});
  EXPECT_EQ(Now(), before);
}

TEST_F(CertificateImportTest, MissingFileIsReportedWithItsPath) {
  const std::string path = folder_ / "none.wxc";
  // A missing file gives Unreadable and a notice naming the path in brackets, not the rejection
  // text.
  EXPECT_EQ(ImportFile(path), CertificateImport::Result::Unreadable);
  EXPECT_EQ(shown_, std::vector<std::string>{"Certificate [" + path + "] does not exist or is not accessible"});
}

TEST_F(CertificateImportTest, ImportingTwiceKeepsOneEntryOneConnectionAndTheFolder) {
  ASSERT_EQ(Import(Certificate().Text()), CertificateImport::Result::Imported);
  // Moving the folder after the first import lets the second import show that it keeps the folder
  // rather than recomputing it.
  profiles_[0].GetConnection(0)->SetLocalFolder("/elsewhere");
  Certificate again;
  again.logonCode = "999";
  // The padded name must still match the existing entry, so no second entry or connection appears.
  again.libraryName = "  Default Library Name ";   // trimmed
  ASSERT_EQ(Import(again.Text()), CertificateImport::Result::Imported);
  EXPECT_EQ(entries_.size(), 1u);
  ASSERT_EQ(profiles_[0].GetConnectionCount(), 1);
  EXPECT_EQ(Stored()->GetLogonCode(), "999");
  EXPECT_EQ(Stored()->GetLocalFolder(), "/elsewhere");
}

TEST_F(CertificateImportTest, SameNameWithAnotherKeyIsReplacedOnlyWhenTheUserAgrees) {
  ASSERT_EQ(Import(Certificate().Text()), CertificateImport::Result::Imported);
  const std::string firstFolder = Stored()->GetLocalFolder();
  // Creates the parents of the first folder and then a sibling with suffix 2. The replacement's
  // new folder cannot be that one, so it is expected to end in 3.
  ASSERT_TRUE(platform::fs::CreateFolder(work_ + "/login"));
  ASSERT_TRUE(platform::fs::CreateFolder(work_ + "/login/ann"));
  ASSERT_TRUE(platform::fs::CreateFolder(firstFolder + "2"));   // taken on disk
  const State before = Now();

  Certificate second;
  second.libraryKey = "FFEEDDCCBBAA99887766554433221100";
  answer_ = platform::NotifyAnswer::No;
  // Declining the question leaves memory and both files exactly as before.
  EXPECT_EQ(Import(second.Text()), CertificateImport::Result::Declined);
  EXPECT_EQ(shown_, std::vector<std::string>{"A different library named Default Library Name is already known to "
                                             "this client.  Replace it?"});
  EXPECT_EQ(Now(), before);

  answer_ = platform::NotifyAnswer::Yes;
  ASSERT_EQ(Import(second.Text()), CertificateImport::Result::Imported);
  ASSERT_EQ(entries_.size(), 1u);
  EXPECT_EQ(entries_[0].GetKeyText(), second.libraryKey);
  ASSERT_EQ(profiles_[0].GetConnectionCount(), 1);
  EXPECT_EQ(Stored()->GetLocalFolder(), firstFolder + "3");
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[1], "Certificate imported for library \"Default Library Name\", user \"ann\".\nIt replaces this "
                       "user's certificate of the earlier library of that name; its documents go to the new local "
                       "folder " + firstFolder + "3." + kPlain);
}

// Which entry an import lands in: a connection is one library and one user; the
// library is known by its name or, after a rename, by its key. Rows: library, user,
// logon code, folder ("/mapped": the first connection's, set after the first import).
TEST_F(CertificateImportTest, EachLibraryAndUserHasOneEntry) {
  const auto make = [](const std::string& library, int id, const std::string& code) {
    Certificate c;
    c.libraryName = library;
    c.id = id;
    // Id 7 is given the user name ann and any other id bob.
    c.name = id == 7 ? "ann" : "bob";
    c.logonCode = code;
    return c;
  };
  using Row = std::vector<std::string>;
  const std::string lib = "Default Library Name";
  const std::string replaced = "\".\nIt replaces this user's earlier certificate of the library; the local folder "
                               "and its mappings are kept." + std::string(kPlain);
  // The cases are a repeat import by the same user, and a second user of the same library. They
  // also include a rename by the same user, and a rename seen by a second user while ann's
  // connection keeps naming Old.
  const struct {
    std::vector<Certificate> imports;
    std::vector<std::string> entries;
    std::vector<Row> connections;
    std::string notice;   // of the last import
  } cases[] = {
      {{make(lib, 7, "1"), make(lib, 7, "2")}, {lib}, {{lib, "ann", "2", "/mapped"}},
       "Certificate imported for library \"" + lib + "\", user \"ann" + replaced},
      {{make(lib, 7, "1"), make(lib, 8, "2")}, {lib},
       {{lib, "ann", "1", "/mapped"}, {lib, "bob", "2", work_ + "/login/bob/" + lib}}, Added(lib, "bob")},
      {{make("Old", 7, "1"), make("New", 7, "2")}, {"New"}, {{"New", "ann", "2", "/mapped"}},
       "Certificate imported for library \"New\" (formerly \"Old\"), user \"ann" + replaced},
      {{make("Old", 7, "1"), make("Old", 8, "2"), make("New", 8, "3")}, {"Old", "New"},   // ann still names "Old"
       {{"Old", "ann", "1", "/mapped"}, {"New", "bob", "3", work_ + "/login/bob/Old"}},
       "Certificate imported for library \"New\" (formerly \"Old\"), user \"bob" + replaced},
  };
  for (const auto& c : cases) {
    // Memory is reset per case but the files are not. Each case's imports rewrite them, and the
    // check below compares the users file with memory.
    entries_.clear();
    profiles_[0] = UserProfile();
    profiles_[0].SetLoginName("login");
    for (std::size_t i = 0; i < c.imports.size(); ++i) {
      ASSERT_EQ(Import(c.imports[i].Text()), CertificateImport::Result::Imported) << c.notice;
      // Only after the first import does the first connection get /mapped. Later rows show whether
      // an import kept that folder or built a new one.
      if (i == 0) profiles_[0].GetConnection(0)->SetLocalFolder("/mapped");
    }
    std::vector<std::string> entryNames;
    for (const LibraryEntry& entry : entries_) entryNames.push_back(entry.GetName());
    EXPECT_EQ(entryNames, c.entries) << c.notice;
    std::vector<Row> connections;
    for (int i = 0; i < profiles_[0].GetConnectionCount(); ++i) {
      const LibraryConnection& stored = *Stored(i);
      connections.push_back({stored.GetName(), stored.GetUserText(), stored.GetLogonCode(), stored.GetLocalFolder()});
    }
    EXPECT_EQ(connections, c.connections) << c.notice;
    EXPECT_EQ(shown_, std::vector<std::string>{c.notice});
    std::vector<UserProfile> profilesRead;   // what the file holds reads back as memory
    ASSERT_EQ(UserProfileFile(usersFile_.GetPath()).Load(profilesRead), UserProfileFile::LoadResult::Loaded);
    EXPECT_EQ(profilesRead, profiles_) << c.notice;
  }
}

TEST_F(CertificateImportTest, FailedSaveOfEitherFileChangesNothing) {
  ASSERT_EQ(Import(Certificate().Text()), CertificateImport::Result::Imported);
  const State before = Now();
  Certificate other;
  other.libraryName = "Second Library";
  const std::string path = folder_ / "second.wxc";
  ASSERT_TRUE(CertificateFile::Write(path, other.Text()));

  for (int failingWrite : {1, 2}) {   // the entries file, then the users file
    int writes = 0;
    // Counts the writes of this one import and fails only the numbered one; returning true lets a
    // write through.
    platform::AtomicFile::SetWriteHookForTesting([&](std::size_t) { return ++writes != failingWrite; });
    // Cleared before each import, so the check below shows that a failed save leaves the modified
    // flag unset.
    ClientAppState::ClearUsersModified();
    EXPECT_EQ(ImportFile(path), CertificateImport::Result::SaveFailed) << failingWrite;
    platform::AtomicFile::SetWriteHookForTesting(nullptr);
    EXPECT_EQ(shown_, std::vector<std::string>{kSaveFailed});
    // The first write may already have succeeded when the second fails, yet both files must read
    // back as before.
    EXPECT_EQ(Now(), before);
    EXPECT_FALSE(ClientAppState::AreUsersModified());
  }
}

// A certificate as the server's user administration writes it, imported and then
// used for a logon with nothing but what the import stored.
TEST_F(CertificateImportTest, ServerWrittenCertificateLogsOnWithTheImportedRecords) {
  TestServer server;
  ASSERT_TRUE(server.Start());
  const std::optional<UserAccount> added = server.AddUser("ann", "secret");
  ASSERT_TRUE(added.has_value());
  const std::string path = folder_ / "ann.wxc";
  ASSERT_TRUE(server.WriteCertificate(added->GetId(), path));
  // Read back after writing the certificate, so the comparisons use the account as the server
  // stored it.
  const std::optional<UserAccount> account = server.StoredUser(added->GetId());
  ASSERT_TRUE(account.has_value());
  ServerSettings& settings = server.Document().GetSettings();

  ASSERT_EQ(ImportFile(path), CertificateImport::Result::Imported);
  ASSERT_EQ(entries_.size(), 1u);
  const LibraryEntry& entry = entries_[0];
  EXPECT_EQ(entry, LibraryEntry(settings.GetLibraryName(), settings.GetDefaultKey(), settings.GetDefaultKeyLength()));
  ASSERT_EQ(profiles_[0].GetConnectionCount(), 1);
  const LibraryConnection& connection = *Stored();
  EXPECT_EQ(connection.GetName(), settings.GetLibraryName());
  EXPECT_TRUE(connection.IsTcpIp());
  EXPECT_EQ(connection.GetHost(), account->GetServerAddress());
  EXPECT_EQ(connection.GetPort(), account->GetServerPort());
  EXPECT_EQ(connection.GetPort(), server.Port());
  EXPECT_EQ(connection.GetTcpIpText(), account->GetIpAddress());
  EXPECT_EQ(connection.GetTcpIpNumber(), account->GetPort());
  EXPECT_EQ(connection.GetUserNumber(), account->GetId());
  EXPECT_EQ(connection.GetUserText(), "ann");
  EXPECT_EQ(connection.GetSecondLogonText(), "secret");
  EXPECT_EQ(connection.GetKeyText(), account->GetKeyText());
  EXPECT_EQ(connection.GetKeyLength(), account->GetKeyLength());
  EXPECT_EQ(connection.GetLogonCode(), account->GetLogonCode());
  EXPECT_EQ(connection.GetLocalFolder(), work_ + "/login/ann/" + settings.GetLibraryName());

  // The client is built only from the entry's library key and the connection's key. A logon reply
  // of MSGID_LOGON_ACCEPTED then shows the import stored what the server checks.
  TestClient client(static_cast<std::uint32_t>(connection.GetUserNumber()), entry.GetKeyText(),
                    connection.GetKeyText());
  ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(connection.GetPort())));
  TestClient::Reply reply;
  ASSERT_EQ(client.Logon(connection.GetUserText(), connection.GetSecondLogonText(), connection.GetLogonCode(), reply),
            TestClient::ReceiveStatus::Ok);
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
}

}  // namespace
