// The two older settings panels and their button.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/KeyValueStore.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/TaskEnvironment.h"
#include "stream/menus/StreamControlSettingsViewController.h"
#include "stream/menus/StreamDisplaySettingsViewController.h"
#include "stream/menus/StreamMenuButton.h"
#include "stream/settings/Settings.h"
#include "ui/test/GoldenImage.h"
#include "ui/testing/ScopedApplication.h"

namespace farview {
namespace {

using ui::test::expectColor;

// Mixes two extra per-state entries with the shared mode-button styling, then walks the button
// through normal, selected and selected plus highlighted. Layer values are read back after each
// step, since those are what is drawn, while the per-state getters only tell what was registered.
TEST(StreamMenuButtonTest, StatesWithoutEntriesKeepTheLookBeforeThemExceptTheFont) {
  base::test::TaskEnvironment env;
  auto button = std::make_shared<StreamMenuButton>();
  configureStreamMenuModeButton(*button);
  button->setTitleLabelFont(gfx::Font::system(20), ui::kControlStateHighlighted);
  button->setBackgroundColor(gfx::Color::kBlue, ui::kControlStateSelected, false);
  auto& layer = *button->layer();
  EXPECT_EQ(layer.borderColor(), gfx::Color::kWhite);
  EXPECT_EQ(layer.borderWidth(), 1);
  // The getters answer for a state's own entry alone. Highlighted has no border width, so it reads
  // 0 although the layer is drawing a width of 1 at this point, and the normal state has no
  // background at all.
  EXPECT_EQ(button->borderWidthForState(ui::kControlStateHighlighted), 0);
  EXPECT_EQ(button->borderColorForState(ui::kControlStateSelected), kSystemOrange);
  EXPECT_FALSE(button->backgroundColorForState(ui::kControlStateNormal));

  button->setSelected(true);
  // The border colour moves from white to orange over a quarter second and the animation stays.
  EXPECT_EQ(layer.borderColor(), kSystemOrange);
  // No time has passed yet, so the layer's own value is already orange while the presented one
  // still shows the start of the animation.
  expectColor(layer.presentedBorderColor(), gfx::Color::kWhite);
  env.fastForwardBy(0.125);
  // 0.125 s is half of the quarter second, so each channel should be about midway: blue goes from
  // 1 towards 0 and is expected near 0.5. The 0.05 tolerance leaves room for the curve and
  // rounding.
  expectColor(layer.presentedBorderColor(), gfx::Color::fromRGBA(1, 0.79, 0.5), 0.05);
  env.fastForwardBy(0.5);
  expectColor(layer.presentedBorderColor(), kSystemOrange);
  // By now 0.625 s have passed, well beyond the end of the animation, yet it must still be
  // attached under its key.
  EXPECT_NE(layer.animationForKey(StreamMenuButton::kBorderColorAnimationKey), nullptr);
  EXPECT_EQ(button->backgroundColor(), gfx::Color::kBlue);
  EXPECT_EQ(button->titleLabel()->textColor(), kSystemOrange);

  // Highlighted while selected has no entries: the border and background stay the selected
  // ones; the font falls back to the normal state's, not the highlighted one's.
  button->setHighlighted(true);
  env.fastForwardBy(0.5);
  EXPECT_EQ(layer.borderColor(), kSystemOrange);
  EXPECT_EQ(layer.borderWidth(), 1);
  EXPECT_EQ(button->backgroundColor(), gfx::Color::kBlue);
  EXPECT_EQ(button->font().pointSize(), 14);
  button->setSelected(false);  // highlighted alone has a font of its own
  EXPECT_EQ(button->font().pointSize(), 20);
}

// Catches the events a panel bubbles.
class Catcher : public ui::View {
 public:
  // Kept in order of arrival, so a test can compare the whole sequence in one go.
  std::vector<std::pair<std::string, base::Value>> caught;
  // Records the event and does not call the base class, so bubbling ends here.
  void bubbleEventWithName(const std::string& name, const base::Value& userInfo) override {
    caught.emplace_back(name, userInfo);
  }
};

// Members are built from top to bottom and destroyed in reverse, so the task environment and the
// application exist before the catcher view and outlive it. The constructor body runs once the
// temporary container is in place, and the destructor body resets the store while that container
// still exists. Keep this order when adding members.
struct PanelFixture {
  base::test::TaskEnvironment env;
  ui::testing::ScopedApplication app;
  base::test::ScopedTempContainer container;
  std::shared_ptr<Catcher> catcher = std::make_shared<Catcher>();

