// Check-out, check-in and add-documents requests end to end over 127.0.0.1:
// reply bodies byte for byte, the files that travel both ways, the acting user,
// and the temporary folder left empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/RecordFields.h"
#include "common/WireCapabilities.h"
#include "platform/DiskChangeHook.h"
#include "platform/ScratchFolder.h"
#include "platform/fs.h"
#include "server/engine/connections/EngineTestLibrary_test.h"
#include "server/engine/requests/LibraryRequestsTestLibrary_test.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/StoreFilePaths.h"
#include "server/store/StoreLimits.h"

namespace {

// Fifty mebibytes, so the add and check-in tests that send it in 1 MiB pieces push it through the
// connection as exactly 50 pieces.
constexpr int kBigFileSize = 50 * 1024 * 1024;
// Exchange uses this both as the send timeout and as the wait for the reply.
constexpr int kLongWaitMs = 120000;  // a 50 MB transfer under the sanitizers

using enginetest::Content;

// One file as a client offers it: the name goes into the request body as a record, and the bytes
// travel after the body as a separate file.
struct Upload {
  std::string name;
  std::string bytes;
};

// "project",count then "name",size,"comments" per file, as a client sends 5018
// and 5026.
std::string FilesBody(const std::string& project, const std::vector<Upload>& files, const std::string& comments) {
  // Every AppendXxxField call appends its value to the text in its second argument, so this reads
  // inside out. It builds a head record of the project followed by the file count, starting from
  // the empty string.
  std::string body = EndRecord(AppendIntField(static_cast<std::int32_t>(files.size()), AppendStringField(project, "")));
  for (const Upload& file : files) {
    // Each file then adds one record of its name and its byte count, and that count has to equal
    // the length of the bytes BytesOf sends for it.
    body = AppendIntField(static_cast<std::int32_t>(file.bytes.size()), AppendStringField(file.name, body));
    // Every file's record carries the same comments, so one call cannot give two files different
    // comments.
    body = EndRecord(AppendStringField(comments, body));
  }
  return body;
}

// The bytes are kept in the same order as the records FilesBody writes, so the nth file sent after
// the body belongs to the nth record.
std::vector<std::string> BytesOf(const std::vector<Upload>& files) {
  std::vector<std::string> bytes;
  for (const Upload& file : files) bytes.push_back(file.bytes);
  return bytes;
}

// The base fixture supplies server_ and client_. The expectations below show client_ acting as
// "ann", while bob_ is a second user who logs on separately when a test needs him.
class CheckOutRequestsTest : public LibraryRequestsTest {
 protected:
  // The base SetUp runs first because User and NewProject both need the running server_ it
  // prepares.
  void SetUp() override {
    LibraryRequestsTest::SetUp();
    bob_ = User("bob");
    project_ = NewProject("Plans");
  }

  // Every account gets the password "secret", which LoggedOn relies on. When the add fails, the
  // test is marked failed and a default account is returned so the test can go on.
  UserAccount User(const std::string& name) {
    std::optional<UserAccount> account = server_.AddUser(name, "secret");
    EXPECT_TRUE(account.has_value());
    return account.value_or(UserAccount());
  }
  // `logonSecondTime` announces the client's protocol extensions; empty: none.
  std::unique_ptr<TestClient> LoggedOn(UserAccount& account, const std::string& logonSecondTime = "") {
    std::unique_ptr<TestClient> client = server_.MakeClient(account);
    client->SetLogonSecondTime(logonSecondTime);
    EXPECT_TRUE(client->Connect(server_.Port()));
    TestClient::Reply reply;
    EXPECT_EQ(client->Logon(account.GetName(), "secret", account.GetLogonCode(), reply), Status::Ok);
    EXPECT_EQ(reply.message.GetMessageId(), MSGID_LOGON_ACCEPTED);
    return client;
  }
  // Sends a request with its files and returns the answer to it.
  static TestClient::Reply Exchange(TestClient& client, MessageId id, const std::string& body,
                                    const std::vector<std::string>& files = {}, TestClient::SendOptions options = {}) {
    TestClient::Reply reply;
    // The caller's timeout is always replaced, so even the 50 MB transfers get the long wait.
    options.timeoutMs = kLongWaitMs;
    const std::uint32_t stamp = client.SendWithFiles(id, body, files, options);
    // A stamp of zero means the request could not be sent.
    EXPECT_NE(stamp, 0u);
    EXPECT_EQ(client.Receive(reply, kLongWaitMs), Status::Ok);
    // Matching the reply's original stamp proves it answers this request and not one sent earlier
    // on the same connection.
    EXPECT_EQ(reply.message.GetOriginalStamp(), stamp);
    return reply;
  }

  // A document of the project with `versions` versions, version v holding
  // Content(size, seed + v).
  void StoreDocument(const std::string& name, int versions, std::size_t size, unsigned seed) {
    // Version 1 is added and every later version is checked in. For example, with seed 10 and two
    // versions of size 100, version 1 holds Content(100, 11) and version 2 holds Content(100, 12),
    // the file the count-zero check-out expects.
    AddDocument(project_, name, Content(size, seed + 1));
    for (int version = 2; version <= versions; ++version) CheckIn(project_, name, Content(size, seed + version));
  }

