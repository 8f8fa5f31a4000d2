#pragma once
// One row for every request a client sends: the role it needs in the project it
// names, the reply that refuses it and the words a client names it by. The
// server's rights check and failure replies and the clients' greying of commands
// and refusal texts all read these rows, so that they cannot disagree.
#include <optional>
#include <span>

#include "common/MessageIds.h"

// An account's role in a project; each includes the ones before it.
enum class ProjectRole { kReader = 1, kAuthor = 2, kPublisher = 3 };

struct RequestEntry {
  MessageId request;
  // The role needed in the project the request names; none for a request that names no project.
  std::optional<ProjectRole> role;
  int projectField;   // the leading string field of the body naming the project
  bool creates;       // a project that is not there stands for the top level
  // The reply that refuses the request; none where nothing does.
  std::optional<MessageId> failureReply;
  // The failure reply is the request's result, reporting item by item, so a lone
  // code cannot stand in it for a reply too large to send.
  bool failureIsResult;
  const char* action;   // "delete", "check out", ... as in "may not <action> in this project"
};

// Every request of the protocol and its extensions, each once.
std::span<const RequestEntry> RequestTable();

// The row of a request id; null for an id that is no request.
const RequestEntry* FindRequest(MessageId id);
