// The replies about files on the user's disk, and the deletion and renaming replies.
// The modes, writable choice and folders a reply works with are the ones its own
// request was sent with (kept by stamp); the document's current values stand in
// only for a request that left none.
#include "client/document/CBrannockDoc.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <vector>

#include "client/document/CBrannockApp.h"
#include "client/document/DeletedProjectCopies.h"
#include "client/document/FilePlacement.h"
#include "client/document/HeldWorkingCopies.h"
#include "client/document/ReadOnlyMarking.h"
#include "client/document/TemporaryFiles.h"
#include "client/link/ReplyMessages.h"
#include "client/records/FieldCursor.h"
#include "common/MessageIds.h"
#include "common/NameValidation.h"
#include "common/QuotedLines.h"
#include "common/RecordFields.h"
#include "common/RecordRows.h"
#include "common/StringHelpers.h"
#include "platform/fs.h"
#include "platform/Notifier.h"

namespace {

// A reply that lists documents: the project's index name and the row count on the
// first line, then the rows present, one a line (blank lines skipped).
struct DocumentRows {
  // hasProject is false when the header has no readable first field. The project is then never
  // looked up.
  bool hasProject = false;
  std::string project;
  std::size_t count = 0;
  std::vector<std::string> rows;

  // The rows the count covers.
  std::size_t Counted() const { return std::min(rows.size(), count); }
};

DocumentRows ReadDocumentRows(const std::string& body) {
  DocumentRows read;
  std::vector<std::string> lines = SplitRecordRows(body);
  if (lines.empty()) return read;
  std::int32_t count = 0;
  FieldCursor header(lines.front());
  read.hasProject = header.String(read.project).Ok();
  header.Int(count);
  // A negative or unreadable count is taken as 0, so no row is handled as counted, though every
  // row still reaches TemporaryPathsOf.
  read.count = count > 0 ? static_cast<std::size_t>(count) : 0;
  // Lines after the header that hold only spaces, tabs or carriage returns are dropped, and the
  // rest keep their order. With a count of 2 and three rows, Counted() is 2; with a count of 3 and
  // two rows, it is also 2.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].find_first_not_of(" \t\r") != std::string::npos) read.rows.push_back(std::move(lines[i]));
  }
  return read;
}

// The temporary path of every 5022 / 5024 row, counted or not, sent or not.
std::vector<std::string> TemporaryPathsOf(const std::vector<std::string>& rows) {
  // Each row is read as a name, two integers, then the temporary path. Rows past the count are
  // included, so the temporary file of every row can be deleted. Rows with no path are skipped.
  std::vector<std::string> paths;
  for (const std::string& row : rows) {
    std::string name;
    std::string path;
    FieldCursor(row).String(name).SkipInt().SkipInt().String(path);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

// The names of the rows whose file the library sent.
std::vector<std::string> ReceivedNames(const DocumentRows& read) {
  // The second integer is the sent flag, and only counted rows with a non-zero flag are named.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < read.Counted(); ++i) {
    std::string name;
    std::int32_t ok = 0;
    FieldCursor(read.rows[i]).String(name).SkipInt().Int(ok);
    if (ok != 0) names.push_back(std::move(name));
  }
  return names;
}

// The number a body holds when it is one integer and nothing else.
std::optional<int> SingleInteger(std::string body) {
  // " 21 " gives 21 and "+7" gives 7. "21 more", "", "+" or a number past int's range give
  // nothing, because from_chars must consume the whole trimmed text.
  TrimString(body);
  const char* first = body.data() + (!body.empty() && body.front() == '+' ? 1 : 0);
  const char* last = body.data() + body.size();
  int number = 0;
  const auto [end, error] = std::from_chars(first, last, number);
  if (first == last || error != std::errc() || end != last) return std::nullopt;
  return number;
}

}  // namespace

// ---- 5022 / 5024 ------------------------------------------------------------------

