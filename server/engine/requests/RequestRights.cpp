/*
 * Checks, before a handler runs, that the account holds the role the request table asks for in the
 * project the request names. RefuseOutsideRights finds the request's entry and reads the project
 * name from the body field the entry gives. It then takes the project's chain from ProjectChain
 * and compares the role that one snapshot of the group table gives over that chain. When the role
 * falls short, it lists no documents, runs the handler under a HiddenProject, or sends the failure
 * reply with a body RefusalBody builds for that reply kind. Holds and SightOf answer the same
 * questions for handlers.
 */
#include "server/engine/requests/RequestRights.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/QuotedLines.h"
#include "common/RecordFields.h"
#include "common/RecordRows.h"
#include "common/RequestTable.h"
#include "common/ResultCodes.h"
#include "platform/fs.h"
#include "server/engine/connections/FileListBody.h"
#include "server/engine/connections/RTE.h"
#include "server/engine/requests/LibraryRequests.h"
#include "server/engine/requests/RequestDispatcher.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/HiddenProject.h"

namespace {

// Replies whose bodies are report lines carry the refusal as a whole CRLF-ended line.
const std::string kRefusedLine = std::string(kRightsRefusedLine) + "\r\n";
constexpr const char* kReportSeparator = "---------------------------------------------------------\r\n";

// Reads fields 0 through `index` in turn, each ReadStringField handing back the rest of the text,
// and returns the last one read. For example, index 1 on a body starting "P","Q" gives Q.
std::string LeadingStringField(const std::string& body, int index) {
  std::string rest = body;
  std::string field;
  for (int i = 0; i <= index; ++i) rest = ReadStringField(field, rest);
  return field;
}

// Whether a group of the account covers a project below `project`, which the tree
// then lists so that it can reach that one.
bool ReachesCoveredProject(CWexmoorDoc& document, const GroupTable& groups, int account, const std::string& project) {
  // The account reaches `project` when it appears in the chain of any subtree one of its groups
  // covers. SightOf and RefuseOutsideRights only get here after the account was found to hold no
  // role over the project's own chain.
  for (const GroupRight& right : groups.RightsOf(account)) {
    const std::vector<std::string> chain = document.ProjectChain(right.subtree);
    if (std::find(chain.begin(), chain.end(), project) != chain.end()) return true;
  }
  return false;
}

// The bare refusal code as a single int field, for replies that carry only a code.
std::string CodeBody() { return AppendIntField(kRightsRefusedCode, ""); }

// 5105: each document asked for (as far as the count goes) with the code; none given back.
std::string UndoCheckOutRefusal(const std::string& body, const std::string& project) {
  // The first row holds the project and the declared count, and each later row starts with a
  // document name. At most `count` rows are answered, and the header gives the number actually
  // carried. For example, count 1 with rows "a.txt" and "b.txt" answers only a.txt and sends
  // "project",1. With no rows at all, count stays 0 and only the header is sent.
  const std::vector<std::string> rows = SplitRecordRows(body);
  std::string ignored;
  std::int32_t count = 0;
  if (!rows.empty()) ReadIntField(count, ReadStringField(ignored, rows.front()));
  std::string reply;
  std::int32_t carried = 0;
  for (std::size_t i = 1; i < rows.size() && carried < count; ++i, ++carried) {
    std::string name;
    ReadStringField(name, rows[i]);
    reply += EndRecord(AppendIntField(kRightsRefusedCode, AppendStringField(name, "")));
  }
  return EndRecord(AppendIntField(carried, AppendStringField(project, ""))) + reply;
}

// 5019 and 5027: a row per file received, none stored.
std::string DeliveryRefusal(const std::string& body, const std::string& project) {
  // Unlike the undo refusal, every row after the header gets a refusal row, whatever count the
  // header declares. Each row is the name, an empty string, -1 and 0, then false and the refusal
  // code.
  const std::vector<std::string> rows = SplitRecordRows(body);
  std::string reply;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::string name;
    ReadStringField(name, rows[i]);
    std::string row = AppendIntField(0, AppendIntField(-1, AppendStringField("", AppendStringField(name, ""))));
    reply += EndRecord(AppendIntField(kRightsRefusedCode, AppendBoolField(false, row)));
  }
  // The delivered files were already received into temporary paths, and deleting them here leaves
  // the library as it was. Empty paths are skipped.
  for (const std::string& path : TemporaryPathsOf(body)) {
    if (!path.empty()) platform::fs::DeleteFile(path);
  }
  // The count leaves out the header row, and it is 0 for a body with no rows at all, so the size
  // never wraps.
  return EndRecord(AppendIntField(static_cast<std::int32_t>(rows.empty() ? 0 : rows.size() - 1),
                                  AppendStringField(project, ""))) +
         reply;
}

