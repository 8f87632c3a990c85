/*
 * Checks that taps are counted under their generator's style while a recorder lives, and that a
 * tap after its scope has ended is harmless.
 */
#include "ui/app/ImpactFeedbackGenerator.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(ImpactFeedbackGeneratorTest, TapsReachTheSinkByStyleAndStopWhenItGoes) {
  {
    testing::ScopedImpactRecorder taps;
    ImpactFeedbackGenerator(ImpactFeedbackStyle::kLight).impactOccurred();
    ImpactFeedbackGenerator light(ImpactFeedbackStyle::kLight);
    light.prepare();
    light.impactOccurred();
    ImpactFeedbackGenerator(ImpactFeedbackStyle::kHeavy).impactOccurred();
    ImpactFeedbackGenerator().impactOccurred();
    // One from the temporary and one from the named generator; prepare() adds none.
    EXPECT_EQ(taps.count(ImpactFeedbackStyle::kLight), 2);
    EXPECT_EQ(taps.count(ImpactFeedbackStyle::kMedium), 1);
    EXPECT_EQ(taps.count(ImpactFeedbackStyle::kHeavy), 1);
  }
  // The default sink takes a tap and does nothing with it.
  ImpactFeedbackGenerator(ImpactFeedbackStyle::kLight).impactOccurred();
}

}  // namespace
}  // namespace ui
