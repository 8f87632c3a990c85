// Native touch mode: every finger on the stream goes to the host as a touch point of its own,
// numbered from 1 and never renumbered while the handler lives. Each event sends one batch of all
// the fingers down, the ones that changed marked with their phase.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "gfx/Point.h"
#include "stream/input/StreamInputCodes.h"
#include "stream/input/StreamTouchHandler.h"

namespace ui {
class Touch;
}

namespace farview {

class NativeTouchHandler : public StreamTouchHandler {
 public:
  using StreamTouchHandler::StreamTouchHandler;

  void touchesBegan(const ui::Touches& touches, const ui::Event& event) override;
  void touchesMoved(const ui::Touches& touches, const ui::Event& event) override;
  void touchesEnded(const ui::Touches& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::Touches& touches, const ui::Event& event) override;
  // Ends every touch on the host (one batch of ended points).
  void endSequence() override { sendCancelBatch(); }

  // A touch's location across the video region (the bounds without one), each axis 0..1.
  gfx::Point normalizedPoint(const ui::Touch& touch) const;

 private:
  void track(const ui::Touches& touches);
  void untrack(const ui::Touches& touches);
  void sendBatch(const ui::Touches& changed, StreamTouchEventType type);
  void sendCancelBatch();
  // 0 when the touch has none and `create` is false.
  uint32_t pointerId(const std::shared_ptr<ui::Touch>& touch, bool create);

  uint32_t nextTouchIdentifier_ = 1;
  // Keyed by the touch objects themselves, held until their id is dropped, so that an id never
  // passes to another touch.
  std::map<std::shared_ptr<ui::Touch>, uint32_t> touchIdentifiers_;
  std::map<uint32_t, gfx::Point> activeTouchPoints_;
  std::vector<std::shared_ptr<ui::Touch>> activeTouches_;  // in the order they began
};

}  // namespace farview
