// A continuous gesture of two fingers moving apart or together. The scale is the distance between
// them over the distance when the second one landed; it begins once that distance has changed a
// little.
#pragma once

#include <deque>
#include <utility>

#include "ui/event/GestureRecognizer.h"

namespace ui {

class PinchGestureRecognizer : public GestureRecognizer {
 public:
  // Change of the finger distance, in points, before a pinch begins.
  static constexpr double kMinimumDistanceChange = 5;
  // Velocity is measured over the last this many seconds.
  static constexpr double kVelocityWindow = 0.1;

  using GestureRecognizer::GestureRecognizer;

  double scale() const { return scale_; }
  // Makes the current finger distance mean `scale`.
  void setScale(double scale);
  // Scale per second.
  double velocity() const;

 protected:
  void touchesBegan(const Touches& touches, const Event& event) override;
  void touchesMoved(const Touches& touches, const Event& event) override;
  void touchesEnded(const Touches& touches, const Event& event) override;
  void touchesCancelled(const Touches& touches, const Event& event) override;
  void reset() override;

 private:
  double distance() const;
  void addSample(double time);

  double scale_ = 1;
  double initialDistance_ = 0;    // 0 until two fingers are down
  double referenceDistance_ = 0;  // the distance that means referenceScale_
  double referenceScale_ = 1;
  std::deque<std::pair<double, double>> samples_;  // (time, scale)
};

}  // namespace ui
