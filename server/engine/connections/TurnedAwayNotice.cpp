/*
 * Adds up turned-away connections and failed accepts, then says them as one console status line at
 * most once an interval. Line builds the text from the counts, DueAt tells the listener when
 * Report will next speak, and Report clears the counts once they are said.
 */
#include "server/engine/connections/TurnedAwayNotice.h"

#include <cstring>

#include "server/engine/connections/ConsoleLines.h"

void TurnedAwayNotice::Count(const ConnectionLobby::TurnedAway& turnedAway) {
  counted_.refused += turnedAway.refused;
  counted_.evicted += turnedAway.evicted;
}

void TurnedAwayNotice::CountAcceptFailure(int error) {
  ++acceptFailures_;
  // Only the latest error is kept, and its text stands for every failure counted.
  acceptError_ = error;
}

std::string TurnedAwayNotice::Line() const {
  std::string line;
  const int closed = counted_.refused + counted_.evicted;
  if (closed > 0) {
    // Say refused 1 and evicted 2: "3 connections ... (1 sent no message the server takes)".
    line = std::to_string(closed) + " connection" + (closed == 1 ? "" : "s") +
           " not logged on turned away to keep room for logons (" + std::to_string(counted_.refused) +
           " sent no message the server takes)";
  }
  if (acceptFailures_ > 0) {
    if (!line.empty()) line += "; ";
    line += "accepting a connection failed " + std::to_string(acceptFailures_) + " time" +
            (acceptFailures_ == 1 ? "" : "s") + ": " + std::strerror(acceptError_);
  }
  return line;
}

std::optional<TurnedAwayNotice::Clock::time_point> TurnedAwayNotice::DueAt() const {
  if (Line().empty()) return std::nullopt;
  // The first line is due at once; after that, one interval after the last line.
  return reported_ ? last_ + interval_ : Clock::time_point::min();
}

void TurnedAwayNotice::Report(ConsoleLines& console, Clock::time_point now) {
  if (reported_ && now - last_ < interval_) return;
  const std::string line = Line();
  if (line.empty()) return;
  reported_ = true;
  last_ = now;
  // The interval still runs from this line, but the next line counts only what comes after it.
  counted_ = ConnectionLobby::TurnedAway{};
  acceptFailures_ = 0;
  console.AddStatusLine(line);
}
