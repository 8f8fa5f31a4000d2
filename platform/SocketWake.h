#pragma once
// A descriptor that socket waits watch besides their socket, so that another
// thread can end such a wait at once instead of the waiter looking up every few
// milliseconds. Once woken it stays woken (every wait on it returns at once)
// until cleared.
namespace platform {

class SocketWake {
 public:
  SocketWake();   // not open when the system gives no descriptor
  ~SocketWake();
  SocketWake(const SocketWake&) = delete;
  SocketWake& operator=(const SocketWake&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // Ends every wait on it, now and later, until Clear. Any thread.
  void Wake() const;
  // Waits on it block again.
  void Clear() const;
  // For a poll(2) of the waiter; -1 when not open.
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace platform
