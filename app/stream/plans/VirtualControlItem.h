// One on-screen control of a plan: a button, stick, key, direction pad, mouse control or
// combination key, with its place and look.
//
// Items are shared mutable objects (std::shared_ptr): an editor's canvas view edits the working
// item it shows in place. Every hand-over between components passes copy(), never the item
// itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Archivable.h"
#include "gfx/Rect.h"

namespace base {
class KeyedUnarchiver;
}

namespace farview {

enum VirtualControlKind : int64_t {
  VirtualControlKindButton = 0,
  VirtualControlKindStick = 1,
};

enum VirtualControlDisplayStyle : int64_t {
  VirtualControlDisplayStyleImage = 0,
  VirtualControlDisplayStyleText = 1,
  VirtualControlDisplayStyleMouse = 2,
  VirtualControlDisplayStyleHotkey = 3,
};

enum VirtualControlGroup : int64_t {
  VirtualControlGroupKeys = 0,        // keys and buttons, gamepad face and shoulder buttons too
  VirtualControlGroupMouse = 1,       // mouse buttons, wheel, mouse switch
  VirtualControlGroupDirections = 2,  // sticks, rockers, gamepad direction buttons, pads
};

// pressMode values.
inline constexpr char VirtualControlPressModeClick[] = "click";
inline constexpr char VirtualControlPressModeLock[] = "lock";
inline constexpr char VirtualControlPressModeMovable[] = "movable";

class VirtualControlItem : public base::Archivable {
 public:
  static constexpr char kArchiveClassName[] = "VirtualControlItem";

  // Identifier "", kind 0, style 1 (text), group 0, no image / name / detail, "click", zero
  // frames, size rates 5, alphas 100, follows auto-hide, visible.
  VirtualControlItem() = default;
  // Copies are explicit: see copy().
  VirtualControlItem(const VirtualControlItem&) = delete;
  VirtualControlItem& operator=(const VirtualControlItem&) = delete;

  // The defaults above, then: style 0 when imageName is non-empty (else 1), group 2 for a stick
  // (else 0), both frames = normalizedFrame.
  static std::shared_ptr<VirtualControlItem> itemWithIdentifier(
      std::string identifier, int64_t kind, std::optional<std::string> imageName,
      const gfx::Rect& normalizedFrame);

  // A new item with every property of this one.
  std::shared_ptr<VirtualControlItem> copy() const;

  // True when the item was decoded from an archive holding fields this version does not know (a
  // newer program's): saving it again would drop them. Not archived, not copied.
  bool holdsUnknownFields() const { return holdsUnknownFields_; }

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string value) { identifier_ = std::move(value); }
  int64_t kind() const { return kind_; }
  void setKind(int64_t value) { kind_ = value; }
  int64_t displayStyle() const { return displayStyle_; }
  void setDisplayStyle(int64_t value) { displayStyle_ = value; }
  int64_t controlGroup() const { return controlGroup_; }
  void setControlGroup(int64_t value) { controlGroup_ = value; }
  // Artwork name in the "DodiVava" bundle.
  const std::optional<std::string>& imageName() const { return imageName_; }
  void setImageName(std::optional<std::string> value) { imageName_ = std::move(value); }
  // A text key's label; for keys also the key token the overlay sends.
  const std::optional<std::string>& displayName() const { return displayName_; }
  void setDisplayName(std::optional<std::string> value) { displayName_ = std::move(value); }
  // Second line; a combination key's key names joined by " + ".
  const std::optional<std::string>& detailText() const { return detailText_; }
  void setDetailText(std::optional<std::string> value) { detailText_ = std::move(value); }
  const std::string& pressMode() const { return pressMode_; }
  void setPressMode(std::string value) { pressMode_ = std::move(value); }
  // Origin and size as fractions of the layout bounds.
  const gfx::Rect& normalizedFrame() const { return normalizedFrame_; }
  void setNormalizedFrame(const gfx::Rect& value) { normalizedFrame_ = value; }
  // What the key editor resets the control to.
  const gfx::Rect& referenceNormalizedFrame() const { return referenceNormalizedFrame_; }
  void setReferenceNormalizedFrame(const gfx::Rect& value) { referenceNormalizedFrame_ = value; }
  // Size step 1-20; below 1 the geometry derives it from the frame.
  int64_t sizeRate() const { return sizeRate_; }
  void setSizeRate(int64_t value) { sizeRate_ = value; }
  int64_t referenceSizeRate() const { return referenceSizeRate_; }
  void setReferenceSizeRate(int64_t value) { referenceSizeRate_ = value; }
  // Opacity in percent.
  int64_t alpha() const { return alpha_; }
  void setAlpha(int64_t value) { alpha_ = value; }
  int64_t referenceAlpha() const { return referenceAlpha_; }
  void setReferenceAlpha(int64_t value) { referenceAlpha_ = value; }
  bool followAutoHide() const { return followAutoHide_; }
  void setFollowAutoHide(bool value) { followAutoHide_ = value; }
  // Kept in the plan but never laid out.
  bool isHidden() const { return hidden_; }
  void setHidden(bool value) { hidden_ = value; }

  // Keyed archive: one key per property, named after it; frames as "{{x, y}, {w, h}}" strings;
  // plus "alphaIsPercent", which tells a reader that an alpha of 1 means 1 %.
  std::string archiveClassName() const override { return kArchiveClassName; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override;
  // Reads leniently: a key that is absent, of the wrong type or not finite takes its default;
  // this never fails the archive.
  static std::shared_ptr<VirtualControlItem> initWithCoder(base::KeyedUnarchiver& coder);

  // Every property equal (tests and editors).
  bool isEqualToItem(const VirtualControlItem& other) const;

 private:
  std::string identifier_;
  int64_t kind_ = VirtualControlKindButton;
  int64_t displayStyle_ = VirtualControlDisplayStyleText;
  int64_t controlGroup_ = VirtualControlGroupKeys;
  std::optional<std::string> imageName_;
  std::optional<std::string> displayName_;
  std::optional<std::string> detailText_;
  std::string pressMode_ = VirtualControlPressModeClick;
  gfx::Rect normalizedFrame_;
  gfx::Rect referenceNormalizedFrame_;
  int64_t sizeRate_ = 5;
  int64_t referenceSizeRate_ = 5;
  int64_t alpha_ = 100;
  int64_t referenceAlpha_ = 100;
  bool followAutoHide_ = true;
  bool hidden_ = false;
  bool holdsUnknownFields_ = false;
};

using VirtualControlItemList = std::vector<std::shared_ptr<VirtualControlItem>>;

// A new list holding a copy() of each item.
VirtualControlItemList copyControlItems(const VirtualControlItemList& items);

// "{{x, y}, {w, h}}", each number the shortest text that reads back as the same double.
std::string StreamKeyboardRectString(const gfx::Rect& rect);
// The rectangle of such a string (spaces optional); nullopt unless it holds four finite numbers.
std::optional<gfx::Rect> StreamKeyboardRectFromString(std::string_view text);

}  // namespace farview
