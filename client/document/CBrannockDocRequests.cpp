// The request senders: each builds its body through RequestBodies, hands it to the
// link and keeps what its reply will need (pending list requests, per-stamp memory).
#include <utility>

#include "client/document/CBrannockDoc.h"

#include "client/document/CBrannockApp.h"
#include "client/document/DeletedProjectCopies.h"
#include "client/document/DocumentSteps.h"
#include "client/link/RequestBodies.h"
#include "common/MessageIds.h"
#include "common/NameValidation.h"
#include "common/StringHelpers.h"
#include "common/TraceError.h"
#include "common/WireCapabilities.h"

namespace {

// The rows of the files that follow a request, one per document, each read from
// `folder` with its entry's comment. None when the folder is unknown, a name is not
// one safe component, or a file cannot be sent (see RequestBodies::SendableFileSize):
// then nothing may be sent at all.
std::optional<std::vector<RequestBodies::FileRow>> ReadFileRows(const std::string& folder,
                                                                const ProjectDocumentList& documents) {
  if (folder.empty()) return std::nullopt;
  std::vector<RequestBodies::FileRow> rows;
  for (int i = 0; i < documents.GetCount(); ++i) {
    const DocumentVersionEntry& entry = *documents.GetAt(i);
    if (!IsValidStoredName(entry.GetName())) return std::nullopt;
    const std::optional<std::int32_t> size =
        RequestBodies::SendableFileSize(RequestBodies::FilePath(folder, entry.GetName()));
    if (!size) return std::nullopt;
    rows.push_back({entry.GetName(), *size, entry.GetComment()});
  }
  return rows;
}

// Each document with the version its entry names, or the one `versions` asks for.
std::vector<RequestBodies::DocumentVersion> DocumentVersions(const ProjectDocumentList& documents,
                                                             const CheckOutVersions& versions = CheckOutVersions()) {
  std::vector<RequestBodies::DocumentVersion> rows;
  for (int i = 0; i < documents.GetCount(); ++i) {
    const DocumentVersionEntry* entry = documents.GetAt(i);
    rows.push_back({entry->GetName(), versions.Asked(*entry)});
  }
  return rows;
}

}  // namespace

// Returns the stamp the link put on the request, or nothing when the link has ended or refused the
// message; only a stamp returned here may key the per-request maps below.
std::optional<std::uint32_t> CBrannockDoc::SendRequest(std::uint32_t id, const std::string& body) {
  // A gone link is closed by the next pass's pump, never under the caller's feet.
  if (IsLinkEnded()) return std::nullopt;
  Msg request;
  request.SetMessageId(id);
  request.SetBody(body);
  const int sent = connection_->Send(request);
  // Any result other than kDone is traced and nothing is recorded, so a refused request never
  // waits for a reply.
  if (sent != IPConnection::kDone) {
    TraceError(std::string("CBrannockDoc::SendRequest() - ") + IPConnection::ResultText(sent));
    return std::nullopt;
  }
  // The stamp is read after Send and recorded with its message id, marking the request unanswered
  // until its reply is dealt with.
  unanswered_[request.GetOriginalStamp()] = id;
  return request.GetOriginalStamp();
}

// The memory is stored under the stamp only when the send succeeded; a refused request leaves
// requestMemory_ untouched and returns false.
bool CBrannockDoc::SendRemembered(std::uint32_t id, const std::string& body, RequestMemory memory) {
  const std::optional<std::uint32_t> stamp = SendRequest(id, body);
  if (!stamp) return false;
  requestMemory_[*stamp] = std::move(memory);
  return true;
}

bool CBrannockDoc::SendAddProject(const std::string& parentIndexName, const std::string& name) {
  return SendRequest(MSGID_ADD_PROJECT, RequestBodies::AddProject(parentIndexName, name)).has_value();
}

bool CBrannockDoc::SendListDocuments(const std::string& projectIndexName) {
  // Checked before the logon comparison, so a gone link neither sends nor clears the pending list
  // requests.
  if (IsLinkEnded()) return false;
  // After a new logon the replies of earlier requests will not come.
  if (listRequestsLogon_ != logons_) ForgetAllListRequests();
  // A list for this project is already on its way, so the caller is told success and no second
  // request goes out.
  if (IsListRequestPending(projectIndexName)) return true;
  const std::optional<std::uint32_t> stamp =
      SendRequest(MSGID_LIST_DOCUMENTS, RequestBodies::ListDocuments(projectIndexName));
  // A refused request is not pending: the list may be asked for again.
  if (!stamp) return false;
  // Keyed by project with the stamp as value, so ForgetListRequestByStamp can drop the entry once
  // the reply with that stamp arrives.
  pendingListRequests_[projectIndexName] = *stamp;
  return true;
}

