#pragma once
// An engine's byte stream over an accepted TCP connection, plain or TLS.
#include "platform/Socket.h"
#include "platform/Transport.h"
#include "server/engine/connections/EngineSocket.h"

class TcpEngineSocket : public EngineSocket {
 public:
  explicit TcpEngineSocket(platform::Socket socket) : TcpEngineSocket(platform::Transport(std::move(socket))) {}
  explicit TcpEngineSocket(platform::Transport transport) : socket_(std::move(transport)) {
    interruptible_ = socket_.MakeWakeable();
  }

  // False when the system gave no descriptor to end its waits with: such a stream
  // cannot serve a connection.
  bool IsInterruptible() const { return interruptible_; }

  platform::IoResult Send(const void* data, std::size_t length) override { return socket_.Send(data, length); }
  platform::IoResult Receive(void* buffer, std::size_t length) override { return socket_.Receive(buffer, length); }
  bool WaitReadable(int timeoutMs) override { return socket_.WaitReadable(timeoutMs); }
  bool WaitWritable(int timeoutMs) override { return socket_.WaitWritable(timeoutMs); }
  void Interrupt() override { socket_.Wake(); }
  void Close() override { socket_.Close(); }

 private:
  platform::Transport socket_;
  bool interruptible_ = false;
};
