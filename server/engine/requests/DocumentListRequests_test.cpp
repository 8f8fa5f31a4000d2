// The document-list requests end to end: a real server on 127.0.0.1, a logged-on
// client, and a library built through the store; replies are compared byte for byte
// with what the record files on disk say.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/RecordFields.h"
#include "platform/fs.h"
#include "server/engine/connections/TransferBudget.h"
#include "server/engine/requests/LibraryRequestsTestLibrary_test.h"
#include "server/store/StoreFilePaths.h"

namespace {

// The line the delete reply puts between the project line and its report of kept documents: 57
// dashes and a CR LF, compared byte for byte.
const std::string kSeparator = std::string(57, '-') + "\r\n";

// Adds helpers to the library fixture that build expected reply bodies from the record field
// helpers and read back what the store wrote to disk, so replies are checked against the files
// rather than against hand-typed bytes.
class DocumentListRequestsTest : public LibraryRequestsTest {
 protected:
  // The answer's id and body.
  std::pair<MessageId, std::string> Answer(MessageId id, const std::string& body) {
    // Ask has already checked the reply's stamp and status. Pairing the id with the body lets one
    // EXPECT_EQ show both when they differ.
    const TestClient::Reply reply = Ask(id, body);
    return {reply.message.GetMessageId(), BodyOf(reply)};
  }
  // Each document's content names the document, so no two stored files are alike.
  std::string NewDocument(const std::string& project, const std::string& name) {
    return AddDocument(project, name, "content of " + name);
  }
  std::string StatisticsFile(const std::string& project, const std::string& internalFileName) {
    return StatisticsPath(Doc().GetProjectFolderPath(project) + "/", internalFileName);
  }
  FileStatistics Statistics(const std::string& project, const std::string& internalFileName) {
    FileStatistics statistics;
    int lines = 0;
    // The loader must return 0, and the line count it reports is unused. A failed load is only an
    // expectation failure, so the test goes on with an empty record.
    EXPECT_EQ(statistics.Load(StatisticsFile(project, internalFileName), lines), 0);
    return statistics;
  }
  bool Listed(const std::string& project, const std::string& internalFileName) {
    ProjectFileList list;
    // Reads the project's file list from disk rather than asking the server. A deletion therefore
    // counts only once the list on disk no longer holds the name.
    EXPECT_TRUE(list.Load(ProjectFileListPath(Doc().GetProjectFolderPath(project) + "/", project)));
    StringList values;
    list.GetValues(values);
    for (int i = 0; i < values.GetSize(); ++i) {
      if (values.GetAt(i) == internalFileName) return true;
    }
    return false;
  }
  // Fields go in the order appended: display name, internal name, then the count of rows that
  // follow, ended as one record.
  static std::string FirstLine(const std::string& name, const std::string& internalName, int count) {
    return EndRecord(AppendIntField(count, AppendStringField(internalName, AppendStringField(name, ""))));
  }
  // The count is written apart from the names, so a test can claim more or fewer names than it
  // sends. Each name then gets its own record after the project record.
  static std::string DeleteBody(const std::string& project, int count, const std::vector<std::string>& names) {
    std::string body = EndRecord(AppendIntField(count, AppendStringField(project, "")));
    for (const std::string& name : names) body = EndRecord(AppendStringField(name, body));
    return body;
  }
};

TEST_F(DocumentListRequestsTest, EmptyBodyAndUnknownProjectFailWithTheirCodes) {
  NewProject("Alpha");
  struct Case {
    MessageId request;
    std::string body;
    MessageId reply;
    std::string code;
  };
  for (const Case& c : {Case{MSGID_LIST_DOCUMENTS, "", MSGID_DOCUMENT_LIST_FAILED, "6"},
                        Case{MSGID_LIST_DOCUMENTS, "\"WXFiName_Hi9Lo9\"", MSGID_DOCUMENT_LIST_FAILED, "7"},
                        Case{MSGID_LIST_VERSIONS, "", MSGID_VERSION_LIST_FAILED, "22"},
                        Case{MSGID_LIST_VERSIONS, "\"Alpha\"", MSGID_VERSION_LIST_FAILED, "23"}}) {
    // Streaming the request id and body names the failing case when one of the four does not
    // match.
    EXPECT_EQ(Answer(c.request, c.body), std::make_pair(c.reply, c.code)) << c.request << " " << c.body;
  }
}

// A project with no documents has no file list on disk. Both lists then answer with the first line
// alone, with a count of 0 and no rows.
TEST_F(DocumentListRequestsTest, ProjectWithoutFileListAnswersCountZero) {
  const std::string alpha = NewProject("Alpha");
  ASSERT_FALSE(platform::fs::Exists(ProjectFileListPath(Doc().GetProjectFolderPath(alpha) + "/", alpha)));
  EXPECT_EQ(Answer(MSGID_LIST_DOCUMENTS, AppendStringField(alpha, "")),
            std::make_pair(MSGID_DOCUMENT_LIST, FirstLine("Alpha", alpha, 0)));
  EXPECT_EQ(Answer(MSGID_LIST_VERSIONS, AppendStringField(alpha, "")),
            std::make_pair(MSGID_VERSION_LIST, FirstLine("Alpha", alpha, 0)));
}

TEST_F(DocumentListRequestsTest, ListsShowLoadableDocumentsWithAVersionInListOrder) {
  const std::string alpha = NewProject("Alpha");
  const std::string first = NewDocument(alpha, "first.txt");
  const std::string unreadable = NewDocument(alpha, "gone.txt");
  const std::string versionless = NewDocument(alpha, "zero.txt");
  const std::string second = NewDocument(alpha, "second.txt");
  // "first.txt" gains a version 2 with a two-line comment; "gone.txt" loses its
  // statistics file; "zero.txt" keeps only a version numbered 0.
  FileStatistics grown = Statistics(alpha, first);
  // Copies version 0's entry and renumbers it, so the added version differs from the first only in
  // number and comment.
  FileEntry next = grown.GetVersion(0);
  next.SetVersion(2);
  next.SetComments("line one\r\nline two");
  grown.AddVersion(next);
  ASSERT_EQ(grown.Save(StatisticsFile(alpha, first)), 0);
  // Without its statistics file, "gone.txt" cannot be loaded and is left out of both lists.
  ASSERT_TRUE(platform::fs::DeleteFile(StatisticsFile(alpha, unreadable)));
  FileStatistics zero = Statistics(alpha, versionless);
  // Renumbering the only version to 0 leaves "zero.txt" with no version the lists show, so the
  // count below is 2: "first.txt" and "second.txt".
  zero.GetVersion(0).SetVersion(0);
  ASSERT_EQ(zero.Save(StatisticsFile(alpha, versionless)), 0);
  // Changed behind the store's back: its cached parses go.
  Doc().GetRecordCache().DropBelow(Doc().GetProjectFolderPath(alpha));

  // Expected rows come from rereading the saved records, not from the objects edited above.
  const FileStatistics firstRead = Statistics(alpha, first);
  const FileStatistics secondRead = Statistics(alpha, second);
  std::string latestRows;
  // Index 1 is the version 2 added above, the latest of "first.txt"; "second.txt" has only index
  // 0. Rows follow list order, skipping the two documents left out.
  firstRead.GetVersion(1).EncodeRow(latestRows);
  secondRead.GetVersion(0).EncodeRow(latestRows);
  EXPECT_EQ(Answer(MSGID_LIST_DOCUMENTS, AppendStringField(alpha, "")),
            std::make_pair(MSGID_DOCUMENT_LIST, FirstLine("Alpha", alpha, 2) + latestRows));
  EXPECT_EQ(latestRows.find('\r'), std::string::npos);  // the comment's break travels as bytes 1 and 2

  // The version list carries every version of each shown document, in the same order as the
  // latest-rows list.
  const std::string versions = firstRead.EncodeVersions() + secondRead.EncodeVersions();
  // Checks that the expected bytes begin the way the test assumes before comparing them with the
  // reply.
  ASSERT_EQ(versions.substr(0, 5), "2,-1\n");
  EXPECT_EQ(Answer(MSGID_LIST_VERSIONS, AppendStringField(alpha, "")),
            std::make_pair(MSGID_VERSION_LIST, FirstLine("Alpha", alpha, 2) + versions));
}

TEST_F(DocumentListRequestsTest, ListsLargerThanTheTransferBudgetAreStillAnsweredWhole) {
  const std::string alpha = NewProject("Alpha");
  std::vector<std::string> documents;
  for (int i = 0; i < 8; ++i) documents.push_back(NewDocument(alpha, "document " + std::to_string(i) + ".txt"));
  std::string latestRows;
  std::string versions;
  for (const std::string& internalFileName : documents) {
    const FileStatistics read = Statistics(alpha, internalFileName);
    read.GetVersion(0).EncodeRow(latestRows);
    versions += read.EncodeVersions();
  }
  // The budget is shared across the process. Its limit is saved and put back right after both
  // requests, so later tests see the usual limit even if an expectation here fails.
  TransferBudget& budget = TransferBudget::Shared();
  const std::size_t limit = budget.Limit();
  // Half of the latest rows: for rows totalling 800 bytes the limit is 400, so neither reply fits
  // within it, yet both must arrive whole.
  budget.SetLimit(latestRows.size() / 2);
  const auto latest = Answer(MSGID_LIST_DOCUMENTS, AppendStringField(alpha, ""));
  const auto all = Answer(MSGID_LIST_VERSIONS, AppendStringField(alpha, ""));
  budget.SetLimit(limit);
  EXPECT_EQ(latest, std::make_pair(MSGID_DOCUMENT_LIST, FirstLine("Alpha", alpha, 8) + latestRows));
  EXPECT_EQ(all, std::make_pair(MSGID_VERSION_LIST, FirstLine("Alpha", alpha, 8) + versions));
}

// What the lists show of a comment comes from the store's cache until the server
// restarts and from the disk afterwards: both must be what the user wrote.
TEST_F(DocumentListRequestsTest, CommentsReadTheSameAfterARestart) {
  const std::string alpha = NewProject("Alpha");
  // Leading spaces, apostrophes, quotes, a comma, a bar, a CR LF and a trailing LF: characters
  // that a field encoding has to carry unchanged.
  const std::string comment = "  it's Ann's \"plan\",with a | bar\r\nline two\n";
  FileStatistics added;
  // The 4 is the byte length of "plan", the content of the received file.
  ASSERT_EQ(Doc().AddDocument("plan.txt", alpha, "ann", comment, Received("plan"), 4, added), 0);
  std::string row;
  added.GetVersion(0).EncodeRow(row);
  // Guards the premise that the encoded row keeps the apostrophes as written before it is used as
  // the expected bytes.
  ASSERT_NE(row.find("it's Ann's"), std::string::npos) << row;
  const std::string body = AppendStringField(alpha, "");
  const auto before = std::make_pair(Answer(MSGID_LIST_DOCUMENTS, body), Answer(MSGID_LIST_VERSIONS, body));
  EXPECT_EQ(before.first.second, FirstLine("Alpha", alpha, 1) + row);

  // Closing the client and restarting the server drops the store's cache, so the lists after the
  // restart are read from disk.
  client_->Close();
  server_.Stop();
  ASSERT_TRUE(server_.Start());
  // The account is read again because the first logon changed its logon code. An absent account
  // falls back to an empty one, so the logon below fails instead of crashing.
  const UserAccount ann = Doc().GetSettings().FindUser(ann_.GetId()).value_or(UserAccount());
  client_ = server_.MakeClient(ann);
  ASSERT_TRUE(client_->Connect(server_.Port()));
  TestClient::Reply reply;
  ASSERT_EQ(client_->Logon("ann", "secret", ann.GetLogonCode(), reply), Status::Ok);
  EXPECT_EQ(Answer(MSGID_LIST_DOCUMENTS, body), before.first);
  EXPECT_EQ(Answer(MSGID_LIST_VERSIONS, body), before.second);
}

// A count of 0 reads no names, even though one is sent. An unknown project and an empty body each
// answer only their quoted project line, with nothing deleted.
TEST_F(DocumentListRequestsTest, DeleteWithNoNamesOrAnUnknownProjectAnswersTheProjectLineAlone) {
  const std::string alpha = NewProject("Alpha");
  const std::string kept = NewDocument(alpha, "kept.txt");
  EXPECT_EQ(Answer(MSGID_DELETE_DOCUMENTS, DeleteBody(alpha, 0, {kept})),
            std::make_pair(MSGID_DELETE_DOCUMENTS_RESULT, "\"" + alpha + "\"\n"));
  EXPECT_EQ(Answer(MSGID_DELETE_DOCUMENTS, DeleteBody("WXFiName_Hi9Lo9", 1, {kept})),
            std::make_pair(MSGID_DELETE_DOCUMENTS_RESULT, std::string("\"WXFiName_Hi9Lo9\"\n")));
  EXPECT_EQ(Answer(MSGID_DELETE_DOCUMENTS, ""), std::make_pair(MSGID_DELETE_DOCUMENTS_RESULT, std::string("\"\"\n")));
  EXPECT_TRUE(Listed(alpha, kept));
}

TEST_F(DocumentListRequestsTest, DeleteKeepsADocumentWithDependentsAndReportsIt) {
  const std::string alpha = NewProject("Alpha");
  const std::string beta = NewProject("Beta");
  const std::string plain = NewDocument(alpha, "plain.txt");
  const std::string used = NewDocument(alpha, "used.txt");
  FileStatistics reference;
  // Adds version 1 of "used.txt" to Beta as a reference, making Beta a dependent of the Alpha
  // document.
  ASSERT_EQ(Doc().AddReference("used.txt", beta, "", alpha, 1, reference, false, false), 0);

  // The report names the project and document with their internal names, the version, and the
  // dependent project under the library's name, ended by CR LF.
  const std::string report = "[Alpha (" + alpha + ")]:[used.txt;1 (" + used + ")] has dependent in project [" +
                             Doc().GetSettings().GetLibraryName() + "->Beta (" + beta + ")]\r\n";
  // "plain.txt" is deleted, while "used.txt" is kept and reported after the separator.
  EXPECT_EQ(Answer(MSGID_DELETE_DOCUMENTS, DeleteBody(alpha, 2, {plain, used})),
            std::make_pair(MSGID_DELETE_DOCUMENTS_RESULT, "\"" + alpha + "\"\n" + kSeparator + report));
  EXPECT_FALSE(Listed(alpha, plain));
  EXPECT_TRUE(Listed(alpha, used));
}

TEST_F(DocumentListRequestsTest, DeleteReadsOnlyTheNamesPresentAndOnlyNamesOfTheProject) {
  const std::string alpha = NewProject("Alpha");
  const std::string beta = NewProject("Beta");
  const std::string first = NewDocument(alpha, "first.txt");
  const std::string second = NewDocument(alpha, "second.txt");
  const std::string foreign = NewDocument(beta, "foreign.txt");

  // Neither a path nor another project's document is deleted.
  EXPECT_EQ(Answer(MSGID_DELETE_DOCUMENTS, DeleteBody(alpha, 2, {"../" + second, foreign})).first,
            MSGID_DELETE_DOCUMENTS_RESULT);
  EXPECT_TRUE(Listed(alpha, first));
  EXPECT_TRUE(Listed(alpha, second));
  EXPECT_TRUE(Listed(beta, foreign));
  EXPECT_TRUE(platform::fs::Exists(StatisticsFile(beta, foreign)));

  // A count far beyond the names given is answered with one deletion.
  for (const int count : {1000000, 2147483647}) {
    const std::string name = count == 1000000 ? first : second;
    EXPECT_EQ(Answer(MSGID_DELETE_DOCUMENTS, DeleteBody(alpha, count, {name})),
              std::make_pair(MSGID_DELETE_DOCUMENTS_RESULT, "\"" + alpha + "\"\n"));
    EXPECT_FALSE(Listed(alpha, name));
  }
  EXPECT_TRUE(Listed(beta, foreign));
}

}  // namespace