bool CBrannockDoc::SendAddDocuments(const std::string& projectIndexName, const std::string& folder,
                                    const std::vector<std::string>& fileNames, const std::string& comments) {
  if (IsLinkEnded()) return false;
  // Builds a list from bare names, each entry given the same comment; no index names or versions
  // are set here.
  ProjectDocumentList documents;
  documents.SetProjectIndexName(projectIndexName);
  for (const std::string& name : fileNames) {
    DocumentVersionEntry entry;
    entry.SetName(name);
    entry.SetComment(comments);
    documents.Add(entry);
  }
  std::vector<std::int64_t> sizes;
  // Every file is checked before any step goes: an add that cannot be sent whole sends nothing.
  const std::optional<std::string> body = FilesBody(MSGID_ADD_DOCUMENTS, documents, folder, &sizes);
  if (!body) return false;
  // The sizes come from the files just read, in list order; more than one step turns the add into
  // a queued batch, while one step sends the body already built.
  const std::vector<ProjectDocumentList> steps = DocumentSteps::Split(documents, sizes);
  if (steps.size() > 1) {
    return QueueDocumentSteps(Instruction::kAddChosenDocuments, steps, folder,
                              {replaceMode_, writableOnRetrieval_, checkInMode_, false, false});
  }
  // The folder is remembered with the request so the reply is handled against the files that were
  // read, not the project's own folder.
  return SendRemembered(MSGID_ADD_DOCUMENTS, *body, {replaceMode_, writableOnRetrieval_, checkInMode_, folder});
}

bool CBrannockDoc::SendGetDocuments(const ProjectDocumentList& documents, std::int32_t replaceMode,
                                    const std::string& folder) {
  if (IsLinkEnded()) return false;
  // Stored as the document's current mode before the split; later check-ins and adds copy
  // replaceMode_ into their memory, so a check-out with mode 2 makes the next check-in remember 2.
  replaceMode_ = replaceMode;
  const std::vector<ProjectDocumentList> steps =
      DocumentSteps::Split(documents, DocumentSteps::ListedSizes(documents));
  if (steps.size() > 1) {
    return QueueDocumentSteps(Instruction::kGetDocuments, steps, folder,
                              {replaceMode, writableOnRetrieval_, checkInMode_, false, false});
  }
  return SendRemembered(MSGID_RETRIEVE,
                        RequestBodies::GetDocuments(documents.GetProjectIndexName(), DocumentVersions(documents)),
                        {replaceMode, writableOnRetrieval_, checkInMode_, folder});
}

bool CBrannockDoc::IsClientOwnFolder(const std::string& folder) const {
  const std::string own = EnsureTrailingBackslash(app_.GetWorkingDirectory()) + kLibrariesFolder;
  // True when the folder, given a trailing backslash, begins with the working directory's
  // libraries folder; a shorter folder never matches because the compared part then differs in
  // length.
  return EnsureTrailingBackslash(folder).compare(0, own.size(), own) == 0;
}

bool CBrannockDoc::SendCheckOutDocuments(const ProjectDocumentList& documents, bool referencing, bool referenced,
                                         std::int32_t replaceMode, const CheckOutVersions& versions) {
  if (IsLinkEnded()) return false;
  replaceMode_ = replaceMode;
  const std::vector<ProjectDocumentList> steps =
      DocumentSteps::Split(documents, DocumentSteps::ListedSizes(documents));
  if (steps.size() > 1) {
    // Check-out steps carry no folder, and the memory of the single request keeps an empty folder
    // too.
    return QueueDocumentSteps(Instruction::kCheckOutDocuments, steps, std::string(),
                              {replaceMode, writableOnRetrieval_, checkInMode_, referencing, referenced, versions});
  }
  const std::string body = RequestBodies::CheckOutDocuments(
      documents.GetProjectIndexName(), DocumentVersions(documents, versions), referencing, referenced);
  // The chosen versions are kept with the request so the reply can be read against what was asked.
  return SendRemembered(MSGID_CHECK_OUT, body,
                        {replaceMode, writableOnRetrieval_, checkInMode_, std::string(), versions});
}

