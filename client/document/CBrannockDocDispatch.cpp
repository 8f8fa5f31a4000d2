// Reply dispatch, instruction marking and the server's error texts.
#include <cstdint>
#include <cstdio>

#include "client/document/CBrannockApp.h"
#include "client/document/CBrannockDoc.h"
#include "client/document/ClientHints.h"
#include "client/document/RefusalTexts.h"
#include "client/link/ServerErrorTexts.h"
#include "common/MessageIds.h"
#include "common/RecordFields.h"
#include "platform/Notifier.h"

namespace {

// The deletion and renaming replies: only the publisher handles them.
bool IsPublisherReply(MessageId id) { return id >= MSGID_PROJECT_DELETED && id <= kLastMessageId && !IsRequestId(id); }

// The id is printed as a signed decimal, so MSGID_LOGON shows as "MessageId = 5003". The 32-byte
// buffer holds the 12-character prefix, the digits of any int and the terminator.
void ShowUnhandled(MessageId id) {
  char text[32];
  std::snprintf(text, sizeof text, "MessageId = %d", static_cast<int>(id));
  platform::NotifyText(text);
}

// The one behaviour of every error box.
void ShowServerError(CBrannockDoc& document, const Msg& reply) {
  // The number starts at 0, and the test shows an empty body reaching the text filed under 0, so a
  // body without a readable number still gets a message. The instruction is marked failed, with
  // its index name kept, before the text is shown.
  std::int32_t number = 0;
  ReadIntField(number, reply.GetBodyText());
  document.MarkInstructionFailed(reply.GetOriginalStamp(), false);
  platform::NotifyText(document.GetServerErrorText(number));
}

// The head batch's instruction that sent the request of `stamp`, with its index; null
// when the queue is empty or no instruction sent it.
template <typename Batches>
auto FindAnswered(Batches& batches, std::uint32_t stamp, int& index) -> decltype(batches.front().GetInstruction(0)) {
  // Only the head batch is searched, and on an empty queue `index` is left as the caller set it.
  // The return type follows GetInstruction, so a const document gets a const pointer. The test
  // maps stamp 8 to index 5, which holds no instruction, and this returns null for it.
  if (batches.empty()) return nullptr;
  index = batches.front().FindInstructionByMessage(stamp);
  return index < 0 ? nullptr : batches.front().GetInstruction(index);
}

}  // namespace

