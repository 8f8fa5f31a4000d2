/*
 * Records the ids of the rows ticked when the object is built. Restore matches the current rows by
 * those ids and ticks each match that is not ticked now.
 */
#include "client/rules/KeptTicks.h"

#include <algorithm>

KeptTicks::KeptTicks(const DocumentRowModel& rows) {
  for (const DocumentRowModel::Row& row : rows.GetRows()) {
    if (row.state == DocumentRowModel::kTicked) ticked_.push_back(row.id);
  }
}

bool KeptTicks::Restore(DocumentRowModel& rows, const PublicationFlags& flags) const {
  bool restored = false;
  for (int r = 0; r < rows.GetRowCount(); ++r) {
    if (rows.IsTicked(r) || std::find(ticked_.begin(), ticked_.end(), rows.GetRow(r).id) == ticked_.end()) continue;
    // The toggle comes before the ||, so it still runs for every later row once restored is true.
    restored = rows.ToggleRowTick(r, false, flags) || restored;
  }
  return restored;
}
