/*
 * Holds every request row in one constant array that both lookups read: RequestTable hands out a
 * span over it, and FindRequest searches it row by row. The array has static storage, so the span
 * and the row pointers handed out stay valid for the program's life.
 */
#include "common/RequestTable.h"

#include <algorithm>
#include <array>

namespace {

// Shorthands that keep each row on one line. The four rows with kNoRole (logon, refresh projects,
// logoff and list rights) also have a null action, project field 0 and creates false. Every row
// with a role has both a failure reply and an action.
constexpr std::optional<ProjectRole> kNoRole;
constexpr std::optional<MessageId> kNoFailure;
constexpr ProjectRole kReader = ProjectRole::kReader;
constexpr ProjectRole kAuthor = ProjectRole::kAuthor;
// Only add project, create edition and add original project set creates. Each of the six rows
// whose failure is the result is refused with a *_RESULT reply.
constexpr ProjectRole kPublisher = ProjectRole::kPublisher;

// request, role, project field, creates, failure reply, failure is result, action
constexpr std::array kRows{
    RequestEntry{MSGID_LOGON, kNoRole, 0, false, kNoFailure, false, nullptr},
    RequestEntry{MSGID_REFRESH_PROJECTS, kNoRole, 0, false, kNoFailure, false, nullptr},
    RequestEntry{MSGID_LOGOFF, kNoRole, 0, false, kNoFailure, false, nullptr},
    RequestEntry{MSGID_ADD_PROJECT, kAuthor, 0, true, MSGID_ADD_PROJECT_FAILED, false, "make projects"},
    RequestEntry{MSGID_LIST_DOCUMENTS, kReader, 0, false, MSGID_DOCUMENT_LIST_FAILED, false, "list the documents"},
    RequestEntry{MSGID_ADD_DOCUMENTS, kAuthor, 0, false, MSGID_ADD_DOCUMENTS_RESULT, true, "add documents"},
    RequestEntry{MSGID_RETRIEVE, kReader, 0, false, MSGID_RETRIEVE_FAILED, false, "retrieve documents"},
    RequestEntry{MSGID_CHECK_OUT, kAuthor, 0, false, MSGID_CHECK_OUT_FAILED, false, "check out"},
    RequestEntry{MSGID_CHECK_IN, kAuthor, 0, false, MSGID_CHECK_IN_RESULT, true, "check in"},
    RequestEntry{MSGID_LIST_VERSIONS, kReader, 0, false, MSGID_VERSION_LIST_FAILED, false, "list the versions"},
    RequestEntry{MSGID_CREATE_EDITION, kPublisher, 0, true, MSGID_CREATE_EDITION_FAILED, false,
                 "publish editions and supplements"},
    RequestEntry{MSGID_ADD_ORIGINAL_PROJECT, kPublisher, 0, true, MSGID_ADD_ORIGINAL_PROJECT_FAILED, false,
                 "add original projects"},
    RequestEntry{MSGID_ADD_ORIGINAL_REFERENCES, kPublisher, 0, false, MSGID_ADD_ORIGINAL_REFERENCES_RESULT, true,
                 "add original references"},
    RequestEntry{MSGID_GET_ORIGINAL_DOCUMENTS, kReader, 0, false, MSGID_GET_ORIGINAL_DOCUMENTS_FAILED, false,
                 "get original documents"},
    RequestEntry{MSGID_ADD_REFERENCES, kAuthor, 0, false, MSGID_ADD_REFERENCES_RESULT, true,
                 "add document references"},
    // 5043 names its project in its second field.
    RequestEntry{MSGID_DELETE_PROJECT, kPublisher, 1, false, MSGID_DELETE_PROJECT_FAILED, false, "delete"},
    RequestEntry{MSGID_DELETE_DOCUMENTS, kPublisher, 0, false, MSGID_DELETE_DOCUMENTS_RESULT, true, "delete"},
    RequestEntry{MSGID_RENAME_PROJECT, kPublisher, 0, false, MSGID_RENAME_PROJECT_FAILED, false, "rename"},
    RequestEntry{MSGID_RENAME_DOCUMENT, kPublisher, 0, false, MSGID_RENAME_DOCUMENT_FAILED, false, "rename"},
    // Every account may ask for its own rights.
    RequestEntry{MSGID_LIST_RIGHTS, kNoRole, 0, false, MSGID_LIST_RIGHTS_FAILED, false, nullptr},
    RequestEntry{MSGID_UNDO_CHECK_OUT, kAuthor, 0, false, MSGID_UNDO_CHECK_OUT_RESULT, true, "undo check-outs"},
};

}  // namespace

// The span takes its length from the array, so a new row needs no change here.
std::span<const RequestEntry> RequestTable() { return kRows; }

const RequestEntry* FindRequest(MessageId id) {
  // A linear search over the 21 rows; a reply id or any unknown id matches none and gives null.
  const auto found = std::find_if(kRows.begin(), kRows.end(), [id](const RequestEntry& row) { return row.request == id; });
  // The pointer is into kRows itself, so callers can compare rows by address, as the table's test
  // does.
  return found == kRows.end() ? nullptr : &*found;
}
