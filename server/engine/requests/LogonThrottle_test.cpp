#include "server/engine/requests/LogonThrottle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(LogonThrottleTest, WaitsDoubleAfterTheFreeRefusalsUpToTheCap) {
  const std::vector<milliseconds> expected = {milliseconds(0),    milliseconds(0),    milliseconds(0),
                                              milliseconds(500),  milliseconds(1000), milliseconds(2000),
                                              milliseconds(4000), milliseconds(8000), milliseconds(16000),
                                              milliseconds(16000)};
  LogonThrottle throttle;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(throttle.NoteRefusal(7, "10.0.0.1"), expected[i]) << i;
  }
  EXPECT_EQ(LogonThrottle::DelayAfter(1000000), LogonThrottle::kLongestDelay);
}

// The longer of the account's and the address's counts decides; an accepted logon
// clears the account's, and counts idle for the forgetting time are dropped.
TEST(LogonThrottleTest, CountsPerAccountAndPerAddress) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  LogonThrottle throttle([&now] { return now; });
  for (int i = 0; i < 5; ++i) throttle.NoteRefusal(1, "10.0.0.1");
  EXPECT_EQ(throttle.NoteRefusal(1, "10.0.0.2"), LogonThrottle::DelayAfter(6));    // the account's
  EXPECT_EQ(throttle.NoteRefusal(2, "10.0.0.1"), LogonThrottle::DelayAfter(6));    // the address's
  EXPECT_EQ(throttle.NoteRefusal(3, "10.0.0.3"), milliseconds(0));                 // neither
  EXPECT_EQ(throttle.NoteRefusal(-1, "10.0.0.1"), LogonThrottle::DelayAfter(7));   // unknown account

  throttle.NoteAccepted(1);
  EXPECT_EQ(throttle.NoteRefusal(1, "10.0.0.4"), milliseconds(0));

  now += LogonThrottle::kForgetAfter;
  EXPECT_EQ(throttle.NoteRefusal(2, "10.0.0.1"), milliseconds(0));
}

// An address with a few refusals waiting is not judged again until one ends.
TEST(LogonThrottleTest, AnAddressWaitsOnAFewConnectionsAtOnce) {
  LogonThrottle throttle;
  for (std::size_t i = 0; i < LogonThrottle::kWaitsPerAddress; ++i) {
    EXPECT_TRUE(throttle.MayJudge("10.0.0.1")) << i;
    EXPECT_TRUE(throttle.TryBeginWait("10.0.0.1")) << i;
  }
  EXPECT_FALSE(throttle.MayJudge("10.0.0.1"));
  EXPECT_TRUE(throttle.MayJudge("10.0.0.2"));
  throttle.EndWait("10.0.0.1");
  EXPECT_TRUE(throttle.MayJudge("10.0.0.1"));
}

// Refusals judged together (all let through before any waits) take no more than
// the address's places between them, however many threads try at once.
TEST(LogonThrottleTest, RefusalsJudgedTogetherTakeOnlyTheAddresssPlaces) {
  constexpr int kThreads = 16;
  LogonThrottle throttle;
  std::atomic<int> placed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      if (throttle.TryBeginWait("10.0.0.1")) ++placed;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(static_cast<std::size_t>(placed.load()), LogonThrottle::kWaitsPerAddress);
  EXPECT_FALSE(throttle.MayJudge("10.0.0.1"));
  for (int i = 0; i < placed.load(); ++i) throttle.EndWait("10.0.0.1");
  EXPECT_TRUE(throttle.TryBeginWait("10.0.0.1"));
}

// Refusals of one account save at most once a second, each account on its own.
TEST(LogonThrottleTest, RefusalsSaveAtMostOnceASecondPerAccount) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  LogonThrottle throttle([&now] { return now; });
  EXPECT_TRUE(throttle.TakeRefusalSave(1));
  EXPECT_FALSE(throttle.TakeRefusalSave(1));
  EXPECT_TRUE(throttle.TakeRefusalSave(2));
  now += LogonThrottle::kRefusalSaveEvery - milliseconds(1);
  EXPECT_FALSE(throttle.TakeRefusalSave(1));
  now += milliseconds(1);
  EXPECT_TRUE(throttle.TakeRefusalSave(1));
  EXPECT_FALSE(throttle.TakeRefusalSave(1));
}

}  // namespace
