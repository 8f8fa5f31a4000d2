/*
 * Exercises LibraryBackup::Make on a scratch library built by the StoreTestLibrary fixture. The
 * cases are: folders that really lie inside the root or hold it, a backup killed at every disk
 * change, temporaries of writes in flight, and a root move that starts while the backup runs.
 * Results are judged by comparing Files maps of the root and of the copy folder, or by what a
 * document started on the copy serves against what the live one served.
 */
#include "server/admin/LibraryBackup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <shared_mutex>

#include "server/engine/runtime/LibraryRootMove.h"
#include "server/store/BackupLeftover.h"
#include "server/store/StoreTestLibrary.h"

namespace {

namespace stdfs = std::filesystem;

class LibraryBackupTest : public StoreTestLibrary {
 protected:
  // A fresh LibraryBackup on the fixture's document for each call; the answer is empty when the
  // backup was made, otherwise the refusal or failure.
  std::string Backup(const std::string& folder) { return LibraryBackup(Doc()).Make(folder); }
  std::string Copy() const { return backup_ + "/" + BackupLeftover::kCopyName; }
  bool HoldsRootPathFile() const { return stdfs::exists(backup_ + "/" + CWexmoorDoc::kRootPathFileName); }

  // Projects (two unless told), documents with versions, a checked-out one.
  void BuildLibrary(std::size_t projects = 2) {
    // The count goes down once per project: with 1, "Plans" is built, then the check finds 0 and
    // stops before "Drawings".
    for (const std::string& name : std::vector<std::string>{"Plans", "Drawings"}) {
      if (projects-- == 0) break;
      const std::string project = NewProject(name);
      for (const std::string document : {"a.doc", "b.doc"}) NewDocument(project, document, name + document);
      // a.doc gets a second version through a check-out and check-in, while b.doc stays checked
      // out, so the copy must carry both versions and a live check-out.
      ASSERT_EQ(CheckOut(project, "a.doc"), 0);
      ASSERT_EQ(CheckIn(project, "a.doc", name + " second"), 0);
      ASSERT_EQ(CheckOut(project, "b.doc"), 0);
    }
  }
  // What the library serves: each project's name, and each listed document's version bytes.
  std::map<std::string, std::string> Served() {
    std::map<std::string, std::string> projects;
    {
      // The project map is read under the shared latch, and only names are copied out, so the
      // latch is not held while version files are read.
      std::shared_lock<std::shared_mutex> latch(Doc().GetProjectTreeLatch());
      for (const auto& [internalName, node] : Doc().GetProjectMap()) projects[internalName] = node->GetName();
    }
    std::map<std::string, std::string> served;
    for (const auto& [project, name] : projects) {
      served[project] = name;
      const ProjectFileList list = ListOf(project);
      StringList documents;
      list.GetKeys(documents);
      for (int d = 0; d < documents.GetSize(); ++d) {
        const FileStatistics statistics = StatisticsOf(project, list.Lookup(documents.GetAt(d)));
        for (int v = 0; v < statistics.GetVersionCount(); ++v) {
          FileStatistics version = statistics;
          version.SetHeader(statistics.GetVersion(v));
          // Keys are the project name, the document and the version number, so a library started
          // on the copy must give the same keys with the same bytes.
          served[name + "/" + documents.GetAt(d) + "#" + std::to_string(statistics.GetVersion(v).GetVersion())] =
              platform::ScratchFolder::Read(Doc().GetVersionFilePath(version));
        }
      }
    }
    return served;
  }

