#pragma once
// The document list's ticked rows as a command found them. A command that unticks
// what it collects ticks them again when the user cancels it, so that a Cancel
// leaves the list as it was.
#include <cstdint>
#include <vector>

#include "client/rules/DocumentRowModel.h"

class KeptTicks {
 public:
  explicit KeptTicks(const DocumentRowModel& rows);

  // Ticks again each remembered row still listed and no longer ticked (a refill
  // meanwhile made new rows: those stay as they are); true when any was.
  bool Restore(DocumentRowModel& rows, const PublicationFlags& flags) const;

 private:
  std::vector<std::uint64_t> ticked_;   // row ids
};