std::set<std::string> CBrannockDoc::KeepWorkingCopies(std::uint32_t stamp, const std::string& projectIndexName,
                                                       const std::string& projectName, const std::string& folder,
                                                       const std::vector<std::string>& received) {
  // Returns the names to leave untouched. The set is empty when the project's document list cannot
  // be had, when the user holds none of the received documents in the folder, or when the user
  // chooses to replace them.
  ProjectDocumentList list;
  if (!listCache_.GetProjectDocumentList(projectIndexName, tree_, libraryFolder_, list)) return {};
  const std::vector<std::string> held = HeldWorkingCopies::Find(list, userText_, folder, received);
  if (held.empty()) return {};
  // The steps of one retrieval share the first answer.
  std::optional<bool>* batchAnswer = FindHeldCopiesAnswer(stamp);
  bool replace = false;
  // The answer is stored per stamp: the first step asks and stores the answer, and later steps of
  // the same retrieval reuse it. When the stamp has no answer slot, the question is asked every
  // time.
  if (batchAnswer != nullptr && batchAnswer->has_value()) {
    replace = **batchAnswer;
  } else {
    replace = platform::Notify({HeldWorkingCopies::QuestionText(projectName, held), displayName_,
                                platform::NotifyIcon::Warning,
                                platform::NotifyButtons::YesNo}) == platform::NotifyAnswer::Yes;
    if (batchAnswer != nullptr) *batchAnswer = replace;
  }
  if (replace) return {};
  return std::set<std::string>(held.begin(), held.end());
}

