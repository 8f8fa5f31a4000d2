// The batch queue and the steps of the instruction kinds.
#include <algorithm>
#include <optional>
#include <utility>

#include "client/document/CBrannockApp.h"
#include "client/document/CBrannockDoc.h"
#include "client/document/ClientHints.h"
#include "client/document/DocumentSteps.h"
#include "client/document/LocalFolderScan.h"
#include "client/library/VersionedDocumentList.h"
#include "client/link/RequestBodies.h"
#include "common/MessageIds.h"

namespace {

// Kinds of batch instruction that RunStep dispatches on; several take their values from
// Instruction's constants. A kind not listed here fails as soon as it runs.
enum Kind {
  kGetProject = 1,
  kAddProject = 2,
  kAddDocuments = 3,
  kCheckInDocuments = Instruction::kCheckInDocuments,
  kCheckOutDocuments = Instruction::kCheckOutDocuments,
  kCreateEdition = 8,
  kListVersions = 10,
  kListDocuments = 11,
  kAddOriginalReferences = 12,
  kAddDocumentReferences = 13,
  kAddOriginalProject = 15,
  kGetOriginalDocuments = 16,
  kRefreshProjects = 17,
  kGetDocuments = Instruction::kGetDocuments,
  kAddChosenDocuments = Instruction::kAddChosenDocuments,
};

// What the user asked for with a request sent outside a batch; empty for the list
// requests, which the views ask again by themselves.
std::string RequestCaption(std::uint32_t id) {
  // Used only for stamps no batch instruction sent; an empty caption keeps that request out of the
  // unconfirmed-work lines.
  switch (id) {
    case MSGID_ADD_PROJECT: return "Add Project";
    case MSGID_ADD_DOCUMENTS: return "Add Documents";
    case MSGID_RETRIEVE: return "Retrieve documents";
    case MSGID_CHECK_OUT: return "Check-out documents";
    case MSGID_CHECK_IN: return "Check-in documents";
    case MSGID_CREATE_EDITION: return "Create Edition / Supplement";
    case MSGID_DELETE_PROJECT: return "Delete project";
    case MSGID_DELETE_DOCUMENTS: return "Delete documents";
    case MSGID_RENAME_PROJECT: return "Rename project";
    case MSGID_RENAME_DOCUMENT: return "Rename document";
    default: return std::string();
  }
}

std::string InstructionCaption(const Instruction& instruction) {
  // The name follows the kind's caption directly; any separator must come from KindCaption.
  return Instruction::KindCaption(instruction.GetKind()) + instruction.GetName();
}

// The batch that sent the request of `stamp`, and the instruction; null when none did.
const Instruction* FindSender(const std::deque<InstructionBatch>& batches, std::uint32_t stamp) {
  for (const InstructionBatch& batch : batches) {
    const int index = batch.FindInstructionByMessage(stamp);
    // Index 0 is the batch's placeholder, and a negative index means the stamp is not in this
    // batch; both go on to the next batch.
    if (index > 0) return batch.GetInstruction(index);
  }
  return nullptr;
}

bool IsComplete(const InstructionBatch& batch) {
  // Every instruction counts, the placeholder at 0 included.
  for (int i = 0; i < batch.GetCount(); ++i) {
    if (!batch.GetInstruction(i)->IsDone()) return false;
  }
  return true;
}

// The selected version of every document of each readable list file of `files` (';'-separated).
std::vector<RequestBodies::ReferenceRow> OriginalReferenceRows(const std::string& files, const std::string& comments) {
  FolderMapping paths;
  // FolderMapping splits the ';'-separated list into one path per file.
  paths.SetFolderList(files);
  std::vector<RequestBodies::ReferenceRow> rows;
  for (int f = 0; f < paths.GetFolderCount(); ++f) {
    VersionedDocumentList list;
    // An unreadable list file is skipped without failing the step.
    if (!list.ReadFile(paths.GetFolder(f))) continue;
    for (int d = 0; d < list.GetCount(); ++d) {
      const VersionedDocument& document = *list.GetAt(d);
      const DocumentVersionEntry* version = document.GetVersion(document.GetSelectedIndex());
      // A selected index outside the rows gives no version, so that document adds no row; the
      // cache stores -1 for such a selection.
      if (version == nullptr) continue;
      rows.push_back({version->GetName(), version->GetVersion(), list.GetProjectIndexName(), comments});
    }
  }
  return rows;
}

// A reference row for every document of `list`.
std::vector<RequestBodies::ReferenceRow> DocumentReferenceRows(const ProjectDocumentList& list,
                                                               const std::string& comments) {
  std::vector<RequestBodies::ReferenceRow> rows;
  for (int d = 0; d < list.GetCount(); ++d) {
    const DocumentVersionEntry& entry = *list.GetAt(d);
    // Every row carries the list's project index name and the batch's comments.
    rows.push_back({entry.GetName(), entry.GetVersion(), list.GetProjectIndexName(), comments});
  }
  return rows;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  // Only ASCII A-Z are folded, so "Read.TXT" equals "read.txt" but accented letters must match
  // exactly; the four-iterator std::equal also needs equal lengths.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool HoldsName(const ProjectDocumentList& list, const std::string& name) {
  for (int d = 0; d < list.GetCount(); ++d) {
    // Linear scan, case-insensitive: "A.txt" on disk counts as held when the project lists
    // "a.txt".
    if (EqualIgnoringCase(list.GetAt(d)->GetName(), name)) return true;
  }
  return false;
}

}  // namespace