  std::string backup_ = scratch_ / "backups/nightly";
};

TEST_F(LibraryBackupTest, RefusedWhereverTheCopyWouldReallyLieInsideTheRootOrHoldIt) {
  ASSERT_TRUE(platform::fs::CreateFolder(root_ + "/zz_backups"));
  stdfs::create_symlink(root_ + "/zz_backups", scratch_ / "into-root");
  stdfs::create_symlink(root_ + "/not-yet", scratch_ / "dangling");
  stdfs::create_symlink(root_, scratch_ / "root-link");
  // "up" links to the folder that holds the root, so Refusal takes the case where the root lies
  // inside the folder; that text also contains "lies inside".
  stdfs::create_symlink(scratch_.Path(), scratch_ / "up");
  const std::map<std::string, std::string> before = Files(root_);
  const std::string cases[] = {
      root_ + "/copy",
      scratch_ / "into-root",
      scratch_ / "dangling",
      scratch_ / "root-link/sub/deeper",
      scratch_ / "up",  // the root lies inside it
  };
  for (const std::string& folder : cases) {
    const std::string refusal = Backup(folder);
    EXPECT_NE(refusal.find("lies inside"), std::string::npos) << folder << ": " << refusal;
  }
  // Every refusal comes before anything is written, so the root's files are unchanged.
  EXPECT_EQ(Files(root_), before);
}

TEST_F(LibraryBackupTest, KilledAtAnyDiskChangeLeavesNoLibraryAndTheNextBackupIsWhole) {
  BuildLibrary(1);
  const std::map<std::string, std::string> original = Files(root_);
  stdfs::create_directories(stdfs::path(backup_).parent_path());
  // A whole uninterrupted backup counts the disk changes that each child below is cut at, one by
  // one.
  const int changes = CountDiskChanges([&] { ASSERT_EQ(Backup(backup_), ""); });
  ASSERT_EQ(Files(Copy()), original);
  stdfs::remove_all(backup_);
  for (int n = 1; n <= changes; ++n) {
    ASSERT_EQ(RunInChild([&] {
                if (!StartDocument()) return 1;
                ExitAtDiskChange(n);
                Backup(backup_);
                return 0;
              }),
              kKilledExit)
        << n;
    Restart();
    // The root-path file is moved into place last, so its presence means the copy was already
    // whole under its name.
    if (HoldsRootPathFile()) {
      EXPECT_EQ(Files(Copy()), original) << n;  // cut after the copy was whole and named
    } else {
      // Otherwise the folder may hold nothing or only a leftover, and a new backup into it must
      // succeed and remove that leftover.
      EXPECT_TRUE(!stdfs::exists(backup_) || stdfs::is_empty(backup_) || BackupLeftover::IsIn(backup_)) << n;
      EXPECT_EQ(Backup(backup_), "") << n;
      EXPECT_EQ(Files(Copy()), original) << n;
      EXPECT_FALSE(BackupLeftover::IsIn(backup_)) << n;
    }
    stdfs::remove_all(backup_);
  }
  EXPECT_EQ(Files(root_), original);
}

TEST_F(LibraryBackupTest, TemporariesOfWritesInFlightAreNeverCopied) {
  BuildLibrary();
  const std::string project = NewProject("Other");
  const std::map<std::string, std::string> withProject = Files(root_);
  // Files named like temporaries of an atomic write and of a list copy; the copy must equal the
  // root as it was before they were planted.
  Plant(root_ + "/." + ServerSettings::kUsersFileName + ".tmp-0badf00d", "half a users file");
  Plant(FolderOf(project) + ".list.copy-12345678", "half a copy");
  ASSERT_EQ(Backup(backup_), "");
  EXPECT_EQ(Files(Copy()), withProject);
}

TEST_F(LibraryBackupTest, ABackupWhileTheRootMovesIsWholeOrRefused) {
  BuildLibrary();
  const std::map<std::string, std::string> served = Served();
  enum class Move { Begun, Finished };
  for (const Move move : {Move::Begun, Move::Finished}) {
    SCOPED_TRACE(move == Move::Begun ? "begun" : "finished");
    // The move starts as soon as the backup changes the disk, before it holds anything.
    const std::string newRoot = scratch_ / (move == Move::Begun ? "moved-once" : "moved-twice");
    bool started = false;
    platform::SetDiskChangeHookForTesting([&] {
      // std::exchange returns the old flag, so the move runs only at the backup's first disk
      // change.
      if (std::exchange(started, true)) return;
      LibraryRootMove rootMove(Doc(), {});
      ASSERT_TRUE(rootMove.BeginMove(newRoot));
      if (move == Move::Finished) {
        ASSERT_TRUE(rootMove.MoveAllProjects() && Doc().EndRootMove());
      }
    });
    const std::string made = Backup(backup_);
    platform::SetDiskChangeHookForTesting(nullptr);
    ASSERT_TRUE(started);
    // A refusal must say the root moved and leave no backup folder, because Make made that folder
    // and removes it again on failure.
    if (!made.empty()) {
      EXPECT_NE(made.find("moved"), std::string::npos) << made;
      EXPECT_FALSE(stdfs::exists(backup_)) << made;
    } else {
      const std::string live = Doc().GetRootPath();
      StartOn(Copy());
      EXPECT_EQ(Served(), served);
      StartOn(live);
    }
    // A begun move leaves a pending old root, so the backup must be refused; the move is then
    // finished so the next case starts from a settled root.
    if (move == Move::Begun) {
      EXPECT_NE(made, "");
      ASSERT_TRUE(LibraryRootMove(Doc(), {}).MoveAllProjects() && Doc().EndRootMove());
    }
    stdfs::remove_all(backup_);
  }
}

}  // namespace