std::optional<std::string> CBrannockDoc::FilesBody(std::uint32_t id, const ProjectDocumentList& documents,
                                                   const std::string& folder, std::vector<std::int64_t>* sizes) {
  // An unknown project refuses the body before any local file is opened.
  if (tree_.FindProjectByPath(documents.GetProjectIndexName()) == nullptr) return std::nullopt;
  const auto rows = ReadFileRows(folder, documents);
  if (!rows) return std::nullopt;
  // Sizes are appended, not replaced, and only when a vector is given; the step executor passes
  // none because its split is already done.
  if (sizes != nullptr) {
    for (const RequestBodies::FileRow& row : *rows) sizes->push_back(row.size);
  }
  // Any id other than the add id produces a check-in body.
  return id == MSGID_ADD_DOCUMENTS ? RequestBodies::AddDocuments(folder, documents.GetProjectIndexName(), *rows)
                                   : RequestBodies::CheckInDocuments(folder, documents.GetProjectIndexName(), *rows);
}

std::string CBrannockDoc::CheckInFolder(const std::string& projectIndexName) {
  const ProjectNode* project = tree_.FindProjectByPath(projectIndexName);
  // An empty folder for an unknown project makes ReadFileRows refuse, so the check-in sends
  // nothing.
  return project == nullptr ? std::string() : project->GetLocalFolder();
}

bool CBrannockDoc::SendCheckInDocuments(const ProjectDocumentList& documents, std::int32_t checkInMode) {
  if (IsLinkEnded()) return false;
  const std::string folder = CheckInFolder(documents.GetProjectIndexName());
  std::vector<std::int64_t> sizes;
  // Every file is checked before any step goes: a check-in that cannot be sent whole sends nothing.
  const std::optional<std::string> body = FilesBody(MSGID_CHECK_IN, documents, folder, &sizes);
  if (!body) return false;
  // Set only after the body is built, so a refused check-in leaves the previous mode in place.
  checkInMode_ = checkInMode;
  const std::vector<ProjectDocumentList> steps = DocumentSteps::Split(documents, sizes);
  if (steps.size() > 1) {
    return QueueDocumentSteps(Instruction::kCheckInDocuments, steps, folder,
                              {replaceMode_, writableOnRetrieval_, checkInMode, false, false});
  }
  return SendRemembered(MSGID_CHECK_IN, *body, {replaceMode_, writableOnRetrieval_, checkInMode, folder});
}

// ---- operations on many documents, in steps -----------------------------------------

bool CBrannockDoc::QueueDocumentSteps(std::int32_t kind, const std::vector<ProjectDocumentList>& steps,
                                      const std::string& folder, const BatchSettings& settings) {
  // Callers queue only when Split gave more than one step, so steps.front() exists; the batch's
  // first instruction takes the project's index name.
  InstructionBatch batch;
  batch.GetInstruction(0)->SetIndexName(steps.front().GetProjectIndexName());
  // The first step waits on instruction 0 and each later step on the one added just before it.
  AppendDocumentSteps(batch, kind, steps, 0, 0, folder);
  return QueueBatch(std::move(batch), settings);
}

void CBrannockDoc::AppendDocumentSteps(InstructionBatch& batch, std::int32_t kind,
                                       const std::vector<ProjectDocumentList>& steps, std::size_t from, int after,
                                       const std::string& folder) {
  for (std::size_t i = from; i < steps.size(); ++i) {
    Instruction instruction;
    instruction.SetKind(kind);
    // Each step waits for the one before, so a cancel finds the rest unsent.
    instruction.SetPrerequisite(i == from ? after : batch.GetCount() - 1);
    instruction.SetName(DocumentSteps::Name(steps[i]));
    instruction.SetIndexName(steps[i].GetProjectIndexName());
    // The same folder goes in both fields: a retrieval step reads the target, an add step the
    // source.
    instruction.SetTargetFolder(folder);
    instruction.SetSourceFolder(folder);
    instruction.SetDocuments(steps[i]);
    batch.AddInstruction(instruction);
  }
}