  // The trailing slash makes it usable as a prefix in DiskFailure::Under that matches only paths
  // inside the project folder.
  std::string Folder() { return Doc().GetProjectFolderPath(project_) + "/"; }
  std::string InternalName(const std::string& name) {
    ProjectFileList list;
    // The project file list is read from disk on every call, so the result reflects the latest
    // save.
    EXPECT_TRUE(list.Load(ProjectFileListPath(Folder(), project_)));
    return list.Lookup(name);
  }
  FileStatistics Statistics(const std::string& name) {
    FileStatistics statistics;
    int lines = 0;
    // A load result of zero is the success the test requires. The document name goes into the
    // failure message.
    EXPECT_EQ(statistics.Load(StatisticsPath(Folder(), InternalName(name)), lines), 0) << name;
    return statistics;
  }
  std::string StoredFile(const std::string& name, int version) {
    return VersionFile(project_, InternalName(name), version);
  }
  // Names of the versions that somebody holds.
  std::vector<std::string> Holders(const std::string& name) {
    // Every version is scanned. An empty result means no version is checked out to anybody.
    const FileStatistics statistics = Statistics(name);
    std::vector<std::string> holders;
    for (int i = 0; i < statistics.GetVersionCount(); ++i) {
      const std::string& holder = statistics.GetVersion(i).GetCheckedOutTo();
      if (!holder.empty()) holders.push_back(holder);
    }
    return holders;
  }
  std::vector<std::string> TemporaryFiles() {
    std::vector<platform::fs::FolderEntry> entries;
    // The server's temporary folder sits under the library root. The tests expect it to be empty
    // after every request, whether that request was accepted or refused.
    platform::fs::ListFolder(server_.RootPath() + "/TemporaryFiles", entries);
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
  }
  std::set<std::string> LibraryFiles() {
    std::set<std::string> files;
    // The set holds paths only, for folders and files alike, so comparing two sets catches files
    // added or removed but not files rewritten in place.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server_.RootPath())) {
      // Files named GenInternalValue.wxf are left out, so a before-and-after comparison ignores
      // them.
      if (entry.path().filename() != "GenInternalValue.wxf") files.insert(entry.path().string());
    }
    return files;
  }
  std::string CheckOutBody(const std::string& rows, int count) {
    // The head record is the project, the row count and two zeros, and each row follows on its own
    // line. A count of zero with no rows asks for every document.
    return AppendStringField(project_, "") + "," + std::to_string(count) + ",0,0\n" + rows;
  }

  UserAccount bob_;
  std::string project_;
};

// --- add documents (5018) ----------------------------------------------------

TEST_F(CheckOutRequestsTest, AddedFilesArriveByteForByteInAnyPiecesAsReadOnlyVersions) {
  // Each batch is sent in pieces of pieceSize bytes. For example, 3000 bytes in 7-byte pieces
  // makes 429 pieces, and 200000 bytes in 60000-byte pieces makes three full pieces and one of
  // 20000.
  struct Batch {
    std::vector<Upload> files;
    std::size_t pieceSize;
  };
  const std::vector<Batch> batches = {
      {{{"empty", ""}, {"one", "x"}, {"big", Content(kBigFileSize, 1)}}, 1024 * 1024},
      {{{"seven", Content(3000, 2)}}, 7},
      {{{"sixty", Content(200000, 3)}}, 60000},
  };
  for (const Batch& batch : batches) {
    TestClient::SendOptions options;
    options.pieceSize = batch.pieceSize;
    // A one-millisecond pause between pieces makes the server read every request across many
    // separate arrivals.
    options.pauseMs = 1;
    const TestClient::Reply reply = Exchange(
        *client_, MSGID_ADD_DOCUMENTS, FilesBody(project_, batch.files, "first\nline"), BytesOf(batch.files), options);
    ASSERT_EQ(reply.message.GetMessageId(), MSGID_ADD_DOCUMENTS_RESULT);
    // The expected reply is the head record with the file count, then one row per file.
    std::string expected = AppendStringField(project_, "") + "," + std::to_string(batch.files.size()) + "\n";
    for (const Upload& file : batch.files) {
      expected +=
          "\"" + file.name + "\",\"" + InternalName(file.name) + "\",1," + std::to_string(file.bytes.size()) + ",1,0\n";
      EXPECT_EQ(platform::ScratchFolder::Read(StoredFile(file.name, 1)), file.bytes) << file.name;
      // A stored version must be read-only, which is why the loss test further down has to clear
      // that flag before it can remove the file.
      EXPECT_TRUE(platform::fs::IsReadOnly(StoredFile(file.name, 1))) << file.name;
      // The comment's embedded newline must survive the round trip through the record and the
      // statistics file.
      EXPECT_EQ(Statistics(file.name).GetComments(), "first\nline");
    }
    EXPECT_EQ(BodyOf(reply), expected);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
  }
}

