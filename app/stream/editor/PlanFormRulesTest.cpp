#include "stream/editor/PlanFormRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace farview {
namespace {

// A stored sensitivity (a float of the plan) to its slider step and back, and slider positions
// to the step they snap to.
TEST(PlanFormRulesTest, SensitivityScaleBothWays) {
  struct Case {
    const char* what;
    double sensitivity;  // NaN: the row starts from `slider`
    double slider;       // the step expected for the sensitivity, or the position moved to
    double step;         // the step it lands on
    const char* label;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"above the top", 5.0f, 29, 29, "3.0"},
      {"below the first step", 0.05f, 0, 0, "0.1"},
      // The quotient, in single precision, is 11.5 and rounds away from zero.
      {"a half step", 1.25f, 12, 12, "1.3"},
      {"just above a step", 0.15f, 1, 1, "0.2"},
      {"1.0", 1.0f, 9, 9, "1.0"},
      {"a position between steps, half", nan, 9.5, 10, "1.1"},
      {"a position between steps", nan, 7.4, 7, "0.8"},
      {"a position that is not a number", nan, nan, 0, "0.1"},
      {"a position past the end", nan, 40, 29, "3.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!std::isnan(c.sensitivity)) {
      EXPECT_EQ(PlanFormRules::sliderValueForMouseSensitivity(c.sensitivity), c.slider);
    }
    const double sensitivity = PlanFormRules::mouseSensitivityForSliderValue(c.slider);
    EXPECT_NEAR(sensitivity, 0.1 + 0.1 * c.step, 1e-6);
    EXPECT_EQ(PlanFormRules::sliderValueForMouseSensitivity(sensitivity), c.step);
    EXPECT_EQ(PlanFormRules::mouseSensitivityLabelForSliderValue(c.slider), c.label);
  }
  EXPECT_EQ(PlanFormRules::sliderValueForMouseSensitivity(std::nan("")), 0);
}

TEST(PlanFormRulesTest, SpeedMultiplierIsTheClampedMeanInEitherPrecision) {
  struct Case {
    int xStep, yStep;
    double multiplier;
  };
  // 0.1 / 0.1, 3.0 / 3.0 and 1.0 / 2.0 as the sliders give them.
  for (const Case& c : {Case{0, 0, 0.5}, Case{29, 29, 2.0}, Case{9, 19, 1.5}}) {
    const double x = PlanFormRules::mouseSensitivityForSliderValue(c.xStep);
    const double y = PlanFormRules::mouseSensitivityForSliderValue(c.yStep);
    EXPECT_EQ(PlanFormRules::keyEditorMouseSpeedMultiplier(x, y), static_cast<float>(c.multiplier));
    EXPECT_NEAR(PlanFormRules::planSettingsMouseSpeedMultiplier(x, y), c.multiplier, 1e-7);
  }
  EXPECT_EQ(PlanFormRules::keyEditorMouseSpeedMultiplier(std::nan(""), 1), 0.5f);
  EXPECT_EQ(PlanFormRules::planSettingsMouseSpeedMultiplier(std::nan(""), 1), 0.5);
}

// What a save names the plan: a built-in renamed becomes a new plan; empty names fall back.
TEST(PlanFormRulesTest, SaveNaming) {
  struct Case {
    const char* what;
    bool sourceReadOnly;
    std::string sourceName;
    std::string editingIdentifier;  // "same": the source's
    std::string requested;
    std::string name;
    bool newIdentifier;
  };
  const Case cases[] = {
      {"built-in under its own name", true, "Joystick", "same", " Joystick ", "Joystick", false},
      {"built-in renamed", true, "Joystick", "same", "我的手柄", "我的手柄", true},
      {"built-in, no name", true, "Joystick", "same", "  ", "Joystick", false},
      {"built-in without a name, no name", true, "", "same", "", "默认手柄", false},
      {"user plan renamed", false, "A", "same", "B", "B", false},
      {"user plan, no name", false, "A", "same", "\n", "自定义方案", false},
      {"no identifier yet", false, "A", "", "A", "A", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualControlLayoutPlan source;
    source.setIdentifier("asset_joystick");
    source.setName(c.sourceName);
    source.setReadOnly(c.sourceReadOnly);
    auto editing = source.copy();
    if (c.editingIdentifier.empty()) editing->setIdentifier("");
    PlanFormRules::applySaveNaming(source, *editing, c.requested);
    EXPECT_EQ(editing->name(), c.name);
    EXPECT_FALSE(editing->isReadOnly());
    EXPECT_FALSE(editing->identifier().empty());
    EXPECT_EQ(editing->identifier() != "asset_joystick", c.newIdentifier) << editing->identifier();
  }
}

TEST(PlanFormRulesTest, SettingsLoadFromAPlanAndWriteBack) {
  VirtualControlLayoutPlan plan;
  plan.setMouseMoveMode(-3);
  plan.setControlArea(5);
  plan.setMouseXSensitivity(0);
  plan.setMouseYSensitivity(0);
  plan.setMouseSpeedMultiplier(1.0f);
  plan.setAutoHideVirtualKeys(true);
  plan.setDisableZoom(true);
  PlanSettingsValues values = PlanSettingsValues::fromPlan(plan);
  EXPECT_EQ(values.mouseModeIndex, 0);
  EXPECT_EQ(values.controlAreaIndex, 1);
  // Unset sensitivities show the multiplier.
  EXPECT_EQ(values.mouseXSliderValue, 9);
  EXPECT_EQ(values.mouseYSliderValue, 9);
  EXPECT_EQ(values.mouseXSensitivityLabel(), "1.0");
  EXPECT_EQ(values.mouseYSensitivityLabel(), "1.0");
  EXPECT_TRUE(values.autoHideVirtualKeys);
  EXPECT_FALSE(values.disableGameClick);
  EXPECT_TRUE(values.disableZoom);

  plan.setMouseMoveMode(7);
  EXPECT_EQ(PlanSettingsValues::fromPlan(plan).mouseModeIndex, 2);

  // Written back: segments with no selection store 0, the sensitivities their steps.
  values.mouseModeIndex = -1;
  values.controlAreaIndex = -1;
  values.mouseXSliderValue = 0;
  values.mouseYSliderValue = 19;
  values.writeToPlan(plan);
  EXPECT_EQ(plan.mouseMoveMode(), 0);
  EXPECT_EQ(plan.controlArea(), 0);
  EXPECT_NEAR(plan.mouseXSensitivity(), 0.1f, 1e-6);
  EXPECT_NEAR(plan.mouseYSensitivity(), 2.0f, 1e-6);
  EXPECT_EQ(plan.mouseSpeedMultiplier(),
            PlanFormRules::keyEditorMouseSpeedMultiplier(values.mouseXSensitivity(),
                                                         values.mouseYSensitivity()));
  // Loading what was written gives the same controls back.
  EXPECT_EQ(PlanSettingsValues::fromPlan(plan).mouseYSliderValue, 19);
}

}  // namespace
}  // namespace farview