// Returns false only for a gone link; any other outcome, including a step finished as failed,
// returns true so the batch can move on.
bool CBrannockDoc::ExecuteDocumentStep(InstructionBatch& batch, int index) {
  // The step before only orders this one: its failure leaves these documents to go.
  if (IsLinkEnded()) return false;   // the pump tells and closes a gone link
  const Instruction& instruction = *batch.GetInstruction(index);
  // A step already sent is left alone, so calling again for the same index never sends twice.
  if (instruction.IsSent()) return true;
  const ProjectDocumentList& documents = instruction.GetDocuments();
  // Without documents the request would ask for nothing (a retrieval: the whole project).
  if (documents.GetCount() == 0) {
    FinishInstruction(batch, index, false);
    return true;
  }
  // The memory is built fresh from the batch's settings for every step, so one step's reply cannot
  // change another's.
  const BatchSettings settings = SettingsOf(batch);
  RequestMemory memory{settings.replaceMode, settings.writable, settings.checkInMode, std::string()};
  // Starts as a retrieval; the switch overrides the id for check-out, check-in and the default
  // branch, which treats every other kind as an add.
  std::uint32_t id = MSGID_RETRIEVE;
  std::optional<std::string> body;
  switch (instruction.GetKind()) {
    case Instruction::kGetDocuments:
      memory.folder = instruction.GetTargetFolder();
      body = RequestBodies::GetDocuments(documents.GetProjectIndexName(), DocumentVersions(documents));
      break;
    case Instruction::kCheckOutDocuments:
      id = MSGID_CHECK_OUT;
      memory.checkOutVersions = settings.checkOutVersions;
      body = RequestBodies::CheckOutDocuments(documents.GetProjectIndexName(),
                                              DocumentVersions(documents, settings.checkOutVersions),
                                              settings.referencing, settings.referenced);
      break;
    case Instruction::kCheckInDocuments:
      id = MSGID_CHECK_IN;
      // Read now: the files are sent as they are when their step goes.
      memory.folder = CheckInFolder(documents.GetProjectIndexName());
      body = FilesBody(id, documents, memory.folder);
      break;
    default:
      id = MSGID_ADD_DOCUMENTS;
      memory.folder = instruction.GetSourceFolder();
      body = FilesBody(id, documents, memory.folder);
      break;
  }
  // A step whose files cannot be read is finished as failed without sending, and the batch still
  // goes on.
  if (!body) {
    FinishInstruction(batch, index, false);
    return true;
  }
  const std::optional<std::uint32_t> stamp = SendStepRequest(batch, index, id, *body);
  // Memory is kept only for a step the link took.
  if (stamp) requestMemory_[*stamp] = std::move(memory);
  return true;
}

bool CBrannockDoc::IsUndoCheckOutServed() const {
  // The ended-link check comes first, so the connection is not asked for capabilities once the
  // link is gone.
  return !IsLinkEnded() && connection_->GetServerCapabilities().Has(WireExtension::kUndoCheckOut);
}

bool CBrannockDoc::SendUndoCheckOut(const ProjectDocumentList& documents, bool replaceWithLatest) {
  // Refused when the server does not offer undoing a check-out or the project is unknown; nothing
  // is sent either way.
  if (!IsUndoCheckOutServed()) return false;
  const ProjectNode* project = tree_.FindProjectByPath(documents.GetProjectIndexName());
  if (project == nullptr) return false;
  std::vector<std::string> names;
  for (int i = 0; i < documents.GetCount(); ++i) names.push_back(documents.GetAt(i)->GetName());
  // The replace mode says what becomes of the local copies: replaced, or kept.
  return SendRemembered(MSGID_UNDO_CHECK_OUT, RequestBodies::UndoCheckOut(documents.GetProjectIndexName(), names),
                        {replaceWithLatest ? kFetchReplaceMode : 0, false, checkInMode_,
                         project->GetLocalFolder()});
}

bool CBrannockDoc::SendListVersions(const std::string& projectIndexName) {
  return SendRequest(MSGID_LIST_VERSIONS, RequestBodies::ListVersions(projectIndexName)).has_value();
}