TEST_F(CheckOutRequestsTest, RefusedAddsAreReportedPerFileAndLeaveNothingBehind) {
  StoreDocument("taken", 1, 10, 0);
  // The snapshot is taken after "taken" is stored, so the final comparison checks only that the
  // refused adds changed nothing.
  const std::set<std::string> before = LibraryFiles();
  const std::vector<Upload> files = {{"taken", "abc"}, {"../x", "def"}, {"a/b", "ghi"}};
  TestClient::Reply reply = Exchange(*client_, MSGID_ADD_DOCUMENTS, FilesBody(project_, files, ""), BytesOf(files));
  // Each refused file gets a row with an empty internal name, -1, 0, 0 and a code. An existing
  // name gets 10, and a name holding a path separator, including "..", gets 8.
  const std::string rows = R"("taken","",-1,0,0,10
"../x","",-1,0,0,8
"a/b","",-1,0,0,8
)";
  EXPECT_EQ(BodyOf(reply), AppendStringField(project_, "") + ",3\n" + rows);

  const std::vector<Upload> two = {{"a", "1"}, {"b", ""}};
  // Against a project that does not exist, every file is refused with code 9.
  reply = Exchange(*client_, MSGID_ADD_DOCUMENTS, FilesBody("WXFiName_Hi9Lo9", two, ""), BytesOf(two));
  EXPECT_EQ(BodyOf(reply), "\"WXFiName_Hi9Lo9\",2\n\"a\",\"\",-1,0,0,9\n\"b\",\"\",-1,0,0,9\n");

  EXPECT_EQ(LibraryFiles(), before);
  // A name that climbs out of the project folder must not have left a file named x under the
  // library root.
  EXPECT_FALSE(platform::fs::Exists(server_.RootPath() + "/x"));
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
}

// --- check-out (5023) --------------------------------------------------------

TEST_F(CheckOutRequestsTest, CountZeroChecksOutTheLatestOfEveryDocumentInListOrder) {
  StoreDocument("d1", 2, 100, 10);
  StoreDocument("d2", 1, 0, 20);
  const TestClient::Reply reply = Exchange(*client_, MSGID_CHECK_OUT, CheckOutBody("", 0));
  ASSERT_EQ(reply.message.GetMessageId(), MSGID_CHECKED_OUT_DOCUMENTS);
  // The rows come in file-list order, and each row holds the name, the version sent, 1 and the
  // size. d1's latest version is 2, which is Content(100, 12) with seed 10.
  EXPECT_EQ(BodyOf(reply), AppendStringField(project_, "") + ",2,\"d1\",2,1,100\n\"d2\",1,1,0\n");
  ASSERT_EQ(reply.files.size(), 2u);
  EXPECT_EQ(reply.files[0], Content(100, 12));
  // An empty stored version is still sent, as an empty file.
  EXPECT_EQ(reply.files[1], "");
  EXPECT_EQ(Holders("d1"), std::vector<std::string>{"ann"});
  EXPECT_EQ(Holders("d2"), std::vector<std::string>{"ann"});
}

TEST_F(CheckOutRequestsTest, DocumentsThatCannotBeCheckedOutGetFailedRowsWhileTheRestAreSent) {
  // The seed is each name's second character, so mine is stored with seed 'i' and last with seed
  // 'a', and their first versions hold Content(50, 'i' + 1) and Content(50, 'a' + 1).
  for (const char* name : {"mine", "held", "lost", "last"}) StoreDocument(name, 1, 50, name[1]);
  // "held" is checked out to bob through the store directly, without any connection.
  ASSERT_EQ(Doc().CheckOutDocuments(project_, "held", -1, "bob", false, false).code, 0);
  // The read-only flag has to be cleared before the stored version file can be removed.
  ASSERT_TRUE(platform::fs::SetReadOnly(StoredFile("lost", 1), false));
  ASSERT_TRUE(std::filesystem::remove(StoredFile("lost", 1)));

  const TestClient::Reply reply = Exchange(
      *client_, MSGID_CHECK_OUT, CheckOutBody("\"mine\",0\n\"nosuch\",0\n\"held\",0\n\"lost\",1\n\"last\",1\n", 5));
  // An unknown name, a document held by someone else and a version whose file has gone each get a
  // row of -1, 0, 0, while the other rows go on. Only two files follow, in row order.
  EXPECT_EQ(BodyOf(reply), AppendStringField(project_, "") +
                               ",5,\"mine\",1,1,50\n\"nosuch\",-1,0,0\n\"held\",-1,0,"
                               "0\n\"lost\",-1,0,0\n\"last\",1,1,50\n");
  ASSERT_EQ(reply.files.size(), 2u);
  EXPECT_EQ(reply.files[0], Content(50, 'i' + 1));
  EXPECT_EQ(reply.files[1], Content(50, 'a' + 1));
  EXPECT_EQ(Holders("held"), std::vector<std::string>{"bob"});
  EXPECT_EQ(Holders("lost"),
            std::vector<std::string>());  // nobody waits for a file that never came
}

