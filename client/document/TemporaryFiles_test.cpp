/*
 * Tests TemporaryFiles against real scratch folders: the numbering of names and its sharing with
 * the common MakeTempFileName across threads, the purge of files and links that leaves link
 * targets alone, the choice of received set by reply number, what Holds accepts, and a
 * temporary-file folder that is itself a link. Each test gets fresh scratch folders from the
 * fixture, and files_ works in folder_/TemporaryFiles/. Purging restarts the shared counter, so
 * every test that checks numbers purges first.
 */
#include "client/document/TemporaryFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "common/FileHelpers.h"
#include "platform/ScratchFolder.h"
#include "platform/fs.h"

namespace {

// The number in "...TemporaryFile_<n>.wxf" or "...Temp_<n>.wxf".
int NumberOf(const std::string& name) {
  // The last underscore is taken, so underscores earlier in the path are skipped; stoi stops at
  // the first non-digit, so ".../TemporaryFile_12.wxf" gives "12.wxf" and then 12.
  const std::size_t underscore = name.rfind('_');
  return std::stoi(name.substr(underscore + 1));
}

class TemporaryFilesTest : public ::testing::Test {
 protected:
  // No trailing '/', unlike GetFolder(), which is why the expectations below append "/..."
  // themselves.
  std::string Folder() const { return folder_ / "TemporaryFiles"; }

  platform::ScratchFolder folder_;
  platform::ScratchFolder outside_;
  // Members are built in declaration order, so folder_ exists before files_ reads its path.
  TemporaryFiles files_{folder_.Path()};
};

TEST_F(TemporaryFilesTest, NamesRestartAtOneAndNeverShareANumberWithTheCommonForm) {
  // The purge restarts the counter, so the next name is number 1; the second purge restarts it
  // again so the threads below begin at 1 too.
  ASSERT_TRUE(files_.PurgeTemporaryFiles());
  EXPECT_EQ(files_.MakeTemporaryFileName(), Folder() + "/TemporaryFile_1.wxf");
  ASSERT_TRUE(files_.PurgeTemporaryFiles());

  constexpr int kThreads = 8;
  constexpr int kNamesEach = 300;
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Half the threads take the application's names, half the common ones.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kNamesEach; ++i) {
        // Even threads use the class, odd threads use the common form; both draw from the client's
        // counter, and NumberOf reads either form.
        names[t].push_back(t % 2 == 0 ? files_.MakeTemporaryFileName() : MakeTempFileName());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<int> numbers;
  for (const std::vector<std::string>& list : names) {
    for (const std::string& name : list) numbers.insert(NumberOf(name));
  }
  // The set drops duplicates, so 8 × 300 = 2400 entries means no number was handed out twice; with
  // the smallest 1 and the largest 2400, they are exactly 1 to 2400 with no gaps.
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kThreads * kNamesEach));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), kThreads * kNamesEach);
}

TEST_F(TemporaryFilesTest, PurgeRemovesFilesAndLinksButNothingTheyPointTo) {
  ASSERT_TRUE(platform::fs::CreateFolder(Folder()));
  ASSERT_TRUE(platform::fs::CreateFolder(Folder() + "/kept"));
  folder_.Put("TemporaryFiles/kept/inner", "x");
  folder_.Put("TemporaryFiles/plain", "x");
  folder_.Put("TemporaryFiles/readonly", "x");
  // The read-only file must still go: removing an entry needs write permission on the folder, not
  // on the file.
  ASSERT_TRUE(platform::fs::SetReadOnly(Folder() + "/readonly", true));
  const std::string outsideFile = outside_.Put("precious", "keep me");
  ASSERT_TRUE(platform::fs::SetReadOnly(outsideFile, true));
  ASSERT_EQ(::symlink(outsideFile.c_str(), (Folder() + "/toFile").c_str()), 0);
  // A link to a folder must be removed rather than kept as a folder, which needs the link check
  // before the folder check in PurgeFolder.
  ASSERT_EQ(::symlink(outside_.Path().c_str(), (Folder() + "/toFolder").c_str()), 0);
  ASSERT_EQ(::symlink((outside_ / "missing").c_str(), (Folder() + "/dangling").c_str()), 0);

  // Received1 is made by hand with content; Received0 and Received2 do not exist yet and must be
  // created by the purge.
  ASSERT_TRUE(platform::fs::CreateFolder(Folder() + "/Received1"));
  folder_.Put("TemporaryFiles/Received1/left", "x");
  ASSERT_EQ(::symlink(outsideFile.c_str(), (Folder() + "/Received1/toFile").c_str()), 0);

  ASSERT_TRUE(files_.PurgeTemporaryFiles());
  std::vector<platform::fs::FolderEntry> left;
  ASSERT_TRUE(platform::fs::ListFolder(Folder(), left));
  std::vector<std::string> names;
  for (const platform::fs::FolderEntry& entry : left) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  // Only real folders survive: "kept" and the three sets, two of them newly made.
  EXPECT_EQ(names, (std::vector<std::string>{"Received0", "Received1", "Received2", "kept"}));
  for (const char* set : {"/Received0", "/Received1", "/Received2"}) {
    ASSERT_TRUE(platform::fs::ListFolder(Folder() + set, left));
    EXPECT_TRUE(left.empty()) << set;
  }
  // The purge does not descend into other folders, so kept/inner is untouched.
  EXPECT_EQ(platform::ScratchFolder::Read(Folder() + "/kept/inner"), "x");
  EXPECT_EQ(platform::ScratchFolder::Read(outsideFile), "keep me");
  // The link's target keeps its content and read-only mode, because nothing is reached through a
  // link.
  EXPECT_TRUE(platform::fs::IsReadOnly(outsideFile));
}

