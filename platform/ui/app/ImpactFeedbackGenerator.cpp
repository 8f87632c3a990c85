/*
 * Routes the taps of every generator through one process-wide sink, which the test recorder
 * replaces with a counter and clears again when it is destroyed.
 */
#include "ui/app/ImpactFeedbackGenerator.h"

namespace ui {

namespace {
ImpactFeedbackGenerator::Sink& currentSink() {
  // Never deleted, so a tap during static destruction still finds a live function.
  static auto* sink = new ImpactFeedbackGenerator::Sink;
  return *sink;
}
}  // namespace

void ImpactFeedbackGenerator::impactOccurred() const {
  if (auto& sink = currentSink()) sink(style_);
}

void ImpactFeedbackGenerator::setSink(Sink sink) { currentSink() = std::move(sink); }

namespace testing {

ScopedImpactRecorder::ScopedImpactRecorder() {
  ImpactFeedbackGenerator::setSink([this](ImpactFeedbackStyle style) { ++counts_[int(style)]; });
}

ScopedImpactRecorder::~ScopedImpactRecorder() { ImpactFeedbackGenerator::setSink({}); }

}  // namespace testing
}  // namespace ui
