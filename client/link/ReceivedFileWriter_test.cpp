#include "client/link/ReceivedFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ScratchFolder.h"

namespace {

std::string Read(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

constexpr std::size_t kBlockBytes = 4;

std::unique_ptr<char[]> Block(ReceivedFileWriter& writer, const std::string& text) {
  std::unique_ptr<char[]> block = writer.TakeBlock();
  std::memcpy(block.get(), text.data(), text.size());
  return block;
}

// Every file handed over is decoded and written whole, in order, more blocks than
// the queue holds included.
TEST(ReceivedFileWriter, WritesEveryFileDecodedAndWholeBehindTheReader) {
  platform::ScratchFolder folder;
  ReceivedFileWriter writer(kBlockBytes, [](char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<char>(data[i] - 1);
  });
  const std::vector<std::string> paths = {folder / "a", folder / "b", folder / "empty"};
  writer.Open(paths[0]);
  for (std::size_t i = 0; i < 3 * ReceivedFileWriter::kMaxQueuedBlocks; ++i) writer.Write(Block(writer, "bcd"), 3);
  writer.Close();
  writer.Open(paths[1]);
  writer.Write(Block(writer, "yz"), 2);
  writer.Close();
  writer.Open(paths[2]);
  writer.Close();
  EXPECT_TRUE(writer.Finish());
  std::string expected;
  for (std::size_t i = 0; i < 3 * ReceivedFileWriter::kMaxQueuedBlocks; ++i) expected += "abc";
  EXPECT_EQ(Read(paths[0]), expected);
  EXPECT_EQ(Read(paths[1]), "xy");
  EXPECT_EQ(Read(paths[2]), "");
}

// A file that cannot be made fails the reply: nothing after it is written.
TEST(ReceivedFileWriter, AFailureIsKeptAndWhatFollowsIsDropped) {
  platform::ScratchFolder folder;
  ReceivedFileWriter writer(kBlockBytes, [](char*, std::size_t) {});
  writer.Open(folder / "missing/a");
  writer.Write(Block(writer, "lost"), 4);
  writer.Close();
  writer.Open(folder / "b");
  writer.Write(Block(writer, "b"), 1);
  writer.Close();
  EXPECT_FALSE(writer.Finish());
  EXPECT_TRUE(writer.Failed());
  EXPECT_FALSE(std::ifstream(folder / "b").good());
}

// A written block is filled again, so a large file does not take fresh memory for
// every block it holds.
TEST(ReceivedFileWriter, WrittenBlocksAreFilledAgain) {
  platform::ScratchFolder folder;
  ReceivedFileWriter writer(kBlockBytes, [](char*, std::size_t) {});
  writer.Open(folder / "a");
  std::unique_ptr<char[]> first = Block(writer, "abcd");
  const char* const firstAddress = first.get();
  writer.Write(std::move(first), kBlockBytes);
  ASSERT_TRUE(writer.Finish());
  EXPECT_EQ(writer.TakeBlock().get(), firstAddress);
}

}  // namespace
