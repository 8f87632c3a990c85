/*
 * Makes, copies, compares and archives an on-screen control, and turns its frames into text and
 * back. Saving goes through encodeWithCoder and loading through initWithCoder, where a missing
 * value falls back to a default, sometimes to a field decoded just before it, so the reading order
 * matters. Old opacity values are converted on the way in, which lets the other methods work in
 * percent. The property list is spelled out separately in copy, isEqualToItem, encodeWithCoder and
 * initWithCoder with its set of known keys, so a new archived property has to be added to all of
 * them.
 */
#include "stream/plans/VirtualControlItem.h"

#include <charconv>
#include <cmath>
#include <set>

#include "base/ArchiveClassRegistry.h"
#include "base/KeyedArchiver.h"
#include "base/KeyedUnarchiver.h"
#include "stream/plans/PlanArchiveReading.h"

namespace farview {
namespace {

// Constructing this object ties the archived class name to initWithCoder; nothing else in the
// class does the registering.
const base::ArchiveClassRegistration<VirtualControlItem> itemRegistration(
    VirtualControlItem::kArchiveClassName, &VirtualControlItem::initWithCoder);

// Marks archives whose alphas are plain percentages (see decodeAlpha).
constexpr char kAlphaIsPercentKey[] = "alphaIsPercent";

// The overload without a precision writes the shortest text that round-trips, whatever the locale:
// 0.1 gives "0.1". A double needs at most 24 characters that way, so 64 bytes cannot run out and
// the error code is not looked at.
std::string shortestText(double value) {
  char buffer[64];
  std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

// Older archives stored a full-opacity control as 1 (a factor, not a percentage); ours carry the
// marker and keep 1 as 1 %.
int64_t decodeAlpha(base::KeyedUnarchiver& coder, std::string_view key, int64_t fallback,
                    bool alphaIsPercent) {
  std::optional<int64_t> stored = plan_archive::integerForKey(coder, key);
  if (!stored) return fallback;
  const int64_t v = *stored;
  if (v < 0) return 0;
  if (v > 99) return 100;
  // Without the marker a stored 1 becomes 100 while 2 stays 2; with it 1 stays 1. Out-of-range
  // values are settled above: -5 gives 0 and 150 gives 100.
  if (v == 1 && !alphaIsPercent) return 100;
  return v;
}

void encodeOptionalString(base::KeyedArchiver& coder, std::string_view key,
                          const std::optional<std::string>& value) {
  if (value) {
    coder.encodeString(key, *value);
  } else {
    // The key is written even when the string is unset. An empty string takes the branch above, so
    // the two stay distinct in the archive.
    coder.encodeObject(key, base::ArchiveValue());
  }
}

}  // namespace

std::shared_ptr<VirtualControlItem> VirtualControlItem::itemWithIdentifier(
    std::string identifier, int64_t kind, std::optional<std::string> imageName,
    const gfx::Rect& normalizedFrame) {
  auto item = std::make_shared<VirtualControlItem>();
  item->identifier_ = std::move(identifier);
  item->kind_ = kind;
  // Has to run before imageName is moved from below, since a moved-from string may read as empty
  // and would turn an image control into a text one.
  item->displayStyle_ = imageName && !imageName->empty() ? VirtualControlDisplayStyleImage
                                                         : VirtualControlDisplayStyleText;
  item->imageName_ = std::move(imageName);
  item->controlGroup_ =
      kind == VirtualControlKindStick ? VirtualControlGroupDirections : VirtualControlGroupKeys;
  item->normalizedFrame_ = normalizedFrame;
  item->referenceNormalizedFrame_ = normalizedFrame;
  return item;
}

std::shared_ptr<VirtualControlItem> VirtualControlItem::copy() const {
  // The copy constructor is deleted, so this starts from the defaults; a property left out below
  // would silently revert, for example sizeRate_ to 5.
  auto item = std::make_shared<VirtualControlItem>();
  item->identifier_ = identifier_;
  item->kind_ = kind_;
  item->displayStyle_ = displayStyle_;
  item->controlGroup_ = controlGroup_;
  item->imageName_ = imageName_;
  item->displayName_ = displayName_;
  item->detailText_ = detailText_;
  item->pressMode_ = pressMode_;
  item->normalizedFrame_ = normalizedFrame_;
  item->referenceNormalizedFrame_ = referenceNormalizedFrame_;
  item->sizeRate_ = sizeRate_;
  item->referenceSizeRate_ = referenceSizeRate_;
  item->alpha_ = alpha_;
  item->referenceAlpha_ = referenceAlpha_;
  item->followAutoHide_ = followAutoHide_;
  item->hidden_ = hidden_;
  return item;
}

// An unset optional string and an empty one count as different. holdsUnknownFields_ takes no part,
// because it tells how an item was loaded rather than what the control is.
bool VirtualControlItem::isEqualToItem(const VirtualControlItem& other) const {
  return identifier_ == other.identifier_ && kind_ == other.kind_ &&
         displayStyle_ == other.displayStyle_ && controlGroup_ == other.controlGroup_ &&
         imageName_ == other.imageName_ && displayName_ == other.displayName_ &&
         detailText_ == other.detailText_ && pressMode_ == other.pressMode_ &&
         normalizedFrame_ == other.normalizedFrame_ &&
         referenceNormalizedFrame_ == other.referenceNormalizedFrame_ &&
         sizeRate_ == other.sizeRate_ && referenceSizeRate_ == other.referenceSizeRate_ &&
         alpha_ == other.alpha_ && referenceAlpha_ == other.referenceAlpha_ &&
         followAutoHide_ == other.followAutoHide_ && hidden_ == other.hidden_;
}

// The keys written here must also be in initWithCoder's known set, or an item saved by this code
// would come back with holdsUnknownFields_ set.
void VirtualControlItem::encodeWithCoder(base::KeyedArchiver& coder) const {
  coder.encodeString("identifier", identifier_);
  coder.encodeInt64("kind", kind_);
  coder.encodeInt64("displayStyle", displayStyle_);
  coder.encodeInt64("controlGroup", controlGroup_);
  encodeOptionalString(coder, "imageName", imageName_);
  encodeOptionalString(coder, "displayName", displayName_);
  encodeOptionalString(coder, "detailText", detailText_);
  coder.encodeString("pressMode", pressMode_);
  coder.encodeString("normalizedFrame", StreamKeyboardRectString(normalizedFrame_));
  coder.encodeString("referenceNormalizedFrame",
                     StreamKeyboardRectString(referenceNormalizedFrame_));
  coder.encodeInt64("sizeRate", sizeRate_);
  coder.encodeInt64("referenceSizeRate", referenceSizeRate_);
  coder.encodeInt64("alpha", alpha_);
  coder.encodeInt64("referenceAlpha", referenceAlpha_);
  coder.encodeBool("followAutoHide", followAutoHide_);
  coder.encodeBool("hidden", hidden_);
  // Without the marker a real 1 % would be read back as 100 %. It can be written unconditionally
  // because decodeAlpha has already converted old values.
  coder.encodeBool(kAlphaIsPercentKey, true);
}

std::shared_ptr<VirtualControlItem> VirtualControlItem::initWithCoder(
    base::KeyedUnarchiver& coder) {
  using namespace plan_archive;
  auto item = std::make_shared<VirtualControlItem>();
  item->identifier_ = stringForKey(coder, "identifier").value_or("");
  item->kind_ = integerForKey(coder, "kind").value_or(VirtualControlKindButton);
  item->displayStyle_ =
      integerForKey(coder, "displayStyle").value_or(VirtualControlDisplayStyleText);
  // Needs kind_ decoded first: an archive without a group puts a stick with the directions and
  // other kinds with the keys.
  item->controlGroup_ =
      integerForKey(coder, "controlGroup")
          .value_or(item->kind_ == VirtualControlKindStick ? VirtualControlGroupDirections
                                                           : VirtualControlGroupKeys);
  item->imageName_ = stringForKey(coder, "imageName");
  item->displayName_ = stringForKey(coder, "displayName");
  item->detailText_ = stringForKey(coder, "detailText");
  item->pressMode_ = stringForKey(coder, "pressMode").value_or(VirtualControlPressModeClick);
  item->normalizedFrame_ = rectForKey(coder, "normalizedFrame").value_or(gfx::Rect());
  item->referenceNormalizedFrame_ =
      rectForKey(coder, "referenceNormalizedFrame").value_or(item->normalizedFrame_);
  // An archive from before size rates has none; the geometry derives them from the frames.
  item->sizeRate_ = integerForKey(coder, "sizeRate").value_or(0);
  // When both rates are missing both end up 0, not the class default of 5, and a value below 1 is
  // what makes normalizeControlItem derive them.
  item->referenceSizeRate_ = integerForKey(coder, "referenceSizeRate").value_or(item->sizeRate_);
  const bool alphaIsPercent = boolForKey(coder, kAlphaIsPercentKey).value_or(false);
  item->alpha_ = decodeAlpha(coder, "alpha", 100, alphaIsPercent);
  // The fallback is the converted alpha_ and is returned untouched. An unmarked archive with alpha
  // 1 and no reference therefore gives 100 for both.
  item->referenceAlpha_ = decodeAlpha(coder, "referenceAlpha", item->alpha_, alphaIsPercent);
  item->followAutoHide_ = boolForKey(coder, "followAutoHide").value_or(true);
  item->hidden_ = boolForKey(coder, "hidden").value_or(false);
  static const std::set<std::string, std::less<>> known = {
      "identifier", "kind",     "displayStyle",      "controlGroup", "imageName",
      "displayName", "detailText", "pressMode",     "normalizedFrame",
      "referenceNormalizedFrame", "sizeRate", "referenceSizeRate", "alpha", "referenceAlpha",
      "followAutoHide", "hidden", kAlphaIsPercentKey};
  // One unfamiliar key is enough to set the flag; its value is not kept.
  for (const std::string& key : coder.allKeys()) {
    if (!known.contains(key)) item->holdsUnknownFields_ = true;
  }
  return item;
}

VirtualControlItemList copyControlItems(const VirtualControlItemList& items) {
  VirtualControlItemList copies;
  copies.reserve(items.size());
  // Null entries stay null, so positions in the copy match those in the source.
  for (const auto& item : items) copies.push_back(item ? item->copy() : nullptr);
  return copies;
}

std::string StreamKeyboardRectString(const gfx::Rect& rect) {
  return "{{" + shortestText(rect.origin.x) + ", " + shortestText(rect.origin.y) + "}, {" +
         shortestText(rect.size.width) + ", " + shortestText(rect.size.height) + "}}";
}

// A cursor shared by the three lambdas walks the text once, and the first mismatch ends the parse.
// Spaces are skipped before a token, but tabs are not.
std::optional<gfx::Rect> StreamKeyboardRectFromString(std::string_view text) {
  size_t at = 0;
  auto skipSpaces = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  auto expect = [&](char c) {
    skipSpaces();
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  auto number = [&](double& out) {
    skipSpaces();
    // from_chars takes no leading '+'; it does take "inf" and "nan", refused below.
    std::from_chars_result read = std::from_chars(text.data() + at, text.data() + text.size(), out);
    // A number too large for a double, such as 1e999, sets the error code and is refused as well.
    if (read.ec != std::errc() || !std::isfinite(out)) return false;
    at = static_cast<size_t>(read.ptr - text.data());
    return true;
  };
  double x = 0, y = 0, w = 0, h = 0;
  if (!(expect('{') && expect('{') && number(x) && expect(',') && number(y) && expect('}') &&
        expect(',') && expect('{') && number(w) && expect(',') && number(h) && expect('}') &&
        expect('}'))) {
    return std::nullopt;
  }
  skipSpaces();
  // Anything but spaces after the last brace rejects the text, so "{{0, 0}, {1, 1}} x" gives
  // nullopt.
  if (at != text.size()) return std::nullopt;
  return gfx::Rect(x, y, w, h);
}

}  // namespace farview