// Each reply's received files go to the next set, the sets in turn; the placement
// takes a file from the folder or one of its sets and from nowhere else.
TEST_F(TemporaryFilesTest, ReceivedFilesGoToTheSetsInTurnAndOnlyThoseCountAsHeld) {
  ASSERT_TRUE(files_.PurgeTemporaryFiles());
  // Replies 5 and 6 map to sets 2 and 0 (5 % 3, 6 % 3); the counter advances once per call
  // whatever the set, giving names 1 to 4.
  const std::string names[] = {files_.MakeReceivedFileName(0), files_.MakeReceivedFileName(1),
                               files_.MakeReceivedFileName(5), files_.MakeReceivedFileName(6)};
  EXPECT_EQ(names[0], Folder() + "/Received0/TemporaryFile_1.wxf");
  EXPECT_EQ(names[1], Folder() + "/Received1/TemporaryFile_2.wxf");
  EXPECT_EQ(names[2], Folder() + "/Received2/TemporaryFile_3.wxf");
  EXPECT_EQ(names[3], Folder() + "/Received0/TemporaryFile_4.wxf");

  const std::string folder = files_.GetFolder();
  const struct {
    std::string path;
    bool held;
  } cases[] = {
      {folder + "TemporaryFile_1.wxf", true},
      {names[1], true},
      {names[2], true},
      {folder + "Received3/TemporaryFile_1.wxf", false},   // no such set
      {folder + "Received0/deeper/TemporaryFile_1.wxf", false},
      {folder + "Received0/", false},
      {folder + "Received0/..", false},
      {folder + "../TemporaryFile_1.wxf", false},
      {folder + "kept/TemporaryFile_1.wxf", false},        // a version copy folder
      {folder, false},
      {Folder() + "Other/TemporaryFile_1.wxf", false},     // a folder beside, same start
      {outside_ / "TemporaryFile_1.wxf", false},
  };
  // Holds first requires the folder (with '/') as a strict prefix, which rejects the folder
  // itself, "../" paths and a sibling such as "TemporaryFilesOther/"; then it strips at most one
  // known set prefix, so "Received3/" and "kept/" stay in the rest that the stored-name check must
  // refuse.
  for (const auto& c : cases) EXPECT_EQ(TemporaryFiles::Holds(folder, c.path), c.held) << c.path;
  // An empty folder never holds anything, whatever the path.
  EXPECT_FALSE(TemporaryFiles::Holds("", names[0]));
}

TEST_F(TemporaryFilesTest, PurgeMakesAMissingFolderAndLeavesAFolderLinkAlone) {
  ASSERT_TRUE(files_.PurgeTemporaryFiles());
  // The folder did not exist in this fresh scratch folder; the purge made it.
  EXPECT_TRUE(platform::fs::IsFolder(Folder()));

  platform::ScratchFolder other;
  TemporaryFiles linked(other.Path());
  const std::string outsideFile = outside_.Put("precious", "keep me");
  ASSERT_EQ(::symlink(outside_.Path().c_str(), (other / "TemporaryFiles").c_str()), 0);
  // The link check fails before anything is made or listed, so nothing in outside_ is deleted and
  // the purge reports false.
  EXPECT_FALSE(linked.PurgeTemporaryFiles());
  EXPECT_EQ(platform::ScratchFolder::Read(outsideFile), "keep me");
  // The counter restarts even when the purge fails, and names are built from strings without
  // touching the disk, so this is number 1.
  EXPECT_EQ(linked.MakeTemporaryFileName(), other / "TemporaryFiles/TemporaryFile_1.wxf");
}

}  // namespace
