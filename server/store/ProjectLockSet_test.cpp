/*
 * Tests ProjectLockSet against a real LockTable: locks given back on destruction, merging of
 * repeated names, rollback after a refusal, impossible modes, TryAdd on names already held,
 * waiters woken only by a release, and a multithreaded stress check.
 */
#include "server/store/ProjectLockSet.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace {

TEST(ProjectLockSetTest, DestructionGivesBackEveryLockTaken) {
  LockTable table;
  {
    // The requests are given out of order; the set still takes A before B after sorting.
    ProjectLockSet set(table, {{"B", LockTable::kShared}, {"A", LockTable::kExclusive}});
    ASSERT_TRUE(set.Acquire());
    EXPECT_EQ(table.GetRecord("A").mode, LockTable::kExclusive);
    EXPECT_EQ(table.GetRecord("B").mode, LockTable::kShared);
    // C was never requested, yet the destructor gives it back with the rest.
    EXPECT_TRUE(set.TryAdd("C", LockTable::kShared));
    EXPECT_EQ(set.GetHeldCount(), 3u);
  }
  EXPECT_EQ(table.GetCount(), 0u);
}

TEST(ProjectLockSetTest, RepeatedNameIsTakenOnceWithTheStrongerMode) {
  LockTable table;
  ProjectLockSet set(table, {{"P", LockTable::kShared}, {"P", LockTable::kExclusive}, {"P", LockTable::kShared}});
  ASSERT_TRUE(set.Acquire());
  EXPECT_EQ(table.GetRecord("P").mode, LockTable::kExclusive);
  EXPECT_EQ(table.GetRecord("P").holderCount, 1);
  set.Release();
  EXPECT_EQ(table.GetCount(), 0u);
}

TEST(ProjectLockSetTest, RefusedAttemptKeepsNothing) {
  LockTable table;
  ASSERT_TRUE(table.Lock("B", LockTable::kExclusive));
  ProjectLockSet set(table, {{"A", LockTable::kShared}, {"B", LockTable::kShared}});
  EXPECT_FALSE(set.TryAcquire());
  EXPECT_EQ(set.GetHeldCount(), 0u);
  // Sorting takes A first and grants it. B is then refused, so A is given back.
  EXPECT_EQ(table.GetRecord("A").mode, 0);  // A was taken first and given back
  table.Unlock("B");
  EXPECT_TRUE(set.TryAcquire());
}

TEST(ProjectLockSetTest, ImpossibleModeFailsAtOnceInsteadOfPollingForever) {
  LockTable table;
  // The merged request for A keeps mode 7, so Acquire fails without taking A at all.
  ProjectLockSet set(table, {{"A", LockTable::kShared}, {"A", 7}});
  EXPECT_FALSE(set.Acquire());
  EXPECT_EQ(table.GetCount(), 0u);
}

TEST(ProjectLockSetTest, TryAddOfAHeldNameCountsOnlyWhenModeSuffices) {
  LockTable table;
  ProjectLockSet set(table, {{"P", LockTable::kShared}});
  ASSERT_TRUE(set.Acquire());
  EXPECT_TRUE(set.TryAdd("P", LockTable::kShared));
  EXPECT_EQ(table.GetRecord("P").holderCount, 1);  // not taken a second time
  // A shared hold does not cover an exclusive request, and TryAdd on a held name never asks the
  // table again.
  EXPECT_FALSE(set.TryAdd("P", LockTable::kExclusive));
  ASSERT_TRUE(table.Lock("Q", LockTable::kExclusive));
  EXPECT_FALSE(set.TryAdd("Q", LockTable::kShared));
  EXPECT_FALSE(set.Holds("Q"));
}