  PanelFixture() {
    // Clears a store that an earlier test in the same process may have left, so that each fixture
    // starts from its own.
    base::KeyValueStore::resetForTesting();
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
  }
  ~PanelFixture() { base::KeyValueStore::resetForTesting(); }
  // Saves a record for a current service, starting from defaults and letting the caller change it.
  // A test that skips this call runs without a service, and Settings::getStoredSettings() then
  // gives null.
  void store(const std::function<void(Settings&)>& change) {
    // The service id goes in before storeSettings(), because without a current service the tests
    // find no stored record.
    base::KeyValueStore::defaultStore()->setString("svc-panel", DLCCurrentConnectServiceId);
    auto settings = std::make_shared<Settings>();
    change(*settings);
    settings->storeSettings();
  }
  // Builds a panel under the catcher, so that whatever its view bubbles ends up in caught. The
  // frame is set before the layout pass to give the controls a real size.
  template <typename Panel>
  std::shared_ptr<Panel> load() {
    auto panel = std::make_shared<Panel>();
    panel->view()->setFrame({0, 0, 390, 700});
    catcher->addSubview(panel->view());
    panel->view()->layoutIfNeeded();
    return panel;
  }
};

TEST(StreamControlSettingsTest, SpeedAndAlphaMapToTheirLabels) {
  using P = StreamControlSettingsViewController;
  // The slider runs from 0 to 1 and the multiplier from 0.5 to 2.0 in a straight line: 0.6 gives
  // 0.5 + 0.6 * 1.5 = 1.4.
  struct Case {
    float slider, multiplier;
    const char* label;
  } cases[] = {{0, 0.5f, "0.5x"}, {1, 2.0f, "2.0x"}, {0.6f, 1.4f, "1.4x"}};
  for (const Case& c : cases) {
    PanelFixture f;
    // An unchanged default record is enough here; it gives the panel a service to store the new
    // speed under.
    f.store([](Settings&) {});
    auto panel = f.load<P>();
    EXPECT_NEAR(P::mouseSpeedMultiplierForSliderValue(c.slider), c.multiplier, 1e-6);
    panel->speedSlider()->setValue(c.slider);
    // The event is sent by hand to stand in for a drag, and it is what the panel reacts to.
    panel->speedSlider()->sendActionsForControlEvents(ui::kControlEventValueChanged);
    EXPECT_EQ(panel->speedLabel()->text(), c.label);
    auto stored = Settings::getStoredSettings();
    EXPECT_NEAR(stored->mouseSpeedMultiplier(), c.multiplier, 1e-6);
    // One slider feeds three stored fields, the multiplier and both axis sensitivities, and they
    // have to stay equal.
    EXPECT_NEAR(stored->mouseXSensitivity(), c.multiplier, 1e-6);
    EXPECT_NEAR(stored->mouseYSensitivity(), c.multiplier, 1e-6);
    // ASSERT rather than EXPECT, because the next lines index the first entry and would read past
    // the end of an empty vector.
    ASSERT_EQ(f.catcher->caught.size(), 1u);
    EXPECT_EQ(f.catcher->caught[0].first, "kStreamSettingsMouseSpeedNotification");
    EXPECT_NEAR(f.catcher->caught[0].second["multiplier"].get<double>(), c.multiplier, 1e-6);
  }
  // The opposite direction, from a record to the controls. The slider is held to its ends while
  // the label shows the raw number: 3.0 would sit at (3.0 - 0.5) / 1.5, about 1.67, and is shown
  // at 1; 0.2 would sit at -0.2 and is shown at 0. Alpha is rounded to a whole percent, so 0.555
  // reads 56%.
  struct Load {
    float multiplier, slider;
    const char* label;
    float alpha;
    const char* alphaLabel;
  } loads[] = {{3.0f, 1, "3.0x", 0.555f, "56%"}, {0.2f, 0, "0.2x", 0, "0%"}};
  // Records as they arrive, unclamped (the stored ones come normalised).
  for (const Load& l : loads) {
    PanelFixture f;
    auto panel = f.load<P>();
    Settings settings;
    settings.setMouseSpeedMultiplier(l.multiplier);
    settings.setGameButtonAlpha(l.alpha);
    settings.setVirtualMouseMoveMode(5);
    settings.setVirtualMouseControlArea(1);
    panel->loadSettings(settings);
    EXPECT_FLOAT_EQ(panel->speedSlider()->value(), l.slider);
    EXPECT_EQ(panel->speedLabel()->text(), l.label);
    EXPECT_EQ(panel->alphaLabel()->text(), l.alphaLabel);
    // An unknown move mode selects none of the three.
    EXPECT_FALSE(panel->followMoveButton()->isSelected());
    EXPECT_FALSE(panel->leftButtonDragButton()->isSelected());
    EXPECT_FALSE(panel->rightButtonDragButton()->isSelected());
    EXPECT_TRUE(panel->rightHalfAreaButton()->isSelected());
    // Loading a record must not bubble anything, or showing settings would look like the user
    // changing them.
    EXPECT_TRUE(f.catcher->caught.empty());
  }
}

// Runs the same actions twice. The events must be identical in both passes, and only the stored
// result may depend on the service.
TEST(StreamControlSettingsTest, ActionsStoreWithAServiceAndBubbleEither) {
  for (bool service : {true, false}) {
    SCOPED_TRACE(service ? "with a service" : "without a service");
    PanelFixture f;
    if (service) f.store([](Settings& s) { s.setTouchMode(StreamTouchModePad); });
    auto panel = f.load<StreamControlSettingsViewController>();
    // A default record is in touch mode, which is absolute.
    EXPECT_EQ(panel->mouseFlag(), service ? 1 : 2);
    EXPECT_EQ(panel->touchPadButton()->isSelected(), service);
    // Without a service this button is already selected, and the tap still has to bubble its
    // event, as both passes share one expected list.
    panel->touchScreenButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    EXPECT_FALSE(panel->touchPadButton()->isSelected());
    EXPECT_TRUE(panel->touchScreenButton()->isSelected());
    panel->rightButtonDragButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    EXPECT_TRUE(panel->rightButtonDragButton()->isSelected());
    EXPECT_FALSE(panel->followMoveButton()->isSelected());
    panel->rightHalfAreaButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    panel->alphaSlider()->setValue(0.25f);
    panel->alphaSlider()->sendActionsForControlEvents(ui::kControlEventValueChanged);
    // The expected list has a single zoom event, so setOn() alone must not bubble; only the event
    // sent next does.
    panel->disableZoomSwitch()->setOn(true);
    panel->disableZoomSwitch()->sendActionsForControlEvents(ui::kControlEventValueChanged);
    panel->vibranceButton()->setOn(false);
    panel->vibranceButton()->sendActionsForControlEvents(ui::kControlEventValueChanged);

    // The entries follow the order of the actions above, and whole vectors are compared, so a
    // missing, doubled or reordered event fails. 0.25 has an exact binary form, which lets the
    // alpha be compared for equality.
    const std::vector<std::pair<std::string, base::Value>> expected = {
        {"kStreamSettingsMouseModeNotification", {{"type", "kStreamSettingsMouseModeTouch"}}},
        {"kStreamSettingsVirtualMouseModeNotification", {{"mode", 2}}},
        {"kStreamSettingsVirtualControlAreaNotification", {{"area", 1}}},
        {"kStreamSettingsGameButtonAlphaNotification", {{"percent", 0.25f}}},
        {"kStreamSettingsDisableZoomNotification", {{"isOn", true}}},
        {"kStreamSettingsImpactFeedbackNotification", {{"isOn", false}}},
    };
    EXPECT_EQ(f.catcher->caught, expected);
    EXPECT_EQ(panel->alphaLabel()->text(), "25%");
    auto stored = Settings::getStoredSettings();
    if (service) {
      // The record started in pad mode, so this holds only if the tap on the touch button was
      // saved.
      EXPECT_TRUE(stored->absoluteTouchMode());
      EXPECT_EQ(stored->virtualMouseMoveMode(), 2);
      EXPECT_EQ(stored->virtualMouseControlArea(), 1);
      EXPECT_FLOAT_EQ(stored->gameButtonAlpha(), 0.25f);
      EXPECT_TRUE(stored->disableZoom());
      EXPECT_FALSE(stored->impactFeedbackEnabled());
    } else {
      EXPECT_EQ(stored, nullptr);
    }
  }
}

TEST(StreamDisplaySettingsTest, LoadingSelectsOneButtonPerGroup) {
  // The first row uses values with no button of their own: resolution 7 falls back to "same",
  // bitrate 8 to "auto" and frame rate 90 to "60". In the second row a missing resolution also
  // means "same", and a frame rate of 0 means the host decides.
  struct Case {
    std::optional<int64_t> resolution, bitrate, framerate;
    const char* resolutionButton;
    const char* bitrateButton;
    const char* frameButton;
  } cases[] = {
      {7, 8, 90, "same", "auto", "60"},
      {std::nullopt, 10, 0, "same", "10", "host"},
      {2, 5, 120, "1080", "5", "120"},
      {1, 2, 30, "720", "2", "30"},
  };
  for (const Case& c : cases) {
    PanelFixture f;
    f.store([&](Settings& s) {
      s.setResolution(c.resolution);
      s.setBitrate(c.bitrate);
      // The record holds the bitrate and the quality mode separately, so the mode is derived from
      // the same number to keep the two in step.
      s.setVideoQualityMode(StreamVideoQualityModeForBitrate(c.bitrate.value_or(0)));
      s.setFramerate(c.framerate);
      s.setDisplayMode(StreamDisplayModeStretch);
    });
    auto p = f.load<StreamDisplaySettingsViewController>();
    // Joins the names of all selected buttons in a group. Two selected buttons give something like
    // "same,1080" and none gives an empty string, so one comparison proves that exactly the right
    // button is selected.
    auto selected = [](std::initializer_list<std::pair<const char*, StreamMenuButton*>> group) {
      std::string names;
      for (auto& [name, button] : group) {
        if (button->isSelected()) names += names.empty() ? name : std::string(",") + name;
      }
      return names;
    };
    EXPECT_EQ(selected({{"same", p->resolutionUnderControlButton().get()},
                        {"1440", p->resolution1440Button().get()},
                        {"1080", p->resolution1080Button().get()},
                        {"720", p->resolution720Button().get()}}),
              c.resolutionButton);
    EXPECT_EQ(selected({{"10", p->band10MButton().get()},
                        {"5", p->band5MButton().get()},
                        {"2", p->band2MButton().get()},
                        {"auto", p->bandAutomicButton().get()}}),
              c.bitrateButton);
    EXPECT_EQ(selected({{"60", p->frame60Button().get()},
                        {"30", p->frame30Button().get()},
                        {"120", p->frame120Button().get()},
                        {"host", p->frameByHostButton().get()}}),
              c.frameButton);
    EXPECT_TRUE(p->displayStretchButton()->isSelected());
    EXPECT_FALSE(p->displayNormalButton()->isSelected());
  }
}

TEST(StreamDisplaySettingsTest, ChoicesStoreWithAServiceAndBubbleEither) {
  for (bool service : {true, false}) {
    SCOPED_TRACE(service ? "with a service" : "without a service");
    PanelFixture f;
    if (service) {
      f.store([](Settings& s) {
        s.setResolution(2);
        s.setFloatingMenuAlpha(0.3f);
      });
    }
    auto p = f.load<StreamDisplaySettingsViewController>();
    // 2 is the stored resolution; 4 is the flag for a record that names none.
    EXPECT_EQ(p->resolutionFlag(), service ? 2 : 4);
    EXPECT_FLOAT_EQ(p->alphaSlider()->value(),
                    service ? 0.3f : 1.0f);  // the default record's alpha
    // One tap in each group, in the order in which the events are expected below; the alpha slider
    // comes last.
    for (auto& button : {p->resolutionUnderControlButton(), p->band5MButton(), p->frame120Button(),
                         p->displayStretchButton()}) {
      button->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    }
    p->alphaSlider()->setValue(0.5f);
    p->alphaSlider()->sendActionsForControlEvents(ui::kControlEventValueChanged);
    EXPECT_TRUE(p->resolutionUnderControlButton()->isSelected());
    // With a service the stored resolution had this button selected, so the tap on another one
    // must also clear it.
    EXPECT_FALSE(p->resolution1080Button()->isSelected());
    EXPECT_TRUE(p->band5MButton()->isSelected());
    EXPECT_EQ(p->framesFlag(), 3);
    const std::vector<std::pair<std::string, base::Value>> expected = {
        {"kStreamSettingsResolutionNotification", {{"type", "kStreamSettingsResolutionSame"}}},
        {"kStreamSettingsBitrateNotification", {{"type", "kStreamSettingsBitrate5M"}}},
        {"kStreamSettingsFramesNotification", {{"type", "kStreamSettingsFrames120F"}}},
        {"kStreamSettingsDisplayModeNotification", {{"type", "kStreamSettingsDisplayModeStretch"}}},
        {"kStreamSettingsFloatingAlphaNotification", {{"percent", 0.5f}}},
    };
    EXPECT_EQ(f.catcher->caught, expected);
    auto stored = Settings::getStoredSettings();
    if (service) {
      EXPECT_EQ(stored->resolution(), std::nullopt);  // cleared, not a number
      EXPECT_EQ(stored->framerate(), 120);
      EXPECT_EQ(stored->displayMode(), StreamDisplayModeStretch);
      EXPECT_FLOAT_EQ(stored->floatingMenuAlpha(), 0.5f);
    } else {
      EXPECT_EQ(stored, nullptr);
    }
  }
}

}  // namespace
}  // namespace farview