// ---- the queue ----------------------------------------------------------------------

bool CBrannockDoc::QueueBatch(InstructionBatch batch) {
  // The document's current modes are frozen into the batch's settings; the last two flags are off.
  return QueueBatch(std::move(batch), {replaceMode_, writableOnRetrieval_, checkInMode_, false, false});
}

bool CBrannockDoc::QueueBatch(InstructionBatch batch, const BatchSettings& settings) {
  // batchesQueued_ only grows, so batches are numbered 1, 2, 3 in queue order.
  batch.Start();
  batch.SetNumber(++batchesQueued_);
  batches_.push_back(std::move(batch));
  // Queued batches stay in place (the queue only grows at its tail and shrinks at
  // its head), so the address keys the batch until it is removed.
  batchSettings_[&batches_.back()] = settings;
  // The tree view learns of the batch, and a pass is requested so ProcessNextInstruction runs.
  SendHint(ClientHints::kBatchQueued, UpdateHint::kTreeView);
  app_.GetOpenLibraries().GetPassRequests().Request();
  return true;
}

bool CBrannockDoc::ProcessNextInstruction() {
  // Requests handed back by the link fail their instructions first, so a batch waiting only on
  // them can end in this call.
  FailAbandonedInstructions();
  // While a lost link logs on again the queue waits: its steps would fail only for
  // want of the link, and a link that stays lost lists them as not done.
  if (connection_ != nullptr && !connectionEnded_ && connection_->WasLoggedOn() && !connection_->IsLoggedOn() &&
      connection_->GetLogonState() != IPConnection::kLoggedOff) {
    return false;
  }
  // An empty queue reports kQueueEmpty and makes no progress.
  if (batches_.empty()) {
    SendHint(ClientHints::kQueueEmpty, UpdateHint::kTreeView);
    return false;
  }
  InstructionBatch& batch = batches_.front();
  // Instructions not yet taken remain: at most one is started per call, and only when the batch
  // says the next is ready.
  if (batch.GetNextIndex() < batch.GetCount()) {
    if (!batch.IsNextReady()) return false;
    const int index = batch.TakeNextIndex();
    // RunStep is false only when the link is gone; the taken index is then left to the pump, which
    // closes the library.
    if (!RunStep(batch, index)) return true;
    currentInstruction_ = index;
    SendHint(ClientHints::kInstructionStarted, UpdateHint::kTreeView);
    return true;
  }
  // Every instruction was taken, but the batch ends only once each is done, that is answered,
  // failed or skipped.
  if (!IsComplete(batch)) return false;
  ShowBatchNotice(batch);
  // Both maps are keyed by the batch's address, so their entries go while the batch still exists,
  // before pop_front frees it.
  batchSettings_.erase(&batch);
  heldCopiesAnswers_.erase(&batch);
  DeleteOwnedFiles(batch);
  batches_.pop_front();
  EndPublication();
  SendHint(ClientHints::kProjectTree, UpdateHint::kTreeView);
  SendHint(ClientHints::kDocumentList, UpdateHint::kDocumentListView);
  // The call goes on to the next batch, or sends kQueueEmpty when none remains.
  ProcessNextInstruction();
  return true;
}

