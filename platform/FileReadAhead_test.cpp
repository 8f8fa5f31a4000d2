#include "platform/FileReadAhead.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "platform/ScratchFolder.h"

namespace {

using platform::FileDescriptor;
using platform::FileReadAhead;
using platform::HelperPool;

constexpr std::size_t kPieceBytes = 1000;

std::string Content(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

void AddOne(char* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<char>(data[i] + 1);
}

std::string AddedOne(std::string bytes) {
  AddOne(bytes.data(), bytes.size());
  return bytes;
}

// Every piece Next gives until it gives none.
std::vector<std::string> AllPieces(FileReadAhead& pieces) {
  std::vector<std::string> all;
  for (std::span<const char> piece = pieces.Next(); !piece.empty(); piece = pieces.Next()) {
    all.emplace_back(piece.data(), piece.size());
  }
  return all;
}

TEST(FileReadAheadTest, GivesTheFilePreparedInFullPiecesThenTheRest) {
  struct Case {
    const char* name;
    bool threaded;
    std::size_t fileSize;
    std::int64_t readSize;   // what is asked for, at most the file's size
  };
  const Case cases[] = {
      {"nothing", true, 100, 0},
      {"less than a piece at once", false, 10, 10},
      {"one piece behind", true, kPieceBytes, kPieceBytes},
      {"many pieces at once", false, 25 * kPieceBytes + 3, 25 * kPieceBytes + 3},
      {"many pieces behind", true, 60 * kPieceBytes + 999, 60 * kPieceBytes + 999},
      {"the front of a longer file behind", true, 30 * kPieceBytes, 12 * kPieceBytes + 1},
  };
  for (const Case& c : cases) {
    platform::ScratchFolder folder;
    const std::string content = Content(c.fileSize);
    const FileDescriptor file(folder.Put("file", content), O_RDONLY);
    ASSERT_TRUE(file.IsOpen());
    HelperPool pool(2);
    FileReadAhead pieces(file, c.readSize, kPieceBytes, AddOne, c.threaded ? &pool : nullptr);
    const std::vector<std::string> all = AllPieces(pieces);
    std::string joined;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (i + 1 < all.size()) {
        EXPECT_EQ(kPieceBytes, all[i].size()) << c.name << ", piece " << i;
      }
      joined += all[i];
    }
    EXPECT_TRUE(joined == AddedOne(content.substr(0, static_cast<std::size_t>(c.readSize)))) << c.name;
    EXPECT_TRUE(pieces.Next().empty()) << c.name;
  }
}

// A file shorter than asked for (cut while it is sent) gives what was read whole,
// then nothing: never a short piece that reads as the file's end.
TEST(FileReadAheadTest, AFileEndingEarlyEndsThePieces) {
  for (const bool threaded : {false, true}) {
    platform::ScratchFolder folder;
    const FileDescriptor file(folder.Put("file", Content(5 * kPieceBytes + 10)), O_RDONLY);
    HelperPool pool(2);
    FileReadAhead pieces(file, 8 * kPieceBytes, kPieceBytes, AddOne, threaded ? &pool : nullptr);
    const std::vector<std::string> all = AllPieces(pieces);
    EXPECT_EQ(5u, all.size()) << "threaded " << threaded;
  }
}

// A caller that stops early (its peer went away) leaves a reader blocked on full
// buffers; ending the reading must not wait for the rest of the file.
TEST(FileReadAheadTest, StoppingEarlyEndsTheReadingAhead) {
  platform::ScratchFolder folder;
  constexpr std::size_t kPieces = 10 * FileReadAhead::kThreadedBuffers;
  const FileDescriptor file(folder.Put("file", Content(kPieces * kPieceBytes)), O_RDONLY);
  std::atomic<std::size_t> prepared{0};
  HelperPool pool(2);
  {
    FileReadAhead pieces(file, kPieces * kPieceBytes, kPieceBytes, [&](char*, std::size_t) { ++prepared; }, &pool);
    EXPECT_FALSE(pieces.Next().empty());
  }
  EXPECT_LT(prepared.load(), kPieces);
}

}  // namespace
