/*
 * Sweeps leftovers of an interrupted run out of the library at start and reports what it did as
 * one console note. SweepLeftovers takes the clean-stop mark, sweeps outside the project folders
 * and bounds the leftover folders at once. After a start not preceded by a clean stop, it keeps
 * the StoreSweep so that StartLeftoverSweep can run FinishLeftoverSweep on its own thread, which
 * sweeps the project folders while writers are held off. sweepRan_ and sweepOwed_, set along the
 * way, decide in RecordCleanStop whether a stop leaves the mark for the next start.
 */
#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/StringHelpers.h"
#include "platform/Clock.h"
#include "server/store/CWexmoorDoc.h"
#include "server/store/CleanStopMark.h"
#include "server/store/StoreChange.h"
#include "server/store/StoreSweep.h"
#include "server/store/StoreSweepBound.h"

namespace {

// At most this many paths are named in one console line; the rest are counted.
constexpr std::size_t kNamedPaths = 20;

// Appends the project and then its subprojects depth first, so a parent comes before its
// descendants; each entry pairs the internal name with the project's folder on disk.
void AppendProjects(const CWexmoorDoc& document, const ServerProject& project,
                    std::vector<StoreSweep::Project>& projects) {
  projects.push_back({project.GetInternalName(), document.DiskFolder(project.GetFolderPath())});
  for (int i = 0; i < project.GetSubProjectCount(); ++i) {
    AppendProjects(document, *project.GetSubProjects().GetAt(i), projects);
  }
}

std::vector<StoreSweep::Project> InventoryNodes(CWexmoorDoc& document) {
  std::vector<StoreSweep::Project> projects;
  // The shared hold of the project tree latch keeps projects from being added or removed while the
  // tree is walked.
  std::shared_lock<std::shared_mutex> latch(document.GetProjectTreeLatch());
  for (int i = 0; i < document.GetProjects().GetSize(); ++i) {
    AppendProjects(document, *document.GetProjects().GetAt(i), projects);
  }
  return projects;
}

// The running library as the sweep of its project folders sees it.
class RunningStore final : public StoreSweep::Store {
 public:
  RunningStore(CWexmoorDoc& document, const std::atomic<bool>& stop) : document_(document), stop_(stop) {}

  // The inventory is taken anew inside the section, so projects made after the start-time
  // inventory are seen; the section is taken before the tree latch.
  void WithoutWriters(const Act& act) override {
    // Every writer of record and version files holds this section from its first
    // file to its last.
    platform::CriticalSection::Lock writers(document_.GetInventorySection());
    act(document_.GetRootPath(), InventoryNodes(document_));
  }
  bool Stopping() const override { return stop_; }

 private:
  CWexmoorDoc& document_;
  const std::atomic<bool>& stop_;
};

// Names the first kNamedPaths paths, quoted and comma-separated, and counts the rest: 23 paths
// give twenty quoted names followed by " and 3 more", and no paths give an empty string.
std::string Quoted(const std::vector<std::string>& paths) {
  std::string text;
  for (std::size_t i = 0; i < paths.size() && i < kNamedPaths; ++i) text += (i == 0 ? "\"" : ", \"") + paths[i] + "\"";
  if (paths.size() > kNamedPaths) text += " and " + std::to_string(paths.size() - kNamedPaths) + " more";
  return text;
}

// The sentences of the console line about the sweep and the bound of its folders.
void DescribeSweep(const StoreSweep::Result& result, const std::string& deletedFolder,
                   std::vector<std::string>& sentences) {
  if (result.moved > 0) {
    sentences.push_back("Moved " + std::to_string(result.moved) +
                        " leftover file(s) or folder(s) of the library into \"" + result.folder + "\".");
  }
  if (result.failed > 0) {
    sentences.push_back(std::to_string(result.failed) +
                        " leftover file(s) or folder(s) of the library could not be moved into \"" + deletedFolder +
                        "\".");
  }
  if (!result.kept.empty()) {
    sentences.push_back("Left in place " + std::to_string(result.kept.size()) +
                        " file(s) or folder(s) holding project data that no project of the library owns: " +
                        Quoted(result.kept) + ".");
  }
}

// kMaxBytes >> 20 shows the limit in whole MiB, rounded down.
void DescribeBound(const StoreSweepBound::Result& result, std::vector<std::string>& sentences) {
  if (!result.removed.empty()) {
    sentences.push_back("Removed " + std::to_string(result.removed.size()) + " older leftover folder(s) (" +
                        std::to_string(result.removedBytes) + " bytes) to keep the newest " +
                        std::to_string(StoreSweepBound::kMaxFolders) + " within " +
                        std::to_string(StoreSweepBound::kMaxBytes >> 20) + " MiB: " + Quoted(result.removed) + ".");
  }
  if (!result.failed.empty()) {
    sentences.push_back("Could not remove the older leftover folder(s) " + Quoted(result.failed) + ".");
  }
}

}  // namespace