// A check-out whose reply was lost is asked for again by its holder: the same row and
// file come back and the record stays as it was; anybody else is still refused.
TEST_F(CheckOutRequestsTest, TheHolderAskingAgainGetsTheFileOnceMoreAndOthersAreStillRefused) {
  StoreDocument("d1", 2, 40, 100);
  const std::string okRow = AppendStringField(project_, "") + ",1,\"d1\",2,1,40\n";
  ASSERT_EQ(BodyOf(Exchange(*client_, MSGID_CHECK_OUT, CheckOutBody("\"d1\",2\n", 1))), okRow);
  // The reference and the set of library files are both recorded after the first check-out, so the
  // repeat can be shown to rewrite nothing.
  const std::string reference = Statistics("d1").GetCheckOutReference();
  const std::set<std::string> before = LibraryFiles();

  const TestClient::Reply again = Exchange(*client_, MSGID_CHECK_OUT, CheckOutBody("\"d1\",2\n", 1));
  ASSERT_EQ(again.message.GetMessageId(), MSGID_CHECKED_OUT_DOCUMENTS);
  EXPECT_EQ(BodyOf(again), okRow);
  ASSERT_EQ(again.files.size(), 1u);
  // Version 2 with seed 100 is Content(40, 102), the same file the first check-out sent.
  EXPECT_EQ(again.files[0], Content(40, 102));
  EXPECT_EQ(Holders("d1"), std::vector<std::string>{"ann"});
  EXPECT_EQ(Statistics("d1").GetCheckOutReference(), reference);
  EXPECT_EQ(LibraryFiles(), before);

  std::unique_ptr<TestClient> bob = LoggedOn(bob_);
  const TestClient::Reply refused = Exchange(*bob, MSGID_CHECK_OUT, CheckOutBody("\"d1\",2\n", 1));
  // bob gets a failed row and no file, and ann stays the holder.
  EXPECT_EQ(BodyOf(refused), AppendStringField(project_, "") + ",1,\"d1\",-1,0,0\n");
  EXPECT_TRUE(refused.files.empty());
  EXPECT_EQ(Holders("d1"), std::vector<std::string>{"ann"});
}

TEST_F(CheckOutRequestsTest, AnUndoneCheckOutFreesOnlyTheHoldersDocumentsAndMakesNoVersion) {
  StoreDocument("d1", 2, 40, 100);
  StoreDocument("d2", 1, 40, 200);
  // Only bob announces this side's client capabilities at logon, while ann's client keeps the
  // fixture's logon.
  std::unique_ptr<TestClient> bob =
      LoggedOn(bob_, WireCapabilities::Ours().Announcement(WireCapabilities::Side::kClient));
  ASSERT_EQ(Exchange(*bob, MSGID_CHECK_OUT, CheckOutBody("\"d1\",2\n", 1)).message.GetMessageId(),
            MSGID_CHECKED_OUT_DOCUMENTS);
  ASSERT_EQ(Exchange(*client_, MSGID_CHECK_OUT, CheckOutBody("\"d2\",1\n", 1)).message.GetMessageId(),
            MSGID_CHECKED_OUT_DOCUMENTS);
  const std::set<std::string> before = LibraryFiles();

  // The count bounds the rows read, as in every request.
  const std::string body = EndRecord(AppendIntField(4, AppendStringField(project_, ""))) +
                           "\"d1\"\n\"d2\"\n\"absent\"\n";
  const TestClient::Reply reply = Exchange(*bob, MSGID_UNDO_CHECK_OUT, body);
  ASSERT_EQ(reply.message.GetMessageId(), MSGID_UNDO_CHECK_OUT_RESULT);
  // d1 held by bob is freed with code 0. d2, held by ann, gets 16, and a name the project does not
  // have gets 18.
  EXPECT_EQ(BodyOf(reply), AppendStringField(project_, "") + ",3\n\"d1\",0\n\"d2\",16\n\"absent\",18\n");
  EXPECT_TRUE(Holders("d1").empty());
  // Freeing d1 adds no version and leaves both existing versions in place.
  EXPECT_EQ(Statistics("d1").GetVersionCount(), 2);
  EXPECT_EQ(Holders("d2"), std::vector<std::string>{"ann"});
  EXPECT_EQ(LibraryFiles(), before);
  EXPECT_TRUE(TemporaryFiles().empty());

  // Given back means free: another user checks it out at once; the holder undoing twice is told nothing is held.
  ASSERT_EQ(BodyOf(Exchange(*client_, MSGID_CHECK_OUT, CheckOutBody("\"d1\",2\n", 1))),
            AppendStringField(project_, "") + ",1,\"d1\",2,1,40\n");
  const std::string again = EndRecord(AppendIntField(1, AppendStringField(project_, ""))) + "\"d1\"\n";
  // By this point ann holds d1, so bob's second undo is refused with 16.
  EXPECT_EQ(BodyOf(Exchange(*bob, MSGID_UNDO_CHECK_OUT, again)), AppendStringField(project_, "") + ",1\n\"d1\",16\n");
}

TEST_F(CheckOutRequestsTest, RowsAreReadFromTheirOwnLinesAndOnlyAsFarAsTheyGo) {
  StoreDocument("d1", 3, 10, 30);
  StoreDocument("doc2", 2, 20, 40);
  // The count is far larger than the rows given, and the reply still holds just the two rows
  // present. d1's row has no version field and gets its latest version, 3.
  const TestClient::Reply reply = Exchange(*client_, MSGID_CHECK_OUT, CheckOutBody("\"d1\"\n\"doc2\",1\n", 1000000));
  EXPECT_EQ(BodyOf(reply), AppendStringField(project_, "") + ",2,\"d1\",3,1,10\n\"doc2\",1,1,20\n");
  ASSERT_EQ(reply.files.size(), 2u);
  // doc2's version 1 with seed 40 is Content(20, 41).
  EXPECT_EQ(reply.files[1], Content(20, 41));
}