void CBrannockDoc::Dispatch(const Msg& reply) {
  const MessageId id = reply.GetMessageId();
  // Each reply takes its stamp out of unanswered_ before anything else happens, so the unanswered
  // count falls even for replies that are refused or unhandled. `request` stays 0 when the stamp
  // was never recorded.
  const auto answered = unanswered_.find(reply.GetOriginalStamp());
  const MessageId request = answered == unanswered_.end() ? 0 : answered->second;
  if (answered != unanswered_.end()) unanswered_.erase(answered);
  // A client that is not the publisher shows these ids as bare numbers and does nothing else with
  // them.
  if (!publisher_ && IsPublisherReply(id)) {
    ShowUnhandled(id);
    return;
  }
  const std::uint32_t stamp = reply.GetOriginalStamp();
  // When HandleRightsRefusal takes the reply, the switch does not run, and the stamp's remembered
  // request data is dropped here instead of at the end.
  if (HandleRightsRefusal(reply, request)) {
    requestMemory_.erase(stamp);
    return;
  }
  switch (id) {
    // These three ids only set goodbye_; the switch does nothing else with them.
    case MSGID_BYE:
    case MSGID_LOGON_REFUSED:
    case MSGID_UNUSED:
      goodbye_ = true;
      break;
    case MSGID_LOGON_ACCEPTED:   // the connection has acted on it
      break;
    case MSGID_PROJECT_TREE:
      OnProjectTreeReply(reply);
      break;
    case MSGID_ADD_PROJECT_FAILED:
      OnAddProjectFailed(reply);
      break;
    case MSGID_PROJECT_ADDED:
      OnProjectAdded(reply);
      break;
    case MSGID_DOCUMENT_LIST:
      OnDocumentListReply(reply);
      break;
    case MSGID_DOCUMENT_LIST_FAILED:
    case MSGID_VERSION_LIST_FAILED:
      OnListFailed(reply);
      break;
    case MSGID_ADD_DOCUMENTS_RESULT:
      OnAddDocumentsReply(reply);
      break;
    case MSGID_RETRIEVE_FAILED:
    case MSGID_GET_ORIGINAL_DOCUMENTS_FAILED:
      // No box is shown: the instruction fails quietly, and the version delivery kept for this
      // stamp is failed.
      MarkInstructionFailed(stamp, false);
      versionDeliveries_.Fail(stamp);
      break;
    case MSGID_RETRIEVED_DOCUMENTS: {
      const RequestMemory* memory = FindRequestMemory(stamp);
      // Files are read-only unless the request remembered a writable choice. With no memory for
      // the stamp, they are read-only.
      OnDocumentFilesReply(reply, memory == nullptr || !memory->writable, false);
      break;
    }
    case MSGID_CHECKED_OUT_DOCUMENTS:
      // A check-out always places writable files and never asks about held working copies.
      OnDocumentFilesReply(reply, false, true);
      break;
    case MSGID_CHECK_OUT_FAILED:
      OnCheckOutFailed(reply);
      break;
    case MSGID_CHECK_IN_RESULT:
      OnCheckInReply(reply);
      break;
    case MSGID_UNDO_CHECK_OUT_RESULT:
      OnUndoCheckOutReply(reply);
      break;
    case MSGID_VERSION_LIST:
      OnVersionListReply(reply);
      break;
    case MSGID_CREATE_EDITION_FAILED:
      OnCreateEditionFailed(reply);
      break;
    case MSGID_EDITION_CREATED:
      OnEditionCreated(reply);
      break;
    case MSGID_ADD_ORIGINAL_PROJECT_FAILED:
      OnAddOriginalProjectFailed(reply);
      break;
    case MSGID_ORIGINAL_PROJECT_ADDED:
      OnOriginalProjectAdded(reply);
      break;
    case MSGID_ADD_ORIGINAL_REFERENCES_RESULT:
      OnOriginalReferencesAdded(reply);
      break;
    case MSGID_ADD_REFERENCES_RESULT:
      OnDocumentReferencesAdded(reply);
      break;
    case MSGID_PROJECT_DELETED:
    case MSGID_DELETE_PROJECT_FAILED:
      OnDeleteProjectReply(reply);
      break;
    case MSGID_DELETE_DOCUMENTS_RESULT:
      OnDeleteDocumentsReply(reply);
      break;
    case MSGID_PROJECT_RENAMED:
    case MSGID_RENAME_PROJECT_FAILED:
      OnRenameProjectReply(reply);
      break;
    case MSGID_DOCUMENT_RENAMED:
    case MSGID_RENAME_DOCUMENT_FAILED:
      OnRenameDocumentReply(reply);
      break;
    case MSGID_RIGHTS_LIST:
      OnRightsList(reply);
      break;
    case MSGID_LIST_RIGHTS_FAILED:
      OnRightsListFailed(reply);
      break;
    default:   // requests, resend requests and ids outside the protocol
      ShowUnhandled(id);
      break;
  }
  // A request has one reply: what it remembered for it is no longer needed.
  requestMemory_.erase(stamp);
}

// The pointer points into requestMemory_. Dispatch erases that entry once the handler returns, so
// the pointer is good only while the reply is being handled.
const CBrannockDoc::RequestMemory* CBrannockDoc::FindRequestMemory(std::uint32_t stamp) const {
  const auto found = requestMemory_.find(stamp);
  return found == requestMemory_.end() ? nullptr : &found->second;
}

// ---- marking and folders of the answered instruction ------------------------------

void CBrannockDoc::MarkInstructionDone(std::uint32_t stamp, const std::string& indexName, bool succeeded) {
  // An unknown stamp changes nothing and sends no hint. On failure the earlier index name stays:
  // the test sets "WXNew", then fails the instruction with another name and still reads "WXNew".
  // currentInstruction_ and lastOutcome_ are set before the hint, so a view that reads them in its
  // update sees this instruction.
  int index = -1;
  Instruction* instruction = FindAnswered(batches_, stamp, index);
  if (instruction == nullptr) return;
  instruction->SetDone(true);
  instruction->SetSucceeded(succeeded);
  if (succeeded) instruction->SetIndexName(indexName);
  currentInstruction_ = index;
  lastOutcome_ = succeeded;
  SendHint(ClientHints::kInstructionFinished, UpdateHint::kTreeView);
}

// The instruction's own index name is passed back, so MarkInstructionDone leaves it as it was. The
// head batch is searched twice.
void CBrannockDoc::MarkInstructionFailed(std::uint32_t stamp, bool succeeded) {
  int index = -1;
  const Instruction* instruction = FindAnswered(batches_, stamp, index);
  if (instruction != nullptr) MarkInstructionDone(stamp, instruction->GetIndexName(), succeeded);
}