// 5038 and 5042: every entry fails.
std::string ReferencesRefusal(const std::string& body, const std::string& destination) {
  // The first line gives the destination and the number of entries. The loop stops at that count
  // or when the lines run out, whichever comes first, and the header reports how many entries were
  // failed. Rows here carry 0,0 where delivery rows carry -1,0.
  QuotedLines lines(body);
  std::string line;
  std::string named;
  std::int32_t count = 0;
  lines.Next(line);
  ReadIntField(count, ReadStringField(named, line));
  std::string rows;
  std::int32_t failures = 0;
  for (; failures < count && lines.Next(line); ++failures) {
    std::string name;
    ReadStringField(name, line);
    std::string row = AppendIntField(0, AppendIntField(0, AppendStringField("", AppendStringField(name, ""))));
    rows += EndRecord(AppendIntField(kRightsRefusedCode, AppendBoolField(false, row)));
  }
  return EndRecord(AppendIntField(failures, AppendStringField(destination, ""))) + rows;
}

// The body of the failure reply that refuses a request for rights.
std::string RefusalBody(MessageId reply, const std::string& body, const std::string& project) {
  // The body shape depends on the failure reply, not on the request. Project rename failures get
  // an empty body, and any reply not listed here gets only the code.
  switch (reply) {
    case MSGID_ADD_DOCUMENTS_RESULT:
    case MSGID_CHECK_IN_RESULT: return DeliveryRefusal(body, project);
    case MSGID_UNDO_CHECK_OUT_RESULT: return UndoCheckOutRefusal(body, project);
    case MSGID_ADD_ORIGINAL_REFERENCES_RESULT:
    case MSGID_ADD_REFERENCES_RESULT: return ReferencesRefusal(body, project);
    case MSGID_DELETE_PROJECT_FAILED: return kRefusedLine;
    case MSGID_DELETE_DOCUMENTS_RESULT:
      return EndRecord(AppendStringField(project, "")) + kReportSeparator + kRefusedLine;
    case MSGID_RENAME_PROJECT_FAILED: return "";
    case MSGID_RENAME_DOCUMENT_FAILED:
      return AppendStringField(kRefusedLine, EndRecord(AppendStringField(project, "")));
    default: return CodeBody();
  }
}

// The final return is reached only for a value outside the three enumerators.
GroupRole GroupRoleOf(ProjectRole role) {
  switch (role) {
    case ProjectRole::kReader: return GroupRole::Reader;
    case ProjectRole::kAuthor: return GroupRole::Author;
    case ProjectRole::kPublisher: return GroupRole::Publisher;
  }
  return GroupRole::Publisher;
}

}  // namespace

// Roles are compared by their order, so any role at or above `role` over the project's chain
// counts as holding it.
bool RequestRights::Holds(CWexmoorDoc& document, int accountId, const std::string& projectInternalName,
                          GroupRole role) {
  return document.GetGroups().Snapshot()->RightIn(accountId, document.ProjectChain(projectInternalName)).role >= role;
}