TEST_F(CheckOutRequestsTest, OnlyLatestSettingChecksOutTheLatestWhateverIsAsked) {
  StoreDocument("d1", 3, 10, 50);
  // With the store set to check out only the latest version, the request for version 1 of d1 is
  // answered with version 3, which is Content(10, 53).
  Doc().SetOnlyLatestCheckOut(true);
  const TestClient::Reply reply = Exchange(*client_, MSGID_CHECK_OUT, CheckOutBody("\"d1\",1\n", 1));
  EXPECT_EQ(BodyOf(reply), AppendStringField(project_, "") + ",1,\"d1\",3,1,10\n");
  ASSERT_EQ(reply.files.size(), 1u);
  EXPECT_EQ(reply.files[0], Content(10, 53));
}

TEST_F(CheckOutRequestsTest, CheckOutOfAMissingProjectIsRefused) {
  // With no such project, the whole check-out fails with a bare code of 21 instead of a reply with
  // rows.
  const TestClient::Reply reply = Exchange(*client_, MSGID_CHECK_OUT, "\"WXFiName_Hi9Lo9\",0,0,0\n");
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_CHECK_OUT_FAILED);
  EXPECT_EQ(BodyOf(reply), "21");
}

// --- check-in (5026) ---------------------------------------------------------

TEST_F(CheckOutRequestsTest, CheckInOfABigFileInPiecesMakesTheNextVersion) {
  StoreDocument("d1", 1, 10, 60);
  // A requested version of 0 checks out the latest version, and ann must hold d1 before she can
  // check it in.
  ASSERT_EQ(Exchange(*client_, MSGID_CHECK_OUT, CheckOutBody("\"d1\",0\n", 1)).files.size(), 1u);
  const std::vector<Upload> files = {{"d1", Content(kBigFileSize, 61)}};
  TestClient::SendOptions options;
  options.pieceSize = 1024 * 1024;
  options.pauseMs = 1;
  const TestClient::Reply reply =
      Exchange(*client_, MSGID_CHECK_IN, FilesBody(project_, files, "second"), BytesOf(files), options);
  ASSERT_EQ(reply.message.GetMessageId(), MSGID_CHECK_IN_RESULT);
  // The check-in row has -1 where the add's row had 1. Apart from that, the row holds the internal
  // name, the full size, 1 and 0.
  EXPECT_EQ(BodyOf(reply), AppendStringField(project_, "") + ",1\n\"d1\",\"" + InternalName("d1") + "\",-1," +
                               std::to_string(kBigFileSize) + ",1,0\n");
  EXPECT_EQ(platform::ScratchFolder::Read(StoredFile("d1", 2)), files[0].bytes);
  const FileStatistics statistics = Statistics("d1");
  EXPECT_EQ(statistics.GetVersionCount(), 2);
  // Version index 1 is the second version, the one just checked in with the comment "second".
  EXPECT_EQ(statistics.GetVersion(1).GetComments(), "second");
  // A successful check-in releases the hold.
  EXPECT_EQ(Holders("d1"), std::vector<std::string>());
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
}

TEST_F(CheckOutRequestsTest, RefusedCheckInsGetTheirCodesAndLeaveNoFile) {
  StoreDocument("held", 1, 10, 70);
  StoreDocument("free", 1, 10, 80);
  // "held" is checked out to bob, while "free" is checked out to nobody.
  ASSERT_EQ(Doc().CheckOutDocuments(project_, "held", -1, "bob", false, false).code, 0);
  const std::vector<Upload> files = {{"held", "new"}, {"free", "new"}, {"nosuch", ""}};
  TestClient::Reply reply = Exchange(*client_, MSGID_CHECK_IN, FilesBody(project_, files, ""), BytesOf(files));
  // Checking in a document held by another user gives 16, one that nobody holds gives 15, and an
  // unknown name gives 18. Every refused row has an empty internal name and -1, -1, 0.
  EXPECT_EQ(BodyOf(reply), AppendStringField(project_, "") +
                               ",3\n\"held\",\"\",-1,-1,0,16\n\"free\",\"\",-1,"
                               "-1,0,15\n\"nosuch\",\"\",-1,-1,0,18\n");

  reply = Exchange(*client_, MSGID_CHECK_IN, FilesBody("WXFiName_Hi9Lo9", files, ""), BytesOf(files));
  // An unknown project refuses every file with 14, whatever the file.
  EXPECT_EQ(BodyOf(reply),
            "\"WXFiName_Hi9Lo9\",3\n\"held\",\"\",-1,-1,0,"
            "14\n\"free\",\"\",-1,-1,0,14\n"
            "\"nosuch\",\"\",-1,-1,0,14\n");
  EXPECT_EQ(Statistics("held").GetVersionCount(), 1);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
}

// True when at least one line contains every part, in any order. With no parts, any line at all
// matches.
bool HasLine(const std::vector<std::string>& lines, const std::vector<std::string>& parts) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return std::all_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return line.find(part) != std::string::npos; });
  });
}

