/*
 * Tests DocumentListCache with real cache files in a scratch folder and a fake clock: unsafe
 * names, the server request for a missing file, eviction of the least recently used slot counted
 * in whole minutes, read-only copies, refreshing a slot, skipping rewrites of unchanged files, and
 * files cut short. Removing the cache files partway through a test shows which lists are still
 * served from slots. Each server request is recorded in `requested`.
 */
#include "client/library/DocumentListCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <vector>

#include "client/library/DocumentListTestData_test.h"
#include "client/library/ServerTreeText.h"
#include "platform/Clock.h"
#include "platform/ScratchFolder.h"
#include "platform/fs.h"

namespace {

class DocumentListCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each clock read returns the fixture's `now`, so the tests move time by setting its fields.
    platform::SetClockForTesting([this] { return now; });
  }
  // The real clock is restored so later tests do not see this fixture's time.
  void TearDown() override { platform::SetClockForTesting(nullptr); }

  static std::string IndexName(int i) { return "WX:P" + std::to_string(i); }

  ProjectNode Node(const std::string& indexName) {
    ProjectNode node;
    EXPECT_TRUE(node.DecodeServer(ServerTreeText().Node("Project " + indexName, indexName, 0).Text()));
    return node;
  }

  // Writes the project's cache file as the reply handler would.
  void PutCache(int i) {
    ProjectDocumentList list;
    list.SetProjectName("Project " + std::to_string(i));
    list.SetProjectIndexName(IndexName(i));
    DocumentVersionEntry entry;
    entry.SetName("doc" + std::to_string(i));
    list.Add(entry);
    // "WX.P<i>" is the cache file name the tests expect MakeCacheFileName to give for index name
    // "WX:P<i>".
    ASSERT_TRUE(list.WriteFile(DocumentListCache::ListFilePath(folder.Path(), "WX.P" + std::to_string(i))));
  }

  bool Load(int i) {
    ProjectNode node = Node(IndexName(i));
    return cache.LoadProjectDocuments(node, folder.Path());
  }

  static std::uintmax_t InodeOf(const std::string& path) {
    struct stat st {};
    // A missing file gives 0, so a recreated file reads as a different inode.
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  void RemoveCacheFiles() {
    for (const auto& file : std::filesystem::directory_iterator(folder.Path())) std::filesystem::remove(file);
  }

  platform::LocalTime now{2026, 12, 8, 10, 0, 0};
  platform::ScratchFolder folder;
  std::vector<std::string> requested;
  DocumentListCache cache{[this](const std::string& indexName) { requested.push_back(indexName); }};
};

TEST_F(DocumentListCacheTest, CacheFilePathsRefuseUnsafeNames) {
  EXPECT_EQ(DocumentListCache::ListFilePath("/lib", "WX.P1"), "/lib/WX.P1");
  EXPECT_EQ(DocumentListCache::ListFilePath("/lib/", "WX.P1"), "/lib/WX.P1");
  EXPECT_EQ(DocumentListCache::ListFilePath("", "WX.P1"), "WX.P1");
  EXPECT_EQ(DocumentListCache::VersionsFilePath("/lib", "WX.P1"), "/lib/WX.P1WithVersions");
  for (const char* unsafe : {"", ".", "..", "a/b"}) {
    EXPECT_EQ(DocumentListCache::ListFilePath("/lib", unsafe), "") << unsafe;
    EXPECT_EQ(DocumentListCache::VersionsFilePath("/lib", unsafe), "") << unsafe;
  }
}

TEST_F(DocumentListCacheTest, MissingCacheAsksTheServerThenShowsTheFileAndRootChangesNothing) {
  EXPECT_EQ(cache.GetCurrentList(), nullptr);
  // With no file, the load fails, the server is asked once for that project, and nothing becomes
  // current.
  EXPECT_FALSE(Load(1));
  EXPECT_EQ(requested, std::vector<std::string>{IndexName(1)});
  EXPECT_EQ(cache.GetCurrentList(), nullptr);

  PutCache(1);
  ASSERT_TRUE(Load(1));
  ASSERT_NE(cache.GetCurrentList(), nullptr);
  EXPECT_EQ(cache.GetCurrentList()->GetAt(0)->GetName(), "doc1");
  RemoveCacheFiles();
  EXPECT_TRUE(Load(1));  // held: the disk is not touched

  const ProjectDocumentList* current = cache.GetCurrentList();
  ProjectNode root = Node("Root");
  // The root returns true without changing the current list or asking the server.
  EXPECT_TRUE(cache.LoadProjectDocuments(root, folder.Path()));
  EXPECT_EQ(cache.GetCurrentList(), current);
  EXPECT_EQ(requested.size(), 1u);
}

