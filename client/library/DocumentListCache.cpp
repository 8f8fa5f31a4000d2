/*
 * Keeps up to ten project document lists in fixed slots, with a last-use time for each and the
 * index of the slot the view shows. LoadProjectDocuments fills a slot from the project's cache
 * file, or asks the server through the callback when there is none. GetProjectDocumentList only
 * reads, and RefreshSlot replaces a held list in place. Paths come from ListFilePath, which
 * returns empty for names that could leave the library folder, and each caller stops on an empty
 * path.
 */
#include "client/library/DocumentListCache.h"

#include <utility>

#include "client/library/ProjectNode.h"
#include "platform/AtomicFile.h"
#include "platform/fs.h"

namespace {

bool IsSafeFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

DocumentListCache::DocumentListCache(RequestLists requestLists) : requestLists_(std::move(requestLists)) {}

std::string DocumentListCache::ListFilePath(const std::string& libraryFolder, const std::string& cacheFileName) {
  if (!IsSafeFileName(cacheFileName)) return std::string();
  if (libraryFolder.empty() || libraryFolder.back() == '/') return libraryFolder + cacheFileName;
  return libraryFolder + "/" + cacheFileName;
}

std::string DocumentListCache::VersionsFilePath(const std::string& libraryFolder, const std::string& cacheFileName) {
  const std::string path = ListFilePath(libraryFolder, cacheFileName);
  return path.empty() ? path : path + "WithVersions";
}

bool DocumentListCache::WriteCacheFile(const std::string& path, std::string_view content) {
  std::string held;
  // Reading and comparing first keeps an unchanged file as it is, so it is not replaced; a missing
  // or unreadable file falls through to the atomic write.
  if (platform::fs::ReadWholeFile(path, held) && held == content) return true;
  return platform::AtomicFile::WriteUnflushed(path, content);
}


int DocumentListCache::FindSlot(const std::string& indexName) const {
  // Free slots hold empty index names, so an empty name would otherwise match the first free slot.
  if (indexName.empty()) return -1;  // free slots hold no index name
  for (int i = 0; i < kSlotCount; ++i) {
    if (slots_[static_cast<std::size_t>(i)].GetProjectIndexName() == indexName) return i;
  }
  return -1;
}

int DocumentListCache::ChooseSlot(const DateTime& now) const {
  for (int i = 0; i < kSlotCount; ++i) {
    // A slot counts as free when its project name is empty.
    if (slots_[static_cast<std::size_t>(i)].GetProjectName().empty()) return i;
  }
  int oldest = 0;
  unsigned int oldestMinutes = 0;
  for (int i = 0; i < kSlotCount; ++i) {
    // Only a strictly larger count replaces the choice, so ties keep the earlier slot; if every
    // slot was used within the same minute, all counts are 0 and slot 0 is replaced.
    const unsigned int minutes = now.MinutesBetween(lastUse_[static_cast<std::size_t>(i)]);
    if (minutes > oldestMinutes) {
      oldest = i;
      oldestMinutes = minutes;
    }
  }
  return oldest;
}

bool DocumentListCache::LoadProjectDocuments(ProjectNode& node, const std::string& libraryFolder) {
  if (ProjectNode::IsRootIndexName(node.GetIndexName())) return true;
  DateTime now;
  now.SetNow();
  const int held = FindSlot(node.GetIndexName());
  if (held >= 0) {
    // A held list is shown without reading the disk.
    lastUse_[static_cast<std::size_t>(held)] = now;
    current_ = held;
    return true;
  }
  node.MakeCacheFileName();
  const std::string path = ListFilePath(libraryFolder, node.GetCacheFilePath());
  if (path.empty()) return false;
  ProjectDocumentList list;
  // A missing or cut-short file evicts nothing and leaves the current list as it was; the server
  // is asked instead.
  if (!list.ReadCompleteFile(path)) {
    if (requestLists_) requestLists_(node.GetIndexName());
    return false;
  }
  // A slot is chosen only after a successful read, so a failed read never evicts a held list.
  const int slot = ChooseSlot(now);
  slots_[static_cast<std::size_t>(slot)] = std::move(list);
  lastUse_[static_cast<std::size_t>(slot)] = now;
  current_ = slot;
  return true;
}

bool DocumentListCache::GetProjectDocumentList(const std::string& indexName, ProjectTree& tree,
                                               const std::string& libraryFolder, ProjectDocumentList& list) const {
  if (ProjectNode::IsRootIndexName(indexName)) return false;
  const int held = FindSlot(indexName);
  if (held >= 0) {
    // The const method copies the list out; no last-use time or current slot changes.
    list = slots_[static_cast<std::size_t>(held)];
    return true;
  }
  ProjectNode* node = tree.FindProjectByPath(indexName);
  if (node != nullptr) {
    // This changes the tree's node, not the cache.
    node->MakeCacheFileName();
    const std::string path = ListFilePath(libraryFolder, node->GetCacheFilePath());
    if (!path.empty() && list.ReadCompleteFile(path)) return true;
  }
  list.Clear();
  return false;
}

bool DocumentListCache::RefreshSlot(const ProjectDocumentList& list) {
  const int held = FindSlot(list.GetProjectIndexName());
  if (held < 0) return false;
  slots_[static_cast<std::size_t>(held)] = list;
  // The current slot is left as it is; if it is this slot, the view now sees the new list.
  lastUse_[static_cast<std::size_t>(held)].SetNow();
  return true;
}

const ProjectDocumentList* DocumentListCache::GetCurrentList() const {
  // The pointer aims into the fixed array, so it stays valid, but its content changes whenever
  // that slot is refilled or refreshed.
  return current_ < 0 ? nullptr : &slots_[static_cast<std::size_t>(current_)];
}
