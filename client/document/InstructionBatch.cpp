/*
 * Keeps a batch's instructions behind an always-complete placeholder at index 0 and hands them out
 * one at a time. Start sets the next index, IsNextReady checks that instruction's prerequisite and
 * the bound on document steps in flight, and TakeNextIndex advances. Replies find their
 * instruction through stamps_, and CancelUnsent ends the run.
 */
#include "client/document/InstructionBatch.h"

void InstructionBatch::Clear() {
  instructions_.clear();
  stamps_.clear();
  nextIndex_ = -1;
  rules_.RemoveAll();
  comments_.clear();
  number_ = 0;
  Instruction placeholder;
  placeholder.SetSent(true);
  // A complete, succeeded placeholder lets first-level instructions, which wait on index 0, run at
  // once and see their prerequisite as succeeded.
  placeholder.SetDone(true);
  placeholder.SetSucceeded(true);
  instructions_.push_back(placeholder);
}

int InstructionBatch::AddInstruction(const Instruction& instruction) {
  instructions_.push_back(instruction);
  return GetCount() - 1;
}

Instruction* InstructionBatch::GetInstruction(int index) {
  return index >= 0 && index < GetCount() ? &instructions_[static_cast<std::size_t>(index)] : nullptr;
}

const Instruction* InstructionBatch::GetInstruction(int index) const {
  return index >= 0 && index < GetCount() ? &instructions_[static_cast<std::size_t>(index)] : nullptr;
}

void InstructionBatch::Start() {
  if (GetCount() > 0 && nextIndex_ == -1) nextIndex_ = 0;
}

int InstructionBatch::CancelUnsent() {
  int cancelled = 0;
  // Starts at 1 so the placeholder is never touched, and instructions already sent keep waiting
  // for their replies.
  for (int i = 1; i < GetCount(); ++i) {
    Instruction& instruction = instructions_[static_cast<std::size_t>(i)];
    if (instruction.IsSent() || instruction.IsDone()) continue;
    instruction.SetDone(true);
    instruction.SetSucceeded(false);
    ++cancelled;
  }
  // Moves past the last index, so from now on TakeNextIndex returns -1 and IsNextReady is false.
  nextIndex_ = GetCount();
  return cancelled;
}

const Instruction* InstructionBatch::EarlierPrerequisite(int index) const {
  const Instruction* instruction = GetInstruction(index);
  if (instruction == nullptr) return nullptr;
  const std::int32_t prerequisite = instruction->GetPrerequisite();
  // Only a strictly earlier index counts: a prerequisite of -1, of the instruction itself, or of a
  // later one gives null.
  return prerequisite >= 0 && prerequisite < index ? GetInstruction(prerequisite) : nullptr;
}

bool InstructionBatch::IsNextReady() const {
  if (nextIndex_ < 0 || nextIndex_ >= GetCount()) return false;
  if (nextIndex_ == 0) return true;
  const Instruction* prerequisite = EarlierPrerequisite(nextIndex_);
  if (prerequisite == nullptr || prerequisite->IsDone()) return true;
  // With kDocumentStepsInFlight at 3, two earlier retrieves sent and unanswered plus the sent one
  // before make three awaited, so the next waits. With only one earlier retrieve, two are awaited
  // and it may go.
  return prerequisite->IsDocumentStep() && GetInstruction(nextIndex_)->IsDocumentStep() && prerequisite->IsSent() &&
         DocumentStepsAwaited() < kDocumentStepsInFlight;
}

int InstructionBatch::DocumentStepsAwaited() const {
  int awaited = 0;
  for (const Instruction& instruction : instructions_) {
    if (instruction.IsDocumentStep() && instruction.IsSent() && !instruction.IsDone()) ++awaited;
  }
  return awaited;
}

std::int32_t InstructionBatch::TakeNextIndex() {
  if (nextIndex_ < 0 || nextIndex_ >= GetCount()) return -1;
  // Post-increment returns the current index and can leave nextIndex_ equal to the count, which
  // both guards treat as none left.
  return nextIndex_++;
}

bool InstructionBatch::HasPrerequisiteSucceeded(int index) const {
  const Instruction* prerequisite = EarlierPrerequisite(index);
  return prerequisite != nullptr && prerequisite->HasSucceeded();
}

void InstructionBatch::MapMessage(int index, std::uint32_t stamp) { stamps_[stamp] = index; }

int InstructionBatch::FindInstructionByMessage(std::uint32_t stamp) const {
  const auto found = stamps_.find(stamp);
  return found == stamps_.end() ? -1 : found->second;
}