TEST_F(CheckOutRequestsTest, CommentsLongerThanTheStoreTakesAreRefusedBeforeAnythingIsStored) {
  StoreDocument("d1", 1, 10, 90);
  ASSERT_EQ(Exchange(*client_, MSGID_CHECK_OUT, CheckOutBody("\"d1\",0\n", 1)).files.size(), 1u);
  const std::set<std::string> before = LibraryFiles();
  // This is exactly the store's limit, and each refused request below sends one character more.
  const std::string longest(kMaxFreeTextBytes, 'c');
  const std::string head = AppendStringField(project_, "") + ",1\n";
  const std::vector<Upload> added = {{"d2", "new"}};
  const std::vector<Upload> checkedIn = {{"d1", "new"}};
  TestClient::Reply reply =
      Exchange(*client_, MSGID_ADD_DOCUMENTS, FilesBody(project_, added, longest + "c"), BytesOf(added));
  // An over-long comment refuses the file with 58 before any version file or temporary file is
  // kept.
  EXPECT_EQ(BodyOf(reply), head + "\"d2\",\"\",-1,0,0,58\n");
  reply = Exchange(*client_, MSGID_CHECK_IN, FilesBody(project_, checkedIn, longest + "c"), BytesOf(checkedIn));
  EXPECT_EQ(BodyOf(reply), head + "\"d1\",\"\",-1,-1,0,58\n");
  // The console names the project's folder once for both (within the minute).
  const std::vector<std::string> lines = server_.StatusLines();
  // Only one console line is written for the two refusals. That line is about the add of d2 by
  // ann, which came first.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("A comment longer than") == 0; }),
            1);
  EXPECT_TRUE(
      HasLine(lines, {"A comment longer than", Doc().GetProjectFolderPath(project_), "the add of \"d2\" by ann"}));
  EXPECT_EQ(LibraryFiles(), before);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());

  reply = Exchange(*client_, MSGID_CHECK_IN, FilesBody(project_, checkedIn, longest), BytesOf(checkedIn));
  // A comment of exactly the limit is accepted. The new version's size is 3, the length of "new".
  EXPECT_EQ(BodyOf(reply), head + "\"d1\",\"" + InternalName("d1") + "\",-1,3,1,0\n");
  EXPECT_TRUE(Statistics("d1").GetVersion(1).GetComments() == longest);
}

// --- a disk or a library that cannot be written -------------------------------

// Makes the disk refuse changes as `failure` says, for as long as it lives.
class DiskFailure {
 public:
  // The hook is installed globally, for every path the platform layer changes. Copying is deleted
  // so that exactly one destructor clears it.
  explicit DiskFailure(platform::DiskFailure failure) { platform::SetDiskFailureForTesting(std::move(failure)); }
  ~DiskFailure() { platform::SetDiskFailureForTesting(nullptr); }
  DiskFailure(const DiskFailure&) = delete;
  DiskFailure& operator=(const DiskFailure&) = delete;

  // Every change of a path that begins with `prefix` fails with `error`.
  static platform::DiskFailure Under(const std::string& prefix, int error) {
    // rfind from position 0 tests whether path starts with prefix. A result of 0 lets the change
    // go through. The prefix and error are captured by value so the hook outlives the strings it
    // was made from.
    return [prefix, error](const std::string& path) { return path.rfind(prefix, 0) == 0 ? error : 0; };
  }
};

TEST_F(CheckOutRequestsTest, FilesTheDiskDoesNotTakeAreRefusedWithAReplyAndAConsoleLine) {
  StoreDocument("d1", 1, 10, 100);
  // ann holds d1 from here on, so every check-in case below can reach the point of writing.
  ASSERT_EQ(Exchange(*client_, MSGID_CHECK_OUT, CheckOutBody("\"d1\",0\n", 1)).files.size(), 1u);
  const std::string temporary = server_.RootPath() + "/TemporaryFiles";
  const std::string full = "No space left on device";
  const std::string denied = "Permission denied";
  // This is the quoted end of a console line naming the project folder.
  const std::string project = Doc().GetProjectFolderPath(project_) + "\" could not be written";
  const struct {
    std::string what;
    platform::DiskFailure failure;
    MessageId request;
    std::vector<std::string> line;  // parts of the console line
  } cases[] = {
      {"full disk, add", [](const std::string&) { return ENOSPC; }, MSGID_ADD_DOCUMENTS, {temporary, full, "ann"}},
      {"full disk, check-in", [](const std::string&) { return ENOSPC; }, MSGID_CHECK_IN, {temporary, full}},
      {"temporary folder, add", DiskFailure::Under(temporary + "/", EACCES), MSGID_ADD_DOCUMENTS, {temporary, denied}},
      {"temporary folder, check-in", DiskFailure::Under(temporary + "/", EACCES), MSGID_CHECK_IN, {temporary, denied}},
      {"project folder, check-in", DiskFailure::Under(Folder(), EACCES), MSGID_CHECK_IN, {project, "d1"}},
  };
  const std::set<std::string> before = LibraryFiles();
  for (const auto& c : cases) {
    // A check-in uses d1, which ann holds, and an add uses the new name d2, which fails with the
    // disk. The files are 200000 bytes.
    const std::vector<Upload> files = {{c.request == MSGID_CHECK_IN ? "d1" : "d2", Content(200000, 101)}};
    TestClient::Reply reply;
    {
      // The failure lasts only for this block, so the checks after it read the library and
      // temporary folder with the disk working again.
      const DiskFailure failing(c.failure);
      reply = Exchange(*client_, c.request, FilesBody(project_, files, ""), BytesOf(files));
    }
    // Every refusal by the disk gives code 57. The field after -1 is -1 for a check-in and 0 for
    // an add, as in the other refusal tests.
    EXPECT_EQ(BodyOf(reply), AppendStringField(project_, "") + ",1\n\"" + files[0].name + "\",\"\",-1," +
                                 (c.request == MSGID_CHECK_IN ? "-1" : "0") + ",0,57\n")
        << c.what;
    EXPECT_TRUE(HasLine(server_.StatusLines(), c.line)) << c.what;
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>()) << c.what;
    EXPECT_EQ(LibraryFiles(), before) << c.what;
  }
  // d3 is stored after the loop, so the loop's snapshot of library files no longer applies.
  StoreDocument("d3", 1, 10, 102);
  {
    const DiskFailure failing(DiskFailure::Under(Folder(), EACCES));
    const TestClient::Reply reply = Exchange(*client_, MSGID_CHECK_OUT, CheckOutBody("\"d3\",0\n", 1));
    EXPECT_EQ(reply.message.GetMessageId(), MSGID_CHECK_OUT_FAILED);
    // A check-out the disk refuses fails as a whole with the bare code 57, and nobody is left
    // holding d3.
    EXPECT_EQ(BodyOf(reply), "57");
    EXPECT_TRUE(HasLine(server_.StatusLines(), {project, "a check-out"}));
  }
  EXPECT_EQ(Holders("d3"), std::vector<std::string>());
  // The connection went on: the same files are taken once the disk takes them.
  const std::vector<Upload> files = {{"d1", "v2"}};
  // d1 is still held after every refused check-in, so this check-in makes version 2.
  EXPECT_EQ(BodyOf(Exchange(*client_, MSGID_CHECK_IN, FilesBody(project_, files, ""), BytesOf(files))),
            AppendStringField(project_, "") + ",1\n\"d1\",\"" + InternalName("d1") + "\",-1,2,1,0\n");
}