TEST_F(DocumentListCacheTest, EleventhListWithinAMinuteReplacesSlotZero) {
  for (int i = 0; i <= 10; ++i) PutCache(i);
  for (int i = 0; i <= 10; ++i) {
    // All eleven loads fall within 10:00, one second apart, so every slot is 0 whole minutes old
    // when the eleventh arrives.
    now.second = i;
    ASSERT_TRUE(Load(i)) << i;
  }
  EXPECT_EQ(cache.GetCurrentList()->GetProjectIndexName(), IndexName(10));
  RemoveCacheFiles();
  for (int i = 1; i <= 10; ++i) EXPECT_TRUE(Load(i)) << i;
  // Slot 0 held project 0, which the tie rule evicted; with its file gone, loading it now fails.
  EXPECT_FALSE(Load(0));
}

TEST_F(DocumentListCacheTest, LeastRecentlyUsedByMinutesGivesWay) {
  for (int i = 0; i <= 10; ++i) PutCache(i);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Load(i));
  // Five minutes later every project except 3 is touched again, so project 3's slot is the only
  // one 5 minutes old and is evicted by project 10.
  now.minute = 5;
  for (int i = 0; i < 10; ++i) {
    if (i != 3) {
      ASSERT_TRUE(Load(i));  // held: only the last use moves
    }
  }
  ASSERT_TRUE(Load(10));
  RemoveCacheFiles();
  EXPECT_FALSE(Load(3));
  for (int i = 0; i <= 10; ++i) {
    if (i != 3) {
      EXPECT_TRUE(Load(i)) << i;
    }
  }
}

TEST_F(DocumentListCacheTest, GetProjectDocumentListCopiesWithoutChangingTheCache) {
  ProjectTree tree;
  ASSERT_TRUE(tree.ApplyServerTree(
      ServerTreeText().Node("Main", "Root", 2).Node("One", IndexName(1), 0).Node("Two", IndexName(2), 0).Text()));
  PutCache(1);
  PutCache(2);
  ASSERT_TRUE(Load(1));
  const ProjectDocumentList* current = cache.GetCurrentList();

  ProjectDocumentList copy;
  EXPECT_TRUE(cache.GetProjectDocumentList(IndexName(2), tree, folder.Path(), copy));
  EXPECT_EQ(copy.GetAt(0)->GetName(), "doc2");
  RemoveCacheFiles();
  EXPECT_TRUE(cache.GetProjectDocumentList(IndexName(1), tree, folder.Path(), copy));
  EXPECT_EQ(copy.GetAt(0)->GetName(), "doc1");
  // Project 2 was read straight from its file and never put in a slot, so once the file is gone it
  // cannot be found.
  EXPECT_FALSE(cache.GetProjectDocumentList(IndexName(2), tree, folder.Path(), copy));  // never entered a slot
  EXPECT_EQ(copy.GetCount(), 0);
  // Project 9 is not in the tree, so no file is even tried.
  EXPECT_FALSE(cache.GetProjectDocumentList(IndexName(9), tree, folder.Path(), copy));
  EXPECT_FALSE(cache.GetProjectDocumentList("Root", tree, folder.Path(), copy));
  EXPECT_EQ(cache.GetCurrentList(), current);
  EXPECT_TRUE(requested.empty());
}

TEST_F(DocumentListCacheTest, RefreshSlotReplacesOnlyAHeldProject) {
  PutCache(1);
  ASSERT_TRUE(Load(1));
  ProjectDocumentList fresh;
  fresh.SetProjectIndexName(IndexName(1));
  // The empty fresh list replaces project 1's slot; the current pointer aims at that slot, so the
  // view sees 0 entries.
  EXPECT_TRUE(cache.RefreshSlot(fresh));
  EXPECT_EQ(cache.GetCurrentList()->GetCount(), 0);
  // An empty index name matches no slot, even though free slots hold empty names.
  for (const std::string& other : {IndexName(2), std::string()}) {
    fresh.SetProjectIndexName(other);
    EXPECT_FALSE(cache.RefreshSlot(fresh)) << other;
  }
}

