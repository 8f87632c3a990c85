/*
 * Checks how settings are stored, read back and normalised. The fixture gives a test an empty
 * key-value store with one current service id. Records go in under "Settings_" plus that id,
 * through storeSettings, as hand-written archives or as raw bytes, and come out through
 * getStoredSettings, which normalises them. Whole records are compared by their archived bytes.
 * The SettingsRulesTest cases use no store and try the same rules on plain values and single
 * objects. The store must be initialised and a service id set before a record can be written or
 * read.
 */
#include "stream/settings/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "base/Container.h"
#include "base/KeyValueStore.h"
#include "base/KeyedArchiver.h"
#include "base/test/ScopedTempContainer.h"
#include "ui/view/Screen.h"

namespace farview {
namespace {

// A "Settings" record holding exactly the keys `write` puts in, as an older release or a
// damaged file might have left it.
class HandWrittenRecord : public base::Archivable {
 public:
  explicit HandWrittenRecord(std::function<void(base::KeyedArchiver&)> write)
      : write_(std::move(write)) {}
  // Uses the class name Settings archives itself under, so that the archive is read as a Settings
  // record although this class wrote it.
  std::string archiveClassName() const override { return Settings::kArchiveClassName; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override { write_(coder); }

 private:
  std::function<void(base::KeyedArchiver&)> write_;
};

// Archives the settings so that two objects can be compared in all their stored fields at once. A
// value that is not archived, such as the host OS, cannot show up as a difference here.
std::vector<uint8_t> bytesOf(const Settings& settings) {
  return *base::KeyedArchiver::archivedData(settings);
}

class SettingsTest : public ::testing::Test {
 protected:
  // container_ is a member, so it exists before this runs and outlives TearDown: the store is
  // opened and closed within its lifetime. The reset comes first, so that no store from an earlier
  // test is still in place when initialize is called.
  void SetUp() override {
    base::KeyValueStore::resetForTesting();
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
    store_ = base::KeyValueStore::defaultStore();
    ASSERT_TRUE(store_);
    ASSERT_TRUE(store_->setString("kelvo018svc", DLCCurrentConnectServiceId));
  }
  void TearDown() override {
    // The fixture lets go of its own reference before the reset, so that it does not keep the old
    // store alive into the next test.
    store_.reset();
    base::KeyValueStore::resetForTesting();
  }

  // Stores a hand-written record for the current service and reads it back.
  std::shared_ptr<Settings> readBack(std::function<void(base::KeyedArchiver&)> write) {
    // The key must match the service id set in SetUp, or getStoredSettings would look elsewhere
    // and return the defaults. This is an EXPECT because gtest's ASSERT macros return without a
    // value and do not compile in a function that returns one.
    EXPECT_TRUE(store_->setObject(HandWrittenRecord(std::move(write)), "Settings_kelvo018svc"));
    return Settings::getStoredSettings();
  }

