// A view that writes down every touch call it gets, for tests of event delivery.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/event/Event.h"
#include "ui/event/Touch.h"
#include "ui/view/View.h"

namespace ui::testing {

struct TouchCall {
  std::string view;
  TouchPhase phase;
  Touches touches;
  Touches allTouches;
  unsigned buttonMask;
};

class RecordingView : public View {
 public:
  RecordingView(std::string name, const gfx::Rect& frame, std::vector<TouchCall>* log)
      : View(frame), name_(std::move(name)), log_(log) {}

  void touchesBegan(const Touches& touches, const Event& event) override {
    record(TouchPhase::kBegan, touches, event);
  }
  void touchesMoved(const Touches& touches, const Event& event) override {
    record(TouchPhase::kMoved, touches, event);
  }
  void touchesEnded(const Touches& touches, const Event& event) override {
    record(TouchPhase::kEnded, touches, event);
  }
  void touchesCancelled(const Touches& touches, const Event& event) override {
    record(TouchPhase::kCancelled, touches, event);
  }

 private:
  void record(TouchPhase phase, const Touches& touches, const Event& event) {
    log_->push_back({name_, phase, touches, event.allTouches(), event.buttonMask()});
  }

  std::string name_;
  std::vector<TouchCall>* log_;
};

}  // namespace ui::testing