// Returns empty when the stamp belongs to no head-batch instruction. The reply handlers then fall
// back on the request memory's folder or the project's local folder.
std::string CBrannockDoc::GetInstructionTargetFolder(std::uint32_t stamp) const {
  int index = -1;
  const Instruction* instruction = FindAnswered(batches_, stamp, index);
  return instruction == nullptr ? std::string() : instruction->GetTargetFolder();
}

std::string CBrannockDoc::GetInstructionSourceFolder(std::uint32_t stamp) const {
  int index = -1;
  const Instruction* instruction = FindAnswered(batches_, stamp, index);
  return instruction == nullptr ? std::string() : instruction->GetSourceFolder();
}

// Counts for a stamp that belongs to a head-batch instruction add up in batchNotice_ instead of
// each showing its own notice. A reply to a request sent outside a batch shows its own notice at
// once.
void CBrannockDoc::CountDone(std::uint32_t stamp, DoneNotice::Operation operation, const std::string& subject,
                             int done, int refused, const std::vector<std::string>& notes) {
  int index = -1;
  if (FindAnswered(batches_, stamp, index) != nullptr) {
    batchNotice_.Count(operation, subject, done, refused);
    batchNotice_.AddNotes(notes);
    return;
  }
  DoneNotice notice;
  notice.Count(operation, subject, done, refused);
  notice.AddNotes(notes);
  app_.ShowStatusNotice(notice.Text());
}

// This is true only for a head-batch instruction with prerequisite 0 that is not a document step.
// A request sent outside a batch never qualifies.
bool CBrannockDoc::TellsWhereFilesWent(std::uint32_t stamp) const {
  int index = -1;
  const Instruction* instruction = FindAnswered(batches_, stamp, index);
  return instruction != nullptr && instruction->GetPrerequisite() == 0 && !instruction->IsDocumentStep();
}

// ---- texts and boxes ----------------------------------------------------------------

std::string CBrannockDoc::GetServerErrorText(int number) const {
  return ServerErrorTexts::Lookup(ServerErrorTexts::FilePath(app_.GetWorkingDirectory()), number);
}

void CBrannockDoc::ShowInformation(const std::string& text) {
  // Once a hook is set, it takes every text and no box is shown.
  if (informationHook_) {
    informationHook_(text);
  } else {
    platform::NotifyText(text);
  }
}

void CBrannockDoc::ShowReport(const std::string& text) {
  // A document other projects use is a refusal the user must act on, not news.
  if (const std::optional<std::string> dependents = RefusalTexts::Dependents(text)) {
    platform::NotifyText(*dependents, platform::NotifyIcon::Warning);
  } else {
    ShowInformation(text);
  }
}

// All four failures go through ShowServerError: the instruction is failed, then the numbered
// server text is shown.
void CBrannockDoc::OnAddProjectFailed(const Msg& reply) { ShowServerError(*this, reply); }
void CBrannockDoc::OnCheckOutFailed(const Msg& reply) { ShowServerError(*this, reply); }
void CBrannockDoc::OnCreateEditionFailed(const Msg& reply) { ShowServerError(*this, reply); }
void CBrannockDoc::OnAddOriginalProjectFailed(const Msg& reply) { ShowServerError(*this, reply); }

void CBrannockDoc::OnListFailed(const Msg& reply) {
  // A refused document list is no longer pending, so it can be asked for again.
  if (reply.GetMessageId() == MSGID_DOCUMENT_LIST_FAILED) ForgetListRequestByStamp(reply.GetOriginalStamp());
  std::int32_t number = 0;
  ReadIntField(number, reply.GetBodyText());
  if (number == kDocumentListProjectGone || number == kVersionListProjectGone) {
    // The project was deleted: the new tree says so, once, where a box a list would not.
    MarkInstructionFailed(reply.GetOriginalStamp(), false);
    // After a successful send the flag stays true, so the six refusals of the test's three deleted
    // projects send one tree request between them. A failed send leaves it false, and the next
    // refusal tries again.
    if (!treeAskedForGoneProject_) {
      treeAskedForGoneProject_ = SendRequest(MSGID_REFRESH_PROJECTS, std::string()).has_value();
    }
  } else {
    ShowServerError(*this, reply);
  }
  // Only a version list reaches this step; a document list was instead forgotten above. The
  // scanned list waiting on this stamp is given null, whatever the cause of the refusal.
  if (reply.GetMessageId() == MSGID_VERSION_LIST_FAILED) TakeScannedList(reply.GetOriginalStamp(), nullptr);
}
