/*
 * Pins down how a control layout plan is read from a JSON document, written back to one, and moved
 * in and out of the stored plan library. The reader tests go from text through Value::parse to
 * Store::importPlanFromDocument and look at the resulting plan, while the writer tests build a
 * plan in memory and look at Store::exportDocumentForPlan. The later tests use the text entry
 * points, which also touch the library, so each of them first creates a ScopedPlanLibrary and
 * compares snapshots where nothing may change. Tests of written output that depend on frame sizes
 * hold a PhoneScreen, because the main screen is state shared by the whole process.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "base/Container.h"
#include "base/JsonText.h"
#include "base/Strings.h"
#include "base/test/SmallDisk.h"
#include "stream/plans/VirtualControlLayoutBuilder.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/plans/testing/ScopedPlanLibrary.h"
#include "ui/view/Screen.h"

namespace farview {
namespace {

using Store = VirtualControlLayoutStore;
using base::OrderedValue;
using base::Value;
using testing::ScopedPlanLibrary;

// The writer measures against the main screen: here a phone held upright.
class PhoneScreen {
 public:
  // The old bounds must be saved in the initializer list, before the body overwrites them. The
  // phone is 390 wide and 844 tall, yet WriterKeys expects widths as a share of 844 and heights as
  // a share of 390, so the upright setting shows that the writer turns the screen on its side.
  PhoneScreen() : previous_(ui::Screen::mainScreen()->bounds()) {
    ui::Screen::mainScreen()->setBounds({0, 0, 390, 844});
  }
  // Puts the shared main screen back even when a failed ASSERT leaves the test early, so later
  // tests in the process don't inherit the phone's size.
  ~PhoneScreen() { ui::Screen::mainScreen()->setBounds(previous_); }

 private:
  gfx::Rect previous_;
};

// Reads one document without touching the stored library. The index matters when the document has
// no name: it becomes the number in the fallback name, as in "导入方案 3" for index 3.
std::shared_ptr<VirtualControlLayoutPlan> readDocument(const std::string& json,
                                                       uint64_t index = 1) {
  return Store::importPlanFromDocument(Value::parse(json), index);
}

// The one control a document with this key object gives.
std::shared_ptr<VirtualControlItem> readKey(const std::string& keyJson) {
  auto plan = readDocument(R"({"virtualKeys": [)" + keyJson + "]}");
  // ASSERT macros need a function returning void, so a wrong count is recorded with ADD_FAILURE
  // instead. The blank item returned then lets the caller dereference the result and carry on with
  // its other checks.
  if (!plan->controlItems() || plan->controlItems()->size() != 1) {
    ADD_FAILURE() << keyJson;
    return std::make_shared<VirtualControlItem>();
  }
  return (*plan->controlItems())[0];
}

// Builds an item of kind 0 for the writer tests. The default frame has a position but zero width
// and height, which leaves the writer to work out the size from the item's size rate.
std::shared_ptr<VirtualControlItem> key(std::string identifier, std::optional<std::string> name,
                                        gfx::Rect frame = {0.1, 0.2, 0, 0}) {
  auto item = VirtualControlItem::itemWithIdentifier(std::move(identifier), 0, std::nullopt, frame);
  item->setDisplayName(std::move(name));
  return item;
}

// Returned by value, because the exported document is a temporary that is gone once the return
// statement ends.
OrderedValue keysOf(const VirtualControlLayoutPlan& plan) {
  return Store::exportDocumentForPlan(plan)["virtualKeys"];
}

// Covers the options outside the key list: first what an empty document falls back to, then how
// loosely written values are accepted.
TEST(VirtualControlLayoutDocumentTest, ReaderPlanOptions) {
  auto empty = readDocument("{}", 3);
  EXPECT_EQ(empty->name(), "导入方案 3");
  // With no planId the plan gets a fresh identifier. It differs on each run, so the test checks
  // the 36 characters of a UUID in text form and not the value.
  EXPECT_EQ(empty->identifier().size(), 36u);
  EXPECT_FALSE(empty->isReadOnly());
  EXPECT_FLOAT_EQ(empty->mouseXSensitivity(), 1.0f);
  EXPECT_FLOAT_EQ(empty->mouseSpeedMultiplier(), 1.0f);
  EXPECT_EQ(empty->controlArea(), 0);  // full screen, unlike a new plan
  EXPECT_EQ(empty->mouseMoveMode(), 0);
  // A missing list is kept apart from an empty one. The difference matters when writing:
  // WriterDocument shows that a plan with no list is written with the 16 default controls, and one
  // with an empty list with none.
  EXPECT_FALSE(empty->controlItems());

  // The values are untidy on purpose. Outer spaces are trimmed, the identifier is also lowercased,
  // the text "yes" and the number 1 both count as true, and a virtualKeys value that is not an
  // array is treated like a missing one.
  auto full = readDocument(R"({"planInfo": {"planId": "  Asset_Joystick ", "planName": " 我的 "},
    "inputBehavior": {"controlZone": " right_half", "pointerMoveMode": "right_button_drag",
      "blockGameTouch": "yes", "disableZoom": 1, "autoHideVirtualKeys": true},
    "virtualKeys": "not a list"})");
  EXPECT_EQ(full->identifier(), "asset_joystick");
  EXPECT_EQ(full->name(), "我的");
  EXPECT_EQ(full->controlArea(), 1);
  // The drag modes map to numbers: 2 for the right button, 1 for the left button as checked below,
  // and 0 when the document names no mode.
  EXPECT_EQ(full->mouseMoveMode(), 2);
  EXPECT_TRUE(full->disableGameClick() && full->disableZoom() && full->autoHideVirtualKeys());
  EXPECT_FALSE(full->controlItems());
  // A planId that is a number is not turned into the text "42"; the plan gets a fresh identifier
  // instead.
  EXPECT_EQ(readDocument(R"({"planInfo": {"planId": 42}})")->identifier().size(), 36u);
  EXPECT_EQ(readDocument(R"({"inputBehavior": {"pointerMoveMode": "left_button_drag"}})")
                ->mouseMoveMode(),
            1);

  // Entries that are not objects are dropped one by one. The array itself was valid, so the plan
  // has a list, though an empty one.
  auto none = readDocument(R"({"virtualKeys": [1, "x", null]})");
  ASSERT_TRUE(none->controlItems());
  EXPECT_TRUE(none->controlItems()->empty());
}

// Fixes what happens to numbers that are missing, quoted, out of range or of the wrong type. The
// rules differ between sensitivities, whole-number levels and frame percentages.
TEST(VirtualControlLayoutDocumentTest, ReaderNumbers) {
  // Sensitivities have a floor of 0.1, so 0 and -1 both give 0.1. Text is parsed as a number:
  // "2.5" gives 2.5, while "x" counts as 0 and is then raised to 0.1. A value too large for a
  // float, such as 1e39, gives the default 1.0 and not the largest float, and so does an array.
  struct Sensitivity {
    const char* json;  // the value of "pointerSensitivityX", or "" for none
    float expected;
  } sensitivities[] = {
      {"", 1.0f},       {R"("2.5")", 2.5f}, {"0", 0.1f},    {"-1", 0.1f},
      {"0.1", 0.1f},    {"0.11", 0.11f},    {"1e39", 1.0f}, {R"("1e39")", 1.0f},
      {R"("x")", 0.1f}, {"true", 1.0f},     {"[]", 1.0f},   {"7.5", 7.5f},
  };
  for (const Sensitivity& s : sensitivities) {
    // An empty string in the table means the member is left out altogether, so the document
    // carries an empty inputBehavior object.
    const std::string input =
        *s.json ? std::string(R"({"pointerSensitivityX": )") + s.json + "}" : std::string("{}");
    auto plan = readDocument(R"({"inputBehavior": )" + input + "}");
    EXPECT_FLOAT_EQ(plan->mouseXSensitivity(), s.expected) << s.json;
  }
  // The speed multiplier has no member of its own in the document; the reader derives it as the
  // mean of the two sensitivities. For 1.0 and 3.0 that is (1.0 + 3.0) / 2 = 2.0.
  auto mean = [](const char* x, const char* y) {
    return readDocument(std::string(R"({"inputBehavior": {"pointerSensitivityX": )") + x +
                        R"(, "pointerSensitivityY": )" + y + "}}")
        ->mouseSpeedMultiplier();
  };
  EXPECT_FLOAT_EQ(mean("1.0", "3.0"), 2.0f);
  // The mean here is 0.1, but the multiplier has a higher floor than the sensitivities and comes
  // out as 0.5.
  EXPECT_FLOAT_EQ(mean("0.1", "0.1"), 0.5f);
  EXPECT_FLOAT_EQ(mean("1.2", "1.4"), 1.3f);

  // The same input is used for both members, whose ranges differ: opacity is held to 0 to 100 and
  // the size level to 1 to 20. So 150 gives 100 and 20, and -5 gives 0 and 1. Fractions are cut
  // off, not rounded: 99.9 gives opacity 99. Huge values such as 1e300 stop at the upper limit.
  struct Integer {
    const char* json;  // "" for none
    int64_t opacity;
    int64_t sizeLevel;
  } integers[] = {
      {"", 100, 5},     {"150", 100, 20}, {"-5", 0, 1},   {R"("40")", 40, 20}, {"0", 0, 1},
      {"25", 25, 20},   {"1.9", 1, 1},    {"2.7", 2, 2},  {"1e300", 100, 20},  {"-1e300", 0, 1},
      {"99.9", 99, 20}, {R"("x")", 0, 1}, {"true", 1, 1}, {"{}", 100, 5},
  };
  for (const Integer& c : integers) {
    // Here a missing value is written as null, so the row also shows that null yields the defaults
    // 100 and 5, as an object does.
    const std::string value = *c.json ? c.json : "null";
    auto item = readKey(std::string(R"({"appearance": {"opacityPercent": )") + value +
                        R"(}, "layout": {"sizeLevel": )" + value + "}}");
    const bool absent = !*c.json;
    EXPECT_EQ(item->alpha(), absent ? 100 : c.opacity) << c.json;
    // The reference values start out equal to the values just read, here for opacity and below for
    // the size level and the frame.
    EXPECT_EQ(item->referenceAlpha(), item->alpha());
    EXPECT_EQ(item->sizeRate(), absent ? 5 : c.sizeLevel) << c.json;
    EXPECT_EQ(item->referenceSizeRate(), item->sizeRate());
  }

  // Percentages are divided by 100, so 12.5 becomes 0.125 and the quoted "50" becomes 0.5. Frames
  // are not clamped: -10 stays negative as -0.1. The text "1e400" is too large even for a double
  // and gives 0.
  auto framed = readKey(R"({"layout": {"xPercent": 12.5, "yPercent": "50", "widthPercent": -10,
                                       "heightPercent": "1e400"}})");
  EXPECT_EQ(framed->normalizedFrame(), gfx::Rect(0.125, 0.5, -0.1, 0));
  // The limit is that of a float, about 3.4e38, although the frame holds doubles. So 1e39 and
  // -1e39 both give 0, while 3e38 is accepted and becomes 3e36. The value true counts as 1
  // percent, or 0.01.
  auto beyondFloat = readKey(R"({"layout": {"xPercent": 1e39, "yPercent": -1e39,
                                           "widthPercent": 3e38, "heightPercent": true}})");
  EXPECT_EQ(beyondFloat->normalizedFrame(), gfx::Rect(0, 0, 3e36, 0.01));
  EXPECT_EQ(framed->referenceNormalizedFrame(), framed->normalizedFrame());
}

// Each row gives one key object and the whole control it must become. The type chooses the
// identifier's prefix, and the identifier, labels and binding then settle the name, image and
// detail text.
TEST(VirtualControlLayoutDocumentTest, ReaderControlsByKeyType) {
  // An identifier is lowercased and its other characters become underscores, so "Pad-1" turns into
  // "key_pad_1". A prefix is not added twice: "mouse_left_ab-1" gives "mouse_left_ab_1". A bare
  // "mouse_left" lacks the trailing underscore and so becomes "mouse_left_mouse_left". When the
  // binding disagrees with the prefix, the binding wins: "direction_wasd_1" in eight_way mode
  // becomes "rocker_wasd_direction_wasd_1".
  struct Case {
    const char* json;
    const char* identifier;  // "key_*" etc.: a prefix followed by a fresh UUID
    // In these rows kind is 1 for sticks and rockers and 0 otherwise. Style is 1 for keyboard keys
    // and four-way pads, 2 for mouse controls, 3 for hotkeys and 0 for the gamepad controls and
    // rockers. Group is 2 for direction controls and sticks, 1 for mouse controls and 0 for the
    // rest.
    int64_t kind, style, group;
    const char* image;  // nullptr: none
    const char* name;
    // For a hotkey this is the joined sequence. In the first hotkey row the second entry has no
    // name, so code 29 supplies "A", the blank entry and the bare 5 are skipped, and "Ctrl + A"
    // remains.
    const char* detail;  // nullptr: none
  } cases[] = {
      {R"({"keyId": "Pad-1", "keyType": "gamepad_button", "binding": {"gamepadButton": "A"}})",
       "key_pad_1", 0, 0, 0, nullptr, "key_pad_1", nullptr},
      {R"({"keyType": "gamepad_button", "binding": {"gamepadButton": " dpad_up "}})", "dpad_up", 0,
       0, 2, "UpButton", "方向上", nullptr},
      {R"({"keyType": "gamepad_button", "binding": {"gamepadButton": "lb"},
           "labels": {"displayText": "左肩"}})",
       "button_l1", 0, 0, 0, "L1", "左肩", nullptr},
      {R"({"keyType": "gamepad_stick", "binding": {"stickType": "right_stick"}})", "stick_right", 1,
       0, 2, nullptr, "右摇杆", nullptr},
      {R"({"keyId": "s", "keyType": "gamepad_stick", "labels": {"displayText": "按键WASD"}})",
       "rocker_wasd_s", 1, 0, 2, nullptr, "按键WASD", nullptr},
      {R"({"keyId": "s", "keyType": "gamepad_stick"})", "rocker_arrow_s", 1, 0, 2, nullptr,
       "方向摇杆", nullptr},
      {R"({"keyId": "direction_wasd_1", "keyType": "direction_pad",
           "binding": {"padMode": "four_way"}})",
       "direction_wasd_1", 0, 1, 2, nullptr, "按键WASD", nullptr},
      {R"({"keyId": "direction_wasd_1", "keyType": "direction_pad",
           "binding": {"padMode": "eight_way"}})",
       "rocker_wasd_direction_wasd_1", 1, 0, 2, nullptr, "摇杆WASD", nullptr},
      {R"({"keyId": "pad", "keyType": "direction_pad"})", "direction_arrow_pad", 0, 1, 2, nullptr,
       "方向键", nullptr},
      {R"({"keyId": "my rocker", "keyType": "direction_pad"})", "rocker_arrow_my_rocker", 1, 0, 2,
       nullptr, "方向摇杆", nullptr},
      {R"({"keyId": "mouse_left", "keyType": "mouse_button"})", "mouse_left_mouse_left", 0, 2, 1,
       "ic_key_mouse_left", "鼠标左键", nullptr},
      {R"({"keyId": "mouse_left_ab-1", "keyType": "mouse_button"})", "mouse_left_ab_1", 0, 2, 1,
       "ic_key_mouse_left", "鼠标左键", nullptr},
      {R"({"keyId": "m", "keyType": "mouse_button", "binding": {"mouseButton": "middle"}})",
       "mouse_middle_m", 0, 2, 1, "ic_key_mouse_middle", "鼠标中键", nullptr},
      {R"({"keyId": "w", "keyType": "mouse_wheel", "binding": {"wheelDirection": "down"}})",
       "mouse_scroll_down_w", 0, 2, 1, "ic_mouse_scroll_down", "滚轮下滑", nullptr},
      {R"({"keyId": "t", "keyType": "mouse_switch"})", "mouse_switch_t", 0, 2, 1,
       "ic_key_mouse_switch", "切换鼠标", nullptr},
      {R"({"keyId": "h", "keyType": "hotkey", "binding": {"hotkeySequence": [
           {"keyName": "Ctrl"}, {"keyName": "", "androidKeyCode": 29}, {"keyName": " "}, 5]}})",
       "hotkey_h", 0, 3, 0, nullptr, "组合键", "Ctrl + A"},
      {R"({"keyId": "h", "keyType": "hotkey", "labels": {"bindingName": "Alt + Tab"}})", "hotkey_h",
       0, 3, 0, nullptr, "Alt + Tab", "Alt + Tab"},
      {R"({"keyId": "key_AB-12", "keyType": "keyboard_key", "binding": {"androidKeyCode": 111}})",
       "key_ab_12", 0, 1, 0, nullptr, "Esc", nullptr},
      {R"({"keyId": "button_a", "binding": {"androidKeyCode": 29.9}})", "key_button_a", 0, 1, 0,
       nullptr, "A", nullptr},
      {R"({"keyId": "x", "keyType": "something_new"})", "key_x", 0, 1, 0, nullptr, "按键", nullptr},
      {R"({})", "key_*", 0, 1, 0, nullptr, "按键", nullptr},
      // A renamed key keeps its key name in the detail text.
      {R"({"keyId": "k", "labels": {"displayText": "开火"}, "binding": {"androidKeyCode": 62}})",
       "key_k", 0, 1, 0, nullptr, "开火", "Space"},
      {R"({"keyId": "k", "labels": {"displayText": "Tab"}, "binding": {"androidKeyCode": 62}})",
       "key_k", 0, 1, 0, nullptr, "Tab", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto item = readKey(c.json);
    const std::string expected = c.identifier;
    // A key without a keyId gets a random suffix, so only the prefix and the total length can be
    // checked: "key_" and 36 more characters.
    if (expected.ends_with("*")) {
      const std::string prefix = expected.substr(0, expected.size() - 1);
      EXPECT_TRUE(item->identifier().starts_with(prefix)) << item->identifier();
      EXPECT_EQ(item->identifier().size(), prefix.size() + 36);
    } else {
      EXPECT_EQ(item->identifier(), expected);
    }
    EXPECT_EQ(item->kind(), c.kind);
    EXPECT_EQ(item->displayStyle(), c.style);
    EXPECT_EQ(item->controlGroup(), c.group);
    EXPECT_EQ(item->imageName(), c.image ? std::optional<std::string>(c.image) : std::nullopt);
    EXPECT_EQ(item->displayName(), c.name);
    EXPECT_EQ(item->detailText(), c.detail ? std::optional<std::string>(c.detail) : std::nullopt);
  }
  // A press mode of blanks counts as missing and gives "click". The next key shows that a real
  // value is trimmed and that an explicit false overrides the default of following auto-hide.
  auto defaults = readKey(R"({"interaction": {"pressMode": "  "}})");
  EXPECT_EQ(defaults->pressMode(), "click");
  EXPECT_TRUE(defaults->followAutoHide());
  EXPECT_FALSE(defaults->isHidden());
  auto set = readKey(R"({"interaction": {"pressMode": " lock ", "followAutoHide": false}})");
  EXPECT_EQ(set->pressMode(), "lock");
  EXPECT_FALSE(set->followAutoHide());
}

// Checks the document around the keys: fallbacks for blank plan fields, the plan category, hidden
// controls and the order of members.
TEST(VirtualControlLayoutDocumentTest, WriterDocument) {
  PhoneScreen screen;
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->setIdentifier("");
  plan->setName("  ");
  plan->setReadOnly(true);
  // Zero stands for a sensitivity that is not set, so the writer uses the speed multiplier 0.3 for
  // X below. Y has its own value, 1.7, and keeps it.
  plan->setMouseXSensitivity(0);
  plan->setMouseSpeedMultiplier(0.3f);
  plan->setMouseYSensitivity(1.7f);
  plan->setMouseMoveMode(1);
  plan->setControlArea(0);
  plan->setDisableGameClick(true);
  OrderedValue document = Store::exportDocumentForPlan(*plan);
  EXPECT_EQ(document["schemaVersion"], 1);
  EXPECT_EQ(document["planInfo"]["planId"].get<std::string>().size(), 36u);
  EXPECT_EQ(plan->identifier(), "");  // not stored back
  EXPECT_EQ(document["planInfo"]["planName"], "未命名方案");
  EXPECT_EQ(document["planInfo"]["sourceType"], "asset");
  // No control list was set on this plan, so the writer falls back to the default controls, and
  // the category follows from those.
  EXPECT_EQ(document["planInfo"]["planCategory"], "gamepad");  // the default set
  EXPECT_EQ(document["virtualKeys"].size(), 16u);
  const OrderedValue& input = document["inputBehavior"];
  EXPECT_EQ(input["controlZone"], "full_screen");
  EXPECT_EQ(input["pointerMoveMode"], "left_button_drag");
  // The float 0.3f widened to a double would be about 0.3000000119. The exact comparison with 0.3
  // shows that the writer picks the short decimal instead.
  EXPECT_EQ(input["pointerSensitivityX"].get<double>(), 0.3);  // the multiplier, written short
  EXPECT_EQ(input["pointerSensitivityY"].get<double>(), 1.7);
  EXPECT_EQ(input["blockGameTouch"], true);
  EXPECT_EQ(input["disableMouseInput"], false);
  // Member order is fixed, so the text is stable.
  std::vector<std::string> order;
  for (const auto& [name, value] : document.items()) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"schemaVersion", "planInfo", "inputBehavior",
                                             "virtualKeys"}));

  // An explicitly empty list must stay empty and not bring back the default controls.
  plan->setControlItems(VirtualControlItemList{});
  document = Store::exportDocumentForPlan(*plan);
  EXPECT_EQ(document["virtualKeys"], OrderedValue::array());
  EXPECT_EQ(document["planInfo"]["planCategory"], "keyboard");

  auto a = VirtualControlItem::itemWithIdentifier("button_a", 0, "AButton", {});
  auto hidden = key("key_h", "H");
  hidden->setHidden(true);
  // Three items go in and two come out, since the hidden one is not written. A gamepad button
  // beside a keyboard key makes the category "mixed".
  plan->setControlItems(VirtualControlItemList{a, hidden, key("key_1", "Esc")});
  document = Store::exportDocumentForPlan(*plan);
  EXPECT_EQ(document["planInfo"]["planCategory"], "mixed");
  EXPECT_EQ(document["virtualKeys"].size(), 2u);
}

// Checks how the key type, binding, labels and size are worked out from items of different sorts.
// The checks use fixed positions, so they depend on the order of the list passed to
// setControlItems.
TEST(VirtualControlLayoutDocumentTest, WriterKeys) {
  PhoneScreen screen;
  VirtualControlLayoutPlan plan;
  auto hotkey = key("hotkey_1", std::nullopt);
  hotkey->setDisplayStyle(VirtualControlDisplayStyleHotkey);
  // The text is split at the plus signs and each part is trimmed. The gap between two plus signs
  // yields an empty part, so four entries are expected below and not three.
  hotkey->setDetailText(" Ctrl + Shift +  + A ");
  auto renamed = key("key_r", "开火");
  renamed->setDetailText("Space");
  auto mouse = key("mouse_left_9f", std::nullopt);
  mouse->setDisplayStyle(VirtualControlDisplayStyleMouse);
  auto wheel = key("mouse_scroll_down_1", std::nullopt);
  // An image name set on the item takes precedence over the default style of its type, as the
  // check on keys[5] shows. The mouse button above has none and gets "ic_key_mouse_left".
  wheel->setImageName("custom_wheel");
  auto l1 = VirtualControlItem::itemWithIdentifier("button_l1", 0, "L1", {});
  // Opacity is in percent, so 1 must come out as 1 percent and not be taken for a fraction meaning
  // fully opaque.
  l1->setAlpha(1);
  l1->setPressMode(" ");
  auto stick = VirtualControlItem::itemWithIdentifier("stick_left", 1, std::nullopt, {});
  stick->setSizeRate(0);  // derived from a zero-width frame: 5
  plan.setControlItems(VirtualControlItemList{
      key("key_e", "Esc"), key("key_q", "?"), hotkey, renamed, mouse, wheel, l1, stick,
      key("direction_arrow_x", std::nullopt), key("rocker_wasd_y", std::nullopt)});
  OrderedValue keys = keysOf(plan);
  // Must be an ASSERT: the checks below index up to keys[9].
  ASSERT_EQ(keys.size(), 10u);

  EXPECT_EQ(keys[0]["keyType"], "keyboard_key");
  // The key code comes from the displayed name "Esc", not from the identifier, which only supplies
  // the binding name "KEY_E".
  EXPECT_EQ(keys[0]["binding"]["androidKeyCode"], 111);
  EXPECT_EQ(keys[0]["labels"]["bindingName"], "KEY_E");
  // A name that matches no known key is still written, with code 0.
  EXPECT_EQ(keys[1]["binding"]["androidKeyCode"], 0);

  EXPECT_EQ(keys[2]["keyType"], "hotkey");
  const OrderedValue& sequence = keys[2]["binding"]["hotkeySequence"];
  ASSERT_EQ(sequence.size(), 4u);
  EXPECT_EQ(sequence[0], (OrderedValue{{"keyName", "Ctrl"}, {"androidKeyCode", 113}}));
  EXPECT_EQ(sequence[1]["androidKeyCode"], 59);
  // The empty part keeps its place in the sequence, with an empty name and code 0. Reading is
  // stricter, as the reader skips a blank entry that has no code.
  EXPECT_EQ(sequence[2], (OrderedValue{{"keyName", ""}, {"androidKeyCode", 0}}));
  EXPECT_EQ(sequence[3]["androidKeyCode"], 29);
  // The item has no display name, so its identifier is shown instead. The binding name is the
  // detail text with the outer spaces trimmed and the inner ones kept.
  EXPECT_EQ(keys[2]["labels"]["displayText"], "hotkey_1");
  EXPECT_EQ(keys[2]["labels"]["bindingName"], "Ctrl + Shift +  + A");
  // A combination key is 28 points taller than wide: 54 × 82 at rate 5, of 844 × 390.
  EXPECT_DOUBLE_EQ(keys[2]["layout"]["widthPercent"].get<double>(), 54.0 / 844 * 100);
  EXPECT_DOUBLE_EQ(keys[2]["layout"]["heightPercent"].get<double>(), 82.0 / 390 * 100);
  // The position is simply the normalized frame times 100, so 0.1 and 0.2 give 10 and 20. The size
  // above came from the size rule, since the frame had none.
  EXPECT_DOUBLE_EQ(keys[2]["layout"]["xPercent"].get<double>(), 10);
  EXPECT_DOUBLE_EQ(keys[2]["layout"]["yPercent"].get<double>(), 20);

  // The name "开火" is no key name, so the writer looks at the detail text, "Space", for the code.
  EXPECT_EQ(keys[3]["binding"]["androidKeyCode"], 62);  // from the detail text

  EXPECT_EQ(keys[4]["keyType"], "mouse_button");
  EXPECT_EQ(keys[4]["binding"]["mouseButton"], "left");
  // The binding name is made from the kind of button, without the "9f" suffix of the identifier.
  EXPECT_EQ(keys[4]["labels"],
            (OrderedValue{{"displayText", "鼠标左键"}, {"bindingName", "MOUSE_LEFT"}}));
  EXPECT_EQ(keys[4]["appearance"]["styleId"], "ic_key_mouse_left");
  EXPECT_EQ(keys[5]["keyType"], "mouse_wheel");
  EXPECT_EQ(keys[5]["binding"]["wheelDirection"], "down");
  EXPECT_EQ(keys[5]["appearance"]["styleId"], "custom_wheel");

  EXPECT_EQ(keys[6]["keyType"], "gamepad_button");
  // The reverse of the reader's mapping, which turns "lb" into "button_l1". The two must stay in
  // step, or an exported button would come back as another control.
  EXPECT_EQ(keys[6]["binding"]["gamepadButton"], "lb");
  EXPECT_EQ(keys[6]["labels"]["bindingName"], "LB");
  EXPECT_EQ(keys[6]["labels"]["displayText"], "L1");
  // Comparing the whole object also proves that no further member is written. The style is the
  // general "bg_game" and not the item's image "L1".
  EXPECT_EQ(keys[6]["appearance"], (OrderedValue{{"styleId", "bg_game"}, {"opacityPercent", 1}}));
  EXPECT_EQ(keys[6]["interaction"]["pressMode"], "click");

  EXPECT_EQ(keys[7]["keyType"], "gamepad_stick");
  EXPECT_EQ(keys[7]["binding"]["stickType"], "left_stick");
  EXPECT_EQ(keys[7]["layout"]["sizeLevel"], 5);
  // The identifier's prefix decides the mode: "direction_" stands for four separate directions and
  // "rocker_" for eight. The reader chooses the same prefixes from padMode.
  EXPECT_EQ(keys[8]["binding"]["padMode"], "four_way");
  EXPECT_EQ(keys[9]["binding"]["padMode"], "eight_way");

  std::vector<std::string> members;
  for (const auto& [name, value] : keys[0].items()) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"keyId", "keyType", "binding", "labels", "layout",
                                               "appearance", "interaction"}));
}

// Takes a plan through the writer and the reader and shows which settings survive. Read-only
// state, button opacity and haptic feedback come back at their defaults, while the sensitivities,
// auto-hide and the key's own settings are kept.
TEST(VirtualControlLayoutDocumentTest, WritingAndReadingBack) {
  PhoneScreen screen;
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->setReadOnly(true);
  plan->setButtonAlpha(0.4f);
  plan->setImpactFeedbackEnabled(false);
  plan->setMouseXSensitivity(1.3f);
  plan->setMouseYSensitivity(0.9f);
  plan->setAutoHideVirtualKeys(true);
  auto editorKey = key("key_7C1E2D3A-0000-4000-8000-000000000001", "Esc", {0.3, 0.4, 0, 0});
  editorKey->setAlpha(40);
  editorKey->setSizeRate(9);
  editorKey->setPressMode("lock");
  editorKey->setFollowAutoHide(false);
  plan->setControlItems(VirtualControlItemList{editorKey});

  auto back = Store::importPlanFromDocument(Value(Store::exportDocumentForPlan(*plan)), 1);
  // Holds because a new plan already has an identifier in the lowercase form the reader produces.
  // A blank one would be replaced by a fresh identifier in the document.
  EXPECT_EQ(back->identifier(), plan->identifier());
  EXPECT_FALSE(back->isReadOnly());
  EXPECT_FLOAT_EQ(back->buttonAlpha(), 1.0f);
  EXPECT_TRUE(back->impactFeedbackEnabled());
  EXPECT_FLOAT_EQ(back->mouseXSensitivity(), 1.3f);
  EXPECT_FLOAT_EQ(back->mouseYSensitivity(), 0.9f);
  // Derived again on reading, as the mean (1.3 + 0.9) / 2 = 1.1.
  EXPECT_FLOAT_EQ(back->mouseSpeedMultiplier(), 1.1f);
  EXPECT_TRUE(back->autoHideVirtualKeys());
  ASSERT_EQ(back->controlItems()->size(), 1u);
  const VirtualControlItem& item = *(*back->controlItems())[0];
  // Reading normalizes the identifier, so uppercase letters and hyphens are lost on the first
  // trip. That is why the comparison at the end starts from the plan read back and not from the
  // original one.
  EXPECT_EQ(item.identifier(), "key_7c1e2d3a_0000_4000_8000_000000000001");
  EXPECT_EQ(item.displayName(), "Esc");
  EXPECT_EQ(item.alpha(), 40);
  EXPECT_EQ(item.sizeRate(), 9);
  EXPECT_EQ(item.pressMode(), "lock");
  EXPECT_FALSE(item.followAutoHide());
  // A tolerance is needed because the position is multiplied by 100 for the document and divided
  // again on reading, which may change the last digits.
  EXPECT_NEAR(item.normalizedFrame().origin.x, 0.3, 1e-12);
  EXPECT_NEAR(item.normalizedFrame().origin.y, 0.4, 1e-12);
  // The frame's size is the size rule's for the reference screen.
  const gfx::Rect reference(0, 0, 844, 390);
  EXPECT_EQ(VirtualControlLayoutBuilder::resolvedFrameFromNormalizedFrame(item.normalizedFrame(),
                                                                          reference)
                .size.width,
            64);

  // Written again, the document is the same.
  EXPECT_EQ(Store::exportDocumentForPlan(*back)["virtualKeys"],
            Store::exportDocumentForPlan(*Store::importPlanFromDocument(
                Value(Store::exportDocumentForPlan(*back)), 1))["virtualKeys"]);
}

// Follows several imports into one library, so each step depends on the plans left by the steps
// before it.
TEST(VirtualControlLayoutDocumentTest, ImportEntrySavesEveryDocument) {
  ScopedPlanLibrary library;
  // Filled with odd values to show that a successful import leaves the caller's error alone.
  base::Error error{"untouched", 99, ""};
  EXPECT_EQ(Store::importPlansFromJSONString("{}", &error), 1);
  EXPECT_EQ(error.domain, "untouched");
  EXPECT_EQ(Store::customPlans().size(), 1u);
  EXPECT_EQ(Store::customPlans()[0]->name(), "导入方案 1");

  EXPECT_EQ(
      Store::importPlansFromJSONString(
          R"([{"planInfo": {"planName": "一"}}, 5, {}, {"planInfo": {"planName": "三"}}])", &error),
      3);
  // One plan from the first import and three from this one make four, in the order of the text.
  // The plan at index 0 is still "导入方案 1".
  VirtualControlLayoutPlanList custom = Store::customPlans();
  ASSERT_EQ(custom.size(), 4u);
  EXPECT_EQ(custom[1]->name(), "一");
  EXPECT_EQ(custom[2]->name(), "导入方案 2");  // numbered after dropping the 5
  EXPECT_EQ(custom[3]->name(), "三");
  EXPECT_EQ(Store::selectedPlanIdentifier(), "");  // importing selects nothing

  // The same identifier replaces the plan in place; a built-in identifier becomes its override.
  Store::importPlansFromJSONString(R"({"planInfo": {"planId": ")" + custom[1]->identifier() +
                                   R"(", "planName": "一改"}})");
  // The plan stays at index 1 under its old identifier, with the new name.
  EXPECT_EQ(Store::customPlans()[1]->name(), "一改");
  // Receives the names of existing plans that the import overwrote. The identifier is lowercased
  // first, so "ASSET_JOYSTICK" matches the built-in plan.
  std::vector<std::string> replaced;
  Store::importPlansFromJSONString(
      R"({"planInfo": {"planId": "ASSET_JOYSTICK", "planName": "Joystick"},
          "inputBehavior": {"pointerMoveMode": "right_button_drag"}})",
      nullptr, &replaced);
  EXPECT_TRUE(Store::hasBuiltInOverrideForIdentifier("asset_joystick"));
  EXPECT_EQ(replaced, std::vector<std::string>{Store::allPlans()[0]->name()});
  EXPECT_EQ(Store::allPlans()[0]->mouseMoveMode(), 2);
  // An override is kept apart from the custom plans, so their number does not change.
  EXPECT_EQ(Store::customPlans().size(), 4u);
  // Unnamed, it is named "导入方案 1", so it lands beside the built-in plan as a new one.
  Store::importPlansFromJSONString(R"({"planInfo": {"planId": "asset_joystick"}})");
  EXPECT_EQ(Store::customPlans().size(), 5u);
  EXPECT_NE(Store::customPlans()[4]->identifier(), "asset_joystick");
}

// Builds one text for each limit and each kind of bad input. A refused import must return 0, fill
// in the exact error, accept a null error pointer and leave the library as it was.
TEST(VirtualControlLayoutDocumentTest, RefusedImportsLeaveTheLibraryUntouched) {
  // Nested 33 levels deep. The text is valid JSON, so the refusal comes from the depth limit and
  // not from the parser's grammar.
  const std::string deep = std::string(33, '[') + std::string(33, ']');
  std::string manyDocuments = "[";
  // The first entry goes in without a comma and the other 100 with one, which gives 101 documents.
  // The key lists below are built the same way, with 1001 keys.
  for (int i = 0; i < 101; ++i) manyDocuments += i ? ",{}" : "{}";
  manyDocuments += "]";
  std::string manyKeys = R"({"virtualKeys": [)";
  for (int i = 0; i < 1001; ++i) manyKeys += i ? ",{}" : "{}";
  manyKeys += "]}";
  std::string longSequence =
      R"({"virtualKeys": [{"keyType": "hotkey", "binding": {"hotkeySequence": [)";
  for (int i = 0; i < 33; ++i) longSequence += i ? R"(,{"keyName": "A"})" : R"({"keyName": "A"})";
  longSequence += "]}}]}";
  // 17 entries, but 34 keys once sent: the sender's bound is the import's.
  std::string splitSequence =
      R"({"virtualKeys": [{"keyType": "hotkey", "binding": {"hotkeySequence": [)";
  for (int i = 0; i < 17; ++i) splitSequence += i ? R"(,{"keyName": "A+B"})" : R"({"keyName": "A+B"})";
  splitSequence += "]}}]}";
  // Every document within its limits, the library beyond its own.
  std::string largeLibrary = "[";
  // Starting at 0 and including the equal case makes one document more than the limit divided by
  // 1000, so the total is always above it. For a limit of 5000, d would run from 0 to 5 and give
  // 6000 keys.
  for (size_t d = 0; d * 1000 <= Store::kMaxLibraryItems; ++d) {
    largeLibrary += d ? ",{\"virtualKeys\": [" : "{\"virtualKeys\": [";
    for (int k = 0; k < 1000; ++k) largeLibrary += k ? ",{}" : "{}";
    largeLibrary += "]}";
  }
  largeLibrary += "]";
  // A raw NUL after a whole document is not the end of the text.
  const std::string trailingNul("{\"planInfo\":{}}\0{{{{", 20);
  // The name alone is 8 MiB, so the whole text is longer than that.
  std::string huge =
      R"({"planInfo": {"planName": ")" + std::string(8 * 1024 * 1024, 'x') + R"("}})";

  // Columns in the messages are counted from 1 and in characters, not bytes: in the second syntax
  // error "名" counts once, which puts the stray x at column 11. In the text with the raw NUL the
  // valid object takes 15 characters, so the NUL itself is reported at column 16.
  struct Case {
    std::string text;
    std::string domain;
    int64_t code;
    std::string message;
  } cases[] = {
      {"", Store::kErrorDomain, 1, "导入内容为空"},
      {"[]", Store::kErrorDomain, 2, "没有导入到可用的方案内容"},
      {"[1, \"a\", null]", Store::kErrorDomain, 2, "没有导入到可用的方案内容"},
      {"{\n  \"planInfo\": {,\n}", "JSON", 1, "方案 JSON 格式错误（第 2 行，第 16 列）"},
      {"[{\"名\": 1} x]", "JSON", 1, "方案 JSON 格式错误（第 1 行，第 11 列）"},
      {"42", "JSON", 2, "方案 JSON 顶层必须是对象或数组"},
      {"\"text\"", "JSON", 2, "方案 JSON 顶层必须是对象或数组"},
      {deep, Store::kErrorDomain, 4, "导入内容超出限制"},
      {manyDocuments, Store::kErrorDomain, 4, "导入内容超出限制"},
      {manyKeys, Store::kErrorDomain, 4, "导入内容超出限制"},
      {longSequence, Store::kErrorDomain, 4, "导入内容超出限制"},
      {splitSequence, Store::kErrorDomain, 4, "导入内容超出限制"},
      {largeLibrary, Store::kErrorDomain, 4, "导入内容超出限制"},
      {trailingNul, "JSON", 1, "方案 JSON 格式错误（第 1 行，第 16 列）"},
      {huge, Store::kErrorDomain, 4, "导入内容超出限制"},
  };
  ScopedPlanLibrary library;
  // Gives the library some content, so that the snapshots would also reveal a refused import that
  // clears or rewrites existing plans.
  ASSERT_EQ(Store::importPlansFromJSONString(R"({"planInfo": {"planName": "existing"}})"), 1);
  const auto before = library.snapshot();
  for (const Case& c : cases) {
    // Some of the texts run to megabytes, so a failure message shows just the beginning.
    SCOPED_TRACE(c.text.substr(0, 60));
    base::Error error;
    EXPECT_EQ(Store::importPlansFromJSONString(c.text, &error), 0);
    EXPECT_EQ(error, (base::Error{c.domain, c.code, c.message}));
    EXPECT_EQ(Store::importPlansFromJSONString(c.text, nullptr), 0);
    EXPECT_EQ(library.snapshot(), before);
  }
  // Just within every bound, the import goes through.
  std::string atLimits =
      R"([{"virtualKeys": [{"keyType": "hotkey", "binding": {"hotkeySequence": [)";
  // Thirty-two entries are still accepted, one fewer than in the refused longSequence.
  for (int i = 0; i < 32; ++i) atLimits += i ? R"(,{"keyName": "A"})" : R"({"keyName": "A"})";
  atLimits += "]}}" + std::string(999 * 3, ' ') + "]}]";
  // Thirty-two levels in all. The outer array holds another array and no object, so there is no
  // plan to import and the count is 0.
  EXPECT_EQ(Store::importPlansFromJSONString(std::string(31, '[') + "{}" + std::string(31, ']')),
            0);
  EXPECT_EQ(Store::importPlansFromJSONString(atLimits), 1);
}

// An import stores the library once: every plan or none. A plan for a built-in (an override)
// and custom plans in one text, with the custom write failing, leaves the overrides as they were.
TEST(VirtualControlLayoutDocumentTest, AnImportSavesEveryPlanOrNone) {
  ScopedPlanLibrary library;
  const std::string text =
      R"([{"planInfo": {"planId": "asset_joystick"}, "inputBehavior": {"pointerMoveMode": "right_button_drag"}},
          {"planInfo": {"planName": "one"}}, {"planInfo": {"planName": "two"}}])";
  ASSERT_EQ(Store::importPlansFromJSONString(R"({"planInfo": {"planName": "existing"}})"), 1);
  const auto before = library.snapshot();
  // Failing just the writes under this key, and not others, is what could leave an import half
  // stored if its parts were saved one after another.
  Store::setWritesFailForTesting(true, Store::kPlanLibraryKey);
  base::Error error;
  EXPECT_EQ(Store::importPlansFromJSONString(text, &error), 0);
  EXPECT_EQ(error, (base::Error{Store::kErrorDomain, 5, "保存方案失败"}));
  EXPECT_EQ(library.snapshot(), before);
}

// On a real, nearly full disk (where the test may mount one), whatever little space is left: an
// import with a built-in plan's change and new plans stores all of it, or leaves the library
// byte for byte as it was (the change to the built-in plan included).
TEST(VirtualControlLayoutDocumentTest, AnImportOnANearlyFullDiskIsAllOrNothing) {
  // The text holds 41 plans: this change to the built-in one and the 40 new ones added by the
  // loop, each with 20 keys, so that it needs a good deal more room than the library already on
  // the disk.
  std::string text = R"([{"planInfo": {"planId": "asset_joystick", "planName": "Joystick"},
                          "inputBehavior": {"pointerMoveMode": "right_button_drag"}})";
  for (int plan = 0; plan < 40; ++plan) {
    text += R"(, {"planInfo": {"planName": "plan )" + std::to_string(plan) + R"("}, "virtualKeys": [)";
    for (int key = 0; key < 20; ++key) {
      text += std::string(key ? "," : "") + R"({"keyType": "keyboard_key", "binding": {"androidKeyCode": )" +
              std::to_string(29 + key) + "}}";
    }
    text += "]}";
  }
  text += "]";
  // The child does the mounting and filling, and reports through its exit code: 77 for no disk, 0
  // for success and 10 to 15 for the step that went wrong. It leaves with _exit so that it does
  // not run the test program's own cleanup a second time.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ScopedPlanLibrary library;
    const std::filesystem::path disk = base::Container::applicationSupportDirectory();
    // Has to come before the first import, so that the library's files are written to the small
    // disk.
    if (!base::test::mountSmallDisk(disk, 1024 * 1024)) _exit(77);
    // Stores an override and a custom plan while there is still room. A failed import later then
    // has both kinds of existing data to preserve.
    if (Store::importPlansFromJSONString(
            R"([{"planInfo": {"planId": "asset_joystick", "planName": "Joystick"}},
                {"planInfo": {"planName": "mine"}}])") != 2 ||
        !Store::hasBuiltInOverrideForIdentifier("asset_joystick")) {
      _exit(10);
    }
    base::test::fillDisk(disk);
    const std::filesystem::path filler = disk / "filler";
    int refused = 0;
    for (int step = 0; step < 64; ++step) {  // 8 KB more room each time
      std::error_code error;
      std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - 8 * 1024, error);
      // Taken anew at each step, directly before the import it is compared with.
      const auto before = library.snapshot();
      base::Error importError;
      const int64_t count = Store::importPlansFromJSONString(text, &importError);
      if (count == 0) {
        ++refused;
        if (importError.code != Store::kErrorSaveFailed) _exit(11);
        if (library.snapshot() != before) _exit(12);  // a failed import changed the library
      } else if (count != 41 || Store::customPlans().size() != 41u ||
                 Store::allPlans()[0]->mouseMoveMode() != 2) {
        // A full import returns 41. The custom plans are then "mine" and the 40 new ones, also 41,
        // as the built-in plan's change is not among them, and its drag mode must be 2.
        _exit(13);
      } else {
        // A success at the very first step would prove nothing about a full disk, so at least one
        // refusal is required as well.
        _exit(refused > 0 ? 0 : 14);  // stored at last, after failing while space was short
      }
    }
    // Reached when 64 steps, 512 KB of freed space in all, were still not enough for the import.
    _exit(15);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code has a meaning only if the child ended by itself, so a death by signal has to be
  // ruled out first.
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no small disk can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(VirtualControlLayoutDocumentTest, ImportIntoAFailingStore) {
  ScopedPlanLibrary library;
  const auto before = library.snapshot();
  // No key is named here, unlike in AnImportSavesEveryPlanOrNone, so the failure is not confined
  // to the custom plans.
  VirtualControlLayoutStore::setWritesFailForTesting(true);
  base::Error error;
  EXPECT_EQ(Store::importPlansFromJSONString("[{}, {}]", &error), 0);
  EXPECT_EQ(error, (base::Error{Store::kErrorDomain, 5, "保存方案失败"}));
  EXPECT_EQ(library.snapshot(), before);
}

// Exports the current plan as text, brings it into a second library and compares, then checks that
// a plan that cannot be expressed in JSON is refused.
TEST(VirtualControlLayoutDocumentTest, ExportEntryWritesTheCurrentPlan) {
  PhoneScreen screen;
  ScopedPlanLibrary library;
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->setName("键鼠 \"一\"");
  plan->setMouseXSensitivity(0.3f);
  plan->setControlItems(VirtualControlItemList{key("key_e", "Esc")});
  // Afterwards this is the current plan, which is the one the export below takes.
  ASSERT_TRUE(Store::upsertPlan(plan.get(), true));
  base::Error error;
  std::optional<std::string> text = Store::exportCurrentPlanJSONString(&error);
  ASSERT_TRUE(text);
  // The quotation marks within the name have to be escaped in the text.
  EXPECT_NE(text->find("\"planName\": \"键鼠 \\\"一\\\"\""), std::string::npos) << *text;
  EXPECT_NE(text->find("\"pointerSensitivityX\": 0.3,"), std::string::npos);
  // Fixes the visible layout as well: two spaces per level, with planId as the first member of
  // planInfo.
  EXPECT_NE(text->find("\n  \"planInfo\": {\n    \"planId\": "), std::string::npos);
  // Imported into a fresh library, it is the same plan again.
  ScopedPlanLibrary other;
  // The second library is in use from here while the first still exists. They are destroyed in
  // reverse order of creation, so each can put back what it found.
  ASSERT_EQ(Store::importPlansFromJSONString(*text), 1);
  // Importing selects no plan, yet the export still has a current plan to write.
  EXPECT_EQ(Store::exportCurrentPlanJSONString().has_value(), true);
  auto imported = Store::customPlans()[0];
  // Both sides are compared as Value, so the content counts and not the spacing of the text. The
  // identifier "key_e" is already in normalized form, so the reader leaves it unchanged.
  EXPECT_EQ(Value(Store::exportDocumentForPlan(*imported)), Value::parse(*text));

  // A plan value JSON cannot carry fails the export with an error, never null in the text.
  ScopedPlanLibrary broken;
  auto bad = std::make_shared<VirtualControlLayoutPlan>();
  bad->setControlItems(VirtualControlItemList{key("key_n", "N", {NAN, 0, 0, 0})});
  // Storing the plan succeeds even though its x position is not a number; the error appears only
  // at the export.
  ASSERT_TRUE(Store::upsertPlan(bad.get(), true));
  EXPECT_EQ(Store::exportCurrentPlanJSONString(&error), std::nullopt);
  EXPECT_EQ(error, (base::Error{Store::kErrorDomain, 3, "当前方案导出失败"}));
}

}  // namespace
}  // namespace farview