  base::test::ScopedTempContainer container_;
  std::shared_ptr<base::KeyValueStore> store_;
};

// Each case replaces the whole record under the same key, so no key from the case before remains.
// Keys a case does not write are absent from the archive, which is how the fallbacks for older
// records are reached.
TEST_F(SettingsTest, StoredRecordsAreNormalisedWhenRead) {
  using Coder = base::KeyedArchiver;
  struct Case {
    const char* name;
    std::function<void(Coder&)> write;
    std::function<void(const Settings&)> check;
  };
  // Builds the writer for a custom-mode record. The returned lambda captures by copy, because it
  // runs long after the arguments of this call are gone.
  auto custom = [](int64_t bitrate, int64_t customMbps) {
    return [=](Coder& c) {
      c.encodeInt64("videoQualityMode", StreamVideoQualityModeCustom);
      c.encodeObject("bitrate", bitrate);
      c.encodeInt64("customBitrateMbps", customMbps);
    };
  };
  const std::vector<Case> cases = {
      {"frame rate 90", [](Coder& c) { c.encodeObject("framerate", 90); },
       [](const Settings& s) { EXPECT_EQ(s.framerate(), 60); }},
      {"frame rate 144", [](Coder& c) { c.encodeObject("framerate", 144); },
       [](const Settings& s) { EXPECT_EQ(s.framerate(), 120); }},
      {"frame rate 45", [](Coder& c) { c.encodeObject("framerate", 45); },
       [](const Settings& s) { EXPECT_EQ(s.framerate(), 60); }},
      {"frame rate 0 stays automatic", [](Coder& c) { c.encodeObject("framerate", 0); },
       [](const Settings& s) { EXPECT_EQ(s.framerate(), 0); }},
      {"custom bitrate 80", custom(80, 5),
       [](const Settings& s) {
         // The stored bitrate wins over the stored custom value: 80 is cut to the upper limit of
         // 50 and then replaces the 5, so both fields agree afterwards.
         EXPECT_EQ(s.bitrate(), 50);
         EXPECT_EQ(s.customBitrateMbps(), 50);
       }},
      {"custom bitrate 0 with custom value 0", custom(0, 0),
       [](const Settings& s) {
         // A bitrate of 0 in custom mode counts as not set rather than as too low. Both fields
         // become 30, not the 1 that clampedCustomBitrateMbps gives for 0.
         EXPECT_EQ(s.bitrate(), 30);
         EXPECT_EQ(s.customBitrateMbps(), 30);
       }},
      {"unknown quality mode with bitrate 8",
       [](Coder& c) {
         // 9999 lies outside the valid modes 3001 to 3005, so the mode is derived from the
         // bitrate, just as when no mode was stored: 8 gives the 8 Mbps mode.
         c.encodeInt64("videoQualityMode", 9999);
         c.encodeObject("bitrate", 8);
       },
       [](const Settings& s) {
         EXPECT_EQ(s.videoQualityMode(), StreamVideoQualityMode8Mbps);
         EXPECT_EQ(s.bitrate(), 8);
       }},
      {"no quality mode stored: taken from the bitrate",
       [](Coder& c) { c.encodeObject("bitrate", 20); },
       [](const Settings& s) {
         EXPECT_EQ(s.videoQualityMode(), StreamVideoQualityMode20Mbps);
         EXPECT_EQ(s.customBitrateMbps(), 20);  // no custom value stored: the bitrate's
       }},
      {"touch mode 7 whatever absoluteTouchMode says",
       [](Coder& c) {
         // A stored touch mode takes precedence over the older flag. The unknown 7 becomes Touch,
         // and the flag is then set from the mode, so the stored false is lost.
         c.encodeInt64("touchMode", 7);
         c.encodeBool("absoluteTouchMode", false);
       },
       [](const Settings& s) {
         EXPECT_EQ(s.touchMode(), StreamTouchModeTouch);
         EXPECT_TRUE(s.absoluteTouchMode());
       }},
      {"record from before touchMode, absoluteTouchMode NO",
       [](Coder& c) { c.encodeBool("absoluteTouchMode", false); },
       [](const Settings& s) {
         EXPECT_EQ(s.touchMode(), StreamTouchModePad);
         EXPECT_FALSE(s.absoluteTouchMode());
       }},
      {"the old untouched defaults",
       [](Coder& c) {
         // These values together are recognised as settings the user never changed, and are
         // replaced by the newer defaults: touch, custom quality at 5 Mbps, 60 frames and HID
         // mouse input. The match is on the combination; taken singly, these values are legal
         // choices.
         c.encodeInt64("touchMode", StreamTouchModePad);
         c.encodeInt64("videoQualityMode", StreamVideoQualityModeAutomatic);
         c.encodeObject("bitrate", 0);
         c.encodeInt64("customBitrateMbps", 30);
         c.encodeObject("framerate", 0);
         c.encodeInt64("displayMode", StreamDisplayModeNormal);
         c.encodeInt64("mouseInputType", StreamMouseInputTypeApi);
         c.encodeBool("touchVirtualMouseEnabled", false);
       },
       [](const Settings& s) {
         EXPECT_EQ(s.touchMode(), StreamTouchModeTouch);
         EXPECT_TRUE(s.absoluteTouchMode());
         EXPECT_EQ(s.videoQualityMode(), StreamVideoQualityModeCustom);
         EXPECT_EQ(s.customBitrateMbps(), 5);
         EXPECT_EQ(s.bitrate(), 5);
         EXPECT_EQ(s.framerate(), 60);
         EXPECT_EQ(s.mouseInputType(), StreamMouseInputTypeHid);
       }},
      {"old defaults but the virtual mouse was turned on: left alone",
       [](Coder& c) {
         c.encodeInt64("touchMode", StreamTouchModePad);
         c.encodeInt64("videoQualityMode", StreamVideoQualityModeAutomatic);
         c.encodeInt64("customBitrateMbps", 30);
         c.encodeObject("framerate", 0);
         c.encodeInt64("mouseInputType", StreamMouseInputTypeApi);
         // Turning on the virtual mouse shows that the user has changed something, so the record
         // is not moved to the new defaults. The bitrate is not stored here and reads as 0 in
         // automatic mode.
         c.encodeBool("touchVirtualMouseEnabled", true);
       },
       [](const Settings& s) {
         EXPECT_EQ(s.touchMode(), StreamTouchModePad);
         EXPECT_EQ(s.videoQualityMode(), StreamVideoQualityModeAutomatic);
         EXPECT_EQ(s.bitrate(), 0);
       }},
      {"sensitivity 5.0 with speed 1.5",
       [](Coder& c) {
         // A sensitivity that is not accepted takes the speed's value, each axis on its own: X
         // goes from 5.0 to 1.5 while Y keeps its valid 0.5.
         c.encodeFloat("mouseSpeedMultiplier", 1.5f);
         c.encodeFloat("mouseXSensitivity", 5.0f);
         c.encodeFloat("mouseYSensitivity", 0.5f);
       },
       [](const Settings& s) {
         EXPECT_EQ(s.mouseXSensitivity(), 1.5f);
         EXPECT_EQ(s.mouseYSensitivity(), 0.5f);
       }},
      {"sensitivity 5.0 with speed 3.0",
       [](Coder& c) {
         // The speed must be normalised before the sensitivities: 3.0 becomes 1.0 first, and both
         // 5.0 values then take that 1.0. In the other order they would pick up the rejected 3.0.
         c.encodeFloat("mouseSpeedMultiplier", 3.0f);
         c.encodeFloat("mouseXSensitivity", 5.0f);
         c.encodeFloat("mouseYSensitivity", 5.0f);
       },
       [](const Settings& s) {
         EXPECT_EQ(s.mouseSpeedMultiplier(), 1.0f);
         EXPECT_EQ(s.mouseXSensitivity(), 1.0f);
         EXPECT_EQ(s.mouseYSensitivity(), 1.0f);
       }},
      {"no sensitivities stored: the speed's",
       [](Coder& c) { c.encodeFloat("mouseSpeedMultiplier", 0.75f); },
       [](const Settings& s) {
         EXPECT_EQ(s.mouseXSensitivity(), 0.75f);
         EXPECT_EQ(s.mouseYSensitivity(), 0.75f);
       }},
      {"codes out of range",
       [](Coder& c) {
         // An unknown code falls back to one fixed value per field and is not moved to the nearest
         // valid code. The same goes for the alphas: 0.0 becomes 1.0, as 1.5 does.
         c.encodeInt64("displayMode", 5);
         c.encodeInt64("mouseInputType", 9);
         c.encodeInt64("virtualMouseMoveMode", 3);
         c.encodeInt64("virtualMouseControlArea", -1);
         c.encodeFloat("floatingMenuAlpha", 0.0f);
         c.encodeFloat("gameButtonAlpha", 1.5f);
       },
       [](const Settings& s) {
         EXPECT_EQ(s.displayMode(), StreamDisplayModeNormal);
         EXPECT_EQ(s.mouseInputType(), StreamMouseInputTypeApi);  // not the default 2
         EXPECT_EQ(s.virtualMouseMoveMode(), VirtualMouseMoveModeFollow);
         EXPECT_EQ(s.virtualMouseControlArea(), VirtualControlAreaRightHalf);
         EXPECT_EQ(s.floatingMenuAlpha(), 1.0f);
         EXPECT_EQ(s.gameButtonAlpha(), 1.0f);
       }},
      {"number objects: nil, absent, wrong kind, out of range",
       [](Coder& c) {
         // A number object that is nil, negative or a string costs only its own field, and the
         // valid resolution beside it is kept. Compare the string touch mode in
         // AnUnreadableRecordCountsAsNone, which discards the whole record.
         c.encodeObject("width", base::ArchiveValue());
         c.encodeObject("height", -5);
         c.encodeObject("onscreenControls", "three");
         c.encodeObject("resolution", 2);
       },
       [](const Settings& s) {
         EXPECT_EQ(s.width(), 1920);
         EXPECT_EQ(s.height(), 1080);
         EXPECT_EQ(s.onscreenControls(), 3);
         EXPECT_EQ(s.resolution(), 2);
       }},
      {"absent resolution stays nil", [](Coder&) {},
       [](const Settings& s) { EXPECT_EQ(s.resolution(), std::nullopt); }},
      {"values no display or pointer can use",
       [](Coder& c) {
         // NaN compares false with everything, so a check that only looks for values too small or
         // too large would let it through. The width is 2 to the power 40, which is positive but
         // does not fit in 32 bits; cut down to them it would be 0.
         c.encodeFloat("mouseSpeedMultiplier", std::nanf(""));
         c.encodeFloat("mouseXSensitivity", std::nanf(""));
         c.encodeFloat("floatingMenuAlpha", std::nanf(""));
         c.encodeObject("width", int64_t{1} << 40);
       },
       [](const Settings& s) {
         EXPECT_EQ(s.mouseSpeedMultiplier(), 1.0f);
         EXPECT_EQ(s.mouseXSensitivity(), 1.0f);
         EXPECT_EQ(s.floatingMenuAlpha(), 1.0f);
         EXPECT_EQ(s.width(), 1920);
       }},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message, since the checks themselves are shared lambdas in one
    // table. A null result ends the whole test, because the check dereferences it.
    SCOPED_TRACE(c.name);
    std::shared_ptr<Settings> settings = readBack(c.write);
    ASSERT_TRUE(settings);
    c.check(*settings);
  }
}

TEST_F(SettingsTest, StoresPerServiceAndRoundTrips) {
  std::shared_ptr<Settings> settings = Settings::getStoredSettings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(bytesOf(*settings), bytesOf(Settings()));         // nothing stored: the defaults
  EXPECT_FALSE(store_->containsKey("Settings_kelvo018svc"));  // and nothing written

  settings->setTouchMode(StreamTouchModeNativeTouch);
  settings->setVideoQualityMode(StreamVideoQualityMode20Mbps);
  settings->setFramerate(120);
  settings->setDisplayMode(StreamDisplayModeStretch);
  settings->setResolution(StreamResolutionType2560x1440);
  settings->setMouseSpeedMultiplier(1.75f);
  settings->setMouseXSensitivity(0.3f);
  settings->setGameButtonAlpha(0.4f);
  settings->setVirtualMouseMoveMode(VirtualMouseMoveModeRightDrag);
  settings->setUseHevc(true);
  settings->setEnableHdr(true);
  // Reading normalises as well, so the object is normalised before it is stored; otherwise the
  // byte comparison below could fail on values that only the read had adjusted. The bitrate of 20
  // expected below follows from the 20 Mbps mode, as no bitrate is set here.
  settings->normalizeValues();
  ASSERT_TRUE(settings->storeSettings());

  std::shared_ptr<Settings> back = Settings::getStoredSettings();
  ASSERT_TRUE(back);
  EXPECT_NE(back, settings);  // every fetch is a new object
  EXPECT_EQ(bytesOf(*back), bytesOf(*settings));
  EXPECT_EQ(back->bitrate(), 20);
  EXPECT_EQ(back->mouseXSensitivity(), 0.3f);

  // Another service has its own record; the key carries the id as stored, blanks included.
  ASSERT_TRUE(store_->setString(" other ", DLCCurrentConnectServiceId));
  // The first service's record still exists, so getting the defaults here shows that it does not
  // leak into another service.
  EXPECT_EQ(bytesOf(*Settings::getStoredSettings()), bytesOf(Settings()));
  ASSERT_TRUE(Settings().storeSettings());
  EXPECT_TRUE(store_->containsKey("Settings_ other "));
}

TEST_F(SettingsTest, HostOSIsNeverStored) {
  Settings settings;
  settings.setHostOS(StreamHostOSMac);
  ASSERT_TRUE(settings.storeSettings());
  EXPECT_EQ(Settings::getStoredSettings()->hostOS(), StreamHostOSWindows);

  // Looks into the archive itself. The check above would also pass if the key were written and
  // then ignored on reading.
  auto unarchiver = base::KeyedUnarchiver::create(bytesOf(settings), {});
  ASSERT_TRUE(unarchiver);
  EXPECT_FALSE(unarchiver->containsValueForKey("hostOS"));
}

TEST_F(SettingsTest, NoUsableServiceIdMeansNoRecord) {
  // Blank is meant in the Unicode sense: the last id holds an ideographic space and a line
  // separator besides the ASCII blanks. Blanks around other text are kept, as the " other " record
  // shows.
  for (const char* blank : {"", " ", " \t\n\u3000\u2028"}) {
    SCOPED_TRACE(blank);
    ASSERT_TRUE(store_->setString(blank, DLCCurrentConnectServiceId));
    EXPECT_FALSE(Settings::getStoredSettings());
    EXPECT_FALSE(Settings().storeSettings());
  }
  ASSERT_TRUE(store_->removeValueForKey(DLCCurrentConnectServiceId));
  EXPECT_FALSE(Settings::getStoredSettings());
  EXPECT_FALSE(Settings().storeSettings());
  // Runs after the service id is removed, because the id is itself a key in the store and would be
  // listed.
  EXPECT_EQ(store_->allKeys(), std::vector<std::string>{});  // nothing was written anywhere
}

TEST_F(SettingsTest, AnUnreadableRecordCountsAsNone) {
  const std::vector<std::vector<uint8_t>> records = {
      {},
      {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD1, 0x01},
      [] {
        auto bytes = bytesOf(Settings());
        // Half an archive starts correctly but has lost its end, so a check of the first bytes
        // alone would accept it.
        bytes.resize(bytes.size() / 2);
        return bytes;
      }(),
      // A well-formed archive whose touch mode is a string: unreadable, not half-read.
      *base::KeyedArchiver::archivedData(HandWrittenRecord([](base::KeyedArchiver& c) {
        c.encodeInt64("framerate", 30);
        c.encodeString("touchMode", "1002");
      })),
  };
  for (const auto& record : records) {
    // Writes the bytes directly, without the archiver, so that damaged data can get into the
    // store. The result must be a default object and not null, because null is the answer when
    // there is no usable service id.
    ASSERT_TRUE(store_->setData(record, "Settings_kelvo018svc"));
    std::shared_ptr<Settings> settings = Settings::getStoredSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(bytesOf(*settings), bytesOf(Settings()));
  }
}

TEST(SettingsRulesTest, ClassMethodsAndFreeFunctions) {
  // Values that are not offered mostly become 60, while 144 becomes 120. The largest integer gives
  // 60, so high values are not simply capped at 120.
  const std::vector<std::pair<int64_t, int64_t>> frameRates = {
      {0, 0},   {30, 30},   {60, 60},
      {90, 60}, {120, 120}, {144, 120},
      {45, 60}, {-30, 60},  {std::numeric_limits<int64_t>::max(), 60}};
  for (auto [in, out] : frameRates) EXPECT_EQ(Settings::normalizeFrameRateValue(in), out) << in;

  const std::vector<std::pair<int64_t, int64_t>> customBitrates = {
      {std::numeric_limits<int64_t>::min(), 1}, {0, 1}, {1, 1}, {50, 50}, {51, 50}};
  for (auto [in, out] : customBitrates) EXPECT_EQ(Settings::clampedCustomBitrateMbps(in), out);

  // Only an exact 0, 2, 8 or 20 has a mode of its own. Anything else, negative numbers included,
  // counts as custom, 3005.
  const std::vector<std::pair<int64_t, int64_t>> qualityForBitrate = {
      {0, 3001}, {2, 3002}, {8, 3003}, {20, 3004}, {5, 3005}, {-1, 3005}};
  for (auto [in, out] : qualityForBitrate) EXPECT_EQ(StreamVideoQualityModeForBitrate(in), out);
  EXPECT_FALSE(StreamVideoQualityModeIsValid(3000));
  EXPECT_TRUE(StreamVideoQualityModeIsValid(3001));
  EXPECT_TRUE(StreamVideoQualityModeIsValid(3005));
  EXPECT_FALSE(StreamVideoQualityModeIsValid(3006));

  EXPECT_EQ(Settings::normalizeHostOS(2), 2);
  EXPECT_EQ(Settings::normalizeHostOS(3), 3);
  EXPECT_EQ(Settings::normalizeHostOS(0), 3);
}

TEST(SettingsRulesTest, NormalisingAnObjectInPlace) {
  Settings settings;
  settings.setVideoQualityMode(9999);
  settings.setBitrate(2);
  settings.setFramerate(std::nullopt);
  settings.normalizeValues();
  EXPECT_EQ(settings.videoQualityMode(), StreamVideoQualityMode2Mbps);
  EXPECT_EQ(settings.bitrate(), 2);
  EXPECT_EQ(settings.framerate(), 0);

  // No quality mode is set here: the test relies on a new Settings being in custom mode, since
  // otherwise the 12 would not become the bitrate.
  Settings custom;
  custom.setBitrate(std::nullopt);  // nil: the remembered custom value applies
  custom.setCustomBitrateMbps(12);
  custom.normalizeValues();
  EXPECT_EQ(custom.bitrate(), 12);
}

TEST(SettingsRulesTest, AutomaticFrameRateFollowsTheScreen) {
  // The main screen is shared by the process, so the limits set here outlast the settings object.
  // The screen is asked at the time of the call: the same object gives 120 and then 60, the
  // fallback for a screen that reports 0.
  auto screen = ui::Screen::mainScreen();
  Settings settings;
  settings.setFramerate(std::nullopt);  // nil counts as automatic
  screen->setMaximumFramesPerSecond(120);
  EXPECT_EQ(settings.resolvedFrameRate(), 120);
  screen->setMaximumFramesPerSecond(0);
  EXPECT_EQ(settings.resolvedFrameRate(), 60);
  screen->setMaximumFramesPerSecond(60);
  // A fixed rate is normalised, 144 to 120, but not limited by the screen, which is at 60 here.
  settings.setFramerate(144);
  EXPECT_EQ(settings.resolvedFrameRate(), 120);
}

TEST(SettingsRulesTest, TouchModeAndAbsoluteFlagFollowEachOther) {
  Settings settings;
  settings.setTouchMode(StreamTouchModePad);
  EXPECT_FALSE(settings.absoluteTouchMode());
  // The setter keeps an unknown mode as it is; only reading a stored record turns 7 into Touch.
  settings.setTouchMode(7);  // no range check
  EXPECT_EQ(settings.touchMode(), 7);
  EXPECT_TRUE(settings.absoluteTouchMode());

  settings.setTouchMode(StreamTouchModeNativeTouch);
  // Turning the flag on leaves a mode that is already absolute alone, so native touch survives.
  // Once the flag has been off, the mode is Pad and the earlier choice is forgotten: turning it on
  // again gives Touch, not native touch.
  settings.setAbsoluteTouchMode(true);
  EXPECT_EQ(settings.touchMode(), StreamTouchModeNativeTouch);
  settings.setAbsoluteTouchMode(false);
  EXPECT_EQ(settings.touchMode(), StreamTouchModePad);
  settings.setAbsoluteTouchMode(true);
  EXPECT_EQ(settings.touchMode(), StreamTouchModeTouch);
}

}  // namespace
}  // namespace farview