// Reads the rows and places each sent file in the chosen folder. It then deletes the temporary
// files, reports the counts, marks the instruction and hands the first placed path to this stamp's
// version delivery.
void CBrannockDoc::OnDocumentFilesReply(const Msg& reply, bool readOnly, bool checkOut) {
  const std::uint32_t stamp = reply.GetOriginalStamp();
  const DocumentRows read = ReadDocumentRows(reply.GetBodyText());
  const ProjectNode* node = read.hasProject ? tree_.FindProjectByPath(read.project) : nullptr;

  FilePlacementSettings settings;
  settings.temporaryFolder = TemporaryFiles(app_.GetWorkingDirectory()).GetFolder();
  // With no known project nothing is placed, but the temporary files of every row are still
  // deleted, and both the instruction and the version delivery fail.
  if (node == nullptr) {
    ReplyMessages none{std::string()};
    FilePlacement(settings, none).DeleteTemporaryFiles(TemporaryPathsOf(read.rows));
    MarkInstructionFailed(stamp, false);
    versionDeliveries_.Fail(stamp);
    return;
  }
  const RequestMemory* memory = FindRequestMemory(stamp);
  // The folder is chosen in this order: the instruction's target folder, then for a retrieval the
  // folder its request remembered, then the project's local folder. A check-out never uses the
  // remembered folder.
  settings.folder = GetInstructionTargetFolder(stamp);
  if (settings.folder.empty() && !checkOut && memory != nullptr) settings.folder = memory->folder;
  if (settings.folder.empty()) settings.folder = node->GetLocalFolder();
  settings.backupRoot = GetUserBackupRoot();
  settings.shownPath = tree_.GetShownPath(read.project);
  settings.shownPath.insert(settings.shownPath.begin(), connectionName_);
  settings.ownFolder = TellsWhereFilesWent(stamp) && IsClientOwnFolder(settings.folder);
  // The remembered replace mode and writable choice win over the document's current values. For a
  // check-out, readOnly stays the false that Dispatch passes.
  settings.replaceMode = memory != nullptr ? memory->replaceMode : replaceMode_;
  settings.readOnly = memory != nullptr && !checkOut ? !memory->writable : readOnly;
  settings.checkOut = checkOut;
  // A check-out, or a retrieval of writable copies, changes what the project's lists
  // show: both are asked for at once, answered while the files are placed.
  if (!settings.readOnly) {
    SendListVersions(read.project);
    SendListDocuments(read.project);
  }
  ReplyMessages messages(node->GetName());
  FilePlacement placement(settings, messages);

  // A retrieval never silently replaces the working copy of a document the user holds.
  const std::set<std::string> keptWorkingCopies =
      checkOut ? std::set<std::string>()
               : KeepWorkingCopies(stamp, read.project, node->GetName(), settings.folder, ReceivedNames(read));
  const bool folderMade = placement.MakeFolder();
  std::vector<std::string> placedPaths;
  std::vector<std::string> versionNotes;
  int placed = 0;
  int notPlaced = 0;
  // If the folder could not be made, the loop stops before the first row, so nothing is placed or
  // counted.
  for (std::size_t i = 0; folderMade && i < read.Counted(); ++i) {
    std::string name;
    std::int32_t version = 0;
    std::int32_t ok = 0;
    std::string temporaryPath;
    FieldCursor(read.rows[i]).String(name).Int(version).Int(ok).String(temporaryPath);
    // Version notes are gathered only for the sent rows of a check-out whose request left a
    // memory.
    if (ok != 0 && checkOut && memory != nullptr) {
      if (const std::optional<std::string> note = memory->checkOutVersions.Note(name, version)) {
        versionNotes.push_back(*note);
      }
    }
    if (ok == 0) {
      placement.NoteRefused(name);
      ++notPlaced;
    } else if (keptWorkingCopies.count(name) == 0) {
      // A kept working copy is neither placed nor counted as refused.
      if (placement.Place(name, temporaryPath)) {
        ++placed;
        placedPaths.push_back(EnsureTrailingBackslash(settings.folder) + name);
      } else {
        ++notPlaced;
      }
    }
  }
  // Finish returns the paths whose old copy was kept in place of the new one. They are filtered
  // out of placedPaths below.
  const std::vector<std::string> kept = placement.Finish();
  placement.TellWhereFilesWent();
  // Temporary files are deleted after placing, for every row, counted or not.
  placement.DeleteTemporaryFiles(TemporaryPathsOf(read.rows));

  if (!messages.IsEmpty()) ShowInformation(messages.Take());
  if (folderMade) {
    // A copy fetched to be opened or compared lies in the program's own temporary
    // files: the user has no use for that folder's name.
    const bool temporary = EnsureTrailingBackslash(settings.folder).rfind(
                               EnsureTrailingBackslash(settings.temporaryFolder), 0) == 0;
    // Both sides of the prefix test carry a trailing backslash, so "C:\Tmp\a\" starts with
    // "C:\Tmp\" while "C:\Tmp2\" does not. A match sends an empty subject to CountDone.
    CountDone(stamp, checkOut ? DoneNotice::Operation::kCheckOut : DoneNotice::Operation::kRetrieve,
              temporary ? std::string() : settings.folder, placed, notPlaced, versionNotes);
  }
  // A folder that could not be made placed nothing: the instruction failed. Rows
  // that failed one by one leave it succeeded (later steps wait on it).
  if (folderMade) {
    MarkInstructionDone(stamp, read.project, true);
  } else {
    MarkInstructionFailed(stamp, false);
  }
  // The folders are compared without trailing backslashes, so "C:\Work" and "C:\Work\" count as
  // the same folder. Only then is the local file list view told.
  if (!shownLocalFolder_.empty() && StripTrailingBackslash(shownLocalFolder_) == StripTrailingBackslash(settings.folder)) {
    SendHint(MSGID_RETRIEVED_DOCUMENTS, UpdateHint::kLocalFileListView);
  }
  // A fetched version is there once its file was placed and no replacement kept the old one.
  std::erase_if(placedPaths, [&kept](const std::string& path) {
    return std::find(kept.begin(), kept.end(), path) != kept.end();
  });
  // Only the first remaining placed path is delivered, or an empty string when none remained.
  versionDeliveries_.Deliver(stamp, placedPaths.empty() ? std::string() : placedPaths.front());
}

