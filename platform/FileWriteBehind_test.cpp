#include "platform/FileWriteBehind.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ScratchFolder.h"

namespace {

using platform::FileDescriptor;
using platform::FileWriteBehind;
using platform::HelperPool;

constexpr std::size_t kBufferBytes = 1000;

// Prepares by adding one to every byte, the lead's too, so a piece written
// unprepared, twice prepared or from the wrong offset shows in the file.
void AddOne(char* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<char>(data[i] + 1);
}

// Piece `index`'s bytes as they must land in the file.
std::string Content(std::size_t index, std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(index * 37 + i * 11);
  return bytes;
}

// Fills the next buffer with piece `index` behind a lead of garbage, unprepared.
void HandPiece(FileWriteBehind& writer, std::size_t index, std::size_t lead, std::size_t length) {
  char* buffer = writer.Buffer();
  std::memset(buffer, 'x', lead);
  const std::string bytes = Content(index, length);
  for (std::size_t i = 0; i < length; ++i) buffer[lead + i] = static_cast<char>(bytes[i] - 1);
  writer.Hand(lead, length);
}

TEST(FileWriteBehindTest, WritesEveryPiecePreparedWholeAndInOrder) {
  struct Case {
    const char* name;
    bool threaded;
    std::size_t pieces;
    std::size_t lead;   // grows by one per piece, modulo 7
    std::size_t length;
  };
  const Case cases[] = {
      {"nothing", true, 0, 0, 0},
      {"one piece at once", false, 1, 3, 500},
      {"many pieces at once", false, 40, 0, 900},
      {"many pieces behind", true, 200, 0, 993},
      {"full buffers behind", true, 50, 0, kBufferBytes},
      {"many leads behind", true, 100, 2, 990},
  };
  for (const Case& c : cases) {
    platform::ScratchFolder folder;
    const std::string path = folder / "file";
    std::string expected;
    {
      const FileDescriptor file(path, O_WRONLY | O_CREAT, 0600);
      ASSERT_TRUE(file.IsOpen());
      HelperPool pool(2);
      FileWriteBehind writer(file, kBufferBytes, AddOne, c.threaded ? &pool : nullptr);
      for (std::size_t i = 0; i < c.pieces; ++i) {
        const std::size_t lead = c.lead == 0 ? 0 : (c.lead + i) % 7;
        HandPiece(writer, i, lead, c.length);
        expected += Content(i, c.length);
      }
      EXPECT_EQ(0, writer.Finish()) << c.name;
    }
    EXPECT_TRUE(platform::ScratchFolder::Read(path) == expected) << c.name;
  }
}

TEST(FileWriteBehindTest, KeepsTheFirstFailureAndDropsThePiecesAfterIt) {
  for (const bool threaded : {false, true}) {
    const FileDescriptor full("/dev/full", O_WRONLY);
    ASSERT_TRUE(full.IsOpen());
    std::atomic<int> prepared{0};
    HelperPool pool(2);
    FileWriteBehind writer(full, kBufferBytes, [&](char*, std::size_t) { ++prepared; }, threaded ? &pool : nullptr);
    for (std::size_t i = 0; i < 10; ++i) HandPiece(writer, i, 0, 100);
    EXPECT_EQ(ENOSPC, writer.Finish()) << "threaded " << threaded;
    EXPECT_EQ(1, prepared.load()) << "threaded " << threaded;
  }
}

// The writer lets each round of pieces wait until the caller asks for a buffer
// while all are handed over: the caller must then be kept waiting, never given one
// whose piece is not written yet (which would spoil the file).
TEST(FileWriteBehindTest, ALaggingWriterHoldsTheCallerBackInsteadOfHandingOutItsBuffers) {
  platform::ScratchFolder folder;
  const std::string path = folder / "file";
  constexpr std::size_t kBuffers = FileWriteBehind::kThreadedBuffers;
  constexpr std::size_t kPieces = 5 * kBuffers;
  std::mutex mutex;
  std::condition_variable asked;
  std::size_t askedFor = 0;   // buffers the caller asked for
  std::size_t given = 0;      // buffers the caller was given
  std::size_t prepared = 0;
  std::size_t mostAhead = 0;  // most pieces given and not yet prepared
  std::string expected;
  HelperPool pool(1);
  {
    const FileDescriptor file(path, O_WRONLY | O_CREAT, 0600);
    ASSERT_TRUE(file.IsOpen());
    FileWriteBehind writer(
        file, kBufferBytes,
        [&](char* data, std::size_t length) {
          std::unique_lock lock(mutex);
          // Once a round of buffers: bounded only against a hang, the caller asks at once.
          if (prepared % kBuffers == 0) {
            asked.wait_for(lock, std::chrono::seconds(30),
                           [&] { return askedFor >= std::min(prepared + kBuffers + 1, kPieces); });
          }
          mostAhead = std::max(mostAhead, given - prepared);
          ++prepared;
          AddOne(data, length);
        },
        &pool);
    for (std::size_t i = 0; i < kPieces; ++i) {
      {
        std::lock_guard lock(mutex);
        ++askedFor;
      }
      asked.notify_all();
      char* buffer = writer.Buffer();
      {
        std::lock_guard lock(mutex);
        ++given;
      }
      const std::string bytes = Content(i, kBufferBytes);
      for (std::size_t b = 0; b < kBufferBytes; ++b) buffer[b] = static_cast<char>(bytes[b] - 1);
      writer.Hand(0, kBufferBytes);
      expected += bytes;
    }
    EXPECT_EQ(0, writer.Finish());
  }
  EXPECT_LE(mostAhead, kBuffers);
  EXPECT_TRUE(platform::ScratchFolder::Read(path) == expected);
}

}  // namespace
