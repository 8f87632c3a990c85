/*
 * Builds, copies, compares and archives plans, and moves their options to and from the stream
 * settings. Both directions of that exchange, customPlanFromSettings() and applyToSettings(),
 * replace a sensitivity of 0 or less with the speed multiplier. Saving runs archivedData() into
 * encodeWithCoder(); loading runs fromArchivedData() through the class allow list into
 * initWithCoder(). The encoder, the reader and the reader's set of known keys have to name the
 * same keys.
 */
#include "stream/plans/VirtualControlLayoutPlan.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/ArchiveClassRegistry.h"
#include "base/KeyedArchiver.h"
#include "base/Uuid.h"
#include "stream/plans/PlanArchiveReading.h"
#include "stream/settings/Settings.h"

namespace farview {
namespace {

// Constructed during static initialisation, it ties the class name stored in archives to
// initWithCoder(). Changing the name would cut off plans saved under the old one.
const base::ArchiveClassRegistration<VirtualControlLayoutPlan> planRegistration(
    VirtualControlLayoutPlan::kArchiveClassName, &VirtualControlLayoutPlan::initWithCoder);

// The single-precision epsilon the option comparison allows.
constexpr float kSameOptionEpsilon = 1.1920929e-07f;

}  // namespace

// Draws a new identifier, which defaultPlan(), copy() and a decoded identifier then overwrite. A
// plan from customPlanFromSettings() keeps it as its own.
VirtualControlLayoutPlan::VirtualControlLayoutPlan()
    : identifier_(base::Uuid::random().lowercaseString()) {}

std::shared_ptr<VirtualControlLayoutPlan> VirtualControlLayoutPlan::defaultPlan() {
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->identifier_ = kDefaultPlanIdentifier;
  plan->name_ = kDefaultPlanName;
  plan->readOnly_ = true;
  return plan;
}

std::shared_ptr<VirtualControlLayoutPlan> VirtualControlLayoutPlan::customPlanFromSettings(
    const Settings& settings) {
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->mouseSpeedMultiplier_ = settings.mouseSpeedMultiplier();
  // Resolved here: a setting of 0 with a multiplier of 0.9 stores 0.9 in the plan, so changing the
  // plan's multiplier later no longer moves that axis.
  plan->mouseXSensitivity_ = settings.mouseXSensitivity() > 0 ? settings.mouseXSensitivity()
                                                              : settings.mouseSpeedMultiplier();
  plan->mouseYSensitivity_ = settings.mouseYSensitivity() > 0 ? settings.mouseYSensitivity()
                                                              : settings.mouseSpeedMultiplier();
  plan->buttonAlpha_ = settings.gameButtonAlpha();
  plan->impactFeedbackEnabled_ = settings.impactFeedbackEnabled();
  plan->mouseMoveMode_ = settings.virtualMouseMoveMode();
  plan->controlArea_ = settings.virtualMouseControlArea();
  plan->autoHideVirtualKeys_ = settings.autoHideVirtualKeys();
  plan->disableGameClick_ = settings.disableGameClick();
  plan->disableZoom_ = settings.disableZoom();
  return plan;
}

// The copy constructor is deleted, so members are carried over by hand. A new member left out here
// would silently revert to its default in the copy.
std::shared_ptr<VirtualControlLayoutPlan> VirtualControlLayoutPlan::copy() const {
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->identifier_ = identifier_;
  plan->name_ = name_;
  plan->readOnly_ = readOnly_;
  plan->mouseSpeedMultiplier_ = mouseSpeedMultiplier_;
  plan->mouseXSensitivity_ = mouseXSensitivity_;
  plan->mouseYSensitivity_ = mouseYSensitivity_;
  plan->buttonAlpha_ = buttonAlpha_;
  plan->impactFeedbackEnabled_ = impactFeedbackEnabled_;
  plan->mouseMoveMode_ = mouseMoveMode_;
  plan->controlArea_ = controlArea_;
  plan->autoHideVirtualKeys_ = autoHideVirtualKeys_;
  plan->disableGameClick_ = disableGameClick_;
  plan->disableZoom_ = disableZoom_;
  // Plain assignment would make the two plans share item objects. Without a list, the copy's stays
  // nullopt too.
  if (controlItems_) plan->controlItems_ = copyControlItems(*controlItems_);
  return plan;
}

void VirtualControlLayoutPlan::applyToSettings(Settings& settings) const {
  const float x = mouseXSensitivity_ > 0 ? mouseXSensitivity_ : mouseSpeedMultiplier_;
  const float y = mouseYSensitivity_ > 0 ? mouseYSensitivity_ : mouseSpeedMultiplier_;
  settings.setMouseXSensitivity(x);
  settings.setMouseYSensitivity(y);
  const double mean = (static_cast<double>(x) + static_cast<double>(y)) / 2.0;
  // Just the mean is clamped, not the sensitivities: 0.2 on both axes gives the settings 0.2, 0.2
  // and a multiplier of 0.5, and 3.0 gives 3.0, 3.0 and 2.0.
  settings.setMouseSpeedMultiplier(static_cast<float>(std::clamp(mean, 0.5, 2.0)));
  settings.setGameButtonAlpha(buttonAlpha_);
  settings.setImpactFeedbackEnabled(impactFeedbackEnabled_);
  settings.setVirtualMouseMoveMode(mouseMoveMode_);
  settings.setVirtualMouseControlArea(controlArea_);
  settings.setAutoHideVirtualKeys(autoHideVirtualKeys_);
  settings.setDisableGameClick(disableGameClick_);
  settings.setDisableZoom(disableZoom_);
}

bool VirtualControlLayoutPlan::hasSameConfigurationAsPlan(
    const VirtualControlLayoutPlan* other) const {
  if (!other) return false;
  // The difference must be strictly below 2^-23. Neighbouring floats between 1 and 2 are exactly
  // that far apart and count as different; between 0.5 and 1 they are half as far apart and count
  // as the same. A NaN on either side makes the plans differ.
  auto close = [](float a, float b) { return std::fabs(a - b) < kSameOptionEpsilon; };
  return close(mouseXSensitivity_, other->mouseXSensitivity_) &&
         close(mouseYSensitivity_, other->mouseYSensitivity_) &&
         close(buttonAlpha_, other->buttonAlpha_) &&
         impactFeedbackEnabled_ == other->impactFeedbackEnabled_ &&
         mouseMoveMode_ == other->mouseMoveMode_ && controlArea_ == other->controlArea_ &&
         autoHideVirtualKeys_ == other->autoHideVirtualKeys_ &&
         disableGameClick_ == other->disableGameClick_ && disableZoom_ == other->disableZoom_;
}

void VirtualControlLayoutPlan::encodeWithCoder(base::KeyedArchiver& coder) const {
  coder.encodeString("identifier", identifier_);
  coder.encodeString("name", name_);
  coder.encodeBool("readOnly", readOnly_);
  coder.encodeFloat("mouseSpeedMultiplier", mouseSpeedMultiplier_);
  coder.encodeFloat("mouseXSensitivity", mouseXSensitivity_);
  coder.encodeFloat("mouseYSensitivity", mouseYSensitivity_);
  coder.encodeFloat("buttonAlpha", buttonAlpha_);
  coder.encodeBool("impactFeedbackEnabled", impactFeedbackEnabled_);
  coder.encodeInt64("mouseMoveMode", mouseMoveMode_);
  coder.encodeInt64("controlArea", controlArea_);
  coder.encodeBool("autoHideVirtualKeys", autoHideVirtualKeys_);
  coder.encodeBool("disableGameClick", disableGameClick_);
  coder.encodeBool("disableZoom", disableZoom_);
  // A missing list is written as a null value and an empty one as an empty array, so the reader
  // can tell the two apart.
  if (controlItems_) {
    base::ArchiveValue::Array items;
    items.reserve(controlItems_->size());
    for (const auto& item : *controlItems_) items.emplace_back(item);
    coder.encodeObject("controlItems", base::ArchiveValue(std::move(items)));
  } else {
    coder.encodeObject("controlItems", base::ArchiveValue());
  }
}

std::shared_ptr<VirtualControlLayoutPlan> VirtualControlLayoutPlan::initWithCoder(
    base::KeyedUnarchiver& coder) {
  using namespace plan_archive;
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  // Without a readable identifier the constructor's random one stays, so decoding the same bytes
  // twice gives plans with different identifiers.
  if (std::optional<std::string> identifier = stringForKey(coder, "identifier")) {
    plan->identifier_ = std::move(*identifier);
  }
  plan->name_ = stringForKey(coder, "name").value_or(kCustomPlanName);
  plan->readOnly_ = boolForKey(coder, "readOnly").value_or(false);
  // Has to be read before the two sensitivities, which fall back to it: an archive holding just a
  // multiplier of 1.5 decodes to 1.5 on both axes.
  plan->mouseSpeedMultiplier_ = floatForKey(coder, "mouseSpeedMultiplier").value_or(1.0f);
  plan->mouseXSensitivity_ =
      floatForKey(coder, "mouseXSensitivity").value_or(plan->mouseSpeedMultiplier_);
  plan->mouseYSensitivity_ =
      floatForKey(coder, "mouseYSensitivity").value_or(plan->mouseSpeedMultiplier_);
  plan->buttonAlpha_ = floatForKey(coder, "buttonAlpha").value_or(1.0f);
  plan->impactFeedbackEnabled_ = boolForKey(coder, "impactFeedbackEnabled").value_or(true);
  plan->mouseMoveMode_ = integerForKey(coder, "mouseMoveMode").value_or(0);
  plan->controlArea_ = integerForKey(coder, "controlArea").value_or(1);
  plan->autoHideVirtualKeys_ = boolForKey(coder, "autoHideVirtualKeys").value_or(false);
  plan->disableGameClick_ = boolForKey(coder, "disableGameClick").value_or(false);
  plan->disableZoom_ = boolForKey(coder, "disableZoom").value_or(false);
  base::ArchiveValue items = coder.decodeObjectForKey("controlItems");
  if (const base::ArchiveValue::Array* array = items.array()) {
    VirtualControlItemList list;
    for (const base::ArchiveValue& element : *array) {
      // Text, numbers and nulls give no item here; they are skipped and the rest keep their order.
      if (auto item = element.object<VirtualControlItem>()) {
        if (item->holdsUnknownFields()) plan->holdsUnknownContent_ = true;
        list.push_back(std::move(item));
      } else {
        plan->holdsUnknownContent_ = true;  // a control this version cannot build
      }
    }
    // Assigned even if nothing survived: an array whose elements were all dropped becomes an empty
    // list, not nullopt, so the plan does not turn into the default gamepad set.
    plan->controlItems_ = std::move(list);
  }
  // A key added to encodeWithCoder() must be added here too, or plans this program saved itself
  // would be flagged as holding unknown content when read back.
  static const std::set<std::string, std::less<>> known = {
      "identifier",         "name",           "readOnly",          "mouseSpeedMultiplier",
      "mouseXSensitivity",  "mouseYSensitivity", "buttonAlpha",     "impactFeedbackEnabled",
      "mouseMoveMode",      "controlArea",    "autoHideVirtualKeys", "disableGameClick",
      "disableZoom",        "controlItems"};
  for (const std::string& key : coder.allKeys()) {
    if (!known.contains(key)) plan->holdsUnknownContent_ = true;
  }
  return plan;
}

std::optional<std::vector<uint8_t>> VirtualControlLayoutPlan::archivedData() const {
  return base::KeyedArchiver::archivedData(*this);
}

std::shared_ptr<VirtualControlLayoutPlan> VirtualControlLayoutPlan::fromArchivedData(
    std::span<const uint8_t> data) {
  return base::KeyedUnarchiver::unarchivedObjectOfClass<VirtualControlLayoutPlan>(
      data, StreamKeyboardPlanArchiveAllowedClasses());
}

const base::ClassAllowList& StreamKeyboardPlanArchiveAllowedClasses() {
  // Built on the first call and shared afterwards; initialising a function-local static is
  // thread-safe. A class newly nested in plans has to be listed here as well.
  static const base::ClassAllowList allowed = {VirtualControlLayoutPlan::kArchiveClassName,
                                               VirtualControlItem::kArchiveClassName};
  return allowed;
}

}  // namespace farview