// A cache file is rewritten (a new file renamed over it) only when its content changes.
TEST_F(DocumentListCacheTest, WriteCacheFileRewritesOnlyChangedContent) {
  // An atomic write renames a new file over the path, which gives it a new inode; the inode
  // comparison tells whether the file was rewritten. Equal empty content is also left alone.
  const struct {
    const char* held;  // null: no file yet
    const char* written;
    bool rewritten;
  } cases[] = {
      {nullptr, "list", true},
      {"list", "list", false},
      {"list", "list changed", true},
      {"list changed", "list", true},
      {"", "", false},
  };
  const std::string path = folder / "WX.P1";
  for (const auto& c : cases) {
    // Each case starts with no file, so the first write creates it.
    std::filesystem::remove(path);
    std::uintmax_t inodeBefore = 0;
    if (c.held != nullptr) {
      ASSERT_TRUE(DocumentListCache::WriteCacheFile(path, c.held));
      inodeBefore = InodeOf(path);
    }
    EXPECT_TRUE(DocumentListCache::WriteCacheFile(path, c.written)) << c.written;
    std::string content;
    ASSERT_TRUE(platform::fs::ReadWholeFile(path, content));
    EXPECT_EQ(content, c.written);
    if (c.held != nullptr) {
      EXPECT_EQ(InodeOf(path) != inodeBefore, c.rewritten) << c.held << " -> " << c.written;
    }
  }
  // A folder that is not there holds no file to keep and takes none.
  EXPECT_FALSE(DocumentListCache::WriteCacheFile(folder / "missing/WX.P1", "list"));
}

// The cache files are written without a flush, so a crash may leave one empty
// or cut short: such a file counts as none, and the lists are asked for again.
TEST_F(DocumentListCacheTest, CacheFileCutShortCountsAsNone) {
  ProjectDocumentList whole;
  whole.SetProjectName("Project 1");
  whole.SetProjectIndexName(IndexName(1));
  for (const char* name : {"first", "second"}) {
    DocumentVersionEntry entry;
    entry.SetName(name);
    whole.Add(entry);
  }
  const std::string text = whole.Encode();
  const std::size_t headerEnd = text.find('\n') + 1;
  const std::size_t firstRowEnd = text.find('\n', headerEnd) + 1;
  // The common forms end before the final newline, which ReadCompleteFile rejects; the three added
  // forms end on a newline but lack rows that the header's count of 2 calls for.
  const std::vector<document_list_test::FileForm> cases = document_list_test::WholeAndCutForms(
      text, {{"cut in the header", text.substr(0, headerEnd / 2), false},
             {"header only", text.substr(0, headerEnd), false},
             {"a row short", text.substr(0, firstRowEnd), false}});
  const std::string path = DocumentListCache::ListFilePath(folder.Path(), "WX.P1");
  ProjectTree tree;
  ASSERT_TRUE(tree.ApplyServerTree(ServerTreeText().Node("Main", "Root", 1).Node("One", IndexName(1), 0).Text()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh cache per case ensures no slot from an earlier case serves the list.
    DocumentListCache fresh{[this](const std::string& indexName) { requested.push_back(indexName); }};
    requested.clear();
    // The raw form is written without the atomic writer, the way a crash might leave it.
    ASSERT_TRUE(std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content);
    ProjectDocumentList copy;
    EXPECT_EQ(fresh.GetProjectDocumentList(IndexName(1), tree, folder.Path(), copy), c.read);
    EXPECT_EQ(copy.GetCount(), c.read ? 2 : 0);
    ProjectNode node = Node(IndexName(1));
    EXPECT_EQ(fresh.LoadProjectDocuments(node, folder.Path()), c.read);
    // The server is asked exactly when the file does not read as a whole list.
    EXPECT_EQ(requested.size(), c.read ? 0u : 1u);
    const ProjectDocumentList* current = fresh.GetCurrentList();
    EXPECT_EQ(current == nullptr ? 0 : current->GetCount(), c.read ? 2 : 0);
  }
}

}  // namespace
