/*
 * Tests LocalFolderListing on real scratch folders with a fake library built from maps. It covers
 * membership, check-out marks, read-only and size flags, the navigation rows, symbolic links, the
 * path helpers and column clicks.
 */
#include "client/rules/LocalFolderListing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "platform/ScratchFolder.h"

namespace {

using Names = std::vector<std::string>;

// A library mapping folders to projects (index names) and holding their document lists.
LocalFolderListing::Library FakeLibrary(std::map<std::string, Names> mapped, std::map<std::string, Names> documents,
                                        Names& loaded) {
  LocalFolderListing::Library library;
  // The lookup is by exact path; an unmapped folder gives no projects.
  library.projectsMappedTo = [mapped](const std::string& folder) {
    return mapped.count(folder) > 0 ? mapped.at(folder) : Names();
  };
  // A project missing from the map acts as a list the cache does not hold.
  library.documents = [documents](const std::string& name) -> std::optional<std::vector<LocalFolderListing::Document>> {
    if (documents.count(name) == 0) return std::nullopt;
    std::vector<LocalFolderListing::Document> listed;
    // A name ending in "*" is a document the user holds checked out.
    for (const std::string& document : documents.at(name)) {
      // The trailing "*" is dropped from the name. An empty name is never held.
      const bool held = !document.empty() && document.back() == '*';
      listed.push_back({held ? document.substr(0, document.size() - 1) : document, held});
    }
    return listed;
  };
  // Records each folder passed to loadMappedProject, so the test can check how often and with what
  // it was called.
  library.loadMappedProject = [&loaded](const std::string& folder) { loaded.push_back(folder); };
  return library;
}

TEST(LocalFolderListingTest, ListsTheFolderWithItsOwnRowsAndMembersOfEveryMappedProject) {
  platform::ScratchFolder folder;
  for (const char* name : {"one.txt", "Two.txt", "three.txt"}) folder.Put(name, name);
  // Mode 0444 makes locked.txt read-only, which shows as the third digit, 1.
  ASSERT_EQ(chmod(folder.Put("locked.txt", "x").c_str(), 0444), 0);
  // 5LL << 30 is 5368709120 bytes, beyond 32 bits, so the size must survive as a 64-bit value.
  std::filesystem::resize_file(folder.Put("huge.bin", ""), 5LL << 30);  // sparse
  std::filesystem::create_directory(folder / "mapped");
  std::filesystem::create_directory(folder / "plain");
  Names loaded;
  // "Two.txt" differs in case from PB's "two.txt": no member.
  LocalFolderListing listing(FakeLibrary({{folder.Path(), {"Root", "PA", "PB"}}, {folder / "mapped", {"PC"}}},
                                         {{"PA", {"one.txt"}}, {"PB", {"two.txt", "three.txt*"}}}, loaded));
  listing.SetFolder(folder.Path());
  listing.Fill();

  std::string shown;  // name:folder member read-only checked-out size
  for (const LocalFileEntry& e : listing.GetEntries()) {
    shown += e.GetBaseName() + ":" + std::to_string(e.IsDirectory()) + std::to_string(e.IsProjectMember()) +
             std::to_string(e.IsReadOnly()) + std::to_string(e.IsCheckedOut()) +
             (e.IsDirectory() ? "" : " " + std::to_string(e.GetSize())) + "|";
  }
  // Each file holds its own name, so its size is the name's length: "one.txt" is 7. "Two.txt"
  // sorts after "three.txt", so the name order ignores case.
  EXPECT_EQ(shown,
            ".:1000|..:1000|mapped:1100|plain:1000|huge.bin:0000 5368709120|locked.txt:0010 1|one.txt:0100 7|"
            "three.txt:0101 9|Two.txt:0000 7|");
  // The mapped project was loaded once, for the listed folder.
  EXPECT_EQ(loaded, Names{folder.Path()});

  // A folder that does not exist gives no rows at all.
  listing.SetFolder(folder / "missing");
  listing.Fill();
  EXPECT_TRUE(listing.GetEntries().empty());
  listing.SetFolder("/");
  listing.Fill();
  ASSERT_FALSE(listing.GetEntries().empty());
  EXPECT_EQ(listing.GetEntries()[0].GetBaseName(), ".");
  EXPECT_NE(listing.GetEntries()[1].GetBaseName(), "..") << "the root folder has no parent";
}

TEST(LocalFolderListingTest, LinkedFoldersAreListedUnlessTheyLeadBackUpTheListedPath) {
  platform::ScratchFolder folder;
  platform::ScratchFolder elsewhere;
  std::filesystem::create_directory(folder / "listed");
  // "linked" leads elsewhere and is listed. "loop" leads to the listed folder and "up" to its
  // parent, so both lead back up the listed path and are left out.
  std::filesystem::create_directory_symlink(elsewhere.Path(), folder / "listed/linked");
  std::filesystem::create_directory_symlink(folder / "listed", folder / "listed/loop");
  std::filesystem::create_directory_symlink(folder.Path(), folder / "listed/up");
  Names loaded;
  LocalFolderListing listing(FakeLibrary({}, {}, loaded));
  listing.SetFolder(folder / "listed");
  listing.Fill();
  Names folders;
  for (const LocalFileEntry& e : listing.GetEntries()) {
    if (e.IsDirectory()) folders.push_back(e.GetBaseName());
  }
  EXPECT_EQ(folders, (Names{".", "..", "linked"}));
}

TEST(LocalFolderListingTest, FolderPathsCompareExactlyAndWalkUpToTheRoot) {
  for (const auto& [folder, parent] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", std::nullopt}, {"", std::nullopt}}) {
    EXPECT_EQ(LocalFolderListing::ParentOf(folder), parent) << folder;
  }
  EXPECT_TRUE(LocalFolderListing::SameFolder("/a/B", "/a/B/"));
  EXPECT_TRUE(LocalFolderListing::SameFolder("/", "/"));
  // Case counts, so "B" and "b" are different folders.
  EXPECT_FALSE(LocalFolderListing::SameFolder("/a/B", "/a/b"));
  EXPECT_FALSE(LocalFolderListing::SameFolder("", "/"));
}

TEST(LocalFolderListingTest, ColumnClicksToggleOnlyTheSortColumn) {
  Names loaded;
  LocalFolderListing listing(FakeLibrary({}, {}, loaded));
  // Clicking kName, the current column, flips to descending. Clicking kSize then starts it
  // ascending, whatever the direction was.
  listing.ClickColumn(LocalFolderListing::kName);
  listing.ClickColumn(LocalFolderListing::kSize);
  EXPECT_EQ(std::pair(listing.GetSortColumn(), listing.IsAscending()), std::pair(int{LocalFolderListing::kSize}, true));
  listing.ClickColumn(LocalFolderListing::kSize);
  EXPECT_FALSE(listing.IsAscending());
}

}  // namespace
