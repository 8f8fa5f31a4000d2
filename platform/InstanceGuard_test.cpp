/*
 * Tests the single-instance guard: a named lock in a folder that is refused to a second taker
 * while held. The second taker may be in this thread, another thread or a child process, and the
 * lock comes free when the holder releases or dies. The tests also cover how names become file
 * names and how lock folders and files are checked. Each fixture test gets a fresh ScratchFolder
 * for its lock files. Steps across threads and processes are ordered by inotify or pipe events,
 * each capped at kChildTimeoutMs, and tests that change HOME or XDG_RUNTIME_DIR set them back at
 * the end.
 */
#include "platform/InstanceGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>
#include <thread>

#include "platform/ScratchFolder.h"

namespace platform {
namespace {

// Upper bound on any wait for another thread or a child; it is reached only when that side hangs.
constexpr int kChildTimeoutMs = 20000;

// Reaps `child` and returns its raw status for WIFEXITED and WEXITSTATUS; a failed waitpid is
// recorded as a test failure, and the status then stays 0.
int WaitForExit(pid_t child) {
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

class InstanceGuardTest : public ::testing::Test {
 protected:
  // A fresh folder per test, so no lock file of one test is seen by another.
  ScratchFolder locks;
};

// The second guard waits its 150 ms and gives up with an empty Problem, since being held elsewhere
// is not an error. A different name maps to a different lock file and is taken at once, and after
// Release the first name is free again.
TEST_F(InstanceGuardTest, SecondGuardInTheSameProcessIsRefusedAfterTheTimeout) {
  InstanceGuard first("Wexmoor Server", 0, locks.Path());
  ASSERT_TRUE(first.Held());

  InstanceGuard second("Wexmoor Server", 150, locks.Path());
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Problem(), "") << "held by another holder, nothing wrong with the guard";

  InstanceGuard otherName("Wexmoor Server 2", 0, locks.Path());
  EXPECT_TRUE(otherName.Held());

  // Release lets go while `first` still exists, so freeing the name does not depend on the
  // destructor.
  first.Release();
  InstanceGuard third("Wexmoor Server", 0, locks.Path());
  EXPECT_TRUE(third.Held());
}

TEST_F(InstanceGuardTest, WaiterGetsTheGuardWhenTheHolderLetsGo) {
  auto holder = std::make_unique<InstanceGuard>("library", 0, locks.Path());
  ASSERT_TRUE(holder->Held());
  // A refused attempt closes the lock file; only once one was seen does the holder let
  // go, so the waiter gets the guard by trying again within its time-out.
  const int closes = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(closes, 0);
  // IN_CLOSE covers closes both after writing and without, so any close of a lock file in the
  // folder is seen.
  ASSERT_GE(::inotify_add_watch(closes, locks.Path().c_str(), IN_CLOSE), 0);
  bool waiterHeld = false;
  // The guard is a temporary, so it is released right after Held is read; `waiterHeld` is read
  // only after join, so no lock is needed around it.
  std::thread waiter([&] { waiterHeld = InstanceGuard("library", kChildTimeoutMs, locks.Path()).Held(); });
  pollfd closed{closes, POLLIN, 0};
  // The queued events are never read: only their arrival matters, and poll returns 1 as soon as
  // one is waiting.
  EXPECT_EQ(::poll(&closed, 1, kChildTimeoutMs), 1) << "the waiter never tried";
  ::close(closes);
  // Destroying the holder must let go as Release does, or the waiter times out and the test fails.
  holder.reset();
  waiter.join();
  EXPECT_TRUE(waiterHeld);
}

TEST_F(InstanceGuardTest, GuardHeldByThisProcessIsRefusedToAChildProcess) {
  InstanceGuard held("library", 0, locks.Path());
  ASSERT_TRUE(held.Held());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child has a copy of `held` yet must still be refused. Exit 0 means refused and 1 means
    // taken, so a crash shows as another status. _exit skips static destructors and atexit
    // handlers, so the child's test framework never reports.
    const bool gotIt = InstanceGuard("library", 100, locks.Path()).Held();
    ::_exit(gotIt ? 1 : 0);
  }
  const int status = WaitForExit(child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child took a guard this process holds";
}

// The child takes the guard and sleeps until killed. The parent learns through the pipe whether
// the child got it and checks that it is refused while the child lives. SIGKILL then ends the
// child without running any destructor, so the guard must come free from the child's death alone.
TEST_F(InstanceGuardTest, GuardOfAKilledHolderIsFreeAtOnce) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceGuard guard("library", 0, locks.Path());
    const char held = guard.Held() ? 'y' : 'n';
    (void)!::write(ready[1], &held, 1);
    // pause returns only for a caught signal, and SIGKILL cannot be caught, so the child never
    // leaves this loop or releases the guard itself.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  char held = 0;
  // The parent closed its write end, so a child that dies before writing gives end of file: poll
  // returns 1, read returns 0, and the assertion fails instead of hanging.
  ASSERT_EQ(::poll(&p, 1, kChildTimeoutMs), 1);
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(held, 'y');
  EXPECT_FALSE(InstanceGuard("library", 0, locks.Path()).Held());