TEST_F(CheckOutRequestsTest, ALibraryThatCannotBeWrittenIsNamedAtStartAndEveryChangeSaysSo) {
  StoreDocument("d1", 1, 10, 110);
  client_->Close();
  server_.Stop();
  // An optional holds the failure so it can be lifted and put back without leaving scope. It is
  // installed before Start, so the server finds the library unwritable as it starts.
  std::optional<DiskFailure> failing(std::in_place, DiskFailure::Under(server_.RootPath() + "/", EACCES));
  ASSERT_TRUE(server_.Start());
  EXPECT_TRUE(HasLine(server_.StatusLines(),
                      {"The library folder \"" + server_.RootPath() + "\" cannot be written", "Permission denied"}));
  EXPECT_TRUE(HasLine(server_.StatusLines(), {"Every change to the library will be refused"}));

  // A logon whose spent code cannot be saved is refused, and says why.
  UserAccount ann = Doc().GetSettings().FindUser(ann_.GetId()).value_or(UserAccount());
  std::unique_ptr<TestClient> refused = server_.MakeClient(ann);
  ASSERT_TRUE(refused->Connect(server_.Port()));
  TestClient::Reply answer;
  ASSERT_EQ(refused->Logon(ann.GetName(), "secret", ann.GetLogonCode(), answer), Status::Ok);
  EXPECT_EQ(answer.message.GetMessageId(), MSGID_LOGON_REFUSED);
  EXPECT_TRUE(HasLine(server_.StatusLines(), {"Logon refused for ann", "the users file could not be saved"}));
  // Logged on while the users file could be saved, the changes are refused once it cannot.
  failing.reset();
  client_ = LoggedOn(ann);
  failing.emplace(DiskFailure::Under(server_.RootPath() + "/", EACCES));
  TestClient::Reply reply = Exchange(*client_, MSGID_CHECK_OUT, CheckOutBody("\"d1\",0\n", 1));
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_CHECK_OUT_FAILED);
  EXPECT_EQ(BodyOf(reply), "57");
  EXPECT_TRUE(HasLine(server_.StatusLines(),
                      {"The library folder \"" + server_.RootPath() + "\" cannot be written",
                       "a check-out by ann was refused."}));
  const std::vector<Upload> files = {{"d2", "new"}};
  reply = Exchange(*client_, MSGID_ADD_DOCUMENTS, FilesBody(project_, files, ""), BytesOf(files));
  // The add is refused with the same code 57 as the check-out.
  EXPECT_EQ(BodyOf(reply), AppendStringField(project_, "") + ",1\n\"d2\",\"\",-1,0,0,57\n");
  reply = Exchange(*client_, MSGID_ADD_PROJECT, AppendStringField("Other", AppendStringField("", "")));
  EXPECT_EQ(reply.message.GetMessageId(), MSGID_ADD_PROJECT_FAILED);
  EXPECT_EQ(BodyOf(reply), "57");
  reply = Exchange(*client_, MSGID_DELETE_DOCUMENTS,
                   AppendStringField(project_, "") + ",1\n" + AppendStringField(InternalName("d1"), "") + "\n");
  EXPECT_NE(BodyOf(reply).find("cannot write to the library"), std::string::npos) << BodyOf(reply);
  EXPECT_EQ(Statistics("d1").GetVersionCount(), 1);
  EXPECT_EQ(Holders("d1"), std::vector<std::string>());
}

