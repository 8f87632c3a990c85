/*
 * Runs contexts against a virtual pad and checks which rumbles reach it. Each recorded rumble is a
 * pair, the low-frequency motor first, so the tests also show how the two contexts of one pad
 * combine. Engine handlers run as tasks of the test environment, so a test lets it go idle before
 * it checks what a reset, a removal or a failure did to a context. The last test moves the clock
 * forward instead, to count repeated sends.
 */
#include "stream/input/HapticContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "base/test/TaskEnvironment.h"
#include "hid/Testing.h"

namespace farview {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Rumble = std::pair<uint16_t, uint16_t>;

class HapticContextTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pads_.ok()) << SDL_GetError(); }

  std::shared_ptr<hid::Controller> attach(hid::testing::PadOptions options = {}) {
    virtualPad_ = hid::testing::VirtualPad::attach(options);
    env_.runUntilIdle();
    auto pad = virtualPad_->controller();
    EXPECT_TRUE(pad);
    if (pad) pad->setPlayerIndex(0);
    // Cleared last, so that a test's expectations start from an empty list.
    virtualPad_->clearRumbles();
    return pad;
  }

  // Declared first, so it exists before the pads and is destroyed after them.
  base::test::TaskEnvironment env_;
  hid::testing::ScopedControllers pads_;
  std::unique_ptr<hid::testing::VirtualPad> virtualPad_;
};

TEST_F(HapticContextTest, AmplitudesPlayChangeAndStopTheMotor) {
  auto pad = attach();
  auto low = HapticContext::createContextForLowFreqMotor(pad);
  auto high = HapticContext::createContextForHighFreqMotor(pad);
  ASSERT_TRUE(low && high);

  low->setMotorAmplitude(0);
  EXPECT_FALSE(low->hasPlayer()) << "silence first makes no player";
  EXPECT_THAT(virtualPad_->rumbles(), IsEmpty());

  low->setMotorAmplitude(65535);
  EXPECT_TRUE(low->isPlaying());
  low->setMotorAmplitude(32768);
  EXPECT_TRUE(low->isPlaying()) << "a new amplitude while playing only changes the intensity";
  high->setMotorAmplitude(1000);
  high->setMotorAmplitude(2000);
  low->setMotorAmplitude(0);
  EXPECT_FALSE(low->isPlaying());
  EXPECT_TRUE(low->hasPlayer()) << "the player stays for later";
  // When only the high motor changes, the low motor's 32768 is repeated beside it, and stopping
  // the low motor leaves the high one at 2000.
  EXPECT_THAT(virtualPad_->rumbles(),
              ElementsAre(Rumble{65535, 0}, Rumble{32768, 0}, Rumble{32768, 1000},
                          Rumble{32768, 2000}, Rumble{0, 2000}));
}

TEST_F(HapticContextTest, APadWithoutMotorsGetsNoContext) {
  auto pad = attach({.rumble = false});
  EXPECT_FALSE(HapticContext::createContextForLowFreqMotor(pad));
  EXPECT_FALSE(HapticContext::createContextForHighFreqMotor(pad));
}

TEST_F(HapticContextTest, AResetDropsThePlayerAndTheNextAmplitudePlaysAgain) {
  auto pad = attach();
  auto low = HapticContext::createContextForLowFreqMotor(pad);
  low->setMotorAmplitude(40000);
  hid::testing::resetHaptics(*pad);
  env_.runUntilIdle();  // the engine's handler runs on a thread of its own
  EXPECT_FALSE(low->hasPlayer());
  EXPECT_FALSE(low->isPlaying());
  virtualPad_->clearRumbles();
  low->setMotorAmplitude(20000);
  EXPECT_TRUE(low->isPlaying());
  EXPECT_THAT(virtualPad_->rumbles(), ElementsAre(Rumble{20000, 0}));
}

TEST_F(HapticContextTest, AfterItsPadIsGoneOrItIsCleanedUpAContextStaysSilent) {
  auto pad = attach();
  auto low = HapticContext::createContextForLowFreqMotor(pad);
  auto high = HapticContext::createContextForHighFreqMotor(pad);
  high->setMotorAmplitude(500);
  high->cleanup();
  EXPECT_FALSE(high->hasEngine());
  high->setMotorAmplitude(600);

  low->setMotorAmplitude(1000);
  virtualPad_->detach();
  env_.runUntilIdle();
  EXPECT_FALSE(low->hasEngine()) << "the pad's removal stops its engines";
  low->setMotorAmplitude(2000);
  // Neither 600 nor 2000 shows up, as both contexts had lost their engine by then. The {0, 0}
  // comes from cleanup(), which is why the high motor is at 0 beside the low one's 1000.
  EXPECT_THAT(virtualPad_->rumbles(), ElementsAre(Rumble{0, 500}, Rumble{0, 0}, Rumble{1000, 0}));
}

TEST_F(HapticContextTest, ARumbleThatNeverWorkedStopsTheEngines) {
  auto pad = attach({.rumbleFails = true});
  auto low = HapticContext::createContextForLowFreqMotor(pad);
  auto high = HapticContext::createContextForHighFreqMotor(pad);
  ASSERT_TRUE(low && high);
  low->setMotorAmplitude(1000);
  EXPECT_FALSE(low->isPlaying());
  // One failed send on the low motor costs both contexts their engines, though the high one has
  // not sent anything yet.
  env_.runUntilIdle();
  EXPECT_FALSE(low->hasEngine());
  EXPECT_FALSE(high->hasEngine());
  high->setMotorAmplitude(1000);
  EXPECT_EQ(virtualPad_->rumbles().size(), 1u) << "one failed attempt, then silence";
}

TEST_F(HapticContextTest, ALongRumbleIsSentAgainBeforeSdlEndsItAndSilenceIsNot) {
  auto pad = attach();
  auto low = HapticContext::createContextForLowFreqMotor(pad);
  low->setMotorAmplitude(30000);
  const uint64_t sends = hid::testing::rumbleSends(*pad);
  // The extra 0.001 puts the clock just past the first refresh, so exactly one is due here and one
  // more after another full period.
  env_.fastForwardBy(hid::RumbleChannel::kRefreshPeriod + 0.001);
  EXPECT_EQ(hid::testing::rumbleSends(*pad), sends + 1);
  // The period is in seconds and SDL's duration in milliseconds. The resend has to come before the
  // duration runs out, or a held rumble would break off between sends.
  static_assert(hid::RumbleChannel::kRefreshPeriod * 1000 < hid::RumbleChannel::kSdlDurationMs);
  env_.fastForwardBy(hid::RumbleChannel::kRefreshPeriod);
  EXPECT_EQ(hid::testing::rumbleSends(*pad), sends + 2);
  low->setMotorAmplitude(0);
  const uint64_t stopped = hid::testing::rumbleSends(*pad);
  // Three periods leave time for a refresh that was still running to show up in the count.
  env_.fastForwardBy(3 * hid::RumbleChannel::kRefreshPeriod);
  EXPECT_EQ(hid::testing::rumbleSends(*pad), stopped);
}

}  // namespace
}  // namespace farview