  ::kill(child, SIGKILL);
  // Reaping first makes sure the child's descriptors are closed before the guard is tried again.
  WaitForExit(child);
  EXPECT_TRUE(InstanceGuard("library", 0, locks.Path()).Held());
}

// A plain name becomes the prefixed ".lock" file name shown. Slashes and spaces must vanish
// without two names colliding: "../Wexmoor Server/1" must differ from the name with those
// characters already replaced by underscores, so plain replacement is not enough. An empty name
// must not give the bare pattern, and a 1000-character name must stay under 200 characters.
TEST(InstanceGuardNames, NamesBecomeSafeDistinctFileNames) {
  EXPECT_EQ(InstanceGuard::LockFileName("Wexmoor"), "wex-Wexmoor.lock");
  const std::string odd = InstanceGuard::LockFileName("../Wexmoor Server/1");
  EXPECT_EQ(odd.find('/'), std::string::npos);
  EXPECT_EQ(odd.find(' '), std::string::npos);
  EXPECT_NE(odd, InstanceGuard::LockFileName(".._Wexmoor_Server_1"));
  EXPECT_NE(InstanceGuard::LockFileName(""), "wex-.lock");
  EXPECT_LT(InstanceGuard::LockFileName(std::string(1000, 'x')).size(), 200u);
}

// XDG_RUNTIME_DIR is used only while its mode is 0700. When others may write there, or when it is
// unset, the default is PrivateTemporaryFolder. That folder must exist as a real folder, since
// lstat does not follow links, with mode 0700 and owned by the effective user.
TEST(InstanceGuardNames, DefaultFolderIsAPrivateRuntimeFolderElseOneOfOurs) {
  ScratchFolder runtime;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedValue = saved != nullptr ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  ASSERT_EQ(::chmod(runtime.Path().c_str(), 0700), 0);
  EXPECT_EQ(InstanceGuard::DefaultLockFolder(), runtime.Path());
  ASSERT_EQ(::chmod(runtime.Path().c_str(), 0777), 0);   // others may write there: not used
  EXPECT_EQ(InstanceGuard::DefaultLockFolder(), InstanceGuard::PrivateTemporaryFolder());
  ::unsetenv("XDG_RUNTIME_DIR");
  ASSERT_EQ(InstanceGuard::DefaultLockFolder(), InstanceGuard::PrivateTemporaryFolder());
  struct stat info {};
  ASSERT_EQ(::lstat(InstanceGuard::PrivateTemporaryFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  if (saved != nullptr) ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
}

// A folder another user planted is named for what it is, and the guard is still
// taken, in the fallback folder.
TEST(InstanceGuardSquatting, PlantedLockFolderIsNamedAndPassedOver) {
  ScratchFolder scratch;
  const char* savedHome = std::getenv("HOME");
  const std::string savedHomeValue = savedHome != nullptr ? savedHome : "";
  ::setenv("HOME", scratch.Path().c_str(), 1);
  // Every planted link points here; the folder must stay empty, showing that no lock file was made
  // through a link.
  const std::string target = scratch / "target";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  struct Squat {
    const char* name;
    std::function<bool(const std::string&)> plant;
    const char* named;
  };
  // Four plants in turn: a link to `target`, a folder anyone may write, a folder given to another
  // uid, and a plain file.
  const std::vector<Squat> squats = {
      {"link", [&](const std::string& p) { return ::symlink(target.c_str(), p.c_str()) == 0; }, "is a link"},
      {"open", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0 && ::chmod(p.c_str(), 0777) == 0; },
       "may be written by other users"},
      {"owned", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0 && ::chown(p.c_str(), 4321, 4321) == 0; },
       "belongs to another user"},
      {"file", [](const std::string& p) { return ::close(::creat(p.c_str(), 0600)) == 0; }, "is not a folder"},
  };
  for (const Squat& squat : squats) {
    SCOPED_TRACE(squat.name);
    const std::string folder = scratch / squat.name;
    // Only the chown needs root, so an unprivileged run skips that case; a failed plant while
    // running as root fails the test.
    if (!squat.plant(folder)) {
      EXPECT_NE(::geteuid(), 0u) << "only another user's folder needs root to plant";
      continue;
    }
    // The problem text is exactly "the lock folder <path> <reason>".
    EXPECT_EQ(InstanceGuard::LockFolderProblem(folder), "the lock folder " + folder + " " + squat.named);
    InstanceGuard guard(std::string("library-") + squat.name, 0, folder);
    EXPECT_TRUE(guard.Held());
    struct stat info {};
    EXPECT_EQ(::lstat((InstanceGuard::FallbackLockFolder() + "/" +
                       InstanceGuard::LockFileName(std::string("library-") + squat.name)).c_str(), &info), 0);
  }
  EXPECT_EQ(InstanceGuard::FallbackLockFolder(), scratch / ".wex-locks");
  // The fallback folder the guard made passes the same check it applies to others.
  EXPECT_EQ(InstanceGuard::LockFolderProblem(InstanceGuard::FallbackLockFolder()), "");
  EXPECT_TRUE(std::filesystem::is_empty(target));
  ::setenv("HOME", savedHomeValue.c_str(), 1);
}

// The lock file has owner-only permission bits and is removed on Release. A link placed at the
// lock file's path is refused with a Problem naming it, and the link's target keeps "keep", so
// nothing was opened through the link or truncated.
TEST_F(InstanceGuardTest, LockFileIsOwnerOnlyNeverALinkAndGoesOnRelease) {
  const std::string path = locks.Path() + "/" + InstanceGuard::LockFileName("library");
  InstanceGuard guard("library", 0, locks.Path());
  ASSERT_TRUE(guard.Held());
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  // Only the permission bits are compared, not the file type.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  guard.Release();
  EXPECT_NE(::lstat(path.c_str(), &info), 0);

  const std::string target = locks.Put("target", "keep");
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  const InstanceGuard linked("library", 0, locks.Path());
  EXPECT_FALSE(linked.Held());
  EXPECT_EQ(linked.Problem(), "the lock file " + path + " is a link");
  EXPECT_EQ(ScratchFolder::Read(target), "keep");
}

}  // namespace
}  // namespace platform
