/*
 * Tests ServerNotes through a sink that collects each passed line into a vector, which is then
 * compared line by line. Most tests pass a clock lambda returning a local time point that they
 * advance by hand, so minute boundaries fall exactly where the test puts them. The tests check
 * that lines kept before a sink arrive in order, that a subject's share stops at kLinesPerMinute
 * and later reports what it left out, that subjects do not spend each other's share, and that
 * summed lines give their count when their minute ends or on Flush(true).
 */
#include "server/store/ServerNotes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

TEST(ServerNotesTest, LinesBeforeTheSinkReachItInOrderAndLaterOnesAtOnce) {
  ServerNotes notes;
  notes.Add("first");
  notes.Add("second");
  std::vector<std::string> seen;
  notes.SetSink([&seen](const std::string& line) { seen.push_back(line); });
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  notes.Add("third");
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
  // A null sink keeps later lines again, so the old sink sees nothing more.
  notes.SetSink(nullptr);
  notes.Add("kept");
  EXPECT_EQ(seen.size(), 3u);
}

TEST(ServerNotesTest, ABurstPassesItsMinutesShareAndTheNextMinuteSaysHowManyWereLeftOut) {
  TimePoint now{};
  ServerNotes notes([&now] { return now; });
  std::vector<std::string> seen;
  notes.SetSink([&seen](const std::string& line) { seen.push_back(line); });
  // 25 lines: the first 20 pass and 5 are left out.
  for (std::size_t i = 0; i < ServerNotes::kLinesPerMinute + 5; ++i) notes.Add("line " + std::to_string(i));
  ASSERT_EQ(seen.size(), ServerNotes::kLinesPerMinute);
  EXPECT_EQ(seen.back(), "line " + std::to_string(ServerNotes::kLinesPerMinute - 1));
  now += std::chrono::seconds(59);
  // At 59 s this is still the same minute, so the count of left-out lines grows to 6.
  notes.Add("still the same minute");
  EXPECT_EQ(seen.size(), ServerNotes::kLinesPerMinute);
  now += std::chrono::seconds(1);
  // At 60 s a new minute starts: the count line passes, then the line itself, for 22 lines in all.
  notes.Add("next minute");
  ASSERT_EQ(seen.size(), ServerNotes::kLinesPerMinute + 2);
  EXPECT_EQ(seen[ServerNotes::kLinesPerMinute], "6 further notice(s) were left out.");
  EXPECT_EQ(seen.back(), "next minute");
}

// One subject's flood spends only its own share: another subject's lines, the
// lines about nobody in particular and the lines that always pass still pass.
TEST(ServerNotesTest, EachSubjectHasItsOwnShare) {
  TimePoint now{};
  ServerNotes notes([&now] { return now; });
  std::vector<std::string> seen;
  notes.SetSink([&seen](const std::string& line) { seen.push_back(line); });
  // 23 lines about ann: 20 pass and 3 are left out.
  for (std::size_t i = 0; i < ServerNotes::kLinesPerMinute + 3; ++i) notes.AddAbout("ann", "ann " + std::to_string(i));
  notes.AddAbout("bob", "bob is locked out");
  notes.Add("a folder cannot be written");
  notes.AddAlways("ann logged on");
  // 20 of ann's lines plus bob's, the line about nobody and the one that always passes make 23.
  ASSERT_EQ(seen.size(), ServerNotes::kLinesPerMinute + 3);
  EXPECT_EQ(seen[seen.size() - 3], "bob is locked out");
  EXPECT_EQ(seen[seen.size() - 2], "a folder cannot be written");
  EXPECT_EQ(seen.back(), "ann logged on");
  // Flush(true) passes ann's left-out count even though the minute is not over.
  notes.Flush(true);
  EXPECT_EQ(seen.back(), "3 further notice(s) were left out.");
}

// Lines of one key are summed per minute: the first passes, the count and the last
// of the rest follow when the minute is over (at the next line or a tick's Flush)
// or at once before a stop; other keys are summed apart.
TEST(ServerNotesTest, SummedLinesGiveTheirCountWhenTheMinuteEnds) {
  TimePoint now{};
  ServerNotes notes([&now] { return now; });
  std::vector<std::string> seen;
  notes.SetSink([&seen](const std::string& line) { seen.push_back(line); });
  // Of the 80 lines only the first passes; the other 79 are counted in one sum.
  for (int i = 0; i < 80; ++i) notes.AddSummed("ann", "10.0.0.1", "refused from 10.0.0.1, try " + std::to_string(i));
  notes.AddSummed("ann", "10.0.0.2", "refused from 10.0.0.2");
  EXPECT_EQ(seen, (std::vector<std::string>{"refused from 10.0.0.1, try 0", "refused from 10.0.0.2"}));
  now += std::chrono::seconds(30);
  // At 30 s the sum's minute is not over, so nothing passes.
  notes.Flush(false);
  EXPECT_EQ(seen.size(), 2u);
  now += std::chrono::seconds(30);
  // At 60 s the minute is over and the sum gives its count of 79 with its last line.
  notes.Flush(false);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen.back(), "79 more like this within the minute, the last: refused from 10.0.0.1, try 79");

  // The ended sum was erased, so this line starts a new sum and passes at once.
  notes.AddSummed("ann", "10.0.0.1", "again");
  notes.AddSummed("ann", "10.0.0.1", "and again");
  // Flush(true) ends the new sum without waiting for its minute.
  notes.Flush(true);
  EXPECT_EQ(seen, (std::vector<std::string>{"refused from 10.0.0.1, try 0", "refused from 10.0.0.2",
                                            "79 more like this within the minute, the last: refused from 10.0.0.1, "
                                            "try 79",
                                            "again", "1 more like this within the minute, the last: and again"}));
}

}  // namespace