std::string CBrannockDoc::GetUserBackupRoot() {
  // The profile lock is held while the current user is read. With no current user, the backup root
  // is empty.
  platform::CriticalSection::Lock lock(app_.GetProfileLock());
  const UserProfile* user = app_.GetCurrentUser();
  return user == nullptr ? std::string() : user->GetBackupRoot();
}

// ---- 5027 / 5019 ------------------------------------------------------------------

void CBrannockDoc::OnCheckInReply(const Msg& reply) {
  const RequestMemory* memory = FindRequestMemory(reply.GetOriginalStamp());
  // Only check-in mode 1 marks the checked-in copies read-only. A request with no memory uses the
  // document's current mode.
  const std::int32_t checkInMode = memory != nullptr ? memory->checkInMode : checkInMode_;
  OnLocalCopiesReply(reply, ReadOnlyMarking::kCheckInNotMarked, checkInMode == 1, MSGID_CHECK_IN_RESULT);
}

void CBrannockDoc::OnAddDocumentsReply(const Msg& reply) {
  // Added documents are always marked read-only.
  OnLocalCopiesReply(reply, ReadOnlyMarking::kAddNotMarked, true, MSGID_ADD_DOCUMENTS_RESULT);
}

// Handles check-in and add replies alike. `hint` is the reply's id, and it also picks which
// operation is counted.
void CBrannockDoc::OnLocalCopiesReply(const Msg& reply, const char* notMarkedText, bool mark, int hint) {
  const std::uint32_t stamp = reply.GetOriginalStamp();
  const DocumentRows read = ReadDocumentRows(reply.GetBodyText());
  const ProjectNode* node = FindRepliedProject(stamp, read.hasProject, read.project);
  if (node == nullptr) return;
  const RequestMemory* memory = FindRequestMemory(stamp);
  // The folder order differs from a retrieval: the remembered folder first, then the instruction's
  // source folder, then the project's local folder.
  std::string folder = memory != nullptr ? memory->folder : std::string();
  if (folder.empty()) folder = GetInstructionSourceFolder(stamp);
  if (folder.empty()) folder = node->GetLocalFolder();

  ReplyMessages messages(node->GetName());
  ReadOnlyMarking marking(folder, notMarkedText, mark, messages);
  int accepted = 0;
  int refused = 0;
  for (std::size_t i = 0; i < read.Counted(); ++i) {
    std::string name;
    std::int32_t ok = 0;
    std::int32_t error = 0;
    // Each row holds a name, a string, two integers, then the accepted flag and the error number.
    // A refused row gets the server text for its error; an accepted row gets none.
    FieldCursor(read.rows[i]).String(name).SkipString().SkipInt().SkipInt().Int(ok).Int(error);
    marking.Row(name, ok != 0, ok != 0 ? std::string() : GetServerErrorText(error));
    // The accepted flag picks which counter is incremented.
    ++(ok != 0 ? accepted : refused);
  }
  if (!messages.IsEmpty()) ShowInformation(messages.Take());
  CountDone(stamp, hint == MSGID_ADD_DOCUMENTS_RESULT ? DoneNotice::Operation::kAdd : DoneNotice::Operation::kCheckIn,
            folder, accepted, refused);
  FinishLocalCopiesReply(stamp, read.project, hint);
}

// Fails the instruction when the header named no project, or one that is not in the tree. Callers
// stop on null.
const ProjectNode* CBrannockDoc::FindRepliedProject(std::uint32_t stamp, bool hasProject, const std::string& project) {
  const ProjectNode* node = hasProject ? tree_.FindProjectByPath(project) : nullptr;
  if (node == nullptr) MarkInstructionFailed(stamp, false);
  return node;
}

void CBrannockDoc::FinishLocalCopiesReply(std::uint32_t stamp, const std::string& project, int hint) {
  // The instruction is marked done with the project's index name. Both lists are then asked for,
  // and three views are hinted with the reply's id.
  MarkInstructionDone(stamp, project, true);
  SendListDocuments(project);
  SendListVersions(project);
  for (std::uint32_t view : {UpdateHint::kTreeView, UpdateHint::kDocumentListView, UpdateHint::kLocalFileListView}) {
    SendHint(hint, view);
  }
}