bool CBrannockDoc::SendGetVersion(const std::string& projectIndexName, const std::string& name,
                                  std::int32_t version, const std::string& folder,
                                  VersionDeliveries::Received received) {
  // An empty folder or an unsafe name is refused before anything is sent.
  if (folder.empty() || !IsValidStoredName(name)) return false;
  const std::optional<std::uint32_t> stamp =
      SendRequest(MSGID_RETRIEVE, RequestBodies::GetDocuments(projectIndexName, {{name, version}}));
  if (!stamp) return false;
  // The memory and the expected delivery share the stamp, so the reply finds both; replace mode 0
  // is recorded.
  requestMemory_[*stamp] = {0, false, checkInMode_, folder};
  versionDeliveries_.Expect(*stamp, std::move(received));
  return true;
}

bool CBrannockDoc::SendDeleteProject(const std::string& parentIndexName, const std::string& projectIndexName) {
  const ProjectNode* project = tree_.FindProjectByPath(projectIndexName);
  // Refused without the publisher flag, on a gone link or for an unknown project.
  if (!publisher_ || IsLinkEnded() || project == nullptr) return false;
  RequestMemory memory;
  memory.subject = project->GetName();
  // The local copies are gathered from the list cache for the project's nodes before sending,
  // since the project will not be in the tree when the reply comes.
  memory.localCopies = DeletedProjectCopies::Find(*project, [this](const ProjectNode& node, ProjectDocumentList& list) {
    return listCache_.GetProjectDocumentList(node.GetIndexName(), tree_, libraryFolder_, list);
  });
  return SendRemembered(MSGID_DELETE_PROJECT, RequestBodies::DeleteProject(parentIndexName, projectIndexName),
                        std::move(memory));
}

bool CBrannockDoc::SendDeleteDocuments(const ProjectDocumentList& documents) {
  const ProjectNode* project = tree_.FindProjectByPath(documents.GetProjectIndexName());
  if (!publisher_ || IsLinkEnded() || project == nullptr) return false;
  std::vector<std::string> indexNames;
  for (int i = 0; i < documents.GetCount(); ++i) indexNames.push_back(documents.GetAt(i)->GetIndexName());
  const std::string body = RequestBodies::DeleteDocuments(documents.GetProjectIndexName(), indexNames);
  RequestMemory memory;
  // Only the count and the project's name are remembered.
  memory.documents = documents.GetCount();
  memory.subject = project->GetName();
  return SendRemembered(MSGID_DELETE_DOCUMENTS, body, std::move(memory));
}

bool CBrannockDoc::SendRenameProject(const std::string& projectIndexName, const std::string& newName) {
  const ProjectNode* project = tree_.FindProjectByPath(projectIndexName);
  if (!publisher_ || IsLinkEnded() || project == nullptr) return false;
  RequestMemory memory;
  // The subject is already a full phrase naming the kind and old name.
  memory.subject = "the project \"" + project->GetName() + "\"";
  memory.newName = newName;
  return SendRemembered(MSGID_RENAME_PROJECT, RequestBodies::RenameProject(projectIndexName, newName),
                        std::move(memory));
}

bool CBrannockDoc::SendRenameDocument(const std::string& projectIndexName, const std::string& documentIndexName,
                                      const std::string& currentName, const std::string& newName) {
  // Only the current name is remembered; the project is checked to exist but its name is not kept.
  if (!publisher_ || IsLinkEnded() || tree_.FindProjectByPath(projectIndexName) == nullptr) return false;
  RequestMemory memory;
  memory.subject = "the document \"" + currentName + "\"";
  memory.newName = newName;
  return SendRemembered(MSGID_RENAME_DOCUMENT,
                        RequestBodies::RenameDocument(projectIndexName, documentIndexName, newName), std::move(memory));
}

void CBrannockDoc::ForgetListRequest(const std::string& projectIndexName) {
  pendingListRequests_.erase(projectIndexName);
}

void CBrannockDoc::ForgetListRequestByStamp(std::uint32_t stamp) {
  // Drops every entry whose stamp matches; a stamp that is not pending removes nothing.
  std::erase_if(pendingListRequests_, [stamp](const auto& pending) { return pending.second == stamp; });
}

void CBrannockDoc::ForgetAllListRequests() {
  pendingListRequests_.clear();
  // Resets the marker to the current logon, so entries added afterwards count as pending.
  listRequestsLogon_ = logons_;
}

bool CBrannockDoc::IsListRequestPending(const std::string& projectIndexName) const {
  // Entries from an earlier logon never count as pending, even before SendListDocuments clears
  // them.
  return listRequestsLogon_ == logons_ && pendingListRequests_.count(projectIndexName) != 0;
}
