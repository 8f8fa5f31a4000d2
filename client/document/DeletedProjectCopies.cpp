/*
 * Walks a deleted project and all its descendants depth-first, collecting each existing file whose
 * name appears in that project's document list. Release clears the read-only mark on those paths
 * and counts what succeeded and what failed. Text turns a refusal or those counts into the status
 * line.
 */
#include "client/document/DeletedProjectCopies.h"

#include "client/library/ProjectNode.h"
#include "common/NameValidation.h"
#include "common/StringHelpers.h"
#include "platform/fs.h"

namespace fs = platform::fs;

namespace {

// A project with no local folder or no held list adds no files, but its children are still
// visited.
void FindIn(const ProjectNode& project, const DeletedProjectCopies::ListReader& readList,
            std::vector<std::string>& paths) {
  ProjectDocumentList list;
  if (!project.GetLocalFolder().empty() && readList(project, list)) {
    const std::string folder = EnsureTrailingBackslash(project.GetLocalFolder());
    for (int i = 0; i < list.GetCount(); ++i) {
      const std::string& name = list.GetAt(i)->GetName();
      // Names that fail IsValidStoredName, or that have no file in the folder, are skipped.
      if (IsValidStoredName(name) && fs::IsFile(folder + name)) paths.push_back(folder + name);
    }
  }
  for (int c = 0; c < project.GetChildCount(); ++c) FindIn(*project.GetChild(c), readList, paths);
}

}  // namespace

std::vector<std::string> DeletedProjectCopies::Find(const ProjectNode& project, const ListReader& readList) {
  std::vector<std::string> paths;
  FindIn(project, readList, paths);
  return paths;
}

DeletedProjectCopies::Released DeletedProjectCopies::Release(const std::vector<std::string>& paths) {
  Released released;
  for (const std::string& path : paths) {
    // Missing files and files that are already writable are skipped and counted in neither total.
    if (!fs::IsFile(path) || !fs::IsReadOnly(path)) continue;
    // The result of SetReadOnly picks which counter is incremented.
    ++(fs::SetReadOnly(path, false) ? released.madeWritable : released.failed);
  }
  return released;
}

std::string DeletedProjectCopies::Text(const std::string& projectName, bool deleted, const Released& released) {
  const std::string project = "the project \"" + projectName + "\"";
  // A refused deletion reports no counts, whatever `released` holds.
  if (!deleted) return "Not deleted: " + project;
  std::string text = "Deleted " + project;
  // For example, with 2 released and 1 failed for P, the text is: Deleted the project "P"; 2 local
  // copies made writable, no longer in the library; 1 local copy could not be made writable.
  if (released.madeWritable > 0) {
    text += "; " + Counted(released.madeWritable, "local copy", "local copies") + " made writable, no longer in the library";
  }
  if (released.failed > 0) text += "; " + Counted(released.failed, "local copy", "local copies") + " could not be made writable";
  return text;
}