// A batch not queued through QueueBatch has no entry and gets the document's current modes.
CBrannockDoc::BatchSettings CBrannockDoc::SettingsOf(const InstructionBatch& batch) const {
  const auto found = batchSettings_.find(&batch);
  if (found != batchSettings_.end()) return found->second;
  return {replaceMode_, writableOnRetrieval_, checkInMode_, false, false};
}

std::optional<bool>* CBrannockDoc::FindHeldCopiesAnswer(std::uint32_t stamp) {
  // Only stamps the front batch maps get a slot. The first ask creates an empty optional that
  // lives until the batch leaves the queue.
  if (batches_.empty() || batches_.front().FindInstructionByMessage(stamp) < 0) return nullptr;
  return &heldCopiesAnswers_[&batches_.front()];
}

QueueCancel CBrannockDoc::CancelQueuedWork() {
  // Apply works on every queued batch; what it does to each step lies within QueueCancel.
  const QueueCancel cancel = QueueCancel::Apply(batches_);
  // A batch with nothing in flight leaves the queue now, its files deleted.
  ProcessNextInstruction();
  return cancel;
}

void CBrannockDoc::ShowBatchNotice(const InstructionBatch& batch) {
  // Both passes start at 1 to skip the placeholder; the first gives the notice its operation from
  // the kinds the batch holds.
  for (int i = 1; i < batch.GetCount(); ++i) {
    const Instruction& instruction = *batch.GetInstruction(i);
    switch (instruction.GetKind()) {
      case kCreateEdition:
        batchNotice_.SetOperation(DoneNotice::Operation::kPublish, instruction.GetName());
        break;
      case kAddDocuments:
      case kAddChosenDocuments:
        batchNotice_.SetOperation(DoneNotice::Operation::kAdd, instruction.GetSourceFolder());
        break;
      case kGetProject:
      case kGetDocuments:
        batchNotice_.SetOperation(DoneNotice::Operation::kRetrieve, instruction.GetTargetFolder());
        break;
      case kCheckOutDocuments:
        batchNotice_.SetOperation(DoneNotice::Operation::kCheckOut, std::string());
        break;
      case kCheckInDocuments:
        batchNotice_.SetOperation(DoneNotice::Operation::kCheckIn, std::string());
        break;
      default:
        break;
    }
  }
  for (int i = 1; i < batch.GetCount(); ++i) {
    const Instruction& instruction = *batch.GetInstruction(i);
    if (instruction.IsDocumentStep()) {
      // A step's documents are named when it failed; a cancel gave up the steps never sent.
      if (!instruction.IsDone() || instruction.HasSucceeded()) continue;
      // A sent step names its documents as not done; an unsent one, given up by a cancel, only
      // adds its count of documents.
      if (instruction.IsSent()) {
        batchNotice_.CountNotDone(instruction.GetDocuments().GetNames());
      } else {
        batchNotice_.CountCancelled(instruction.GetDocuments().GetCount());
      }
      continue;
    }
    // Only these five kinds add a failure; list, refresh and add-project steps never count.
    const bool counted = instruction.GetKind() == kCreateEdition || instruction.GetKind() == kAddDocuments ||
                         instruction.GetKind() == kGetProject || instruction.GetKind() == kAddDocumentReferences ||
                         instruction.GetKind() == kAddOriginalReferences;
    if (counted && !(instruction.IsDone() && instruction.HasSucceeded())) batchNotice_.CountFailed();
  }
  if (!batchNotice_.IsEmpty()) app_.ShowStatusNotice(batchNotice_.Text());
  // The notice and the row counts are reset so that the next batch starts fresh; the stamps in
  // referenceRowsSent_ belong to the batch that just ended.
  batchNotice_ = DoneNotice();
  referenceRowsSent_.clear();
}