// A waiter sleeps once on the held name and goes on when it is given back: woken by
// the release, never polling. Each case: what another holder has, what the waiter
// wants, and whether it waits in Acquire or after a refused TryAdd.
TEST(ProjectLockSetTest, WaiterSleepsOnceAndIsWokenByTheRelease) {
  const struct {
    const char* what;
    int held;
    int wanted;
    bool later;  // refused by TryAdd, then WaitForRefused
  } cases[] = {
      {"shared behind exclusive", LockTable::kExclusive, LockTable::kShared, false},
      {"exclusive behind exclusive", LockTable::kExclusive, LockTable::kExclusive, false},
      {"exclusive behind shared", LockTable::kShared, LockTable::kExclusive, false},
      {"found later behind exclusive", LockTable::kExclusive, LockTable::kShared, true},
  };
  for (const auto& [what, held, wanted, later] : cases) {
    LockTable table;
    ASSERT_TRUE(table.Lock("P", held)) << what;
    // Other is held only so that its release can wake the waiter without making P grantable.
    ASSERT_TRUE(table.Lock("Other", LockTable::kExclusive)) << what;
    std::promise<void> asleep[2];
    int sleeps = 0;  // under the table's section
    // The hook runs under the table's section. The first sleep fulfils asleep[0] and the second
    // asleep[1]; sleeps is read only after join.
    table.SetWaitHookForTesting([&] {
      if (sleeps < 2) asleep[sleeps].set_value();
      ++sleeps;
    });
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
      ProjectLockSet set(table, {{"P", wanted}});
      if (later) {
        // found is an empty set used only to get a refusal from TryAdd. WaitForRefused then sleeps
        // on P, after which one attempt on set must succeed because nobody else takes P.
        ProjectLockSet found(table, {});
        EXPECT_FALSE(found.TryAdd("P", wanted));
        found.WaitForRefused();
        ASSERT_TRUE(set.TryAcquire());
      } else {
        ASSERT_TRUE(set.Acquire());
      }
      acquired = true;
    });
    asleep[0].get_future().wait();
    // Releasing Other wakes every waiter. The waiter checks P, finds it still refused, and calls
    // the hook again before sleeping, which fulfils asleep[1].
    table.Unlock("Other");  // another name's release does not grant P: it sleeps again
    asleep[1].get_future().wait();
    EXPECT_FALSE(acquired.load()) << what;
    table.Unlock("P");
    waiter.join();
    EXPECT_TRUE(acquired.load()) << what;
    EXPECT_EQ(sleeps, 2) << what << ": woken by the other name's release, then by P's";
    EXPECT_EQ(table.GetCount(), 0u) << what;
  }
}

// Eight threads take random overlapping sets of four names; while a set is held,
// the per-name counts must show no exclusive holder beside any other holder.
TEST(ProjectLockSetTest, ConcurrentSetsNeverShareAnExclusiveName) {
  constexpr int kNames = 4;
  constexpr int kThreads = 8;
  constexpr int kRounds = 150;
  const std::array<std::string, kNames> names{"WXFiName_Hi1Lo1", "WXFiName_Hi1Lo2", "WXFiName_Hi1Lo3",
                                               "WXFiName_Hi1Lo4"};
  LockTable table;
  std::array<std::atomic<int>, kNames> exclusive{};
  std::array<std::atomic<int>, kNames> shared{};
  std::atomic<int> violations{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread gets its own fixed seed, so a failing run repeats the same request sequences.
      std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1u);
      for (int round = 0; round < kRounds; ++round) {
        std::vector<ProjectLockSet::Request> requests;
        std::array<int, kNames> modes{};
        for (int n = 0; n < kNames; ++n) {
          // Each name is skipped, requested exclusive, or requested shared, each with about a
          // third of the picks; a round may request nothing, and Acquire then holds nothing.
          const unsigned pick = random() % 3;
          if (pick == 0) continue;
          modes[n] = pick == 1 ? LockTable::kExclusive : LockTable::kShared;
          requests.push_back({names[n], modes[n]});
        }
        ProjectLockSet set(table, requests);
        set.Acquire();
        for (int n = 0; n < kNames; ++n) {
          // The post-increment tests whether another exclusive holder was already counted. The
          // shared check increments first and then looks for an exclusive holder.
          if (modes[n] == LockTable::kExclusive && (exclusive[n]++ != 0 || shared[n] != 0)) ++violations;
          if (modes[n] == LockTable::kShared && (++shared[n], exclusive[n] != 0)) ++violations;
        }
        // Yielding while the locks are held gives other threads a chance to run into this set.
        std::this_thread::yield();
        for (int n = 0; n < kNames; ++n) {
          if (modes[n] == LockTable::kExclusive) --exclusive[n];
          if (modes[n] == LockTable::kShared) --shared[n];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(violations.load(), 0);
  // Every set was destroyed at the end of its round, so no name may remain in the table.
  EXPECT_EQ(table.GetCount(), 0u);
}

}  // namespace