// A role over the whole library (the empty chain) makes every project readable. An unknown project
// (empty chain) is also readable, so its handler can report it missing. Otherwise any role over
// the chain makes it readable, and the account is left on the way or hidden.
RequestRights::Sight RequestRights::SightOf(CWexmoorDoc& document, int accountId,
                                            const std::string& projectInternalName) {
  const std::shared_ptr<const GroupTable> groups = document.GetGroups().Snapshot();
  if (groups->RightIn(accountId, {}).role != GroupRole::None) return Sight::kReadable;
  const std::vector<std::string> chain = document.ProjectChain(projectInternalName);
  if (chain.empty() || groups->RightIn(accountId, chain).role != GroupRole::None) return Sight::kReadable;
  return ReachesCoveredProject(document, *groups, accountId, projectInternalName) ? Sight::kOnTheWay : Sight::kHidden;
}

// The order matters: the request table, then the library-wide role, then the project's own chain,
// then visibility. Each step can let the request through to its handler before a refusal is built.
// Every step reads the same group snapshot.
bool RequestRights::RefuseOutsideRights(RTE& engine, const Msg& request,
                                        const std::function<bool(RTE&, const Msg&)>& handler, bool& keep) {
  const RequestEntry* need = FindRequest(request.GetMessageId());
  CWexmoorDoc& document = engine.GetDocument();
  // Ids missing from the request table, and entries that name no role, go straight to their
  // handler.
  if (need == nullptr || !need->role) return false;
  const GroupRole needed = GroupRoleOf(*need->role);
  const int account = static_cast<int>(engine.GetUserIdentity().GetUserId());
  const std::shared_ptr<const GroupTable> groups = document.GetGroups().Snapshot();
  // A role over the whole library needs no look at the tree.
  if (groups->RightIn(account, {}).role >= needed) return false;
  const std::string body = request.GetBodyText();
  // The entry gives which leading string field of the body names the project.
  const std::string project = LeadingStringField(body, need->projectField);
  // An empty project name is checked as the top level, against the library-wide right alone.
  const std::vector<std::string> chain = project.empty() ? std::vector<std::string>{} : document.ProjectChain(project);
  // A project that is not there is the handler's to answer, except where it means the top level.
  if (chain.empty() && !project.empty() && !need->creates) return false;
  const GroupRole role = groups->RightIn(account, chain).role;
  if (role >= needed) return false;
  // The project counts as seen when the account has some lower role over it, when it is the top
  // level, or when a covered project lies below it.
  const bool seen =
      role != GroupRole::None || chain.empty() || ReachesCoveredProject(document, *groups, account, project);
  // A listing asked for in a project seen only on the way answers with an empty list rather than a
  // refusal, so the tree can still be walked.
  if (seen && role == GroupRole::None && request.GetMessageId() == MSGID_LIST_DOCUMENTS) {
    keep = ListNoDocuments(engine, request);
    return true;
  }
  // The note names the account by its user name, or by its id as text when no name is found.
  const std::string user = RequestDispatcher::ActingUserName(engine).value_or(std::to_string(account));
  const std::string kind = std::to_string(request.GetMessageId());
  // The key pairs user and request id, so each pair is noted at most once a minute.
  document.GetNotes().AddOncePerMinute("rights " + user + " " + kind,
                                       "Request " + kind + " by " + user + " was refused: it needs the " +
                                           GroupRoleText(needed) + " role in its project");
  // Its handler answers as for a project that is not there. A request that creates
  // gets the refusal below, as it does for a project that is not there (the top level).
  if (!seen && !need->creates) {
    // `hidden` stays alive for the whole handler call, which is made here in place of the normal
    // dispatch.
    const HiddenProject hidden(project);
    keep = handler(engine, request);
    return true;
  }
  // The reply id chosen here also picks the body shape in RefusalBody.
  const MessageId reply = *need->failureReply;
  keep = RequestDispatcher::SendReply(engine, request, reply, RefusalBody(reply, body, project));
  return true;
}