// ---- 5105 -------------------------------------------------------------------------

void CBrannockDoc::OnUndoCheckOutReply(const Msg& reply) {
  const std::uint32_t stamp = reply.GetOriginalStamp();
  const DocumentRows read = ReadDocumentRows(reply.GetBodyText());
  const ProjectNode* node = FindRepliedProject(stamp, read.hasProject, read.project);
  if (node == nullptr) return;
  const RequestMemory* memory = FindRequestMemory(stamp);
  const std::string folder = memory != nullptr ? memory->folder : node->GetLocalFolder();
  // Copies are fetched again only when the request remembered a non-zero replace mode and a
  // folder. Otherwise accepted rows are only marked read-only where they lie.
  const bool replace = memory != nullptr && memory->replaceMode != 0 && !folder.empty();

  ReplyMessages messages(node->GetName());
  ReadOnlyMarking marking(folder, kUndoNotMarked, true, messages);
  int refused = 0;
  ProjectDocumentList latest;
  latest.SetProjectName(node->GetName());
  latest.SetProjectIndexName(read.project);
  for (std::size_t i = 0; i < read.Counted(); ++i) {
    std::string name;
    std::int32_t error = 0;
    FieldCursor(read.rows[i]).String(name).Int(error);
    // Each row is a name and an error number, and a non-zero error refuses the row.
    if (error != 0) {
      marking.Row(name, false, GetServerErrorText(error));
      ++refused;
    } else if (replace) {
      DocumentVersionEntry entry;
      entry.SetName(name);
      entry.SetVersion(0);  // the latest
      latest.Add(entry);
    } else if (!folder.empty() && IsValidStoredName(name) &&
               platform::fs::IsFile(EnsureTrailingBackslash(folder) + name)) {
      marking.Row(name, true, "");  // a copy that is not there has nothing to keep
    }
  }
  if (!messages.IsEmpty()) ShowInformation(messages.Take());
  // Counted as done are all counted rows less the refused ones, whether they were marked, queued
  // for fetching or skipped.
  CountDone(stamp, DoneNotice::Operation::kUndoCheckOut, folder, static_cast<int>(read.Counted()) - refused, refused);
  // The lists asked for first come back first: the retrieval then finds the documents free.
  FinishLocalCopiesReply(stamp, read.project, MSGID_CHECK_IN_RESULT);
  if (latest.GetCount() > 0) {
    // Writable is switched off before SendGetDocuments, so the fetch goes out with writable off.
    SetWritableOnRetrieval(false);
    SendGetDocuments(latest, kFetchReplaceMode);
  }
}

// ---- deletion and renaming --------------------------------------------------------

void CBrannockDoc::OnDeleteProjectReply(const Msg& reply) {
  OnProjectChangedReply(reply, reply.GetMessageId() == MSGID_DELETE_PROJECT_FAILED);
}

void CBrannockDoc::OnRenameProjectReply(const Msg& reply) {
  OnProjectChangedReply(reply, reply.GetMessageId() == MSGID_RENAME_PROJECT_FAILED);
}