void CBrannockDoc::NoteAbandonedRequests(const std::vector<Msg>& requests) {
  // Stamps are only collected here under the lock; FailAbandonedInstructions fails their
  // instructions later, from the queue's side.
  std::lock_guard lock(abandonedMutex_);
  for (const Msg& request : requests) abandonedStamps_.push_back(request.GetOriginalStamp());
}

void CBrannockDoc::FailAbandonedInstructions() {
  std::vector<std::uint32_t> stamps;
  {
    std::lock_guard lock(abandonedMutex_);
    // Swapping under the lock takes all noted stamps at once and leaves the list empty for new
    // ones, so the work below runs unlocked.
    stamps.swap(abandonedStamps_);
  }
  for (const std::uint32_t stamp : stamps) {
    const Instruction* sender = FindSender(batches_, stamp);
    const auto request = unanswered_.find(stamp);
    // The caption comes from the batch instruction that sent the stamp, or else from the request's
    // id; with neither, no line is handed back.
    const std::string caption = sender != nullptr           ? InstructionCaption(*sender)
                                : request != unanswered_.end() ? RequestCaption(request->second)
                                                               : std::string();
    if (!caption.empty()) handedBack_.push_back(caption + " (sent, never answered)");
    // Each record of the stamp is dropped, so a late reply finds nothing to act on.
    unanswered_.erase(stamp);
    requestMemory_.erase(stamp);
    versionDeliveries_.Fail(stamp);
    if (batches_.empty()) continue;
    InstructionBatch& batch = batches_.front();
    const int index = batch.FindInstructionByMessage(stamp);
    const Instruction* instruction = batch.GetInstruction(index);
    // Only front-batch instructions are failed here, past the placeholder and not already done.
    if (index > 0 && instruction != nullptr && !instruction->IsDone()) FinishInstruction(batch, index, false);
  }
}

std::vector<std::string> CBrannockDoc::DescribeUnconfirmedWork() const {
  // Lines come in three groups: requests never answered, then requests still waiting, then one
  // line per batch with steps not done.
  std::vector<std::string> lines = handedBack_;
  for (const auto& [stamp, id] : unanswered_) {
    const Instruction* sender = FindSender(batches_, stamp);
    const std::string caption = sender != nullptr ? InstructionCaption(*sender) : RequestCaption(id);
    if (!caption.empty()) lines.push_back(caption + " (sent, no answer yet)");
  }
  for (const InstructionBatch& batch : batches_) {
    const int steps = batch.GetCount() - 1;
    int notDone = 0;
    for (int i = 1; i < batch.GetCount(); ++i) notDone += batch.GetInstruction(i)->IsDone() ? 0 : 1;
    if (notDone == 0) continue;
    // A batch of 4 steps with 1 done gives "<caption>: 3 of 4 steps not done"; a batch holding
    // only its placeholder has no steps and is skipped at the continue above.
    lines.push_back(InstructionCaption(*batch.GetInstruction(1)) + ": " + std::to_string(notDone) + " of " +
                    std::to_string(steps) + (steps == 1 ? " step" : " steps") + " not done");
  }
  return lines;
}

void CBrannockDoc::QueueProjectListRequests(const ProjectNode& project, InstructionBatch& batch) {
  // The root holds no documents, so it asks for no lists, but its children are still walked depth
  // first.
  if (!ProjectNode::IsRootIndexName(project.GetIndexName())) {
    Instruction list;
    // Prerequisite 0 is the placeholder, which is done from the start, so these steps never wait
    // on another.
    list.SetPrerequisite(0);
    list.SetName(project.GetName());
    list.SetIndexName(project.GetIndexName());
    list.SetTargetFolder(project.GetLocalFolder());
    list.SetSourceFolder(project.GetLocalFolder());
    // Each project gets its document list and then its version list.
    list.SetKind(kListDocuments);
    batch.AddInstruction(list);
    list.SetKind(kListVersions);
    batch.AddInstruction(list);
  }
  for (int c = 0; c < project.GetChildCount(); ++c) QueueProjectListRequests(*project.GetChild(c), batch);
  // This is cleared on every call, the recursive ones included.
  refreshAfterTree_ = false;
}

