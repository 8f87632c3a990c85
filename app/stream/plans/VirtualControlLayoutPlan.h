// A control plan: a named layout of on-screen controls with the pointer and overlay options that
// go with it.
//
// Plans are held in std::shared_ptr and handed over as copy(): a plan copy copies every item, so
// changing the copy's items never touches the source.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Archivable.h"
#include "base/KeyedUnarchiver.h"
#include "stream/plans/VirtualControlItem.h"

namespace farview {

class Settings;

class VirtualControlLayoutPlan : public base::Archivable {
 public:
  static constexpr char kArchiveClassName[] = "VirtualControlLayoutPlan";
  static constexpr char kDefaultPlanIdentifier[] = "asset_joystick";
  static constexpr char kDefaultPlanName[] = "Joystick";
  static constexpr char kCustomPlanName[] = "自定义方案";

  // A user plan: a fresh lowercase UUID, "自定义方案", not read-only, the four floats 1.0,
  // haptics on, follow mode, right-half area, the three switches off, no item list.
  VirtualControlLayoutPlan();
  VirtualControlLayoutPlan(const VirtualControlLayoutPlan&) = delete;
  VirtualControlLayoutPlan& operator=(const VirtualControlLayoutPlan&) = delete;

  // "asset_joystick", "Joystick", read-only, otherwise the defaults above: no item list, so it
  // shows the default gamepad set.
  static std::shared_ptr<VirtualControlLayoutPlan> defaultPlan();
  // A new user plan with the options of the stream settings and no item list.
  static std::shared_ptr<VirtualControlLayoutPlan> customPlanFromSettings(const Settings& settings);

  // A new plan with every option of this one and a copy of each item.
  std::shared_ptr<VirtualControlLayoutPlan> copy() const;

  // True when the plan was decoded from an archive holding what this version does not know (a
  // newer program's fields, or controls of an unknown class): saving it again would drop them.
  // Not archived, not copied.
  bool holdsUnknownContent() const { return holdsUnknownContent_; }

  // Writes the options into the settings (which the caller stores). Sensitivities of 0 or less
  // stand for mouseSpeedMultiplier; the settings' multiplier becomes their mean, clamped to
  // 0.5-2.0.
  void applyToSettings(Settings& settings) const;
  // True when the nine options other than the multiplier agree (floats within 2^-23); identity,
  // name, read-only flag and items are not compared. False for nullptr.
  bool hasSameConfigurationAsPlan(const VirtualControlLayoutPlan* other) const;

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string value) { identifier_ = std::move(value); }
  const std::string& name() const { return name_; }
  void setName(std::string value) { name_ = std::move(value); }
  // A built-in plan as the library presents it.
  bool isReadOnly() const { return readOnly_; }
  void setReadOnly(bool value) { readOnly_ = value; }
  float mouseSpeedMultiplier() const { return mouseSpeedMultiplier_; }
  void setMouseSpeedMultiplier(float value) { mouseSpeedMultiplier_ = value; }
  // 0 or less: use mouseSpeedMultiplier.
  float mouseXSensitivity() const { return mouseXSensitivity_; }
  void setMouseXSensitivity(float value) { mouseXSensitivity_ = value; }
  float mouseYSensitivity() const { return mouseYSensitivity_; }
  void setMouseYSensitivity(float value) { mouseYSensitivity_ = value; }
  // Opacity factor of the overlay's controls, 1.0 opaque.
  float buttonAlpha() const { return buttonAlpha_; }
  void setButtonAlpha(float value) { buttonAlpha_ = value; }
  bool impactFeedbackEnabled() const { return impactFeedbackEnabled_; }
  void setImpactFeedbackEnabled(bool value) { impactFeedbackEnabled_ = value; }
  // VirtualMouseMoveMode.
  int64_t mouseMoveMode() const { return mouseMoveMode_; }
  void setMouseMoveMode(int64_t value) { mouseMoveMode_ = value; }
  // VirtualControlArea.
  int64_t controlArea() const { return controlArea_; }
  void setControlArea(int64_t value) { controlArea_ = value; }
  bool autoHideVirtualKeys() const { return autoHideVirtualKeys_; }
  void setAutoHideVirtualKeys(bool value) { autoHideVirtualKeys_ = value; }
  bool disableGameClick() const { return disableGameClick_; }
  void setDisableGameClick(bool value) { disableGameClick_ = value; }
  bool disableZoom() const { return disableZoom_; }
  void setDisableZoom(bool value) { disableZoom_ = value; }
  // The controls in drawing order. nullopt: the plan shows the default gamepad set; an empty
  // list: no controls. The setter copies the list, not the items.
  const std::optional<VirtualControlItemList>& controlItems() const { return controlItems_; }
  void setControlItems(std::optional<VirtualControlItemList> items) {
    controlItems_ = std::move(items);
  }

  // Keyed archive, one key per property named after it. Equal plans give equal bytes, whether
  // built, copied or decoded.
  std::string archiveClassName() const override { return kArchiveClassName; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  // Reads leniently (absent, wrong-typed or non-finite values take their defaults; list elements
  // that are not items are dropped); never fails the archive.
  static std::shared_ptr<VirtualControlLayoutPlan> initWithCoder(base::KeyedUnarchiver& coder);

  // The plan's own archive (root = the plan); what the editors compare. nullopt only when it
  // cannot be archived.
  std::optional<std::vector<uint8_t>> archivedData() const;
  // A plan from archivedData() bytes, or nullptr.
  static std::shared_ptr<VirtualControlLayoutPlan> fromArchivedData(std::span<const uint8_t> data);

 private:
  std::string identifier_;
  std::string name_ = kCustomPlanName;
  bool readOnly_ = false;
  float mouseSpeedMultiplier_ = 1.0f;
  float mouseXSensitivity_ = 1.0f;
  float mouseYSensitivity_ = 1.0f;
  float buttonAlpha_ = 1.0f;
  bool impactFeedbackEnabled_ = true;
  int64_t mouseMoveMode_ = 0;
  int64_t controlArea_ = 1;
  bool autoHideVirtualKeys_ = false;
  bool disableGameClick_ = false;
  bool disableZoom_ = false;
  std::optional<VirtualControlItemList> controlItems_;
  bool holdsUnknownContent_ = false;
};

// The classes a plan archive may build: plans and items (containers, strings and numbers are
// always allowed).
const base::ClassAllowList& StreamKeyboardPlanArchiveAllowedClasses();

}  // namespace farview
