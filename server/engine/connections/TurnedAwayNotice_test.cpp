#include "server/engine/connections/TurnedAwayNotice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "server/engine/connections/ConsoleLines.h"

namespace {

using Clock = TurnedAwayNotice::Clock;

struct RecordedLines : ConsoleLines {
  void AddStatusLine(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

int LinesSaying(const RecordedLines& console, const std::string& text) {
  return static_cast<int>(std::count_if(console.lines.begin(), console.lines.end(),
                                        [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// The listener sleeps until the notice is due, so DueAt names the moment Report
// says its next line: none while nothing is counted, at once for the first line,
// an interval after the last one for the next.
TEST(TurnedAwayNoticeTest, IsDueWhenReportWouldSayItsLine) {
  RecordedLines console;
  const std::chrono::minutes interval(1);
  TurnedAwayNotice notice(interval);
  EXPECT_FALSE(notice.DueAt().has_value());

  const Clock::time_point start = Clock::now();
  notice.Count(ConnectionLobby::TurnedAway{1, 0});
  ASSERT_TRUE(notice.DueAt().has_value());
  EXPECT_LE(*notice.DueAt(), start);
  notice.Report(console, start);
  EXPECT_EQ(1, LinesSaying(console, "turned away to keep room for logons"));
  EXPECT_FALSE(notice.DueAt().has_value());   // all said

  notice.CountAcceptFailure(24);
  ASSERT_TRUE(notice.DueAt().has_value());
  EXPECT_EQ(*notice.DueAt(), start + interval);
  notice.Report(console, start + interval / 2);   // not due: nothing said
  EXPECT_EQ(0, LinesSaying(console, "accepting a connection failed"));
  notice.Report(console, *notice.DueAt());
  EXPECT_EQ(1, LinesSaying(console, "accepting a connection failed 1 time"));
}

}  // namespace
