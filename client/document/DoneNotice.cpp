/*
 * Accumulates the replies of one operation into counts and builds its status line. Count and
 * SetOperation decide which operation and subject the notice keeps; a publication resets
 * everything else and then ignores every other operation. Text puts any notes before CountsText.
 * CountsText gives kNone an empty line, gives kAdd a fixed three-count form, and otherwise fills
 * in the per-operation Wording from WordingOf.
 */
#include "client/document/DoneNotice.h"

#include "common/StringHelpers.h"

namespace {

// How the notice of an operation that moves documents says what it did.
struct Wording {
  const char* done;
  const char* one;
  const char* many;
  const char* where;   // before the subject: where the files went, or what they left; null: no subject
  const char* refused;
  const char* failedOne;
  const char* failedMany;
};

// kNone and kAdd never reach this function, because CountsText returns for them first; the default
// branch covers kPublish.
const Wording& WordingOf(DoneNotice::Operation operation) {
  static constexpr Wording kRetrieve{"Retrieved", "file", "files", " into ", "not placed", "project failed",
                                     "projects failed"};
  static constexpr Wording kCheckOut{"Checked out", "file", "files", " into ", "refused", "request failed",
                                     "requests failed"};
  static constexpr Wording kCheckIn{"Checked in", "document", "documents", nullptr, "refused", "request failed",
                                    "requests failed"};
  static constexpr Wording kUndoCheckOut{"Undid the check-out of", "document", "documents", nullptr, "refused",
                                         "request failed", "requests failed"};
  static constexpr Wording kDelete{"Deleted", "document", "documents", " from the project ", "refused",
                                   "request failed", "requests failed"};
  static constexpr Wording kPublish{"Published", "document", "documents", nullptr, "refused", "step failed",
                                    "steps failed"};
  switch (operation) {
    case DoneNotice::Operation::kRetrieve: return kRetrieve;
    case DoneNotice::Operation::kCheckOut: return kCheckOut;
    case DoneNotice::Operation::kCheckIn: return kCheckIn;
    case DoneNotice::Operation::kUndoCheckOut: return kUndoCheckOut;
    case DoneNotice::Operation::kDelete: return kDelete;
    default: return kPublish;
  }
}

}  // namespace

void DoneNotice::Count(Operation operation, const std::string& subject, int done, int refused) {
  // A publication's own retrievals are not what it made.
  if (operation_ == Operation::kPublish && operation != Operation::kPublish) return;
  SetOperation(operation, subject);
  done_ += done;
  refused_ += refused;
}

void DoneNotice::CountNotDone(const std::vector<std::string>& names) {
  // Every document is counted, but only the first kNamedNotDone names are kept.
  notDone_ += static_cast<int>(names.size());
  for (const std::string& name : names) {
    if (notDoneNames_.size() < kNamedNotDone) notDoneNames_.push_back(name);
  }
}

std::string DoneNotice::StepsLeftText() const {
  std::string text;
  if (notDone_ > 0) {
    std::string names;
    for (const std::string& name : notDoneNames_) names += (names.empty() ? "" : ", ") + name;
    // For example, 5 not done with 3 kept names ends in " and 2 more".
    const int unnamed = notDone_ - static_cast<int>(notDoneNames_.size());
    if (unnamed > 0) names += " and " + std::to_string(unnamed) + " more";
    text += ", " + std::to_string(notDone_) + " not done (" + names + ")";
  }
  if (cancelled_ > 0) text += ", " + std::to_string(cancelled_) + " cancelled";
  return text;
}

void DoneNotice::SetOperation(Operation operation, const std::string& subject) {
  // The first publication wipes the earlier counts, failures, notes and names, then takes over.
  if (operation == Operation::kPublish && operation_ != Operation::kPublish) {
    *this = DoneNotice();
    operation_ = operation;
    subject_ = subject;
    return;
  }
  // A later non-empty subject replaces the one kept, as when SetOperation(kPublish, "First")
  // follows Count(kPublish, "").
  if (operation == Operation::kPublish && !subject.empty()) subject_ = subject;
  // Otherwise the first operation counted wins, and a subject is taken only from that same
  // operation while none is held yet.
  if (operation_ == Operation::kNone) operation_ = operation;
  if (subject_.empty() && operation_ == operation) subject_ = subject;
}

std::string DoneNotice::Text() const {
  std::string notes;
  for (const std::string& note : notes_) notes += (notes.empty() ? "" : "; ") + note;
  const std::string counts = CountsText();
  // Without counts the line is empty, so notes alone are never shown.
  return notes.empty() || counts.empty() ? counts : notes + ". " + counts;
}

std::string DoneNotice::CountsText() const {
  switch (operation_) {
    case Operation::kNone:
      return "";
    case Operation::kAdd:
      // An add always says all three, so a refusal or failure is never overlooked.
      return "Add to Library: " + Counted(done_, "document", "documents") + " added, " + std::to_string(refused_) +
             " refused, " + Counted(failed_, "folder failed", "folders failed") + StepsLeftText();
    default:
      break;
  }
  const Wording& wording = WordingOf(operation_);
  std::string text = wording.done;
  // A publication names what it made; the others where their files went.
  if (operation_ == Operation::kPublish) {
    // An empty subject falls back to "the edition".
    text += " " + (subject_.empty() ? std::string("the edition") : "\"" + subject_ + "\"") + " with";
  }
  text += " " + Counted(done_, wording.one, wording.many);
  // The subject is appended as given; a deletion's caller passes it already quoted, as in the
  // test's "\"Plans\"".
  if (wording.where != nullptr && !subject_.empty()) text += wording.where + subject_;
  if (refused_ > 0) text += ", " + std::to_string(refused_) + " " + wording.refused;
  if (failed_ > 0) text += ", " + Counted(failed_, wording.failedOne, wording.failedMany);
  return text + StepsLeftText();
}
