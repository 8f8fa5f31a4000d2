#include "client/document/PassRequests.h"

#include <utility>

void PassRequests::SetHook(Hook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
  pending_ = false;
}

void PassRequests::Request() {
  // Under the lock: the hook's owner may be clearing it on the window thread.
  std::lock_guard lock(mutex_);
  if (pending_ || !hook_) return;
  pending_ = true;
  hook_();
}

void PassRequests::Begin() {
  std::lock_guard lock(mutex_);
  pending_ = false;
}