void CBrannockDoc::OnProjectChangedReply(const Msg& reply, bool refused) {
  // Deletion and rename are told apart by the id, because both kinds of reply arrive here with
  // only a refused flag.
  const bool deletion =
      reply.GetMessageId() == MSGID_PROJECT_DELETED || reply.GetMessageId() == MSGID_DELETE_PROJECT_FAILED;
  // Status notices need the request's memory. Without it, only the report or the tree refresh
  // below follows.
  if (const RequestMemory* memory = FindRequestMemory(reply.GetOriginalStamp())) {
    if (!deletion) {
      ShowRenameNotice(*memory, refused);
    } else {
      const DeletedProjectCopies::Released released =
          refused ? DeletedProjectCopies::Released() : DeletedProjectCopies::Release(memory->localCopies);
      app_.ShowStatusNotice(DeletedProjectCopies::Text(memory->subject, !refused, released));
    }
  }
  std::string text = reply.GetBodyText();
  if (refused) {
    // A refusal carries an error number, a report, or (a rename) nothing at all.
    if (const std::optional<int> number = SingleInteger(text)) text = GetServerErrorText(*number);
    if (text.empty() && reply.GetMessageId() == MSGID_RENAME_PROJECT_FAILED) text = kProjectRenameRefused;
    MarkInstructionFailed(reply.GetOriginalStamp(), false);
  } else {
    // A success marks the instruction done with an empty index name.
    MarkInstructionDone(reply.GetOriginalStamp(), std::string(), true);
  }
  // An empty text refreshes the project tree. A non-empty text is reported instead, and the tree
  // is not asked for here.
  if (text.empty()) {
    RequestProjectTree(true);
  } else {
    ShowReport(text);
  }
}

// A deletion reply is never treated as refused here; a partial deletion shows up only as report
// text.
void CBrannockDoc::OnDeleteDocumentsReply(const Msg& reply) { OnDocumentsChangedReply(reply, false, false); }

void CBrannockDoc::OnRenameDocumentReply(const Msg& reply) {
  OnDocumentsChangedReply(reply, true, reply.GetMessageId() == MSGID_RENAME_DOCUMENT_FAILED);
}

void CBrannockDoc::OnDocumentsChangedReply(const Msg& reply, bool reasonField, bool refused) {
  const std::uint32_t stamp = reply.GetOriginalStamp();
  QuotedLines lines(reply.GetBodyText());
  std::string header;
  std::string project;
  // The first line names the project. Everything after it is report text, or for a rename a quoted
  // reason field.
  const bool hasProject = lines.Next(header) && FieldCursor(header).String(project).Ok();
  const ProjectNode* node = hasProject ? tree_.FindProjectByPath(project) : nullptr;
  if (node == nullptr) {
    MarkInstructionFailed(stamp, false);
    return;
  }
  std::string text = lines.Rest();
  if (reasonField) {
    std::string reason;
    ReadStringField(reason, text);
    text = reason;
  }
  // The report goes through ShowReport, where a dependents refusal becomes a warning.
  if (!text.empty()) ShowReport(text);
  if (const RequestMemory* memory = FindRequestMemory(stamp)) {
    ShowDocumentsChangedNotice(stamp, *memory, reasonField, refused, !text.empty());
  }
  if (refused) {
    MarkInstructionFailed(stamp, false);
  } else {
    MarkInstructionDone(stamp, project, true);
  }
  // The lists and the same three view hints follow whether or not the change was refused.
  SendListDocuments(project);
  SendListVersions(project);
  for (std::uint32_t view : {UpdateHint::kTreeView, UpdateHint::kDocumentListView, UpdateHint::kLocalFileListView}) {
    SendHint(MSGID_CHECK_IN_RESULT, view);
  }
}

void CBrannockDoc::ShowRenameNotice(const RequestMemory& memory, bool refused) {
  // A subject X with the new name Y gives the notice: Renamed X to "Y".
  app_.ShowStatusNotice(refused ? "Not renamed: " + memory.subject
                                : "Renamed " + memory.subject + " to \"" + memory.newName + "\"");
}

void CBrannockDoc::ShowDocumentsChangedNotice(std::uint32_t stamp, const RequestMemory& memory, bool rename,
                                              bool refused, bool reported) {
  if (rename) {
    ShowRenameNotice(memory, refused);
  } else if (reported) {
    // The report names what stayed; how many went is not told.
    app_.ShowStatusNotice("Not every document was deleted from the project \"" + memory.subject +
                          "\": see the report");
  } else {
    // A deletion with no report counts every requested document as done and none as refused.
    CountDone(stamp, DoneNotice::Operation::kDelete, "\"" + memory.subject + "\"", memory.documents, 0);
  }
}
