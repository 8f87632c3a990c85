// A short tap felt in the hand when a control is pressed. The desktop has no tap motor (a pad's
// rumble is the game's, not ours), so the default sink drops the taps; tests install a sink that
// counts them.
#pragma once

#include <functional>
#include <memory>

namespace ui {

enum class ImpactFeedbackStyle { kLight = 0, kMedium = 1, kHeavy = 2 };

class ImpactFeedbackGenerator {
 public:
  using Sink = std::function<void(ImpactFeedbackStyle)>;

  explicit ImpactFeedbackGenerator(ImpactFeedbackStyle style = ImpactFeedbackStyle::kMedium)
      : style_(style) {}

  ImpactFeedbackStyle style() const { return style_; }
  // Readies the motor; nothing to do here.
  void prepare() {}
  void impactOccurred() const;

  // Where taps go, for every generator; an empty sink restores the default (nothing). Main
  // thread.
  static void setSink(Sink sink);

 private:
  ImpactFeedbackStyle style_;
};

namespace testing {

// Counts the taps per style while it lives.
class ScopedImpactRecorder {
 public:
  ScopedImpactRecorder();
  ~ScopedImpactRecorder();
  ScopedImpactRecorder(const ScopedImpactRecorder&) = delete;
  ScopedImpactRecorder& operator=(const ScopedImpactRecorder&) = delete;

  int count(ImpactFeedbackStyle style) const { return counts_[int(style)]; }
  int total() const { return counts_[0] + counts_[1] + counts_[2]; }
  void reset() { counts_[0] = counts_[1] = counts_[2] = 0; }

 private:
  int counts_[3] = {0, 0, 0};
};

}  // namespace testing
}  // namespace ui
