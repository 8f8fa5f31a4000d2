#pragma once
// Asks the window thread for a pass over the open libraries. Any thread may ask (a
// link with a reply or at its end, a window that queued work); asks made before the
// next pass begins call the hook once. Without a hook (headless programs, tests)
// an ask does nothing and the owner runs its passes itself.
#include <functional>
#include <mutex>

class PassRequests {
 public:
  // Queues a pass on the window thread; it must not run the pass itself.
  using Hook = std::function<void()>;

  // Set and cleared on the window thread; clearing waits for an ask under way.
  void SetHook(Hook hook);
  void Request();
  // A pass begins: what is asked from now on calls the hook again.
  void Begin();

 private:
  std::mutex mutex_;
  Hook hook_;
  bool pending_ = false;
};
