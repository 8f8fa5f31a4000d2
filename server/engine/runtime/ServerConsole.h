#pragma once
// The server's console without a window: the fixed status lines, the up-time and
// active-user texts and the names of logged-on and locked-out users (refreshed by
// Tick), the list of connection engines with their connection threads, the active
// connection count, and the listener's thread and state. Ended connections are
// joined and deleted while the server runs; Shutdown stops the listener, stops
// every engine, joins every thread and deletes every engine.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/DateTime.h"
#include "platform/Socket.h"
#include "platform/SocketWake.h"
#include "server/engine/connections/ListenerHost.h"
#include "server/engine/connections/TlsListener.h"

class CWexmoorDoc;
class EngineHost;
class RTE;

class ServerConsole final : public ListenerHost {
 public:
  // WaitingForPort: the port is in use and the listener tries it again from time to time.
  enum class ListenerState { NotStarted, Starting, Listening, WaitingForPort, Failed, Ended };

  ServerConsole(EngineHost& engines, CWexmoorDoc& document);
  // Shuts down when still running.
  ~ServerConsole();
  ServerConsole(const ServerConsole&) = delete;
  ServerConsole& operator=(const ServerConsole&) = delete;

  // Starts the listener thread, records the start time and fills the status lines
  // and texts. Does not wait for the listener.
  void Start();
  // The 2-second refresh: up time, user lines, active-user text and the console
  // lines of summed notices whose minute is over; also ends the connections of
  // accounts changed under them (EndChangedSessions) and joins and deletes the
  // engines of ended connections.
  void Tick();
  // Stops the listener and every engine, joins their threads and deletes the engines.
  void Shutdown();

  // Waits until the listener has left the Starting state (at most `bound`).
  ListenerState WaitForListener(std::chrono::milliseconds bound) const;
  ListenerState GetListenerState() const;
  // Why the listener does not run (port and reason); empty while it listens.
  std::string GetListenerFailure() const;

  std::vector<std::string> GetStatusLines() const;
  // The port Start gave the listener; the settings' port may have changed since.
  int GetListeningPort() const;
  std::string GetUpTimeText() const;
  std::string GetActiveUserText() const;
  std::vector<std::string> GetUserLines() const;
  // The account names of the logged-on connections that have not ended, read now.
  std::vector<std::string> GetLoggedOnUserNames() const;
  int GetActiveUserCount() const;
  // Each logged-on connection whose account was locked out, given a new certificate
  // or removed since its logon gets 5010 with the reason and is stopped.
  void EndChangedSessions();
  // Engines in the list (running ones plus ended ones not yet deleted).
  std::size_t GetListedEngineCount() const;

  // "Up Time is %d week(s), %d day(s), %d hour(s), %d minute(s)".
  static std::string FormatUpTime(unsigned minutes);

  // --- for the listener and the connection threads (ListenerHost) ---
  EngineHost& GetEngineHost() override { return engines_; }
  CWexmoorDoc& GetDocument() override { return document_; }
  TlsListener& GetTlsListener() override { return tlsListener_; }
  const std::atomic<bool>& ListenerStopFlag() const override { return listenerStop_; }
  const platform::SocketWake& ListenerWake() const override { return listenerWake_; }
  bool IsServerClosed() const override { return serverClosed_; }
  void ChangeActiveUserCount(int delta) override;
  bool AddEngine(std::int32_t number, std::unique_ptr<RTE> engine) override;
  void AddConnectionThread(std::int32_t number, std::thread thread) override;
  void DropUnstartedConnection(std::int32_t number) override;
  void ConnectionEnded(std::int32_t number) override;
  void ReapEndedConnections() override;
  int GetLiveConnectionThreadCount() const override;
  int GetStrangerCount() const override;
  bool StopNoisiestStranger(std::chrono::milliseconds stalled, std::chrono::milliseconds quiet) override;
  std::optional<std::chrono::steady_clock::time_point> NextStrangerDue(std::chrono::milliseconds stalled,
                                                                       std::chrono::milliseconds quiet) const override;
  void ReportListening(platform::Socket* listening) override;
  void ReportListenerFailure(const std::string& text) override;
  void ReportPortBusy(const std::string& text) override;
  void ReportListenerEnded() override;
  void AddStatusLine(const std::string& line) override;
  void SetTlsLine(const std::string& line) override;
  bool PauseUnlessStopping(std::chrono::milliseconds bound) override;

 private:
  struct Connection {
    std::unique_ptr<RTE> engine;
    std::thread thread;
    bool ended = false;
  };
  using ConnectionMap = std::map<std::int32_t, Connection>;

  std::vector<ConnectionMap::node_type> TakeConnections(bool endedOnly);
  static void Finish(std::vector<ConnectionMap::node_type>& taken);

  EngineHost& engines_;
  CWexmoorDoc& document_;
  // Ends the listener's wait: a connection ended, a TLS change waits, or a stop.
  platform::SocketWake listenerWake_;
  TlsListener tlsListener_{listenerWake_};   // outlives the engines, which read whether plain logons are refused

  // The engine list and the active count live under the document's queue section.
  ConnectionMap connections_;
  int activeUserCount_ = 0;

  mutable std::mutex listenerMutex_;
  mutable std::condition_variable listenerChanged_;
  ListenerState listenerState_ = ListenerState::NotStarted;
  std::string listenerFailure_;
  platform::Socket* listeningSocket_ = nullptr;
  std::thread listener_;
  std::atomic<bool> listenerStop_{false};
  std::atomic<bool> serverClosed_{false};
  bool shutDown_ = false;

  mutable std::mutex textMutex_;
  DateTime startTime_;
  std::vector<std::string> statusLines_;
  std::optional<std::size_t> tlsLine_;   // the index of the TLS line; lines are never removed
  int listeningPort_ = 0;
  std::string upTimeText_;
  std::string activeUserText_;
  std::vector<std::string> userLines_;
};
