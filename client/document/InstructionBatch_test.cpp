#include "client/document/InstructionBatch.h"

#include <gtest/gtest.h>

namespace {

Instruction WaitingOn(std::int32_t prerequisite) {
  Instruction instruction;
  instruction.SetKind(11);
  instruction.SetPrerequisite(prerequisite);
  return instruction;
}

void Finish(Instruction& instruction, bool succeeded) {
  instruction.SetSent(true);
  instruction.SetDone(true);
  instruction.SetSucceeded(succeeded);
}

TEST(InstructionBatchTest, NewBatchHoldsOnlyTheCompletePlaceholder) {
  InstructionBatch batch;
  ASSERT_EQ(batch.GetCount(), 1);
  EXPECT_TRUE(batch.IsEmpty());
  const Instruction& placeholder = *batch.GetInstruction(0);
  EXPECT_EQ(placeholder.GetKind(), -1);
  EXPECT_TRUE(placeholder.IsSent() && placeholder.IsDone() && placeholder.HasSucceeded());
  EXPECT_EQ(batch.GetInstruction(1), nullptr);
  EXPECT_FALSE(batch.IsNextReady());  // not started
  EXPECT_EQ(batch.TakeNextIndex(), -1);
  batch.Start();
  EXPECT_TRUE(batch.IsNextReady());
  EXPECT_EQ(batch.TakeNextIndex(), 0);
  EXPECT_FALSE(batch.IsNextReady());  // next index equals the count
  EXPECT_EQ(batch.TakeNextIndex(), -1);
}

TEST(InstructionBatchTest, NextWaitsUntilItsPrerequisiteIsDoneSucceededOrNot) {
  InstructionBatch batch;
  EXPECT_EQ(batch.AddInstruction(WaitingOn(0)), 1);
  EXPECT_EQ(batch.AddInstruction(WaitingOn(1)), 2);
  EXPECT_FALSE(batch.IsEmpty());
  batch.Start();
  batch.TakeNextIndex();
  EXPECT_TRUE(batch.IsNextReady());
  EXPECT_TRUE(batch.HasPrerequisiteSucceeded(1));
  EXPECT_EQ(batch.TakeNextIndex(), 1);
  EXPECT_FALSE(batch.IsNextReady());
  Finish(*batch.GetInstruction(1), false);
  EXPECT_TRUE(batch.IsNextReady());
  EXPECT_FALSE(batch.HasPrerequisiteSucceeded(2));
}

// A document step after a document step may go once that one is sent, while fewer
// than kDocumentStepsInFlight steps await replies; any other pair waits for the
// answer. Each case: the kinds of the step out and of the next, the earlier steps
// also still awaited, whether the one before is sent, and whether the next may go.
TEST(InstructionBatchTest, DocumentStepsGoWhileABoundedNumberAwaitReplies) {
  constexpr std::int32_t kRetrieve = Instruction::kGetDocuments;
  constexpr std::int32_t kCheckIn = Instruction::kCheckInDocuments;
  constexpr int kFull = InstructionBatch::kDocumentStepsInFlight - 1;
  const struct {
    std::int32_t before;
    std::int32_t next;
    int alsoAwaited;
    bool beforeSent;
    bool ready;
  } cases[] = {
      {kRetrieve, kRetrieve, 0, true, true},
      {kCheckIn, kCheckIn, kFull - 1, true, true},
      {kRetrieve, kRetrieve, kFull, true, false},   // the bound is reached
      {kRetrieve, kRetrieve, 0, false, false},      // order kept: the one before goes first
      {3, Instruction::kAddChosenDocuments, 0, true, false},   // a folder's own add is awaited
      {kRetrieve, 11, 0, true, false},              // a list after a step waits for its answer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " then " << c.next << ", " << c.alsoAwaited << " more awaited");
    InstructionBatch batch;
    for (int i = 0; i < c.alsoAwaited; ++i) {
      Instruction earlier = WaitingOn(i);
      earlier.SetKind(kRetrieve);
      earlier.SetSent(true);
      batch.AddInstruction(earlier);
    }
    Instruction before = WaitingOn(batch.GetCount() - 1);
    before.SetKind(c.before);
    before.SetSent(c.beforeSent);
    Instruction next = WaitingOn(batch.AddInstruction(before));
    next.SetKind(c.next);
    batch.AddInstruction(next);
    batch.Start();
    while (batch.GetNextIndex() < batch.GetCount() - 1) batch.TakeNextIndex();
    EXPECT_EQ(batch.IsNextReady(), c.ready);
    Finish(*batch.GetInstruction(batch.GetCount() - 2), false);
    EXPECT_TRUE(batch.IsNextReady());   // an answered step never holds the next
  }
}

// A prerequisite that is not an earlier instruction would index outside the batch or
// wait forever: it is ready at once and counts as failed.
TEST(InstructionBatchTest, PrerequisiteThatIsNotAnEarlierInstructionFails) {
  for (const std::int32_t prerequisite : {-1, 1, 2, 99}) {
    InstructionBatch batch;
    batch.AddInstruction(WaitingOn(prerequisite));
    batch.AddInstruction(WaitingOn(0));
    batch.Start();
    batch.TakeNextIndex();
    EXPECT_TRUE(batch.IsNextReady()) << prerequisite;
    EXPECT_FALSE(batch.HasPrerequisiteSucceeded(1)) << prerequisite;
  }
  EXPECT_FALSE(InstructionBatch().HasPrerequisiteSucceeded(5));
}

TEST(InstructionBatchTest, StampsFindTheirInstruction) {
  InstructionBatch batch;
  EXPECT_EQ(batch.FindInstructionByMessage(17), -1);
  batch.MapMessage(4, 17);
  EXPECT_EQ(batch.FindInstructionByMessage(17), 4);
  batch.MapMessage(5, 17);
  EXPECT_EQ(batch.FindInstructionByMessage(17), 5);
  batch.Clear();
  EXPECT_EQ(batch.FindInstructionByMessage(17), -1);
}

TEST(InstructionBatchTest, CopyKeepsEverythingAndOnePlaceholder) {
  InstructionBatch batch;
  batch.GetInstruction(0)->SetIndexName("WXPrName_1");
  batch.AddInstruction(WaitingOn(0));
  batch.Start();
  batch.MapMessage(1, 9);
  batch.GetRuleSet().AddInclusion(FolderRule::kAllDocuments, "");
  batch.SetComments("why");

  InstructionBatch copy(batch);
  InstructionBatch assigned;
  assigned.AddInstruction(WaitingOn(0));
  assigned = batch;
  for (const InstructionBatch* other : {&copy, &assigned}) {
    EXPECT_EQ(other->GetCount(), 2);
    EXPECT_EQ(other->GetInstruction(0)->GetIndexName(), "WXPrName_1");
    EXPECT_EQ(other->GetNextIndex(), 0);
    EXPECT_EQ(other->FindInstructionByMessage(9), 1);
    EXPECT_EQ(other->GetRuleSet().GetInclusionCount(), 1);
    EXPECT_EQ(other->GetComments(), "why");
  }
  batch.Clear();
  EXPECT_EQ(batch.GetCount(), 1);
  EXPECT_EQ(batch.GetInstruction(0)->GetIndexName(), "");
  EXPECT_EQ(batch.GetRuleSet().GetInclusionCount(), 0);
  EXPECT_EQ(batch.GetComments(), "");
}

}  // namespace
