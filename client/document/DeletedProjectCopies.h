#pragma once
// The local copies of a deleted project's documents (its sub-projects' too). The
// library no longer holds them, so the read-only mark that kept them from being
// edited without a check-out goes, and the status line says so.
#include <functional>
#include <string>
#include <vector>

#include "client/library/ProjectDocumentList.h"

class ProjectNode;

class DeletedProjectCopies {
 public:
  // A project's document list as held by the client; false when none is held.
  using ListReader = std::function<bool(const ProjectNode& project, ProjectDocumentList& list)>;

  // The files in the local folders of `project` and its sub-projects that are named
  // as documents of their project's list. Projects with no folder or no list add none.
  static std::vector<std::string> Find(const ProjectNode& project, const ListReader& readList);

  struct Released {
    int madeWritable = 0;
    int failed = 0;
  };
  // Makes every read-only file of `paths` that still exists writable.
  static Released Release(const std::vector<std::string>& paths);

  // The status line of the deletion of `projectName`, done or refused.
  static std::string Text(const std::string& projectName, bool deleted, const Released& released);
};