void CWexmoorDoc::SweepLeftovers() {
  const std::string root = GetRootPath();
  // Taking the mark removes it whatever it held, so a kill during this run cannot leave it for the
  // next start.
  const bool afterCleanStop = CleanStopMark::Take(root);
  auto sweep = std::make_unique<StoreSweep>(root, InventoryNodes(*this), platform::Now());
  const bool outsideSwept = sweep->SweepOutsideProjects();
  sweepRan_ = true;
  // Something stays owed when the sweep outside the project folders failed or the project folders
  // are still to be swept; either case keeps RecordCleanStop from leaving the mark.
  sweepOwed_ = !outsideSwept || !afterCleanStop;
  std::vector<std::string> sentences;
  DescribeBound(StoreSweepBound(root).Run(), sentences);
  if (outsideSwept && !afterCleanStop) {
    // A kill may have left leftovers anywhere: the project folders wait until the server serves.
    projectSweep_ = std::move(sweep);
    sweepSentences_ = std::move(sentences);
    return;
  }
  // This point is reached after a clean stop, or when the outside sweep failed; in both cases the
  // project folders are not swept in this run, and in the second the owed flag brings the full
  // sweep back at the next start.
  std::vector<std::string> described;
  DescribeSweep(sweep->GetResult(), EnsureTrailingBackslash(root) + kDeletedProjectsFolder, described);
  described.insert(described.end(), sentences.begin(), sentences.end());
  NoteSweep(described);
}

void CWexmoorDoc::StartLeftoverSweep() {
  // Starts at most one thread, and only when SweepLeftovers kept a pending project sweep.
  if (projectSweep_ && !sweepThread_.joinable()) sweepThread_ = std::thread([this] { FinishLeftoverSweep(); });
}

void CWexmoorDoc::FinishLeftoverSweep() {
  if (!projectSweep_) return;
  RunningStore store(*this, stopSweep_);
  // RunningStore hands the sweep the current inventory under the writers' section and reports
  // stopSweep_ as the request to stop.
  const bool done = projectSweep_->SweepProjects(store);
  const StoreSweep::Result& result = projectSweep_->GetResult();
  // An unfinished sweep or any failed move keeps the stop from leaving the mark, so the next start
  // sweeps again.
  sweepOwed_ = !done || result.failed > 0;
  std::vector<std::string> sentences;
  DescribeSweep(result, EnsureTrailingBackslash(GetRootPath()) + kDeletedProjectsFolder, sentences);
  // The bound sentences kept at start follow the sweep's own, in the same order that
  // SweepLeftovers uses.
  sentences.insert(sentences.end(), sweepSentences_.begin(), sweepSentences_.end());
  if (!done) {
    sentences.push_back("The search of the project folders for leftovers of an interrupted run did not finish; "
                        "it runs again at the next start.");
  }
  NoteSweep(sentences);
  // Releasing the sweep makes any later call return at once.
  projectSweep_.reset();
  sweepSentences_.clear();
}

void CWexmoorDoc::RecordCleanStop() {
  // Only a stop that owes nothing leaves the mark: the next start then reads no record.
  if (!sweepRan_ || sweepOwed_ || !libraryWritable_ || !GetPendingOldRoot().empty() ||
      StoreChange::HasRecords(JournalFolder())) {
    return;
  }
  CleanStopMark::Write(GetRootPath());
}

// Joins the sentences with single spaces into one note; an empty list adds no note.
void CWexmoorDoc::NoteSweep(const std::vector<std::string>& sentences) {
  if (sentences.empty()) return;
  std::string text = sentences.front();
  for (std::size_t i = 1; i < sentences.size(); ++i) text += " " + sentences[i];
  notes_.Add(text);
}
