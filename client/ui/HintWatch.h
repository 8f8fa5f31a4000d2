#pragma once
// Runs an action on one hint code meant for a view kind: lets a window follow its
// document without being one of the document's panes.
#include <cstdint>
#include <functional>
#include <utility>

#include "client/document/DocumentViews.h"

class HintWatch : public DocumentView {
 public:
  HintWatch(std::uint32_t viewKind, int code, std::function<void()> action)
      : DocumentView(viewKind), code_(code), action_(std::move(action)) {}

 protected:
  void OnUpdate(int code) override {
    if (code == code_) action_();
  }

 private:
  int code_;
  std::function<void()> action_;
};