// --- the acting user ---------------------------------------------------------

TEST_F(CheckOutRequestsTest, AnotherUsersNumberInTheHeaderChangesNothingAboutWhoActs) {
  TestClient::SendOptions asBob;
  // Only the user number in the message header names bob. The connection stays logged on as ann.
  asBob.userId = static_cast<std::uint32_t>(bob_.GetId());
  const std::vector<Upload> files = {{"d1", "v1"}};
  // The reply is not checked here, because only the author the store records matters.
  Exchange(*client_, MSGID_ADD_DOCUMENTS, FilesBody(project_, files, ""), BytesOf(files), asBob);
  EXPECT_EQ(Statistics("d1").GetAuthor(), "ann");

  Exchange(*client_, MSGID_CHECK_OUT, CheckOutBody("\"d1\",0\n", 1), {}, asBob);
  EXPECT_EQ(Holders("d1"), std::vector<std::string>{"ann"});

  const std::vector<Upload> second = {{"d1", "v2"}};
  const TestClient::Reply reply =
      Exchange(*client_, MSGID_CHECK_IN, FilesBody(project_, second, ""), BytesOf(second), asBob);
  EXPECT_EQ(BodyOf(reply), AppendStringField(project_, "") + ",1\n\"d1\",\"" + InternalName("d1") + "\",-1,2,1,0\n");
  EXPECT_EQ(Statistics("d1").GetVersion(1).GetAuthor(), "ann");
}

// --- many clients ------------------------------------------------------------

TEST_F(CheckOutRequestsTest, EightClientsCheckTheirOwnDocumentsOutAndInAndRetrieveTheOthers) {
  constexpr int kClients = 8;
  constexpr int kRounds = 3;
  constexpr std::size_t kSize = 70000;
  // Each client owns one document, doc0 to doc7.
  const auto name = [](int owner) { return "doc" + std::to_string(owner); };
  // Version v of client c's document holds Content(kSize, 100 * c + v).
  std::vector<UserAccount> users;
  for (int c = 0; c < kClients; ++c) {
    users.push_back(User("user" + std::to_string(c)));
    // Seed 100 * c gives version 1 the content Content(kSize, 100 * c + 1), which matches the rule
    // in the comment above.
    StoreDocument(name(c), 1, kSize, 100 * c);
  }
  std::vector<std::unique_ptr<TestClient>> clients;
  std::vector<std::string> internalNames;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(LoggedOn(users[c]));
    // The internal names are read once, before the threads start, and the threads only read this
    // vector.
    internalNames.push_back(InternalName(name(c)));
  }

  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      TestClient& client = *clients[c];
      for (int round = 0; round < kRounds; ++round) {
        const TestClient::Reply out =
            Exchange(client, MSGID_CHECK_OUT, CheckOutBody(AppendStringField(name(c), "") + ",0\n", 1));
        // An ASSERT inside the thread ends only this lambda, not the test. The failure is still
        // recorded for the test.
        ASSERT_EQ(out.rows.size(), 1u);
        const int version = out.rows[0].number;
        // Only this client ever checks its document in, so in round r it must find version r + 1.
        ASSERT_EQ(version, round + 1);
        ASSERT_EQ(out.files, std::vector<std::string>{Content(kSize, 100 * c + version)});

        const std::vector<Upload> files = {{name(c), Content(kSize, 100 * c + version + 1)}};
        const TestClient::Reply in = Exchange(client, MSGID_CHECK_IN, FilesBody(project_, files, ""), BytesOf(files));
        ASSERT_EQ(BodyOf(in), AppendStringField(project_, "") + ",1\n\"" + name(c) + "\",\"" + internalNames[c] +
                                  "\",-1," + std::to_string(kSize) + ",1,0\n");

        // A count of 0 retrieves every document of the project, each at whatever version its owner
        // has reached.
        const TestClient::Reply all = Exchange(client, MSGID_RETRIEVE, AppendStringField(project_, "") + ",0\n");
        ASSERT_EQ(all.message.GetMessageId(), MSGID_RETRIEVED_DOCUMENTS);
        ASSERT_EQ(all.rows.size(), static_cast<std::size_t>(kClients));
        std::size_t file = 0;
        for (int owner = 0; owner < kClients; ++owner) {
          const TestClient::FileRow& row = all.rows[owner];
          ASSERT_TRUE(row.sent) << row.name;
          // The other clients' documents change concurrently, so the expected content is worked
          // out from the version number each row reports. The files are counted separately from
          // the rows, although every row here must have sent one.
          EXPECT_EQ(all.files[file++], Content(kSize, 100 * owner + row.number)) << row.name;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int c = 0; c < kClients; ++c) {
    // Three rounds on top of the first version make four versions, each stored exactly as its
    // client sent it.
    EXPECT_EQ(Statistics(name(c)).GetVersionCount(), kRounds + 1);
    for (int version = 1; version <= kRounds + 1; ++version) {
      EXPECT_EQ(platform::ScratchFolder::Read(StoredFile(name(c), version)), Content(kSize, 100 * c + version));
    }
  }
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>());
}

}  // namespace
