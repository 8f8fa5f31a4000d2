/*
 * Holds one operation's project locks. The constructor merges requests for the same name and sorts
 * them by name, so every set takes its known names in the same order. Acquire retries TryAcquire,
 * which gives back everything on any refusal, so nothing is held while waiting. refused_ carries
 * the name refused by TryAcquire or TryAdd to WaitForRefused.
 */
#include "server/store/ProjectLockSet.h"

#include <algorithm>

namespace {

bool IsValidMode(int mode) { return mode == LockTable::kExclusive || mode == LockTable::kShared; }

}  // namespace

ProjectLockSet::ProjectLockSet(LockTable& table, const std::vector<Request>& requests)
    : table_(table) {
  // Example: {P shared, P exclusive, P shared} ends as one request, P exclusive. Once an
  // impossible mode is stored it stays, because no later request replaces an invalid mode.
  for (const Request& request : requests) {
    auto same = std::find_if(requests_.begin(), requests_.end(),
                             [&](const Request& r) { return r.name == request.name; });
    if (same == requests_.end()) {
      requests_.push_back(request);
    } else if (!IsValidMode(request.mode) ||
               (request.mode == LockTable::kExclusive && IsValidMode(same->mode))) {
      same->mode = request.mode;  // the stronger (or an impossible) request decides
    }
  }
  std::sort(requests_.begin(), requests_.end(),
            [](const Request& a, const Request& b) { return a.name < b.name; });
}

ProjectLockSet::~ProjectLockSet() { Release(); }

bool ProjectLockSet::Acquire() {
  for (const Request& request : requests_) {
    // This is checked before any attempt: the table refuses such a mode forever and its wait
    // returns at once, so the retry loop would spin without end.
    if (!IsValidMode(request.mode)) return false;
  }
  while (!TryAcquire()) WaitForRefused();
  return true;
}

bool ProjectLockSet::TryAcquire() {
  for (const Request& request : requests_) {
    if (!TryAdd(request.name, request.mode)) {
      Release();
      return false;
    }
  }
  return true;
}

bool ProjectLockSet::TryAdd(const std::string& name, int mode) {
  auto held = std::find_if(held_.begin(), held_.end(), [&](const Request& r) { return r.name == name; });
  // A name already held is not locked again. A shared hold taken twice would raise the holder
  // count, and an exclusive request would be refused by the set's own hold.
  if (held != held_.end()) return held->mode == LockTable::kExclusive || held->mode == mode;
  if (!table_.Lock(name, mode)) {
    refused_ = Request{name, mode};
    return false;
  }
  held_.push_back(Request{name, mode});
  return true;
}

void ProjectLockSet::Release() {
  // Reverse order of taking.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) table_.Unlock(it->name);
  held_.clear();
}

void ProjectLockSet::WaitForRefused() {
  if (!refused_) return;
  const Request refused = *refused_;
  // refused_ is reset before sleeping, so a second call without a new refusal returns at once.
  refused_.reset();
  table_.WaitUntilGrantable(refused.name, refused.mode);
}

bool ProjectLockSet::Holds(const std::string& name) const {
  return std::any_of(held_.begin(), held_.end(), [&](const Request& r) { return r.name == name; });
}