void CBrannockDoc::EndPublication() {
  // Outside a publication nothing happens.
  if (!publicationRunning_) return;
  RestorePublicationCopies(tree_.GetRoot());
  publicationRunning_ = false;
  publicationPreparing_ = false;
  // refreshAfterTree_ is set before the tree is asked for; QueueProjectListRequests clears it
  // again.
  refreshAfterTree_ = true;
  RequestProjectTree(true);
}

void CBrannockDoc::ScanLocalFolder(std::vector<LocalFileEntry>& entries, const std::string& folder,
                                   const FolderRuleSet& rules) {
  LocalFolderLookups lookups;
  // The root is reported with an empty index name: its folder has no member documents.
  lookups.findProjectByLocalFolder = [this](const std::string& path) -> std::optional<std::string> {
    // A folder of no project gives nullopt; the root's folder gives an empty index name.
    const ProjectNode* node = tree_.FindProjectByLocalFolder(path);
    if (node == nullptr) return std::nullopt;
    return node == &tree_.GetRoot() ? std::string() : node->GetIndexName();
  };
  lookups.loadProjectDocuments = [this](const std::string& indexName) -> std::optional<std::vector<std::string>> {
    ProjectNode* node = tree_.FindProjectByPath(indexName);
    // The names come from the cache's current list, and only when loading made that list the asked
    // project's; anything else gives nullopt.
    if (node == nullptr || node == &tree_.GetRoot() || !LoadProjectDocuments(*node)) return std::nullopt;
    const ProjectDocumentList* list = listCache_.GetCurrentList();
    if (list == nullptr || list->GetProjectIndexName() != indexName) return std::nullopt;
    std::vector<std::string> names;
    for (int d = 0; d < list->GetCount(); ++d) names.push_back(list->GetAt(d)->GetName());
    return names;
  };
  // Folders are added through links only within the folder the library is mapped to.
  lookups.linkBound = tree_.GetRoot().GetLocalFolder();
  // The lookups are moved in, so they keep only `this` and copies of strings.
  LocalFolderScan(std::move(lookups)).Scan(folder, rules, entries);
}

// ---- the common frame -------------------------------------------------------------

bool CBrannockDoc::RunStep(InstructionBatch& batch, int index) {
  if (index == 0) return true;   // the placeholder is done from the start
  // A step returns false only when the link is gone; a failed step returns true, since the batch
  // can still move on.
  switch (batch.GetInstruction(index)->GetKind()) {
    case kGetProject:
      return ExecuteGetProject(batch, index);
    case kAddProject:
      return ExecuteAddProject(batch, index);
    case kAddDocuments:
      return ExecuteAddDocuments(batch, index);
    case kCreateEdition:
      return ExecuteCreateEdition(batch, index);
    case kListVersions:
      return ExecuteListVersions(batch, index);
    case kListDocuments:
      return ExecuteListDocuments(batch, index);
    case kAddOriginalReferences:
      return ExecuteAddOriginalReferences(batch, index);
    case kAddDocumentReferences:
      return ExecuteAddDocumentReferences(batch, index);
    case kAddOriginalProject:
      return ExecuteAddOriginalProject(batch, index);
    case kGetOriginalDocuments:
      return ExecuteGetOriginalDocuments(batch, index);
    case kRefreshProjects:
      return ExecuteRefreshProjects(batch, index);
    case kGetDocuments:
    case kCheckOutDocuments:
    case kCheckInDocuments:
    case kAddChosenDocuments:
      return ExecuteDocumentStep(batch, index);
    default:
      // Kinds without a request would never be answered: failing them lets the batch end.
      FinishInstruction(batch, index, false);
      return true;
  }
}

CBrannockDoc::StepStart CBrannockDoc::BeginStep(InstructionBatch& batch, int index) {
  // A gone link is told and closed by the pump, which first takes the replies that
  // arrived whole: a step never closes the library behind the user's back.
  if (IsLinkEnded()) return StepStart::kLinkGone;
  // A failed prerequisite fails this step too, so one failure runs down the whole chain that hangs
  // on it.
  if (!batch.HasPrerequisiteSucceeded(index)) {
    FinishInstruction(batch, index, false);
    return StepStart::kFinished;
  }
  // A step already sent is treated as finished and is not sent again.
  return batch.GetInstruction(index)->IsSent() ? StepStart::kFinished : StepStart::kProceed;
}

