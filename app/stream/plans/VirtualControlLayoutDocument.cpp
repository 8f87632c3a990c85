// The plan document: the JSON exchange form of one plan, its reader and writer, and the import
// and export entries of the library.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/Strings.h"
#include "stream/plans/StreamKeyboardKeyTables.h"
#include "stream/plans/VirtualControlLayoutBuilder.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/settings/Settings.h"
#include "ui/view/Screen.h"

namespace farview {
namespace {

using Store = VirtualControlLayoutStore;
using base::OrderedValue;
using base::Value;

// Written on export when the plan's name is blank after trimming.
constexpr char kUnnamedPlanName[] = "未命名方案";
// Takes the position of the plan among the imported documents, counted from 1.
constexpr char kImportedPlanNameFormat[] = "导入方案 %llu";

// ---- Lenient readers: a missing or mistyped value takes the default ----

std::string trimmedString(const Value& value) {
  // A value that is not a string gives the empty string, so callers handle mistyped and blank text
  // in one test.
  return value.is_string() ? base::trim(value.get_ref<const std::string&>()) : std::string();
}

// A number, a boolean or a string's leading number, as a float. Values that are not finite as a
// float count as not numeric.
float floatValue(const Value& value, float fallback) {
  double number = 0;
  if (value.is_number() || value.is_boolean()) {
    number = value.is_boolean() ? (value.get<bool>() ? 1 : 0) : base::asDouble(value, 0);
  } else if (value.is_string()) {
    number = base::doubleValue(value.get_ref<const std::string&>());
  } else {
    return fallback;
  }
  // The check must follow the narrowing: 1e300 is finite as a double but becomes infinite as a
  // float, and then the fallback is used.
  const float single = static_cast<float>(number);
  return std::isfinite(single) ? single : fallback;
}

// The same kept in double precision (frames, which must survive a write and read back), with
// the same rule: a value beyond the float range is not numeric.
double doubleValue(const Value& value, double fallback) {
  double number = 0;
  if (value.is_number() || value.is_boolean()) {
    number = value.is_boolean() ? (value.get<bool>() ? 1 : 0) : base::asDouble(value, 0);
  } else if (value.is_string()) {
    number = base::doubleValue(value.get_ref<const std::string&>());
  } else {
    return fallback;
  }
  // Only the test narrows. The value returned keeps its double precision, so a percentage such as
  // 12.3456789012 is not cut to float digits.
  return std::isfinite(static_cast<float>(number)) ? number : fallback;
}

// Reals truncate and saturate; NaN takes the default.
int64_t integerValue(const Value& value, int64_t fallback) {
  // Booleans are handled before numbers and read as 1 or 0, so the fallback is not used for false.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number()) return base::asInteger(value, fallback);
  if (value.is_string()) return base::integerValue(value.get_ref<const std::string&>());
  return fallback;
}

bool boolValue(const Value& value, bool fallback) {
  if (value.is_boolean() || value.is_number()) return base::asBool(value, fallback);
  if (value.is_string()) return base::boolValue(value.get_ref<const std::string&>());
  return fallback;
}

// Pointer sensitivity: at least the single-precision 0.1, 1.0 when not numeric.
float sensitivityValue(const Value& value) {
  // Missing and too small are different cases: a missing value reads as 1.0, while 0 or -3 is
  // numeric and is raised to the minimum.
  const float read = floatValue(value, 1.0f);
  constexpr float kMinimum = 0.1f;
  return static_cast<double>(read) > static_cast<double>(kMinimum) ? read : kMinimum;
}

// ---- Identifiers of imported controls ----

// Lower case a-z, 0-9 and "_" only; "-", " " and "." become "_"; no doubled or outer "_".
std::string sanitizeToken(const Value& value) {
  // Trims and lowers first, so "Key-W.1 " becomes "key_w_1". Characters outside the allowed set,
  // such as Chinese text, are dropped without leaving a gap.
  const std::string lowered = base::toLower(trimmedString(value));
  std::string token;
  for (char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      token += c;
    } else if (c == '-' || c == ' ' || c == '.') {
      token += '_';
    }
  }
  // Doubled underscores are removed in a second pass because dropping a character can bring two
  // together: "a-方-b" first becomes "a__b" and then "a_b".
  std::string collapsed;
  for (char c : token) {
    if (c == '_' && !collapsed.empty() && collapsed.back() == '_') continue;
    collapsed += c;
  }
  const size_t first = collapsed.find_first_not_of('_');
  // Nothing but underscores, or nothing at all, gives an empty token, which callers take as no
  // usable key id.
  if (first == std::string::npos) return {};
  const size_t last = collapsed.find_last_not_of('_');
  return collapsed.substr(first, last - first + 1);
}

// Makes an identifier that starts with the prefix, because keyObject later tells the key type from
// the start of the identifier. With the prefix "key", "key_7" stays as it is, "w" becomes "key_w",
// and an empty id gets a generated ending.
std::string customIdentifier(const std::string& prefix, const Value& keyId) {
  const std::string token = sanitizeToken(keyId);
  // The underscore is part of the test, so "keyboard" does not pass as already prefixed and
  // becomes "key_keyboard". An identifier that was exported with its prefix comes back unchanged,
  // without a second one.
  if (!token.empty() && token.starts_with(prefix + "_")) return token;
  return prefix + "_" + (token.empty() ? StreamKeyboardGeneratedIdentifier() : token);
}

// Picks one of four prefixes from two questions: rocker or plain pad, and WASD or arrows. The
// document has no field for the second, so it is read from the key id or the label, with arrows as
// the default.
std::string importedDirectionPrefix(const Value& keyId, const std::string& label,
                                    const std::string& padMode, bool eightWay) {
  // Both texts are sanitised first, which makes the searches below independent of case: a label
  // "WASD" matches "wasd".
  const std::string a = sanitizeToken(keyId);
  const std::string b = sanitizeToken(Value(label));
  const bool wasd = a.find("wasd") != std::string::npos || b.find("wasd") != std::string::npos;
  // One sign is enough. A pad stored as four-way still becomes a rocker if its id or label
  // contains "rocker".
  const bool rocker = eightWay || a.find("rocker") != std::string::npos ||
                      b.find("rocker") != std::string::npos || padMode == "eight_way";
  if (rocker) return wasd ? "rocker_wasd" : "rocker_arrow";
  return wasd ? "direction_wasd" : "direction_arrow";
}

// Holds what the key type decides about a control. importKey fills in the rest from the layout,
// appearance and interaction objects. The defaults describe a text button in the keys group.
struct ControlShape {
  std::string identifier;
  int64_t kind = VirtualControlKindButton;
  int64_t displayStyle = VirtualControlDisplayStyleText;
  int64_t controlGroup = VirtualControlGroupKeys;
  std::optional<std::string> imageName;
  // Shown as the name when the document gives no label.
  std::string fallbackName;
  // An empty text is stored on the item as no detail text at all.
  std::string detailText;
};

// Builds a direction control that moves like a stick. Callers pass one of the two rocker prefixes,
// so a prefix other than "rocker_wasd" means arrows.
ControlShape rockerShape(const std::string& prefix, const Value& keyId) {
  return {customIdentifier(prefix, keyId),
          VirtualControlKindStick,
          VirtualControlDisplayStyleImage,
          VirtualControlGroupDirections,
          std::nullopt,
          prefix == "rocker_wasd" ? "摇杆WASD" : "方向摇杆",
          ""};
}

ControlShape mouseShape(const std::string& token, const Value& keyId) {
  // The token must be an entry of the table, because at throws for a missing one. Callers choose
  // it from fixed names and never pass text from the document. The same token becomes the
  // identifier prefix.
  const auto& configuration = StreamKeyboardMouseConfigurations().at(token);
  return {customIdentifier(token, keyId),
          VirtualControlKindButton,
          VirtualControlDisplayStyleMouse,
          VirtualControlGroupMouse,
          configuration.image,
          configuration.title,
          ""};
}

// Translates the key type and its binding into a shape. The branches compare the whole type name,
// and a type that matches none of them falls through to the keyboard key at the end, so an unknown
// type still yields a control.
ControlShape shapeForKey(const std::string& keyType, const Value& keyId, const Value& binding,
                         const Value& labels, const std::string& label) {
  if (keyType == "gamepad_button") {
    const auto& identifiers = StreamKeyboardIdentifierByGamepadBinding();
    // A binding found in the table gives a fixed identifier, whatever key id the document carries.
    // Only a binding that is not listed builds its identifier from the key id.
    auto found = identifiers.find(trimmedString(base::member(binding, "gamepadButton")));
    ControlShape shape;
    shape.identifier = found != identifiers.end() ? found->second : customIdentifier("key", keyId);
    shape.displayStyle = VirtualControlDisplayStyleImage;
    // The group follows the identifier found above, so direction buttons join the sticks and pads
    // and not the other keys.
    shape.controlGroup = shape.identifier.starts_with("dpad_") ? VirtualControlGroupDirections
                                                               : VirtualControlGroupKeys;
    const auto& images = StreamKeyboardGamepadImageNameByIdentifier();
    if (auto image = images.find(shape.identifier); image != images.end()) {
      shape.imageName = image->second;
    }
    shape.fallbackName = StreamKeyboardDefaultDisplayNameForIdentifier(shape.identifier);
    return shape;
  }
  if (keyType == "gamepad_stick") {
    const std::string stickType = trimmedString(base::member(binding, "stickType"));
    // Only the two exact names give a real stick, with a fixed identifier that ignores the key id.
    if (stickType == "right_stick" || stickType == "left_stick") {
      const bool right = stickType == "right_stick";
      return {right ? "stick_right" : "stick_left",
              VirtualControlKindStick,
              VirtualControlDisplayStyleImage,
              VirtualControlGroupDirections,
              std::nullopt,
              right ? "右摇杆" : "左摇杆",
              ""};
    }
    // Another stick type becomes a direction rocker. Passing true for eightWay makes the prefix
    // start with "rocker_", so the id and the label decide only between WASD and arrows.
    return rockerShape(importedDirectionPrefix(keyId, label, "", true), keyId);
  }
  if (keyType == "mouse_button") {
    const std::string button = trimmedString(base::member(binding, "mouseButton"));
    // A missing or unknown button counts as the left one, so the token is one of three fixed
    // names.
    return mouseShape(button == "right"    ? "mouse_right"
                      : button == "middle" ? "mouse_middle"
                                           : "mouse_left",
                      keyId);
  }
  if (keyType == "mouse_switch") return mouseShape("mouse_switch", keyId);
  if (keyType == "mouse_wheel") {
    // Anything other than "down", a missing direction included, scrolls up.
    const bool down = trimmedString(base::member(binding, "wheelDirection")) == "down";
    return mouseShape(down ? "mouse_scroll_down" : "mouse_scroll_up", keyId);
  }
  if (keyType == "direction_pad") {
    const std::string padMode = trimmedString(base::member(binding, "padMode"));
    // The mode alone does not settle the shape, since the id or label can also name a rocker. The
    // branch below therefore tests the resulting prefix instead of padMode.
    const std::string prefix =
        importedDirectionPrefix(keyId, label, padMode, padMode == "eight_way");
    // An eight-way pad takes the stick kind, while a four-way pad stays a button drawn as text.
    if (prefix.starts_with("rocker_")) return rockerShape(prefix, keyId);
    return {customIdentifier(prefix, keyId),
            VirtualControlKindButton,
            VirtualControlDisplayStyleText,
            VirtualControlGroupDirections,
            std::nullopt,
            prefix == "direction_wasd" ? "按键WASD" : "方向键",
            ""};
  }
  if (keyType == "hotkey") {
    std::vector<std::string> names;
    const Value& sequence = base::member(binding, "hotkeySequence");
    if (sequence.is_array()) {
      for (const Value& entry : sequence) {
        // Entries that are not objects are skipped, and the rest of the combination is kept.
        if (!entry.is_object()) continue;
        std::string name = trimmedString(base::member(entry, "keyName"));
        // The written name wins over the key code. The code is looked up only for an entry without
        // a name.
        if (name.empty()) {
          name = StreamKeyboardDisplayNameForAndroidKeyCode(
              integerValue(base::member(entry, "androidKeyCode"), 0));
        }
        // An entry for which neither the name nor the code gives a text leaves no empty part in
        // the joined detail.
        if (!name.empty()) names.push_back(std::move(name));
      }
    }
    std::string detail;
    // Joins the names as in "Ctrl + C". This text is the stored form of the combination:
    // hotkeySequence splits it at the plus signs again on export.
    for (const std::string& name : names) detail += (detail.empty() ? "" : " + ") + name;
    // If the sequence gave no names, the binding name stands in, so a document that has only the
    // text still describes its combination.
    if (detail.empty()) detail = trimmedString(base::member(labels, "bindingName"));
    return {customIdentifier("hotkey", keyId),
            VirtualControlKindButton,
            VirtualControlDisplayStyleHotkey,
            VirtualControlGroupKeys,
            std::nullopt,
            "组合键",
            detail};
  }
  // A keyboard key (also any unknown key type).
  const std::string codeName = StreamKeyboardDisplayNameForAndroidKeyCode(
      integerValue(base::member(binding, "androidKeyCode"), 0));
  // The identifier comes from the key id and the fallback name from the key code. A code without a
  // name gets a generic word for a key.
  ControlShape shape{customIdentifier("key", keyId),
                     VirtualControlKindButton,
                     VirtualControlDisplayStyleText,
                     VirtualControlGroupKeys,
                     std::nullopt,
                     codeName.empty() ? "按键" : codeName,
                     ""};
  // A key renamed in the key editor keeps its key: its code's name rides in the detail text,
  // which the overlay reads when the label names no key.
  if (!label.empty() && !codeName.empty() && !StreamKeyboardAndroidKeyCodeForDisplayName(label)) {
    shape.detailText = codeName;
  }
  return shape;
}

// Turns one entry of virtualKeys into a control; the caller has checked that it is an object.
// Missing or mistyped fields take defaults, so one bad field does not cost the user the control.
std::shared_ptr<VirtualControlItem> importKey(const Value& key) {
  const Value& keyId = base::member(key, "keyId");
  const std::string keyType = trimmedString(base::member(key, "keyType"));
  const Value binding = base::getObject(key, "binding");
  const Value labels = base::getObject(key, "labels");
  const Value layout = base::getObject(key, "layout");
  const Value appearance = base::getObject(key, "appearance");
  const Value interaction = base::getObject(key, "interaction");

  // The name is chosen in three steps: the display text, then the binding name, then the fallback
  // of the shape. The first two must be settled before shapeForKey runs, because it reads the
  // label to recognise WASD pads and renamed keys.
  std::string label = trimmedString(base::member(labels, "displayText"));
  if (label.empty()) label = trimmedString(base::member(labels, "bindingName"));
  ControlShape shape = shapeForKey(keyType, keyId, binding, labels, label);

  // The document stores percentages and the item stores fractions: 12.5 becomes 0.125. Values
  // below 0 or above 100 are kept, so a control placed partly outside the screen stays there.
  const gfx::Rect frame(doubleValue(base::member(layout, "xPercent"), 0) / 100,
                        doubleValue(base::member(layout, "yPercent"), 0) / 100,
                        doubleValue(base::member(layout, "widthPercent"), 0) / 100,
                        doubleValue(base::member(layout, "heightPercent"), 0) / 100);
  auto item =
      VirtualControlItem::itemWithIdentifier(shape.identifier, shape.kind, shape.imageName, frame);
  item->setDisplayStyle(shape.displayStyle);
  item->setControlGroup(shape.controlGroup);
  item->setImageName(shape.imageName);
  item->setDisplayName(label.empty() ? shape.fallbackName : label);
  item->setDetailText(shape.detailText.empty() ? std::nullopt : std::optional(shape.detailText));
  const std::string pressMode = trimmedString(base::member(interaction, "pressMode"));
  // Any text that is not blank is kept as the press mode; it is not compared with the known modes.
  item->setPressMode(pressMode.empty() ? VirtualControlPressModeClick : pressMode);
  int64_t sizeRate = integerValue(base::member(layout, "sizeLevel"),
                                  VirtualControlLayoutBuilder::defaultSizeRate());
  // A level of 0 or below must become 1 here. The builder takes a rate of 0 as not set and would
  // measure the control by its frame instead.
  if (sizeRate < 2) sizeRate = 1;
  sizeRate = VirtualControlLayoutBuilder::clampedSizeRate(sizeRate);
  item->setSizeRate(sizeRate);
  // The reference values start equal to the current ones, here for the size and below for the
  // opacity.
  item->setReferenceSizeRate(sizeRate);
  int64_t alpha = integerValue(base::member(appearance, "opacityPercent"), 100);
  // Keeps the opacity within 0 to 100: 140 becomes 100 and -5 becomes 0. A missing value was
  // already read as 100, fully opaque.
  alpha = alpha > 99 ? 100 : alpha < 1 ? 0 : alpha;
  item->setAlpha(alpha);
  item->setReferenceAlpha(alpha);
  item->setFollowAutoHide(boolValue(base::member(interaction, "followAutoHide"), true));
  // Export leaves hidden controls out, so what a document lists is meant to be shown.
  item->setHidden(false);
  return item;
}

// ---- Writer ----

gfx::Rect referenceBounds() {
  // Export measures against the screen in landscape, whichever way the device is held: a screen of
  // 390 by 844 gives bounds of 844 by 390. The same plan therefore exports the same percentages in
  // both orientations.
  const gfx::Rect screen = ui::Screen::mainScreen()->bounds();
  const double w = std::max(screen.size.width, screen.size.height);
  const double h = std::min(screen.size.width, screen.size.height);
  // Written as a negated comparison so that NaN also takes the fixed size, not just zero and
  // negative sides.
  if (!(w > 0) || !(h > 0)) return {0, 0, 844, 390};
  return {0, 0, w, h};
}

int64_t percentOfAlpha(int64_t alpha) { return alpha > 99 ? 100 : alpha < 1 ? 0 : alpha; }

// Reverses the join done in shapeForKey: "Ctrl + C" gives one entry for "Ctrl" and one for "C". A
// blank detail gives an empty array.
OrderedValue hotkeySequence(const VirtualControlItem& item) {
  OrderedValue sequence = OrderedValue::array();
  const std::string detail = base::trim(item.detailText().value_or(""));
  if (detail.empty()) return sequence;
  size_t start = 0;
  while (true) {
    const size_t plus = detail.find('+', start);
    const std::string part = base::trim(std::string_view(detail).substr(
        start, plus == std::string::npos ? std::string::npos : plus - start));
    OrderedValue entry = OrderedValue::object();
    entry["keyName"] = part;
    // A name without a known code is written with 0. Import reads the name first, so the entry
    // keeps its meaning there.
    entry["androidKeyCode"] = StreamKeyboardAndroidKeyCodeForDisplayName(part).value_or(0);
    sequence.push_back(std::move(entry));
    // The check for the end comes after the push, so the part behind the last plus sign is written
    // as well, and a text without a plus sign gives exactly one entry.
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  return sequence;
}

// Writes one control as a key entry, the counterpart of importKey. The type is worked out from the
// identifier, not from the kind or display style, so the prefixes given by customIdentifier must
// stay in step with the tests here.
OrderedValue keyObject(const VirtualControlItem& item, const gfx::Rect& bounds) {
  const std::string& identifier = item.identifier();
  const std::string mousePrefix = StreamKeyboardMousePrefixForIdentifier(identifier);
  std::string keyType;
  OrderedValue binding = OrderedValue::object();
  const auto& gamepad = StreamKeyboardGamepadBindingByIdentifier();
  // Exact matches are tested before prefixes, so a gamepad button is settled before the looser
  // tests below.
  if (auto found = gamepad.find(identifier); found != gamepad.end()) {
    keyType = "gamepad_button";
    binding["gamepadButton"] = found->second;
  } else if (identifier == "stick_left" || identifier == "stick_right") {
    keyType = "gamepad_stick";
    binding["stickType"] = identifier == "stick_left" ? "left_stick" : "right_stick";
  } else if (!mousePrefix.empty()) {
    if (mousePrefix == "mouse_switch") {
      keyType = "mouse_switch";
      binding["switchTarget"] = "toggle";
    } else if (mousePrefix.starts_with("mouse_scroll_")) {
      keyType = "mouse_wheel";
      binding["wheelDirection"] = mousePrefix == "mouse_scroll_up" ? "up" : "down";
    } else {
      keyType = "mouse_button";
      // Cuts off "mouse_" and keeps the button: "mouse_left" becomes "left".
      binding["mouseButton"] = mousePrefix.substr(std::string_view("mouse_").size());
    }
  } else if (identifier.starts_with("direction_wasd") ||
             identifier.starts_with("direction_arrow")) {
    keyType = "direction_pad";
    // WASD and arrows are written the same way here. The difference survives in the keyId, where
    // importedDirectionPrefix finds it on the way back.
    binding["padMode"] = "four_way";
  } else if (identifier.starts_with("rocker_wasd") || identifier.starts_with("rocker_arrow")) {
    keyType = "direction_pad";
    // The eight-way mode is what makes import choose a rocker again, even for an id that does not
    // name one.
    binding["padMode"] = "eight_way";
  } else if (identifier.starts_with("hotkey")) {
    keyType = "hotkey";
    binding["hotkeySequence"] = hotkeySequence(item);
  } else {
    keyType = "keyboard_key";
    // The label first; a renamed key keeps its key name in the detail text.
    std::optional<int64_t> code =
        StreamKeyboardAndroidKeyCodeForDisplayName(item.displayName().value_or(""));
    if (!code) code = StreamKeyboardAndroidKeyCodeForDisplayName(item.detailText().value_or(""));
    // 0 stands for no known key, and the reader above uses the same 0 for a missing code.
    binding["androidKeyCode"] = code.value_or(0);
  }

  OrderedValue labels = OrderedValue::object();
  const std::string displayName = base::trim(item.displayName().value_or(""));
  // A control without a name of its own gets the default one, so that other readers of the
  // document have something to show.
  labels["displayText"] =
      displayName.empty() ? StreamKeyboardDefaultDisplayNameForIdentifier(identifier) : displayName;
  const std::string detail = base::trim(item.detailText().value_or(""));
  // Holds the combination as plain text beside the sequence. Import falls back to it if the
  // sequence gives no names.
  if (keyType == "hotkey" && !detail.empty()) {
    labels["bindingName"] = detail;
  } else if (!mousePrefix.empty()) {
    const auto& mouse = StreamKeyboardMouseConfigurations();
    auto found = mouse.find(mousePrefix);
    // Without an entry in the table the binding name is the prefix in capitals, for example
    // "MOUSE_LEFT".
    labels["bindingName"] =
        found != mouse.end() ? found->second.bindingName : base::toUpper(mousePrefix);
  } else {
    labels["bindingName"] =
        StreamKeyboardBindingNameForIdentifier(identifier).value_or(base::toUpper(identifier));
  }

  // Only the size is taken from this frame. It follows the size rate, so the percentages below
  // match what is drawn and not the size stored in the normalised frame.
  const gfx::Rect frame = VirtualControlLayoutBuilder::resolvedFrameForItem(&item, bounds);
  const double w = std::max(bounds.size.width, 1.0);
  const double h = std::max(bounds.size.height, 1.0);
  OrderedValue layout = OrderedValue::object();
  // The reference bounds start at (0, 0), so the origin in percent is the normalised origin;
  // taken directly, a far-off control (an imported 1e300 %) cannot overflow on the way.
  layout["xPercent"] = item.normalizedFrame().origin.x * 100;
  layout["yPercent"] = item.normalizedFrame().origin.y * 100;
  // On 844 by 390 a plain key at rate 5 is 48 by 48 points, which gives about 5.69 percent of the
  // width and 12.31 percent of the height.
  layout["widthPercent"] = frame.size.width / w * 100;
  layout["heightPercent"] = frame.size.height / h * 100;
  // A rate below 1 means not set and is written as the default. Clamping it directly would turn it
  // into the smallest size.
  layout["sizeLevel"] = VirtualControlLayoutBuilder::clampedSizeRate(
      item.sizeRate() < 1 ? VirtualControlLayoutBuilder::defaultSizeRate() : item.sizeRate());

  OrderedValue appearance = OrderedValue::object();
  std::string styleId;
  if (!mousePrefix.empty()) {
    const auto& mouse = StreamKeyboardMouseConfigurations();
    auto found = mouse.find(mousePrefix);
    // The control's own image goes before the one in the table.
    if (item.imageName() && !item.imageName()->empty()) {
      styleId = *item.imageName();
    } else if (found != mouse.end()) {
      styleId = found->second.image;
    }
  } else if (identifier == "button_l1" || identifier == "button_l2" || identifier == "button_r1" ||
             identifier == "button_r2" || identifier == "button_start" ||
             identifier == "button_select") {
    styleId = "bg_game";
  }
  // Written even when empty, so the field is present for each key. importKey does not read it:
  // there the image follows from the key type.
  appearance["styleId"] = styleId;
  appearance["opacityPercent"] = percentOfAlpha(item.alpha());

  OrderedValue interaction = OrderedValue::object();
  const std::string pressMode = base::trim(item.pressMode());
  interaction["pressMode"] =
      pressMode.empty() ? std::string(VirtualControlPressModeClick) : pressMode;
  interaction["followAutoHide"] = item.followAutoHide();

  OrderedValue key = OrderedValue::object();
  key["keyId"] = identifier.empty() ? StreamKeyboardGeneratedIdentifier() : identifier;
  key["keyType"] = keyType;
  key["binding"] = std::move(binding);
  key["labels"] = std::move(labels);
  key["layout"] = std::move(layout);
  key["appearance"] = std::move(appearance);
  key["interaction"] = std::move(interaction);
  return key;
}

base::Error storeError(int64_t code, std::string message) {
  return {Store::kErrorDomain, code, std::move(message)};
}

// Callers may pass null when they do not want the reason.
void setError(base::Error* out, base::Error error) {
  if (out) *out = std::move(error);
}

// The limits an imported text must keep; false when it goes beyond one.
bool withinImportLimits(const std::vector<const Value*>& candidates) {
  // Works on the parsed values, before any control is built, so an oversized import is turned down
  // before that cost. The limits are inclusive: exactly the maximum still passes.
  if (candidates.size() > Store::kMaxImportDocuments) return false;
  for (const Value* document : candidates) {
    const Value& keys = base::member(*document, "virtualKeys");
    // A document without a key array has nothing to count and is not a reason to refuse the
    // import.
    if (!keys.is_array()) continue;
    if (keys.size() > Store::kMaxImportDocumentKeys) return false;
    for (const Value& key : keys) {
      // The sequence is counted whatever the key type says.
      const Value& sequence = base::member(base::member(key, "binding"), "hotkeySequence");
      if (sequence.is_array() && sequence.size() > Store::kMaxImportHotkeyEntries) return false;
    }
  }
  return true;
}

// Whether every combination key of the plans can be sent (its text splits into few enough keys).
bool hotkeysSendable(const VirtualControlLayoutPlanList& plans) {
  // Needs finished plans, because it counts the parts of the detail text. That text can come from
  // the binding name, which the entry limit in withinImportLimits does not see.
  for (const auto& plan : plans) {
    // A plan without a list has no controls from the document to check.
    if (!plan->controlItems()) continue;
    for (const auto& item : *plan->controlItems()) {
      if (item->displayStyle() == VirtualControlDisplayStyleHotkey &&
          StreamRuntimeHotkeyParts(item->detailText().value_or("")).size() >
              kStreamRuntimeMaxHotkeyParts) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Builds the document for one plan without changing the plan. Keys are written first because the
// category in planInfo depends on which key types turned up.
OrderedValue VirtualControlLayoutStore::exportDocumentForPlan(
    const VirtualControlLayoutPlan& plan) {
  const gfx::Rect bounds = referenceBounds();
  OrderedValue keys = OrderedValue::array();
  bool anyGamepad = false;
  bool allGamepad = true;
  // Gives repaired copies without hidden or unnamed controls. For a plan whose list was never set
  // it gives the default controls, so those are written out in full.
  for (const auto& item : VirtualControlLayoutBuilder::controlItemsForPlan(&plan, bounds)) {
    OrderedValue key = keyObject(*item, bounds);
    const bool gamepad = key["keyType"] == "gamepad_button" || key["keyType"] == "gamepad_stick";
    anyGamepad = anyGamepad || gamepad;
    allGamepad = allGamepad && gamepad;
    keys.push_back(std::move(key));
  }

  OrderedValue planInfo = OrderedValue::object();
  planInfo["planId"] =
      plan.identifier().empty() ? StreamKeyboardGeneratedIdentifier() : plan.identifier();
  const std::string name = base::trim(plan.name());
  planInfo["planName"] = name.empty() ? std::string(kUnnamedPlanName) : name;
  planInfo["sourceType"] = plan.isReadOnly() ? "asset" : "user";
  // anyGamepad is tested first because allGamepad stays true for an empty plan, which counts as
  // "keyboard". Mouse keys are not gamepad keys, so a plan of sticks and mouse keys is "mixed".
  planInfo["planCategory"] = !anyGamepad ? "keyboard" : allGamepad ? "gamepad" : "mixed";

  // An axis without a positive value of its own uses the common multiplier. The conversion matters
  // for the text: simply widening the float 0.1 would write 0.10000000149011612.
  auto sensitivity = [&](float value) {
    return base::shortestDoubleForFloat(value > 0 ? value : plan.mouseSpeedMultiplier());
  };
  OrderedValue input = OrderedValue::object();
  input["controlZone"] =
      plan.controlArea() == VirtualControlAreaRightHalf ? "right_half" : "full_screen";
  // A mode other than the two drags is written as "follow", which is also what import assumes for
  // an unknown word.
  input["pointerMoveMode"] =
      plan.mouseMoveMode() == VirtualMouseMoveModeLeftDrag    ? "left_button_drag"
      : plan.mouseMoveMode() == VirtualMouseMoveModeRightDrag ? "right_button_drag"
                                                              : "follow";
  input["pointerSensitivityX"] = sensitivity(plan.mouseXSensitivity());
  input["pointerSensitivityY"] = sensitivity(plan.mouseYSensitivity());
  input["blockGameTouch"] = plan.disableGameClick();
  input["disableZoom"] = plan.disableZoom();
  input["autoHideVirtualKeys"] = plan.autoHideVirtualKeys();
  // A constant, not taken from the plan; importPlanFromDocument does not read it.
  input["disableMouseInput"] = false;

  OrderedValue document = OrderedValue::object();
  document["schemaVersion"] = 1;
  document["planInfo"] = std::move(planInfo);
  document["inputBehavior"] = std::move(input);
  document["virtualKeys"] = std::move(keys);
  return document;
}

// Builds a plan from one document without reporting errors: each missing or mistyped field has a
// default. Nothing is stored here; the caller passes the finished plans to upsertPlans.
std::shared_ptr<VirtualControlLayoutPlan> VirtualControlLayoutStore::importPlanFromDocument(
    const Value& document, uint64_t fallbackIndex) {
  const Value planInfo = base::getObject(document, "planInfo");
  const Value input = base::getObject(document, "inputBehavior");
  const Value& keys = base::member(document, "virtualKeys");

  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  const std::string planId = trimmedString(base::member(planInfo, "planId"));
  // Lower case makes ids that differ only in case refer to the same plan. A blank id gets a
  // generated one.
  plan->setIdentifier(planId.empty() ? StreamKeyboardGeneratedIdentifier() : base::toLower(planId));
  std::string name = trimmedString(base::member(planInfo, "planName"));
  if (name.empty()) {
    // Large enough for the fixed text and the 20 digits of the largest index.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, kImportedPlanNameFormat,
                  static_cast<unsigned long long>(fallbackIndex));
    name = buffer;
  }
  plan->setName(std::move(name));
  // Set whatever sourceType says, so a plan exported as "asset" can be edited after import.
  plan->setReadOnly(false);
  const float x = sensitivityValue(base::member(input, "pointerSensitivityX"));
  const float y = sensitivityValue(base::member(input, "pointerSensitivityY"));
  plan->setMouseXSensitivity(x);
  plan->setMouseYSensitivity(y);
  // The common multiplier is the mean of the two axes, held within 0.5 to 2: 3 and 2 give 2.5 and
  // so 2, while 0.1 and 0.1 give 0.5. Adding as doubles keeps two very large floats from
  // overflowing to infinity. The axes themselves are not capped.
  plan->setMouseSpeedMultiplier(static_cast<float>(
      std::clamp((static_cast<double>(x) + static_cast<double>(y)) * 0.5, 0.5, 2.0)));
  plan->setButtonAlpha(1.0f);
  plan->setImpactFeedbackEnabled(true);
  const std::string moveMode = trimmedString(base::member(input, "pointerMoveMode"));
  plan->setMouseMoveMode(moveMode == "left_button_drag"    ? VirtualMouseMoveModeLeftDrag
                         : moveMode == "right_button_drag" ? VirtualMouseMoveModeRightDrag
                                                           : VirtualMouseMoveModeFollow);
  plan->setControlArea(trimmedString(base::member(input, "controlZone")) == "right_half"
                           ? VirtualControlAreaRightHalf
                           : VirtualControlAreaFullScreen);
  plan->setAutoHideVirtualKeys(boolValue(base::member(input, "autoHideVirtualKeys"), false));
  plan->setDisableGameClick(boolValue(base::member(input, "blockGameTouch"), false));
  plan->setDisableZoom(boolValue(base::member(input, "disableZoom"), false));

  // Without a key array the list stays unset, and the builder then shows its default controls. An
  // empty array sets an empty list, which shows none.
  if (keys.is_array()) {
    VirtualControlItemList items;
    for (const Value& key : keys) {
      // Entries that are not objects are skipped, so the plan may hold fewer controls than the
      // array has entries.
      if (key.is_object()) items.push_back(importKey(key));
    }
    plan->setControlItems(std::move(items));
  }
  return plan;
}

std::optional<std::string> VirtualControlLayoutStore::exportCurrentPlanJSONString(
    base::Error* error) {
  // Takes the plan that is current at the time of the call. On success the error argument is left
  // as it was.
  std::optional<std::string> text = base::prettyJson(exportDocumentForPlan(*currentPlan()));
  if (!text || text->empty()) {
    setError(error, storeError(kErrorExportFailed, "当前方案导出失败"));
    return std::nullopt;
  }
  return text;
}

// Returns the number of plans taken over, or 0 with the error set. The stages run from cheap to
// costly: length, parsing, limits, building, saving. The store is touched only by upsertPlans at
// the end, so a text refused earlier changes nothing.
int64_t VirtualControlLayoutStore::importPlansFromJSONString(
    std::string_view text, base::Error* error, std::vector<std::string>* replacedBuiltInNames) {
  if (text.empty()) {
    setError(error, storeError(kErrorEmptyImport, "导入内容为空"));
    return 0;
  }
  const base::Error tooLarge = storeError(kErrorImportTooLarge, "导入内容超出限制");
  // Comes before parsing, so the parser never works on a text beyond the limit. A text of exactly
  // the maximum size is accepted.
  if (text.size() > kMaxImportBytes) {
    setError(error, tooLarge);
    return 0;
  }
  auto parsed = base::readUserJson(text, kMaxImportDepth);
  if (const auto* failure = std::get_if<base::JsonReadError>(&parsed)) {
    switch (failure->kind) {
      case base::JsonReadError::Kind::kTooDeep:
        // Too much nesting is reported like too many bytes: to the user both mean that the content
        // exceeds the limits.
        setError(error, tooLarge);
        break;
      case base::JsonReadError::Kind::kTopLevel:
        setError(error, {kJsonErrorDomain, 2, "方案 JSON 顶层必须是对象或数组"});
        break;
      case base::JsonReadError::Kind::kSyntax: {
        char message[160];
        std::snprintf(message, sizeof message, "方案 JSON 格式错误（第 %zu 行，第 %zu 列）",
                      failure->line, failure->column);
        setError(error, {kJsonErrorDomain, 1, message});
        break;
      }
    }
    return 0;
  }
  const Value& root = std::get<Value>(parsed);
  // These point into parsed and are not copies, so parsed must stay alive and unchanged until the
  // plans are built.
  std::vector<const Value*> candidates;
  if (root.is_array()) {
    for (const Value& element : root) {
      // Other elements are skipped: an array of a plan, a number and a plan gives two candidates.
      // A single object, below, is a list of one.
      if (element.is_object()) candidates.push_back(&element);
    }
  } else {
    candidates.push_back(&root);
  }
  // Reached by an empty array or one without any object.
  if (candidates.empty()) {
    setError(error, storeError(kErrorNoPlanInImport, "没有导入到可用的方案内容"));
    return 0;
  }
  if (!withinImportLimits(candidates)) {
    setError(error, tooLarge);
    return 0;
  }
  VirtualControlLayoutPlanList plans;
  for (size_t i = 0; i < candidates.size(); ++i) {
    // The index counts candidates from 1 and is used only for a plan without a name, so a second
    // plan with no name is called number 2.
    plans.push_back(importPlanFromDocument(*candidates[i], i + 1));
  }
  // Must come before the save: one combination that is too long refuses the whole import.
  if (!hotkeysSendable(plans)) {
    setError(error, tooLarge);
    return 0;
  }
  switch (upsertPlans(plans, replacedBuiltInNames)) {
    case SaveResult::kSaved:
      // Counts the documents that were read, so two documents with the same plan id count as two.
      return static_cast<int64_t>(plans.size());
    case SaveResult::kTooLarge:
      setError(error, tooLarge);
      return 0;
    case SaveResult::kFailed:
      // Leaves the switch for the general save error below.
      break;
  }
  setError(error, storeError(kErrorSaveFailed, "保存方案失败"));
  return 0;
}

}  // namespace farview
