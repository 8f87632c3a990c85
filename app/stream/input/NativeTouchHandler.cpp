/*
 * Turns UI touch callbacks into touch batches for the host. The callbacks narrow their touches to
 * the handler's own, keep activeTouches_ up to date and pass the changed ones to sendBatch, which
 * assigns ids, scales positions and calls the transport. Ids live in touchIdentifiers_, and a
 * finger must be sent as ended before untrack drops its id. sendCancelBatch ends whatever is still
 * down and empties the shared state.
 */
#include "stream/input/NativeTouchHandler.h"

#include <algorithm>

#include "stream/input/StreamView.h"
#include "stream/input/TouchSets.h"
#include "stream/session/TransportLibrary.h"
#include "ui/event/Touch.h"

namespace farview {

namespace {

}  // namespace

void NativeTouchHandler::touchesBegan(const ui::Touches& touches, const ui::Event&) {
  const ui::Touches own = ownTouches(touches);
  track(own);
  sendBatch(own, kStreamTouchBegan);
}

void NativeTouchHandler::touchesMoved(const ui::Touches& touches, const ui::Event&) {
  const ui::Touches own = ownTouches(touches);
  track(own);
  sendBatch(own, kStreamTouchMoved);
}

void NativeTouchHandler::touchesEnded(const ui::Touches& touches, const ui::Event&) {
  const ui::Touches own = ownTouches(touches);
  track(own);
  sendBatch(own, kStreamTouchEnded);
  // Must follow the batch: without its id the lifted finger would be numbered afresh by sendBatch,
  // and the host would be told of the end of a point it does not know.
  untrack(own);
}

void NativeTouchHandler::touchesCancelled(const ui::Touches& touches, const ui::Event&) {
  // Only the cancelled fingers end; the others stay down under their ids.
  ui::Touches own;
  for (const auto& touch : ownTouches(touches)) {
    if (containsTouch(activeTouches_, touch.get())) own.push_back(touch);
  }
  // With no finger of its own to end, sendBatch would still send the remaining ones as moved.
  if (own.empty()) return;
  sendBatch(own, kStreamTouchEnded);
  untrack(own);
}

void NativeTouchHandler::track(const ui::Touches& touches) {
  for (const auto& touch : touches) {
    if (!containsTouch(activeTouches_, touch.get())) activeTouches_.push_back(touch);
  }
}

void NativeTouchHandler::untrack(const ui::Touches& touches) {
  for (const auto& touch : touches) {
    auto found = touchIdentifiers_.find(touch);
    if (found != touchIdentifiers_.end()) {
      activeTouchPoints_.erase(found->second);
      touchIdentifiers_.erase(found);
    }
    std::erase(activeTouches_, touch);
  }
}

uint32_t NativeTouchHandler::pointerId(const std::shared_ptr<ui::Touch>& touch, bool create) {
  auto found = touchIdentifiers_.find(touch);
  if (found != touchIdentifiers_.end()) return found->second;
  if (!create) return 0;
  // Ids count up without reuse: with 1 and 2 down, if 1 lifts, the next finger is 3.
  const uint32_t id = nextTouchIdentifier_++;
  touchIdentifiers_.emplace(touch, id);
  return id;
}

gfx::Point NativeTouchHandler::normalizedPoint(const ui::Touch& touch) const {
  auto v = view();
  if (!v) return {0.5, 0.5};
  gfx::Rect rect = v->currentVideoRegion();
  if (rect.isEmpty()) rect = v->bounds();
  if (rect.isEmpty()) return {0.5, 0.5};
  const gfx::Point location = touch.locationInView(v.get());
  // A touch outside the picture sticks to its edge: with a region from x 100 to 1380, a touch at
  // 50 becomes 100 and gives 0, while one at 740 gives 640 / 1280 = 0.5.
  const double x = std::clamp(location.x, rect.minX(), rect.maxX());
  const double y = std::clamp(location.y, rect.minY(), rect.maxY());
  return {std::clamp((x - rect.minX()) / std::max(rect.width(), 1.0), 0.0, 1.0),
          std::clamp((y - rect.minY()) / std::max(rect.height(), 1.0), 0.0, 1.0)};
}

void NativeTouchHandler::sendBatch(const ui::Touches& changed, StreamTouchEventType type) {
  std::vector<std::shared_ptr<ui::Touch>> batch = activeTouches_;
  for (const auto& touch : changed) {
    if (!containsTouch(batch, touch.get())) batch.push_back(touch);
  }
  if (batch.empty()) return;
  std::vector<std::pair<uint32_t, std::shared_ptr<ui::Touch>>> sorted;
  sorted.reserve(batch.size());
  for (const auto& touch : batch) sorted.emplace_back(pointerId(touch, true), touch);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<StreamTouchPoint> records;
  records.reserve(sorted.size());
  for (const auto& [id, touch] : sorted) {
    StreamTouchPoint record{};
    record.pointerId = id;
    // With 1 and 2 down and 2 lifting, 1 goes out as moved and 2 as ended, both with freshly read
    // positions.
    record.eventType = containsTouch(changed, touch.get()) ? type : kStreamTouchMoved;
    const gfx::Point p = normalizedPoint(*touch);
    record.x = static_cast<float>(p.x);
    record.y = static_cast<float>(p.y);
    records.push_back(record);
  }
  transport().vivuv_send_touch_events(records.data(), static_cast<int32_t>(records.size()));
  for (const StreamTouchPoint& record : records) {
    if (record.eventType == kStreamTouchEnded) {
      activeTouchPoints_.erase(record.pointerId);
    } else {
      activeTouchPoints_[record.pointerId] = {record.x, record.y};
    }
  }
}

void NativeTouchHandler::sendCancelBatch() {
  std::vector<StreamTouchPoint> records;
  for (const auto& touch : activeTouches_) {
    StreamTouchPoint record{};
    // Each active touch got its id in the sendBatch that followed track, so none is created here.
    record.pointerId = pointerId(touch, false);
    record.eventType = kStreamTouchEnded;
    const gfx::Point p = normalizedPoint(*touch);
    record.x = static_cast<float>(p.x);
    record.y = static_cast<float>(p.y);
    records.push_back(record);
  }
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return a.pointerId < b.pointerId; });
  if (!records.empty()) {
    transport().vivuv_send_touch_events(records.data(), static_cast<int32_t>(records.size()));
  }
  // nextTouchIdentifier_ is left alone, so later fingers get ids not used before. A second call
  // finds no active touches and sends nothing.
  activeTouchPoints_.clear();
  touchIdentifiers_.clear();
  activeTouches_.clear();
}

}  // namespace farview