void CBrannockDoc::FinishInstruction(InstructionBatch& batch, int index, bool succeeded) {
  Instruction& instruction = *batch.GetInstruction(index);
  // Sent is set as well, so BeginStep treats the step as finished and a later pass does not send
  // it.
  instruction.SetSent(true);
  instruction.SetDone(true);
  instruction.SetSucceeded(succeeded);
  currentInstruction_ = index;
  lastOutcome_ = succeeded;
  // Both hints go out, so views also see steps that fail before ever being started.
  SendHint(ClientHints::kInstructionStarted, UpdateHint::kTreeView);
  SendHint(ClientHints::kInstructionFinished, UpdateHint::kTreeView);
}

std::optional<std::uint32_t> CBrannockDoc::SendStepRequest(InstructionBatch& batch, int index, std::uint32_t id,
                                                           const std::string& body) {
  // A request that cannot go out would hold its batch for ever: it fails instead.
  const std::optional<std::uint32_t> stamp = SendRequest(id, body);
  if (!stamp) {
    FinishInstruction(batch, index, false);
    return std::nullopt;
  }
  // The stamp is mapped to the index, so the reply and FailAbandonedInstructions can find the
  // instruction.
  batch.GetInstruction(index)->SetSent(true);
  batch.MapMessage(index, *stamp);
  return stamp;
}

bool CBrannockDoc::ExecuteRequest(InstructionBatch& batch, int index, std::uint32_t id, const std::string& body) {
  const StepStart start = BeginStep(batch, index);
  // Success or failure of the send is left to the instruction; only a gone link stops the pass.
  if (start == StepStart::kProceed) SendStepRequest(batch, index, id, body);
  return start != StepStart::kLinkGone;
}

// ---- the steps ----------------------------------------------------------------------

bool CBrannockDoc::ExecuteRetrieval(InstructionBatch& batch, int index, std::uint32_t id, const std::string& body) {
  const StepStart start = BeginStep(batch, index);
  if (start != StepStart::kProceed) return start != StepStart::kLinkGone;
  // The root has nothing to retrieve and succeeds without a request.
  if (ProjectNode::IsRootIndexName(batch.GetInstruction(index)->GetIndexName())) {
    FinishInstruction(batch, index, true);
    return true;
  }
  const std::optional<std::uint32_t> stamp = SendStepRequest(batch, index, id, body);
  if (stamp) {
    // Replace mode and writable come from the batch's settings, but the check-in mode comes from
    // the document's current setting.
    const BatchSettings retrieval = SettingsOf(batch);
    RequestMemory& memory = requestMemory_[*stamp];
    memory = RequestMemory();
    memory.replaceMode = retrieval.replaceMode;
    memory.writable = retrieval.writable;
    memory.checkInMode = checkInMode_;
  }
  return true;
}

bool CBrannockDoc::ExecuteGetProject(InstructionBatch& batch, int index) {
  const std::string indexName = batch.GetInstruction(index)->GetIndexName();
  return ExecuteRetrieval(batch, index, MSGID_RETRIEVE, RequestBodies::GetDocuments(indexName, {}));
}

bool CBrannockDoc::ExecuteGetOriginalDocuments(InstructionBatch& batch, int index) {
  const std::string indexName = batch.GetInstruction(index)->GetIndexName();
  return ExecuteRetrieval(batch, index, MSGID_GET_ORIGINAL_DOCUMENTS, RequestBodies::GetOriginalDocuments(indexName));
}

bool CBrannockDoc::ExecuteAddProject(InstructionBatch& batch, int index) {
  const Instruction& instruction = *batch.GetInstruction(index);
  // A prerequisite that cannot be found gives an empty parent index name.
  const Instruction* parent = batch.GetInstruction(instruction.GetPrerequisite());
  const std::string parentIndexName = parent != nullptr ? parent->GetIndexName() : std::string();
  return ExecuteRequest(batch, index, MSGID_ADD_PROJECT,
                        RequestBodies::AddProject(parentIndexName, instruction.GetName()));
}

