/*
 * Builds two in-memory layout plans for the editor self-tests. The preview plan starts from a copy
 * of the default plan and gets a new item list, hidden placeholders first and visible controls
 * after them; the settings plan starts from a fresh preview plan and changes its options. Item
 * order matters, because the auto-hide pattern is worked out from each item's index.
 */
#include "shell/selftest/KeyboardEditorSelfTestPlans.h"

#include <array>
#include <utility>

#include "stream/settings/Settings.h"

namespace farview {

std::shared_ptr<VirtualControlItem> PreviewControlItem(std::string identifier,
                                                       int64_t displayStyle, int64_t controlGroup,
                                                       std::optional<std::string> displayName,
                                                       std::optional<std::string> imageName,
                                                       int64_t alpha, float x, float y, float w,
                                                       float h) {
  // Widening a float to double keeps its rounding, so 0.15f arrives as 0.15000000596046448 and not
  // as the double 0.15. Exact comparisons with these frames have to start from the float too.
  auto item = VirtualControlItem::itemWithIdentifier(
      std::move(identifier), VirtualControlKindButton, std::move(imageName),
      gfx::Rect{double(x), double(y), double(w), double(h)});
  item->setDisplayStyle(displayStyle);
  item->setControlGroup(controlGroup);
  item->setDisplayName(std::move(displayName));
  item->setAlpha(alpha);
  item->setReferenceAlpha(alpha);
  return item;
}

std::shared_ptr<VirtualControlLayoutPlan> KeyboardEditorSelfTestPreviewPlan() {
  static constexpr std::array<const char*, 16> kPlaceholders = {
      "button_a",  "button_b",   "button_x",  "button_y",     "dpad_down",     "dpad_right",
      "dpad_up",   "dpad_left",  "button_l1", "button_l2",    "button_r1",     "button_r2",
      "button_start", "button_select", "stick_left", "stick_right"};

  // The changes below go to the copy, so the default plan keeps its own identifier, name and
  // items.
  auto plan = VirtualControlLayoutPlan::defaultPlan()->copy();
  plan->setIdentifier(KeyboardEditorSelfTestPreviewPlanIdentifier);
  plan->setName("手柄");
  plan->setReadOnly(false);

  VirtualControlItemList items;
  for (const char* identifier : kPlaceholders) {
    const std::string name = identifier;
    // The prefix decides the kind: "stick_left" becomes a stick while "dpad_left" becomes a
    // button. The empty frame does no harm because the item is hidden on the next line.
    auto item = VirtualControlItem::itemWithIdentifier(
        name, name.starts_with("stick_") ? VirtualControlKindStick : VirtualControlKindButton,
        std::nullopt, gfx::Rect{});
    item->setHidden(true);
    items.push_back(std::move(item));
  }
  const auto image = VirtualControlDisplayStyleImage;
  const auto text = VirtualControlDisplayStyleText;
  const auto mouse = VirtualControlDisplayStyleMouse;
  const auto keys = VirtualControlGroupKeys;
  const auto mouseGroup = VirtualControlGroupMouse;
  // Frames are fractions, not points. The control furthest right ends at 0.82 + 0.08 = 0.90 and
  // the lowest at 0.67 + 0.14 = 0.81, so all ten stay inside the 0 to 1 range. The opacities
  // differ on purpose of variety, from 36 to 94.
  items.push_back(PreviewControlItem("preview_move", image, VirtualControlGroupDirections,
                                     std::nullopt, "VKAddKeyWASD", 90, 0.15f, 0.39f, 0.19f,
                                     0.34f));
  items.push_back(PreviewControlItem("preview_mouse_left", mouse, mouseGroup, "鼠标左键",
                                     "VKMouseAddLeft", 94, 0.17f, 0.67f, 0.08f, 0.14f));
  items.push_back(PreviewControlItem("preview_mouse_right", mouse, mouseGroup, "鼠标右键",
                                     "VKMouseAddRight", 94, 0.31f, 0.67f, 0.08f, 0.14f));
  items.push_back(PreviewControlItem("preview_u", text, keys, "u", std::nullopt, 92, 0.67f, 0.29f,
                                     0.08f, 0.14f));
  items.push_back(PreviewControlItem("preview_i", text, keys, "i", std::nullopt, 92, 0.80f, 0.29f,
                                     0.08f, 0.14f));
  items.push_back(PreviewControlItem("preview_j", text, keys, "j", std::nullopt, 68, 0.67f, 0.56f,
                                     0.08f, 0.14f));
  items.push_back(PreviewControlItem("preview_k", text, keys, "k", std::nullopt, 68, 0.80f, 0.56f,
                                     0.08f, 0.14f));
  items.push_back(PreviewControlItem("preview_scroll_up", mouse, mouseGroup, "滚轮上滑",
                                     "VKMouseAddScrollUp", 94, 0.66f, 0.66f, 0.08f, 0.14f));
  items.push_back(PreviewControlItem("preview_scroll_down", mouse, mouseGroup, "滚轮下滑",
                                     "VKMouseAddScrollDown", 94, 0.82f, 0.66f, 0.08f, 0.14f));
  items.push_back(PreviewControlItem("preview_del", text, keys, "Del", std::nullopt, 36, 0.76f,
                                     0.19f, 0.08f, 0.14f));
  // Replaces the whole list that came with the default plan; nothing of it is merged in.
  plan->setControlItems(std::move(items));
  return plan;
}

std::shared_ptr<VirtualControlLayoutPlan> KeyboardPlanSettingsSelfTestPlan() {
  auto plan = KeyboardEditorSelfTestPreviewPlan();
  // The name is the same as the preview plan's, so the identifier is what tells the two apart.
  plan->setIdentifier(KeyboardPlanSettingsSelfTestPlanIdentifier);
  plan->setName("手柄");
  plan->setReadOnly(false);
  plan->setMouseMoveMode(VirtualMouseMoveModeRightDrag);
  plan->setControlArea(VirtualControlAreaRightHalf);
  plan->setMouseXSensitivity(1.8f);
  plan->setMouseYSensitivity(1.2f);
  plan->setMouseSpeedMultiplier(1.5f);
  plan->setAutoHideVirtualKeys(true);
  plan->setDisableGameClick(true);
  plan->setDisableZoom(false);
  if (plan->controlItems()) {
    // Of the 26 items, indexes 0, 3, and so on up to 24 are left out, which is 9, and 17 keep
    // following. Among the visible ones that leaves out the right mouse button (18), "j" (21) and
    // scroll down (24). The items are changed in place, which is fine because this call built them
    // itself.
    for (size_t i = 0; i < plan->controlItems()->size(); ++i) {
      (*plan->controlItems())[i]->setFollowAutoHide(i % 3 != 0);
    }
  }
  return plan;
}

}  // namespace farview
