#pragma once
// What the listener and the connection threads need of the server that runs them:
// the host and library of its engines, the TLS listener, the list of connection
// engines with their threads and counts, and the console's lines and listener
// state. The server's console is the one.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/Socket.h"
#include "platform/SocketWake.h"
#include "server/engine/connections/ConsoleLines.h"

class CWexmoorDoc;
class EngineHost;
class RTE;
class TlsListener;

class ListenerHost : public ConsoleLines {
 public:
  // The host and the library of the engines the listener makes.
  virtual EngineHost& GetEngineHost() = 0;
  virtual CWexmoorDoc& GetDocument() = 0;
  virtual TlsListener& GetTlsListener() = 0;
  virtual const std::atomic<bool>& ListenerStopFlag() const = 0;
  // Woken whenever the listener has news to look at besides its sockets.
  virtual const platform::SocketWake& ListenerWake() const = 0;
  virtual bool IsServerClosed() const = 0;
  virtual void ChangeActiveUserCount(int delta) = 0;

  // Lists the engine of connection `number`; false when it cannot be listed.
  virtual bool AddEngine(std::int32_t number, std::unique_ptr<RTE> engine) = 0;
  virtual void AddConnectionThread(std::int32_t number, std::thread thread) = 0;
  // Deletes the listed engine of a connection whose thread could not be started.
  virtual void DropUnstartedConnection(std::int32_t number) = 0;
  // The connection thread's last call: after it the thread touches nothing.
  virtual void ConnectionEnded(std::int32_t number) = 0;
  // Joins the threads of ended connections and deletes their engines.
  virtual void ReapEndedConnections() = 0;
  // Connection threads that have not ended.
  virtual int GetLiveConnectionThreadCount() const = 0;
  // Connections not logged on (nor asked to stop).
  virtual int GetStrangerCount() const = 0;
  // Stops a connection not logged on to make room: the one whose begun message
  // has stalled longest, for `stalled` at least, else the one quiet longest, for
  // `quiet` at least; false when none has.
  virtual bool StopNoisiestStranger(std::chrono::milliseconds stalled, std::chrono::milliseconds quiet) = 0;
  // When the first connection not logged on will have stalled or been quiet that
  // long, unless it is heard from meanwhile; none when there is none.
  virtual std::optional<std::chrono::steady_clock::time_point> NextStrangerDue(std::chrono::milliseconds stalled,
                                                                               std::chrono::milliseconds quiet) const = 0;

  // The listener's reports. While a socket is registered, a shutdown shuts it so
  // that a waiting accept returns at once.
  virtual void ReportListening(platform::Socket* listening) = 0;
  virtual void ReportListenerFailure(const std::string& text) = 0;
  // The port is in use: a status line, and the state says the listener waits for it.
  virtual void ReportPortBusy(const std::string& text) = 0;
  virtual void ReportListenerEnded() = 0;
  // The one status line that says what TLS serves now: replaced by each change.
  virtual void SetTlsLine(const std::string& line) = 0;
  // Waits up to `bound` unless a stop is asked for; false when stopping.
  virtual bool PauseUnlessStopping(std::chrono::milliseconds bound) = 0;
};