bool CBrannockDoc::ExecuteAddOriginalProject(InstructionBatch& batch, int index) {
  const Instruction& instruction = *batch.GetInstruction(index);
  const Instruction* parent = batch.GetInstruction(instruction.GetPrerequisite());
  const std::string parentIndexName = parent != nullptr ? parent->GetIndexName() : std::string();
  return ExecuteRequest(batch, index, MSGID_ADD_ORIGINAL_PROJECT,
                        RequestBodies::AddOriginalProject(parentIndexName, instruction.GetName()));
}

bool CBrannockDoc::ExecuteCreateEdition(InstructionBatch& batch, int index) {
  const StepStart start = BeginStep(batch, index);
  if (start != StepStart::kProceed) return start != StepStart::kLinkGone;
  const Instruction& instruction = *batch.GetInstruction(index);
  Instruction& project = *batch.GetInstruction(instruction.GetPrerequisite());
  // The root's index name is blanked in the prerequisite instruction itself, so later steps that
  // read it also see it empty.
  if (project.GetIndexName() == ProjectNode::kRootIndexName) project.SetIndexName(std::string());
  SendStepRequest(batch, index, MSGID_CREATE_EDITION,
                  RequestBodies::CreateEdition(project.GetIndexName(), instruction.GetName(), batch.GetComments()));
  return true;
}

bool CBrannockDoc::ExecuteListVersions(InstructionBatch& batch, int index) {
  return ExecuteRequest(batch, index, MSGID_LIST_VERSIONS,
                        RequestBodies::ListVersions(batch.GetInstruction(index)->GetIndexName()));
}

bool CBrannockDoc::ExecuteListDocuments(InstructionBatch& batch, int index) {
  return ExecuteRequest(batch, index, MSGID_LIST_DOCUMENTS,
                        RequestBodies::ListDocuments(batch.GetInstruction(index)->GetIndexName()));
}

bool CBrannockDoc::ExecuteRefreshProjects(InstructionBatch& batch, int index) {
  return ExecuteRequest(batch, index, MSGID_REFRESH_PROJECTS, RequestBodies::RefreshProjects());
}

CBrannockDoc::StepStart CBrannockDoc::BeginReferenceStep(InstructionBatch& batch, int index) {
  const StepStart start = BeginStep(batch, index);
  if (start != StepStart::kProceed) return start;
  Instruction& instruction = *batch.GetInstruction(index);
  // The prerequisite's index name is known only once that step was answered, so it is copied here
  // at run time.
  instruction.SetIndexName(batch.GetInstruction(instruction.GetPrerequisite())->GetIndexName());
  // An empty source folder has nothing to reference: the step succeeds without a request.
  if (!instruction.GetSourceFolder().empty()) return StepStart::kProceed;
  FinishInstruction(batch, index, true);
  return StepStart::kFinished;
}

bool CBrannockDoc::ExecuteAddOriginalReferences(InstructionBatch& batch, int index) {
  const StepStart start = BeginReferenceStep(batch, index);
  if (start != StepStart::kProceed) return start != StepStart::kLinkGone;
  const Instruction& instruction = *batch.GetInstruction(index);
  const std::vector<RequestBodies::ReferenceRow> rows =
      OriginalReferenceRows(instruction.GetSourceFolder(), batch.GetComments());
  const std::optional<std::uint32_t> stamp =
      SendStepRequest(batch, index, MSGID_ADD_ORIGINAL_REFERENCES,
                      RequestBodies::AddOriginalReferences(instruction.GetIndexName(), rows));
  // The row count is kept under the stamp for the reply to use.
  if (stamp) referenceRowsSent_[*stamp] = static_cast<int>(rows.size());
  return true;
}

