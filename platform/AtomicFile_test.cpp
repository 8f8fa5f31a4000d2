/*
 * Checks AtomicFile against a scratch folder: both writers create, replace and empty a file, keep
 * its mode, leave no temporary file, and refuse paths where no regular file can be. The write hook
 * fakes a full disk partway through. Forked children are killed inside a write or between
 * rewrites, after which the target must hold the old content or one whole new content. A pipe
 * tells the parent when a child has reached that point.
 */
#include "platform/AtomicFile.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/ScratchFolder.h"
#include "platform/fs.h"

namespace platform {
namespace {

constexpr int kChildTimeoutMs = 20000;

// A failed listing counts as a test failure and returns whatever entries were read, so the
// caller's comparison fails too.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<fs::FolderEntry> entries;
  EXPECT_TRUE(fs::ListFolder(folder, entries));
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

// A pipe the child writes one byte to per event; the parent waits for them with a
// bounded time-out.
class SignalPipe {
 public:
  SignalPipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~SignalPipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void Signal() const {
    const char byte = 1;
    (void)!::write(fds_[1], &byte, 1);
  }
  bool WaitForSignal() const {
    pollfd p{fds_[0], POLLIN, 0};
    char byte = 0;
    // poll returns 0 after kChildTimeoutMs with no byte, so a child that hangs or dies early fails
    // the test instead of blocking it.
    return ::poll(&p, 1, kChildTimeoutMs) == 1 && ::read(fds_[0], &byte, 1) == 1;
  }
 private:
  int fds_[2] = {-1, -1};
};

// Parks a child process until the parent kills it.
[[noreturn]] void WaitToBeKilled() {
  // pause returns after any handled signal, so the loop keeps the child parked until SIGKILL.
  for (;;) ::pause();
}

void KillAndReap(pid_t child) {
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
}

class AtomicFileTest : public ::testing::Test {
 protected:
  // The hook lives in a process-wide variable; clearing it keeps a lambda that refers to a
  // finished test's locals from running in the next test.
  void TearDown() override { AtomicFile::SetWriteHookForTesting(nullptr); }
  ScratchFolder dir;
};

// Flushed or not, a write makes a new file or replaces an old one keeping its mode,
// leaves no temporary file, and fails where no file can be.
const struct Writer {
  const char* name;
  bool (*write)(const std::string&, std::string_view);
} kWriters[] = {{"flushed", &AtomicFile::Write}, {"unflushed", &AtomicFile::WriteUnflushed}};

TEST_F(AtomicFileTest, WritesANewFileAndReplacesAnOldOneKeepingItsMode) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    const auto path = dir / (std::string(writer.name) + ".wxf");
    ASSERT_TRUE(writer.write(path, "first\n"));
    EXPECT_EQ(ScratchFolder::Read(path), "first\n");

    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Seven bytes with an embedded NUL: the content must be written by its length, not up to the
    // first zero.
    ASSERT_TRUE(writer.write(path, std::string("sec\0ond", 7)));
    EXPECT_EQ(ScratchFolder::Read(path), std::string("sec\0ond", 7));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Empty content makes no write call at all, yet the file is still replaced.
    ASSERT_TRUE(writer.write(path, ""));
    EXPECT_EQ(ScratchFolder::Read(path), "");
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{std::string(writer.name) + ".wxf"});
    ASSERT_TRUE(fs::DeleteFile(path));
  }
}

TEST_F(AtomicFileTest, UnwritablePlacesFail) {
  ASSERT_TRUE(fs::CreateFolder(dir / "folder"));
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    EXPECT_FALSE(writer.write(dir / "missing/record.wxf", "x"));
    EXPECT_FALSE(writer.write(dir / "folder", "x"));
    EXPECT_FALSE(writer.write("", "x"));
    EXPECT_TRUE(fs::IsFolder(dir / "folder"));
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"folder"});
  }
}

// Three MiB goes out as three 1 MiB pieces. The hook allows its first call (writes 1) and refuses
// the second (writes 2), so the failure lands with one piece in the temporary file, and no third
// call happens.
TEST_F(AtomicFileTest, InjectedWriteFailureKeepsTheOldContentAndLeavesNoTemporaryFile) {
  const auto path = dir.Put("record.wxf", "old content");
  int writes = 0;
  AtomicFile::SetWriteHookForTesting([&writes](std::size_t) { return ++writes < 2; });

  EXPECT_FALSE(AtomicFile::Write(path, std::string(3 << 20, 'n')));
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(ScratchFolder::Read(path), "old content");
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"record.wxf"});
}

TEST_F(AtomicFileTest, ProcessKilledInTheMiddleOfAWriteLeavesTheOldContent) {
  const std::string old = "old content that must survive";
  const auto path = dir.Put("record.wxf", old);
  SignalPipe midWrite;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The hook is set only in the child's copy of the process. Its third call comes after two pieces
  // of the 8 MiB content are in the temporary file, before any rename.
  if (child == 0) {
    int writes = 0;
    AtomicFile::SetWriteHookForTesting([&](std::size_t) {
      if (++writes == 3) {
        midWrite.Signal();
        WaitToBeKilled();
      }
      return true;
    });
    AtomicFile::Write(path, std::string(8 << 20, 'n'));
    ::_exit(0);
  }
  ASSERT_TRUE(midWrite.WaitForSignal());
  KillAndReap(child);
  EXPECT_EQ(ScratchFolder::Read(path), old);
}

TEST_F(AtomicFileTest, ProcessKilledWhileRewritingLeavesOneWholeContent) {
  const std::string a(4 << 20, 'a');
  const std::string b(4 << 20, 'b');
  const auto path = dir.Put("record.wxf", a);
  SignalPipe written;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (bool useB = true;; useB = !useB) {
      AtomicFile::Write(path, useB ? b : a);
      written.Signal();
    }
  }
  // Let a few replacements finish, then kill it wherever the next one is.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(written.WaitForSignal());
  KillAndReap(child);
  const std::string content = ScratchFolder::Read(path);
  EXPECT_TRUE(content == a || content == b) << "size " << content.size();
}

}  // namespace
}  // namespace platform
