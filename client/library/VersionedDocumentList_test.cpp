/*
 * Tests the list against a sample of two documents, the first with two versions and a comment
 * holding quotes, commas, a newline and a backslash. The tests cover the written header and
 * per-document count lines, a file round trip, reads of text cut at several points, and the
 * refusal of cache files cut short.
 */
#include "client/library/VersionedDocumentList.h"

#include <gtest/gtest.h>

#include "client/library/DocumentListTestData_test.h"
#include "platform/ScratchFolder.h"

namespace {

// Each version's index name is its name with the prefix "WX_", so "a.txt" gives "WX_a.txt".
DocumentVersionEntry Version(const std::string& name, std::int32_t number, const std::string& comment) {
  DocumentVersionEntry version;
  version.SetName(name);
  version.SetIndexName("WX_" + name);
  version.SetVersion(number);
  version.SetComment(comment);
  return version;
}

VersionedDocumentList Sample() {
  VersionedDocumentList list;
  list.SetProjectName("Main");
  list.SetProjectIndexName("WXPrName_1");
  VersionedDocument first;
  first.AddVersion(Version("a.txt", 2, "say \"hi\", then\nmore, \\"));
  first.AddVersion(Version("a.txt", 1, "first"));
  // Only the first document gets a selection; the second keeps the default, which the layout
  // writes as -1.
  first.SetSelectedIndex(0);
  VersionedDocument second;
  second.AddVersion(Version("b.txt", 1, "plain"));
  list.Add(first);
  list.Add(second);
  return list;
}

std::string Text(const VersionedDocumentList& list) {
  std::string text;
  list.Write(text);
  return text;
}

TEST(VersionedDocumentListTest, WritesTheReplyLayout) {
  const std::string text = Text(Sample());
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "\"Main\",\"WXPrName_1\",2\n");
  // Each document starts with a line of its version count and selected index: "2,0" for the first
  // document here, and "1,-1" for the second.
  EXPECT_NE(text.find("\n2,0\n\"a.txt\""), std::string::npos);
  EXPECT_NE(text.find("\n1,-1\n\"b.txt\""), std::string::npos);
}

TEST(VersionedDocumentListTest, WriteFileAndReadFileRoundTrip) {
  platform::ScratchFolder folder;
  const VersionedDocumentList written = Sample();
  ASSERT_TRUE(written.WriteFile(folder / "cacheWithVersions"));
  VersionedDocumentList read;
  ASSERT_TRUE(read.ReadFile(folder / "cacheWithVersions"));
  EXPECT_EQ(Text(read), Text(written));
  EXPECT_EQ(read.GetAt(0)->GetVersion(0)->GetComment(), "say \"hi\", then\nmore, \\");
  EXPECT_EQ(read.GetAt(1)->GetVersion(0)->GetName(), "b.txt");
  EXPECT_EQ(read.GetAt(2), nullptr);

  // ReadFile clears before reading, so a missing file leaves the list empty rather than holding
  // the earlier read.
  EXPECT_FALSE(read.ReadFile(folder / "missing"));
  EXPECT_EQ(read.GetCount(), 0);
  // The atomic write fails when the target's folder does not exist.
  EXPECT_FALSE(written.WriteFile(folder / "no-such-folder/cache"));
}

TEST(VersionedDocumentListTest, TruncatedCacheKeepsTheDocumentsReadWhole) {
  const std::string text = Text(Sample());
  struct Case {
    std::string text;
    bool whole;
    int documents;
  };
  // Each case gives the text, whether Read reports it whole, and how many documents it keeps; the
  // count of 1000000 shows that only the rows actually present are read.
  const Case cases[] = {
      {"", false, 0},
      {"\"Main\",\"WXPrName_1\",1000000\n1,0\n\"x\",\"WX\",1\n", false, 1},
      {text.substr(0, text.find("then")), false, 0},    // inside the first document's comment
      {text.substr(0, text.find("plain")), false, 1},   // inside the second document's comment
      {text.substr(0, text.find("1,-1")), false, 1},    // before the second document's count line
      {text, true, 2},
  };
  for (const Case& c : cases) {
    QuotedLines lines(c.text);
    VersionedDocumentList read;
    EXPECT_EQ(read.Read(lines), c.whole) << c.text;
    EXPECT_EQ(read.GetCount(), c.documents) << c.text;
  }
}

// A cache file is written without a flush, so a crash may cut it anywhere: a file
// cut short is no list, even where its rows read whole.
TEST(VersionedDocumentListTest, CacheFileCutShortIsNoList) {
  platform::ScratchFolder folder;
  const std::string text = Text(Sample());
  // Beside the forms the helper builds, a file that ends cleanly at a line end but one document
  // short must also fail, through the count rather than the newline check.
  const std::vector<document_list_test::FileForm> cases = document_list_test::WholeAndCutForms(
      text, {{"a document short", text.substr(0, text.find("1,-1")), false}});
  for (const auto& c : cases) {
    const std::string path = folder.Put("cacheWithVersions", c.content);
    VersionedDocumentList read;
    EXPECT_EQ(read.ReadFile(path), c.read) << c.what;
  }
}

}  // namespace