bool CBrannockDoc::ExecuteAddDocumentReferences(InstructionBatch& batch, int index) {
  const StepStart start = BeginReferenceStep(batch, index);
  if (start != StepStart::kProceed) return start != StepStart::kLinkGone;
  const Instruction& instruction = *batch.GetInstruction(index);
  ProjectDocumentList list;
  // An unread list would be reported as references added when none were, and one cut
  // short (a cache a crash cut) would drop rows: the step fails, and the lists of the
  // project a cut file names are asked for again, whole for the next try.
  if (!list.ReadCompleteFile(instruction.GetSourceFolder())) {
    ProjectDocumentList cut;
    // A cut file still names its project; the lists are asked again only for a project the tree
    // knows.
    if (cut.ReadFile(instruction.GetSourceFolder()) && tree_.FindProjectByPath(cut.GetProjectIndexName()) != nullptr) {
      AskLists(cut.GetProjectIndexName());
    }
    FinishInstruction(batch, index, false);
    return true;
  }
  const std::vector<RequestBodies::ReferenceRow> rows = DocumentReferenceRows(list, batch.GetComments());
  const std::optional<std::uint32_t> stamp = SendStepRequest(
      batch, index, MSGID_ADD_REFERENCES, RequestBodies::AddDocumentReferences(instruction.GetIndexName(), rows));
  if (stamp) referenceRowsSent_[*stamp] = static_cast<int>(rows.size());
  return true;
}

bool CBrannockDoc::ExecuteAddDocuments(InstructionBatch& batch, int index) {
  const StepStart start = BeginStep(batch, index);
  if (start != StepStart::kProceed) return start != StepStart::kLinkGone;
  Instruction& instruction = *batch.GetInstruction(index);
  // The project's index name comes from the prerequisite, an add-project step for instance, once
  // it was answered.
  const std::string indexName = batch.GetInstruction(instruction.GetPrerequisite())->GetIndexName();
  instruction.SetIndexName(indexName);
  // Without its project, or with a file that cannot be sent, the request never goes.
  if (tree_.FindProjectByPath(indexName) == nullptr) {
    FinishInstruction(batch, index, false);
    return true;
  }
  ProjectDocumentList known;
  listCache_.GetProjectDocumentList(indexName, tree_, libraryFolder_, known);
  const std::string folder = instruction.GetSourceFolder();
  std::vector<LocalFileEntry> entries;
  // The batch's rules decide which entries of the folder are seen.
  ScanLocalFolder(entries, folder, batch.GetRuleSet());
  std::vector<RequestBodies::FileRow> files;
  ProjectDocumentList chosen;
  chosen.SetProjectIndexName(indexName);
  std::vector<std::int64_t> sizes;
  for (const LocalFileEntry& entry : entries) {
    const std::string name = entry.GetFileName();
    // Folders and names already in the project (any case) are skipped, so only new files are
    // added.
    if (entry.IsDirectory() || HoldsName(known, name)) continue;
    const std::optional<std::int32_t> size = RequestBodies::SendableFileSize(RequestBodies::FilePath(folder, name));
    if (!size) {
      // One file that cannot be sent fails the whole step before anything goes out.
      FinishInstruction(batch, index, false);
      return true;
    }
    files.push_back({name, *size, batch.GetComments()});
    DocumentVersionEntry document;
    document.SetName(name);
    document.SetComment(batch.GetComments());
    chosen.Add(document);
    sizes.push_back(*size);
  }
  // A folder with nothing new succeeds without a request.
  if (files.empty()) {
    FinishInstruction(batch, index, true);
    return true;
  }
  // A large folder sends its first step here and the rest as steps of their own at
  // the batch's end, so that a cancel falls between its files.
  const std::vector<ProjectDocumentList> steps = DocumentSteps::Split(chosen, sizes);
  // `files` and `chosen` hold the same files in the same order, so keeping the first step's count
  // of rows sends just its files: if Split gives lists of 10, 10 and 5, 10 rows go now.
  files.resize(static_cast<std::size_t>(steps.front().GetCount()));
  const std::optional<std::uint32_t> stamp =
      SendStepRequest(batch, index, MSGID_ADD_DOCUMENTS, RequestBodies::AddDocuments(folder, indexName, files));
  if (stamp) {
    RequestMemory& memory = requestMemory_[*stamp];
    memory = RequestMemory();
    memory.replaceMode = replaceMode_;
    memory.checkInMode = checkInMode_;
    // The folder is kept with the request so the reply can find the files.
    memory.folder = folder;
    // Steps from 1 on are appended as kAddChosenDocuments instructions at the batch's end, only
    // once this first request went out.
    AppendDocumentSteps(batch, Instruction::kAddChosenDocuments, steps, 1, index, folder);
  }
  return true;
}
