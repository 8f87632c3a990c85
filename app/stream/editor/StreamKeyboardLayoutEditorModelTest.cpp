/*
 * Checks the model behind the on-screen control editor without any views. A test builds a plan,
 * hands it to the model, reports a canvas geometry, calls the actions a screen would call, then
 * reads the working items and the refresh flags that came back. The model copies the plan, loads
 * its working items once the canvas has a size, and gives out the edited plan through
 * completeSave. Tests that store plans or look them up open a ScopedPlanLibrary before the first
 * store call.
 */
#include "stream/editor/StreamKeyboardLayoutEditorModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <string>

#include "base/Strings.h"
#include "stream/plans/StreamRuntimeHotkeys.h"
#include "stream/plans/VirtualControlLayoutBuilder.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/plans/testing/ScopedPlanLibrary.h"

namespace farview {
namespace {

// The second member is the y at which the property card ends, and 0 stands for no card. Many
// expected numbers below are worked out from the 844 × 390 size, so changing it means recomputing
// them.
const CanvasGeometry kCanvas{{0, 0, 844, 390}, 0};

// A user plan of `count` single keys in editor normal form, laid out over the canvas.
std::shared_ptr<VirtualControlLayoutPlan> planWithKeys(int count, const std::string& identifier) {
  // Keys stand ten to a row in three rows. Key 29, for example, gets x 0.05 * 9 = 0.45 and y 0.1 +
  // 0.25 * 2 = 0.6. Key 30 would land on key 0 again, so positions are distinct for at most 30
  // keys.
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->setIdentifier(identifier);
  plan->setName("方案");
  VirtualControlItemList items;
  for (int i = 0; i < count; ++i) {
    auto item = VirtualControlItem::itemWithIdentifier(
        "key_" + std::to_string(i), VirtualControlKindButton, std::nullopt,
        {0.05 * (i % 10), 0.1 + 0.25 * (i / 10 % 3), 0.06, 0.12});
    // Labels run from A to Z and start over, so key 26 is "A" again. Identifiers keep counting,
    // which makes them the way to tell keys apart in larger plans.
    item->setDisplayName(std::string(1, static_cast<char>('A' + i % 26)));
    items.push_back(std::move(item));
  }
  plan->setControlItems(std::move(items));
  // Sensitivities on the slider grid with their mean as the multiplier.
  PlanSettingsValues::fromPlan(*plan).writeToPlan(*plan);
  return plan;
}

// The list is taken out as a copy of pointers, extended and set again, so the items themselves
// stay shared with the plan. A plan without a list gets one holding just the new item.
void appendItem(VirtualControlLayoutPlan& plan, std::shared_ptr<VirtualControlItem> item) {
  VirtualControlItemList items = plan.controlItems().value_or(VirtualControlItemList{});
  items.push_back(std::move(item));
  plan.setControlItems(std::move(items));
}

// A model whose canvas has been laid out once.
std::unique_ptr<StreamKeyboardLayoutEditorModel> openModel(
    const VirtualControlLayoutPlan* plan, const CanvasGeometry& geometry = kCanvas) {
  // The layout call is what fills workingItems(). Tests that read the items straight after opening
  // rely on it.
  auto model = std::make_unique<StreamKeyboardLayoutEditorModel>(plan);
  model->canvasDidLayout(geometry);
  return model;
}

// New controls are appended, so the last item is the one just added. The list must exist and must
// not be empty.
std::shared_ptr<VirtualControlItem> lastItem(const StreamKeyboardLayoutEditorModel& model) {
  return model.workingItems()->back();
}

TEST(StreamKeyboardLayoutEditorModelTest, StartsFromTwoCopiesAndLoadsOnTheFirstSizedLayout) {
  auto plan = planWithKeys(3, "p1");
  StreamKeyboardLayoutEditorModel model(plan.get());
  // The name is changed after construction to prove that the model took a copy. Had it kept the
  // caller's plan, sourcePlan() would now show the new name.
  plan->setName("changed afterwards");
  EXPECT_EQ(model.sourcePlan()->name(), "方案");
  EXPECT_NE(model.sourcePlan().get(), model.editingPlan().get());
  EXPECT_EQ(model.currentSection(), -1);
  EXPECT_EQ(model.selectedRockerMode(), "rocker_wasd");
  EXPECT_FALSE(model.workingItems());

  // Without a size nothing happens; the first sized pass loads and rebuilds; the same size only
  // refreshes; a new size re-places; a size that is not a number changes nothing.
  EXPECT_EQ(model.canvasDidLayout({{0, 0, 0, 390}, 0}), EditorRefresh::kNone);
  // An absent list means not loaded yet, which is different from a loaded list with no items in
  // it.
  EXPECT_FALSE(model.workingItems());
  EXPECT_TRUE(hasRefresh(model.canvasDidLayout(kCanvas), EditorRefresh::kCanvasRebuild));
  ASSERT_TRUE(model.workingItems());
  EXPECT_EQ(model.workingItems()->size(), 3u);
  EXPECT_EQ(model.sourceItemMap().size(), 3u);
  EXPECT_EQ(model.canvasDidLayout(kCanvas),
            EditorRefresh::kMousePreview | EditorRefresh::kToolbarHighlight);
  // Re-placing is enough for a new size because items keep their frames as fractions of the
  // canvas. The working items need not be loaded again, so edits made so far survive a resize.
  EXPECT_EQ(model.canvasDidLayout({{0, 0, 1280, 720}, 0}), EditorRefresh::kCanvasLayout);
  EXPECT_EQ(model.lastCanvasSize(), gfx::Size(1280, 720));
  EXPECT_EQ(model.canvasDidLayout({{0, 0, std::nan(""), 720}, 0}), EditorRefresh::kNone);
  // The working items are the model's own copies, never the plan's.
  EXPECT_NE(model.workingItems()->front().get(), plan->controlItems()->front().get());
}

TEST(StreamKeyboardLayoutEditorModelTest, NewControlsOfEveryKind) {
  struct Case {
    const char* what;
    // The action returns its refresh flags, so one loop can check them for single taps and for the
    // combination, which takes several calls to produce its control.
    std::function<EditorRefresh(StreamKeyboardLayoutEditorModel&)> add;
    std::string prefix, name;
    std::optional<std::string> detail, image;
    int64_t kind, style, group;
    gfx::Size size;
  };
  const Case cases[] = {
      {"key",
       [](auto& m) { return m.keyboardKeyButtonTapped("q", "q", kCanvas); },
       "key",
       "q",
       std::nullopt,
       std::nullopt,
       0,
       1,
       0,
       {48, 48}},
      {"combination",
       [](auto& m) {
         // A combination takes four steps: start recording, tap the two keys, save. The taps
         // inside recording only collect titles, so a single item exists at the end and its detail
         // text joins those titles as "Ctrl + c".
         m.addHotKeyAction();
         m.keyboardKeyButtonTapped("ctrl", "Ctrl", kCanvas);
         m.keyboardKeyButtonTapped("c", "c", kCanvas);
         return m.saveHotKeySelection(kCanvas);
       },
       "hotkey",
       "组合键",
       "Ctrl + c",
       std::nullopt,
       0,
       3,
       0,
       {54, 82}},
      {"mouse button",
       [](auto& m) { return m.mouseActionTapped("mouse_left", kCanvas); },
       "mouse_left",
       "鼠标左键",
       std::nullopt,
       "ic_key_mouse_left",
       0,
       2,
       1,
       {48, 48}},
      {"wheel",
       [](auto& m) { return m.mouseActionTapped("mouse_scroll_down", kCanvas); },
       "mouse_scroll_down",
       "滚轮下滑",
       std::nullopt,
       "ic_mouse_scroll_down",
       0,
       2,
       1,
       {48, 48}},
      {"WASD pad",
       [](auto& m) { return m.rockerModeTapped("key_wasd", kCanvas); },
       "direction_wasd",
       "按键WASD",
       std::nullopt,
       std::nullopt,
       0,
       1,
       2,
       {166, 166}},
      {"arrow pad",
       [](auto& m) { return m.rockerModeTapped("key_direction", kCanvas); },
       "direction_arrow",
       "方向键",
       std::nullopt,
       std::nullopt,
       0,
       1,
       2,
       {166, 166}},
      {"WASD stick",
       [](auto& m) { return m.rockerModeTapped("rocker_wasd", kCanvas); },
       "rocker_wasd",
       "摇杆WASD",
       std::nullopt,
       std::nullopt,
       1,
       1,
       2,
       {164, 164}},
      {"arrow stick",
       [](auto& m) { return m.rockerModeTapped("rocker_direction", kCanvas); },
       "rocker_arrow",
       "摇杆方向",
       std::nullopt,
       std::nullopt,
       1,
       1,
       2,
       {164, 164}},
  };
  // Lowercase hexadecimal in groups of 8, 4, 4, 4 and 12 digits. The random part keeps two
  // controls made from the same key apart.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualControlLayoutPlan empty;
    // The list is set but empty, so the item count of 1 after the action can come from nothing but
    // the new control.
    empty.setControlItems(VirtualControlItemList{});
    auto model = openModel(&empty);
    const EditorRefresh refresh = c.add(*model);
    EXPECT_TRUE(hasRefresh(refresh, EditorRefresh::kCanvasRebuild | EditorRefresh::kSelection |
                                        EditorRefresh::kSectionState));
    ASSERT_EQ(model->workingItems()->size(), 1u);
    const auto item = lastItem(*model);
    EXPECT_EQ(model->selectedItem(), item);
    const std::string& id = item->identifier();
    ASSERT_TRUE(id.starts_with(c.prefix + "_")) << id;
    // Skips the prefix and its underscore. The prefix may contain underscores itself, as in
    // "mouse_scroll_down", so the cut goes by its length and not by the first underscore.
    EXPECT_TRUE(std::regex_match(id.substr(c.prefix.size() + 1), uuid)) << id;
    EXPECT_EQ(item->displayName(), c.name);
    EXPECT_EQ(item->detailText(), c.detail);
    EXPECT_EQ(item->imageName(), c.image);
    EXPECT_EQ(item->kind(), c.kind);
    EXPECT_EQ(item->displayStyle(), c.style);
    EXPECT_EQ(item->controlGroup(), c.group);
    EXPECT_EQ(item->pressMode(), "click");
    EXPECT_EQ(item->sizeRate(), 5);
    EXPECT_EQ(item->referenceSizeRate(), 5);
    EXPECT_EQ(item->alpha(), 100);
    EXPECT_EQ(item->referenceAlpha(), 100);
    // A new control starts with its reference values equal to its current ones. Restoring it later
    // goes back to exactly this placement, size and opacity.
    EXPECT_EQ(item->referenceNormalizedFrame(), item->normalizedFrame());
    EXPECT_EQ(model->frameForItem(*item, kCanvas).size, c.size);
  }
}

TEST(StreamKeyboardLayoutEditorModelTest, PlacementBelowTheCardWithWrapAndCentring) {
  VirtualControlLayoutPlan plan;
  StreamKeyboardLayoutEditorModel model(&plan);
  // These calls share a cursor kept in the model, so their order matters: each expectation depends
  // on the placements before it.
  EXPECT_EQ(model.defaultFrameForNewControlWithSize({48, 48}, kCanvas), gfx::Rect(159, 98, 48, 48));
  // The cursor moves on by the control's width plus a gap of 20: 159 + 48 + 20 = 227. After the
  // next 48-wide control it stands at 295, and 295 + 600 = 895 no longer fits in 844, which forces
  // the wrap checked below.
  EXPECT_EQ(model.nextCustomControlOrigin(), gfx::Point(227, 98));
  EXPECT_EQ(model.defaultFrameForNewControlWithSize({48, 48}, kCanvas).origin.x, 227);
  // Too wide to start at the cursor: the next row, one control height plus 20 lower.
  EXPECT_EQ(model.defaultFrameForNewControlWithSize({600, 48}, kCanvas),
            gfx::Rect(20, 166, 600, 48));
  // A row that would start below the last: centred; the cursor is then given up.
  EXPECT_EQ(model.defaultFrameForNewControlWithSize({700, 200}, kCanvas),
            gfx::Rect(72, 98, 700, 200));
  // The 700 × 200 control found no room under the row at y 166, as 166 + 48 + 20 + 200 = 434
  // exceeds 390. It was centred across, (844 - 700) / 2 = 72, but kept at the top y of 98, since
  // true centring would give 95. With the cursor gone, the next control starts over at (159, 98).
  EXPECT_FALSE(model.hasNextCustomControlOrigin());
  EXPECT_EQ(model.defaultFrameForNewControlWithSize({48, 48}, kCanvas), gfx::Rect(159, 98, 48, 48));

  // Below a property card that ends at 100.
  StreamKeyboardLayoutEditorModel underCard(&plan);
  // The card's end plus a gap of 16 gives 116, lower than the 98 used when there is no card. A
  // separate model is used so that no cursor from the calls above takes part.
  EXPECT_EQ(underCard.defaultFrameForNewControlWithSize({48, 48}, {{0, 0, 844, 390}, 100}).origin.y,
            116);

  // Before the canvas has a size: placed in 320 × 180, kept inside the real canvas.
  StreamKeyboardLayoutEditorModel unsized(&plan);
  EXPECT_EQ(unsized.defaultFrameForNewControlWithSize({48, 48}, {{0, 0, 0, 0}, 0}), gfx::Rect());
  StreamKeyboardLayoutEditorModel narrow(&plan);
  // The canvas has a height but no width, so the result keeps its full 48 height while its width
  // is squeezed to 0.
  EXPECT_EQ(narrow.defaultFrameForNewControlWithSize({48, 48}, {{0, 0, 0, 390}, 0}),
            gfx::Rect(0, 45, 0, 48));

  // Bounds that are not numbers count as a canvas without a size.
  StreamKeyboardLayoutEditorModel broken(&plan);
  const double nan = std::nan("");
  EXPECT_EQ(broken.defaultFrameForNewControlWithSize({48, 48}, {{0, 0, nan, 390}, nan}),
            gfx::Rect());
  // The bad number sits in the origin here, while the width and height are valid, so checking the
  // size alone would not catch it. The control is still added, with an empty frame in place of NaN
  // values that would end up in the plan.
  broken.keyboardKeyButtonTapped("q", "q", {{nan, 0, 844, 390}, 0});
  EXPECT_EQ(broken.workingItems()->back()->normalizedFrame(), gfx::Rect());

  // Single keys fill a row left to right, then wrap to x 20.
  StreamKeyboardLayoutEditorModel row(&plan);
  gfx::Rect frame;
  // Each control takes 68 across, its 48 plus the gap of 20. The tenth starts at 159 + 9 * 68 =
  // 771 and ends at 819, inside 844. The eleventh would start at 839 and end at 887, so it wraps
  // to the row at 98 + 68 = 166.
  for (int i = 0; i < 11; ++i) frame = row.defaultFrameForNewControlWithSize({48, 48}, kCanvas);
  EXPECT_EQ(frame, gfx::Rect(20, 166, 48, 48));
}

TEST(StreamKeyboardLayoutEditorModelTest, PropertyCardActions) {
  auto plan = planWithKeys(6, "p1");
  auto model = openModel(plan.get());
  // The pointer is to the model's own item, so changes made through the card can be read from it
  // directly.
  const auto key = model->workingItems()->at(5);

  // Nothing selected: ignored.
  EXPECT_EQ(model->selectedSizeChanged(20, kCanvas), EditorRefresh::kNone);
  // Alpha needs no canvas, while a size change does, because it has to turn a new frame in points
  // back into fractions.
  EXPECT_EQ(model->selectedAlphaChanged(10), EditorRefresh::kNone);
  model->handleControlTap(key);
  ASSERT_EQ(model->selectedItem(), key);

  // While the screen writes the card, its controls' events are not edits.
  model->setSuppressSelectionControlEvents(true);
  // The key is selected at this point, so it is the suppress flag alone that stops these two
  // calls.
  EXPECT_EQ(model->selectedAlphaChanged(10), EditorRefresh::kNone);
  EXPECT_EQ(model->selectedPressModeTapped("lock"), EditorRefresh::kNone);
  model->setSuppressSelectionControlEvents(false);

  // Out-of-range opacity is clamped to 0 to 100 and not rejected: -5 becomes 0 and 150 becomes
  // 100.
  model->selectedAlphaChanged(-5);
  EXPECT_EQ(key->alpha(), 0);
  model->selectedAlphaChanged(150);
  EXPECT_EQ(key->alpha(), 100);
  // A press mode the card does not know falls back to "click", and so does an empty one. "lock" is
  // set in between so that the last fallback is seen to change a value.
  model->selectedPressModeTapped("movable");
  EXPECT_EQ(key->pressMode(), "click");
  model->selectedPressModeTapped("lock");
  EXPECT_EQ(model->selectedPressMode(), "lock");
  model->selectedPressModeTapped("");
  EXPECT_EQ(key->pressMode(), "click");

  // Size 25 applies 20 about the centre and re-normalises.
  const gfx::Point centre = model->frameForItem(*key, kCanvas).center();
  EXPECT_TRUE(hasRefresh(model->selectedSizeChanged(25, kCanvas),
                         EditorRefresh::kSelectedControl | EditorRefresh::kPropertyBar));
  EXPECT_EQ(key->sizeRate(), 20);
  EXPECT_EQ(model->selectedSizeRate(kCanvas), 20);
  const gfx::Rect grown = model->frameForItem(*key, kCanvas);
  // The applied rate is the clamped 20, so the control measures 108 a side, against the 48 that a
  // new key has at rate 5.
  EXPECT_EQ(grown.size, gfx::Size(108, 108));
  EXPECT_NEAR(grown.center().x, centre.x, 0.5);
  // The lower end is clamped as well: 0 becomes 1, so the slider cannot shrink a control to rate
  // 0.
  model->selectedSizeChanged(0, kCanvas);
  EXPECT_EQ(key->sizeRate(), 1);
}

TEST(StreamKeyboardLayoutEditorModelTest, NameEditing) {
  const std::string eleven = "abcdefghijk";
  auto plan = planWithKeys(1, "p1");
  (*plan->controlItems())[0]->setDisplayName(eleven + "😀");  // 13 units, from a document
  // This item has no display name of its own. The field has to show a default name for it, which
  // makes it possible to check that showing a default does not store one.
  auto gamepad =
      VirtualControlItem::itemWithIdentifier("dpad_left", 0, "LeftButton", {0.5, 0.5, 0.05, 0.1});
  appendItem(*plan, gamepad);
  auto model = openModel(plan.get());
  const auto named = model->workingItems()->at(0);
  const auto pad = model->workingItems()->at(1);

  EXPECT_FALSE(model->nameFieldShouldBeginEditing());
  EXPECT_FALSE(model->beginSelectedNameEditing());
  // Selecting a control is what makes name editing possible. The two calls before it were refused
  // because nothing was selected.
  model->handleControlTap(pad);
  ASSERT_TRUE(model->beginSelectedNameEditing());
  EXPECT_EQ(model->selectedNameFieldText(), "方向左");
  EXPECT_FALSE(model->beginSelectedNameEditing());  // already editing
  // Committed as shown: the default name is not written into the control.
  EXPECT_FALSE(model->commitSelectedNameEditing());
  // Storing the shown default would turn it into a user name and count as an edit, so a commit of
  // untouched text must leave the name absent.
  EXPECT_EQ(pad->displayName(), std::nullopt);
  EXPECT_FALSE(model->selectedNameEditing());

  struct Case {
    const char* what;
    std::string typed;
    std::optional<std::string> stored;
    bool changed;
  };
  // The cases run on one control, so each starts from the name the last one stored. Emptying the
  // field counts as a change only because "左" was stored just before. In the last case the emoji
  // takes two UTF-16 units; it is dropped whole, because half of the pair could not be written as
  // valid UTF-8.
  const Case cases[] = {
      {"trimmed", "  左  ", "左", true},
      {"emptied: the default name shows", " \n", std::nullopt, true},
      {"13 units ending in an emoji", "x" + eleven.substr(1) + "😀", "x" + eleven.substr(1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(model->beginSelectedNameEditing());
    model->setSelectedNameFieldText(c.typed);
    EXPECT_EQ(model->commitSelectedNameEditing(), c.changed);
    EXPECT_EQ(pad->displayName(), c.stored);
    EXPECT_TRUE(base::isValidUtf8(c.stored.value_or("")));
  }

  // The document's own 13-unit name stays as it is when committed untouched.
  model->handleControlTap(named);
  // The length limit applies to typed text only. An over-long name from a document is not
  // shortened merely because its field was opened and closed.
  ASSERT_TRUE(model->beginSelectedNameEditing());
  EXPECT_FALSE(model->commitSelectedNameEditing());
  EXPECT_EQ(named->displayName(), eleven + "😀");

  // The end of an edit other than by return commits, unless the screen is writing the card.
  ASSERT_TRUE(model->beginSelectedNameEditing());
  model->setSelectedNameFieldText("新名字");
  model->setSuppressSelectionControlEvents(true);
  // A suppressed end of editing leaves the edit open and the typed text waiting, so the same call
  // commits it once the flag is cleared.
  EXPECT_EQ(model->selectedNameEditingDidEnd(), EditorRefresh::kNone);
  EXPECT_TRUE(model->selectedNameEditing());
  model->setSuppressSelectionControlEvents(false);
  EXPECT_TRUE(hasRefresh(model->selectedNameEditingDidEnd(), EditorRefresh::kSelectedControl));
  EXPECT_EQ(named->displayName(), "新名字");
}

// A key renamed in the editor still sends its key, in the stream and after an export and
// re-import of the plan.
TEST(StreamKeyboardLayoutEditorModelTest, RenamedKeyKeepsItsKey) {
  // The item list is set empty so that the saved plan holds exactly one control and the imported
  // one can be taken with front().
  VirtualControlLayoutPlan plan;
  plan.setControlItems(VirtualControlItemList{});
  auto model = openModel(&plan);
  model->keyboardKeyButtonTapped("q", "q", kCanvas);
  auto key = lastItem(*model);
  ASSERT_TRUE(model->beginSelectedNameEditing());
  model->setSelectedNameFieldText("拾取");
  EXPECT_TRUE(model->commitSelectedNameEditing());
  EXPECT_EQ(key->displayName(), "拾取");
  // A fresh key has no detail text. Renaming moves the key's token there, since the label no
  // longer names a key and the token would otherwise be lost.
  EXPECT_EQ(key->detailText(), "q");

  // The overlay's lookup: the label first, then the detail text.
  auto keyCode = [](const VirtualControlItem& item) {
    StreamVirtualKeyCode code =
        StreamRuntimeVirtualKeyCodeForToken(item.displayName().value_or(""));
    // A code of 0 means that the token names no key. "拾取" gives 0, so the lookup goes on to the
    // detail text "q" and returns 81, the code of Q.
    return code ? code : StreamRuntimeVirtualKeyCodeForToken(item.detailText().value_or(""));
  };
  EXPECT_EQ(keyCode(*key), 81);

  // Takes the plan through the export document and back, to show that the detail text travels with
  // the label. Without it the imported control would have a name but no key to send.
  const auto saved = model->completeSave("带拾取", kCanvas);
  const auto reimported = VirtualControlLayoutStore::importPlanFromDocument(
      base::Value(VirtualControlLayoutStore::exportDocumentForPlan(*saved)), 1);
  ASSERT_TRUE(reimported && reimported->controlItems());
  ASSERT_EQ(reimported->controlItems()->size(), 1u);
  const auto& back = *reimported->controlItems()->front();
  EXPECT_EQ(back.displayName(), "拾取");
  EXPECT_EQ(keyCode(back), 81);

  // Renamed to another key's name, that key wins; the first key stays in the detail text.
  ASSERT_TRUE(model->beginSelectedNameEditing());
  // "E" is itself a key token, so the lookup stops at the label. The detail text must keep "q" and
  // not take over "拾取", or a later rename to plain text would leave the control without a key.
  model->setSelectedNameFieldText("E");
  model->commitSelectedNameEditing();
  EXPECT_EQ(keyCode(*key), 'E');
  EXPECT_EQ(key->detailText(), "q");
}

TEST(StreamKeyboardLayoutEditorModelTest, CombinationRecording) {
  VirtualControlLayoutPlan plan;
  plan.setControlItems(VirtualControlItemList{});
  auto model = openModel(&plan);
  model->addHotKeyAction();
  EXPECT_TRUE(model->comboSelectionMode());
  // Taking back with nothing recorded changes nothing; no key control is added while recording.
  EXPECT_EQ(model->keyboardKeyButtonTapped("backspace", "Back", kCanvas),
            EditorRefresh::kHotKeySelection);
  // The names recorded so far live in the model until saved, and backspace on an empty recording
  // must not fail or leave recording mode.
  EXPECT_TRUE(model->pendingHotKeyNames().empty());
  EXPECT_EQ(model->keyboardKeyButtonTapped("", "Ctrl", kCanvas), EditorRefresh::kNone);
  // Saving with nothing recorded only leaves recording.
  EXPECT_EQ(model->saveHotKeySelection(kCanvas), EditorRefresh::kHotKeySelection);
  EXPECT_FALSE(model->comboSelectionMode());
  EXPECT_TRUE(model->workingItems()->empty());

  model->addHotKeyAction();
  // Every tap uses the identifier "k", so the expected text shows that titles are recorded, not
  // identifiers. The second "Ctrl" is kept, as repeats are not merged.
  for (const char* title : {"Ctrl", "Ctrl", "x"})
    model->keyboardKeyButtonTapped("k", title, kCanvas);
  // Backspace is recognised by its identifier and takes back just the last name, here "x". It is
  // not recorded as a key itself.
  model->keyboardKeyButtonTapped("backspace", "Back", kCanvas);
  model->keyboardKeyButtonTapped("c", "c", kCanvas);
  EXPECT_EQ(model->pendingHotKeyText(), "Ctrl + Ctrl + c");
  model->saveHotKeySelection(kCanvas);
  EXPECT_FALSE(model->comboSelectionMode());
  EXPECT_TRUE(model->pendingHotKeyNames().empty());
  ASSERT_EQ(model->workingItems()->size(), 1u);
  EXPECT_EQ(lastItem(*model)->detailText(), "Ctrl + Ctrl + c");
}

TEST(StreamKeyboardLayoutEditorModelTest, SelectionAndDrag) {
  // The control's label is "B" for the second key, which is how the name check further down can
  // tell that the typed name did not land on the wrong control.
  auto plan = planWithKeys(3, "p1");
  auto model = openModel(plan.get());
  const auto first = model->workingItems()->at(0);
  const auto second = model->workingItems()->at(1);

  // A tap selects, a second tap on the same control clears.
  model->handleControlTap(first);
  EXPECT_EQ(model->selectedItem(), first);
  model->handleControlTap(first);
  EXPECT_EQ(model->selectedItem(), nullptr);

  // A name typed for one control lands on it before another is selected.
  model->handleControlTap(first);
  model->beginSelectedNameEditing();
  model->setSelectedNameFieldText("跳");
  // Switching the selection commits the open edit first. If the selection moved before the commit,
  // "跳" would be written to the second control.
  model->handleControlTap(second);
  EXPECT_EQ(first->displayName(), "跳");
  EXPECT_EQ(second->displayName(), "B");
  EXPECT_FALSE(model->selectedNameEditing());

  // A tap on the canvas off every control clears; on a control it does not.
  const gfx::Rect secondFrame = model->frameForItem(*second, kCanvas);
  // The canvas sees the tap as well as the control under it, so it has to ignore points inside a
  // control. Otherwise one tap would select the control and clear it again.
  EXPECT_EQ(model->handleCanvasTap(secondFrame.center(), kCanvas), EditorRefresh::kNone);
  EXPECT_EQ(model->selectedItem(), second);
  model->handleCanvasTap({843, 389}, kCanvas);
  EXPECT_EQ(model->selectedItem(), nullptr);

  // Dragged past the right edge: flush with it, its normalised frame the bounded frame.
  const gfx::Rect start = model->frameForItem(*second, kCanvas);
  model->handleControlPan(second, StreamKeyboardEditorPanState::kBegan, {}, kCanvas);
  EXPECT_EQ(model->selectedItem(), second);
  // Each translation is a step from where the control is now, not a distance from the start of the
  // drag. The steps add up to 600 + 300 = 900, more than the 844 width, so the control overshoots
  // wherever it began and is held at the edge.
  model->handleControlPan(second, StreamKeyboardEditorPanState::kChanged, {600, 7.4}, kCanvas);
  model->handleControlPan(second, StreamKeyboardEditorPanState::kEnded, {300, 0}, kCanvas);
  // The top is rounded to a whole point after the 7.4 step. The left is the canvas width less the
  // control's width and is left unrounded, so the right edge meets 844 exactly.
  const gfx::Rect bounded(844 - start.width(), std::round(start.minY() + 7.4), start.width(),
                          start.height());
  EXPECT_EQ(second->normalizedFrame(),
            VirtualControlLayoutBuilder::normalizedFrameForFrame(bounded, kCanvas.canvasBounds));
  EXPECT_EQ(model->frameForItem(*second, kCanvas).maxX(), 844);
  // A translation that is not a number moves nothing.
  const gfx::Rect before = second->normalizedFrame();
  // The horizontal part alone is NaN, yet the valid vertical step of 1 is dropped with it, so no
  // half-applied move is stored.
  model->handleControlPan(second, StreamKeyboardEditorPanState::kChanged, {std::nan(""), 1},
                          kCanvas);
  EXPECT_EQ(second->normalizedFrame(), before);

  // Deleting the selection hides the control; after the rebuild nothing is selected.
  model->handleControlTap(first);
  // Deleting marks the item hidden and keeps it in the working list, which therefore still has 3
  // entries. The rebuild then leaves it out of canvasItems(), which drops to 2.
  const EditorRefresh deleted = model->deleteSelectedControlAction();
  EXPECT_TRUE(hasRefresh(deleted, EditorRefresh::kCanvasRebuild | EditorRefresh::kSelection));
  EXPECT_TRUE(first->isHidden());
  EXPECT_EQ(model->workingItems()->size(), 3u);
  model->rebuildCanvasControls(kCanvas);
  EXPECT_EQ(model->selectedItem(), nullptr);
  EXPECT_EQ(model->canvasItems().size(), 2u);
  // A view of the deleted control left on screen no longer selects anything.
  EXPECT_EQ(model->handleControlTap(std::make_shared<VirtualControlItem>()), EditorRefresh::kNone);
}

TEST(StreamKeyboardLayoutEditorModelTest, RebuildFindsTheSelectionAgainByIdentifier) {
  auto plan = planWithKeys(2, "p1");
  auto model = openModel(plan.get());
  const auto second = model->workingItems()->at(1);
  model->handleControlTap(second);
  // Put back as a new object under the same identifier: the rebuild selects the new one.
  auto replacement = second->copy();
  // The selection still points at the old object, which is no longer in the working list. Edits
  // through the card would be lost on it until the rebuild moves the selection over.
  model->upsertWorkingItem(replacement);
  EXPECT_TRUE(hasRefresh(model->rebuildCanvasControls(kCanvas), EditorRefresh::kSelection));
  EXPECT_EQ(model->selectedItem(), replacement);
}

// Closing asks when the plan was never stored, differs from what is stored, or cannot be
// compared.
TEST(StreamKeyboardLayoutEditorModelTest, WhenClosingAsks) {
  // Must come before the first store call, because the cases depend on exactly which plans have
  // been stored.
  testing::ScopedPlanLibrary library;
  auto stored = planWithKeys(5, "stored-plan");
  ASSERT_TRUE(VirtualControlLayoutStore::upsertPlan(stored.get(), false));
  auto offGrid = planWithKeys(5, "off-grid");
  // Set after planWithKeys has put the sensitivities on the slider grid. The model writes settings
  // in grid form, so this plan differs from its stored copy even when the user has changed
  // nothing.
  offGrid->setMouseXSensitivity(1.25f);
  ASSERT_TRUE(VirtualControlLayoutStore::upsertPlan(offGrid.get(), false));

  struct Case {
    const char* what;
    std::shared_ptr<VirtualControlLayoutPlan> plan;
    std::function<void(StreamKeyboardLayoutEditorModel&)> edit;
    bool archivingFails;
    bool asks;
  };
  auto none = [](StreamKeyboardLayoutEditorModel&) {};
  const Case cases[] = {
      {"not stored", planWithKeys(5, "elsewhere"), none, false, true},
      {"stored, in normal form", stored, none, false, false},
      {"after one edit", stored, [](auto& m) { m.mouseSensitivityChanged(true, 20); }, false, true},
      {"after a control moved", stored,
       [](auto& m) {
         auto item = m.workingItems()->front();
         // A change without a preceding begin still moves the control, which keeps the case to one
         // call.
         m.handleControlPan(item, StreamKeyboardEditorPanState::kChanged, {5, 0}, kCanvas);
       },
       false, true},
      {"sensitivity off the grid", offGrid, none, false, true},
      {"the default plan (no item list)", VirtualControlLayoutPlan::defaultPlan(), none, false,
       true},
      {"archiving fails", stored, none, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = openModel(c.plan.get());
    c.edit(*model);
    // The switch is global and not part of the model, so it is set after the edit and reset right
    // after the check. The check is an EXPECT and not an ASSERT, so the reset is reached even when
    // the answer is wrong and later cases are not affected.
    StreamKeyboardComparablePlanDataFailsForTesting(c.archivingFails);
    EXPECT_EQ(model->shouldPromptForSaveBeforeClosing(kCanvas), c.asks);
    StreamKeyboardComparablePlanDataFailsForTesting(false);
  }
  EXPECT_FALSE(StreamKeyboardComparablePlanData(nullptr));
}

TEST(StreamKeyboardLayoutEditorModelTest, SaveNormalisesTheEditingPlanAndHandsOverACopy) {
  testing::ScopedPlanLibrary library;
  auto plan = planWithKeys(2, "p1");
  plan->setName("  旧名  ");
  auto model = openModel(plan.get());
  model->mouseOptionChanged(2, 1);
  model->mouseSensitivityChanged(true, 29);
  model->mouseSensitivityChanged(false, 29);
  model->settingsSwitchChanged(StreamKeyboardEditorSwitch::kDisableGameClick, true);
  // A deleted control is part of the edit so that saving can be seen to keep it.
  model->handleControlTap(model->workingItems()->at(0));
  model->deleteSelectedControlAction();

  const auto saved = model->completeSave("  新名  ", kCanvas);
  // The caller gets its own copy, so changing the returned plan cannot reach into the model's
  // editing plan.
  EXPECT_NE(saved.get(), model->editingPlan().get());
  EXPECT_EQ(saved->name(), "新名");
  EXPECT_EQ(saved->identifier(), "p1");
  EXPECT_EQ(saved->mouseMoveMode(), 2);
  EXPECT_EQ(saved->controlArea(), 1);
  // Both axes were moved to the same slider position, so their mean, which is stored as the
  // multiplier, equals either of them.
  EXPECT_EQ(saved->mouseSpeedMultiplier(), 2.0f);
  EXPECT_TRUE(saved->disableGameClick());
  // The deleted control is saved hidden.
  ASSERT_EQ(saved->controlItems()->size(), 2u);
  EXPECT_TRUE(saved->controlItems()->at(0)->isHidden());
  // The given plan and the source copy stay as they were; a later save starts from this one.
  EXPECT_EQ(plan->name(), "  旧名  ");
  EXPECT_EQ(model->sourcePlan()->name(), "  旧名  ");
  EXPECT_EQ(model->completeSave("", kCanvas)->name(), "自定义方案");
  // The second save received an empty name and fell back to the default one, but the settings
  // changed before the first save are still in the editing plan.
  EXPECT_TRUE(model->editingPlan()->disableGameClick());

  // Saved before the canvas ever had a size: a plan without an item list keeps none.
  StreamKeyboardLayoutEditorModel unsized(VirtualControlLayoutPlan::defaultPlan().get());
  // An empty name gives the plan's own "Joystick" here and not the general default. The missing
  // item list must stay missing, because an empty list would say that the plan has controls and
  // that there are none.
  const auto joystick = unsized.completeSave("", {});
  EXPECT_FALSE(joystick->controlItems());
  EXPECT_EQ(joystick->name(), "Joystick");
}

TEST(StreamKeyboardLayoutEditorModelTest, RestoreResetAndUpsert) {
  auto plan = planWithKeys(3, "p1");
  auto model = openModel(plan.get());
  // Opens a section first, so the test can tell that later steps work while a sheet is open.
  model->sectionButtonTapped(1);
  const auto first = model->workingItems()->at(0);

  // A source item comes back as the source's copy, shown.
  first->setAlpha(3);
  first->setHidden(true);
  auto restored = model->restoreReferenceItemForIdentifier("key_0", nullptr);
  ASSERT_TRUE(restored);
  EXPECT_FALSE(restored->isHidden());
  EXPECT_EQ(restored->alpha(), 100);
  EXPECT_EQ(restored->normalizedFrame(), plan->controlItems()->at(0)->normalizedFrame());
  // Restoring by identifier only returns an item and leaves the working one alone, so the hidden
  // flag has to be taken back by hand.
  first->setHidden(false);

  // An added item comes back to its own reference values, held to their ranges.
  model->keyboardKeyButtonTapped("w", "w", kCanvas);
  auto added = lastItem(*model);
  const gfx::Rect placed = added->normalizedFrame();
  // Moves, resizes and fades the added control so that each restored value differs from its
  // current one. The reference opacity of 250 is out of range on purpose and comes back as 100.
  model->handleControlPan(added, StreamKeyboardEditorPanState::kChanged, {100, 50}, kCanvas);
  added->setSizeRate(12);
  added->setAlpha(40);
  added->setReferenceAlpha(250);
  auto reference = model->restoreReferenceItemForIdentifier(added->identifier(), added);
  EXPECT_EQ(reference->normalizedFrame(), placed);
  EXPECT_EQ(reference->sizeRate(), 5);
  EXPECT_EQ(reference->alpha(), 100);
  // An empty identifier gives nothing even when a fallback item is passed. An unknown identifier
  // gives nothing when there is no fallback.
  EXPECT_EQ(model->restoreReferenceItemForIdentifier("", added), nullptr);
  EXPECT_EQ(model->restoreReferenceItemForIdentifier("nothing", nullptr), nullptr);
  // The property card's restore puts it back in place and keeps it selected.
  EXPECT_EQ(model->selectedItem(), added);
  model->restoreSelectedControlAction();
  EXPECT_EQ(model->selectedItem()->normalizedFrame(), placed);
  // Compared by identifier and not by pointer, because the restored control may be a different
  // object from the one edited above.
  EXPECT_EQ(model->selectedItem()->identifier(), added->identifier());

  // A new identifier appends; one without an identifier is ignored.
  auto fresh = VirtualControlItem::itemWithIdentifier("key_new", 0, std::nullopt, {});
  model->upsertWorkingItem(fresh);
  EXPECT_EQ(lastItem(*model), fresh);
  model->upsertWorkingItem(VirtualControlItem::itemWithIdentifier("", 0, std::nullopt, {}));
  EXPECT_EQ(lastItem(*model), fresh);

  // Reset: every control as in the source, recording and settings cleared, the section kept.
  model->addHotKeyAction();
  model->keyboardKeyButtonTapped("a", "A", kCanvas);
  model->mouseSensitivityChanged(true, 3);
  model->sectionButtonTapped(1);
  // Tapping an open section closes it. Going through 1 first ends at 0 whichever section was open:
  // from 0 it goes to 1 and then 0, and from 1 it goes to none and then 0.
  model->sectionButtonTapped(0);
  EXPECT_TRUE(hasRefresh(model->resetAction(kCanvas),
                         EditorRefresh::kPlanSettings | EditorRefresh::kCanvasRebuild));
  EXPECT_EQ(model->currentSection(), 0);
  EXPECT_FALSE(model->comboSelectionMode());
  EXPECT_TRUE(model->pendingHotKeyNames().empty());
  EXPECT_EQ(model->selectedItem(), nullptr);
  // The placement cursor is dropped along with the added controls, so the next new control starts
  // again at the default place.
  EXPECT_FALSE(model->hasNextCustomControlOrigin());
  EXPECT_EQ(model->settingsValues(), PlanSettingsValues::fromPlan(*plan));
  ASSERT_EQ(model->workingItems()->size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Compared by content, since the working items are copies. The control added earlier is gone,
    // which the size of 3 above has already shown.
    EXPECT_TRUE(model->workingItems()->at(i)->isEqualToItem(*plan->controlItems()->at(i))) << i;
  }
}

TEST(StreamKeyboardLayoutEditorModelTest, UpsertReplacesOnlyTheFirstOfTwins) {
  auto plan = planWithKeys(2, "p1");
  // Gives items 0 and 2 the same identifier "key_0", as a document with duplicates would.
  appendItem(*plan, plan->controlItems()->at(0)->copy());
  auto model = openModel(plan.get());
  const auto twin = model->workingItems()->at(2);
  auto replacement = model->workingItems()->at(0)->copy();
  replacement->setAlpha(7);
  model->upsertWorkingItem(replacement);
  ASSERT_EQ(model->workingItems()->size(), 3u);
  EXPECT_EQ(model->workingItems()->at(0), replacement);
  // The second twin keeps its object. Replacing by identifier everywhere would put one shared
  // object in two places, and a later edit of one would change both.
  EXPECT_EQ(model->workingItems()->at(2), twin);
  EXPECT_EQ(model->workingItemForIdentifier("key_0"), replacement);
}

TEST(StreamKeyboardLayoutEditorModelTest, SectionsAndSheets) {
  VirtualControlLayoutPlan plan;
  auto model = openModel(&plan);
  model->sectionButtonTapped(0);
  EXPECT_EQ(model->currentSection(), 0);
  model->sectionButtonTapped(0);
  EXPECT_EQ(model->currentSection(), -1);
  // Nothing is open after the second tap, so closing has nothing to refresh. The same call further
  // down, with a section open, reports the section state.
  EXPECT_EQ(model->bottomSheetCloseAction(), EditorRefresh::kNone);
  model->rockerModeTapped("something", kCanvas);
  EXPECT_EQ(model->currentSection(), 2);
  EXPECT_EQ(model->selectedRockerMode(), "something");
  EXPECT_EQ(model->bottomSheetCloseAction(), EditorRefresh::kSectionState);
  model->mouseOptionChanged(1, 0);
  // Actions that belong to a sheet also open it: the rocker mode opened section 2 and the mouse
  // options open section 3.
  EXPECT_EQ(model->currentSection(), 3);
  EXPECT_EQ(model->mousePreview(kCanvas).text, "区域鼠标\n左拖拽 · 全屏");
  // "close" arrives through the same call as the mouse buttons, so it has to be handled as a
  // command and must not add a control.
  model->mouseActionTapped("close", kCanvas);
  EXPECT_EQ(model->currentSection(), -1);
  EXPECT_TRUE(model->mousePreview(kCanvas).hidden);
  const size_t count = model->workingItems()->size();
  // An unknown mouse action reports no refresh and adds nothing, unlike an unknown rocker mode,
  // which is kept as the selected mode.
  EXPECT_EQ(model->mouseActionTapped("mouse_unknown", kCanvas), EditorRefresh::kNone);
  EXPECT_EQ(model->workingItems()->size(), count);
}

TEST(StreamKeyboardLayoutEditorModelTest, AutoHideSettings) {
  struct Case {
    const char* what;
    bool switchOn;
    bool deleteAll;
    bool rowShown;
    const char* title;
    bool enabled;
    double alpha;
    bool opens;
  };
  const Case cases[] = {
      {"switch off", false, false, false, "管理", true, 1.0, false},
      {"switch on", true, false, true, "管理", true, 1.0, true},
      {"nothing visible", true, true, true, "暂无按键", false, 0.55, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto plan = planWithKeys(2, "p1");
    auto model = openModel(plan.get());
    model->settingsSwitchChanged(StreamKeyboardEditorSwitch::kAutoHide, c.switchOn);
    if (c.deleteAll) {
      // Deleting hides an item and leaves the list at its length, so the loop can delete while
      // walking the list and still reach both items.
      for (const auto& item : *model->workingItems()) {
        model->handleControlTap(item);
        model->deleteSelectedControlAction();
      }
    }
    const StreamKeyboardEditorAutoHideEntryRow row = model->autoHideKeySettingsEntryRow();
    EXPECT_EQ(row.rowShown, c.rowShown);
    // The overlay follows the switch alone, so it counts as not hidden even with no control left
    // to list. Whether it may open also depends on there being a visible control, which the last
    // check covers.
    EXPECT_EQ(row.overlayHidden, !c.switchOn);
    EXPECT_EQ(row.buttonTitle, c.title);
    EXPECT_EQ(row.buttonEnabled, c.enabled);
    EXPECT_EQ(row.buttonAlpha, c.alpha);
    EXPECT_EQ(model->canShowAutoHideKeySettingsOverlay(), c.opens);
  }

  // A deleted control is not listed; each row's switch changes its own item, also when two
  // share an identifier.
  auto plan = planWithKeys(3, "p1");
  // The list becomes key_0, key_1, key_2, key_1. Once key_0 is deleted, the rows are key_1, key_2
  // and key_1, so rows 0 and 2 share an identifier.
  appendItem(*plan, plan->controlItems()->at(1)->copy());
  auto model = openModel(plan.get());
  model->handleControlTap(model->workingItems()->at(0));
  model->deleteSelectedControlAction();
  const VirtualControlItemList listed = model->visibleControlItemsForAutoHideSettings();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]->identifier(), "key_1");
  EXPECT_EQ(listed[2]->identifier(), "key_1");
  // The item object is passed, not its identifier. A lookup by identifier would have found row 0
  // and switched the wrong control.
  EXPECT_EQ(model->autoHideKeyToggleChanged(listed[2], false), EditorRefresh::kSectionState);
  EXPECT_FALSE(listed[2]->followAutoHide());
  EXPECT_TRUE(listed[0]->followAutoHide());
  EXPECT_EQ(model->currentSection(), 3);
  // An item that is not among the working items is ignored, as for a row left over from an earlier
  // list.
  EXPECT_EQ(model->autoHideKeyToggleChanged(std::make_shared<VirtualControlItem>(), false),
            EditorRefresh::kNone);
}

TEST(StreamKeyboardLayoutEditorModelTest, CompactLayoutMetrics) {
  using Model = StreamKeyboardLayoutEditorModel;
  // A compact screen size, used when the view has no size yet. That is why the {0, 0} case below
  // expects the compact numbers.
  const gfx::Size screen(375, 812);
  struct Case {
    gfx::Size view;
    double toolbar, settingsSheet, panel;
  };
  for (const Case& c : {Case{{375, 812}, 70, 332, 255}, Case{{414, 896}, 74, 356, 292},
                        Case{{0, 0}, 70, 332, 255}, Case{{896, 414}, 74, 356, 292}}) {
    // {414, 896} and {896, 414} expect the same metrics, so turning the device must not change the
    // layout.
    const bool compact = Model::usesCompactEditorLayout(c.view, screen);
    const StreamKeyboardEditorLayoutMetrics metrics = Model::layoutMetrics(compact);
    EXPECT_EQ(metrics.toolbarCardHeight, c.toolbar) << c.view.width;
    EXPECT_EQ(Model::preferredBottomSheetHeight(3, compact), c.settingsSheet);
    EXPECT_EQ(metrics.keyboardPanelHeight, c.panel);
  }
  // The height depends on the section as well as on compactness: section 2 is 176 in compact form,
  // where section 3 is 332.
  EXPECT_EQ(Model::preferredBottomSheetHeight(2, true), 176);
  EXPECT_EQ(Model::preferredBottomSheetHeight(0, false), 226);
  // Without a view size the screen decides.
  EXPECT_FALSE(Model::usesCompactEditorLayout({0, 0}, {414, 896}));
}

// One edit through the real library: what the editor saves comes back as it was laid out.
TEST(StreamKeyboardLayoutEditorModelTest, SavedPlanComesBackFromTheStoreAsLaidOut) {
  testing::ScopedPlanLibrary library;
  // Thirty is the number of keys planWithKeys can place without two of them sharing a position.
  // Storing with true makes this the plan that currentPlan() returns next.
  ASSERT_TRUE(VirtualControlLayoutStore::upsertPlan(planWithKeys(30, "thirty").get(), true));
  const auto stored = VirtualControlLayoutStore::currentPlan();
  ASSERT_EQ(stored->identifier(), "thirty");

  auto model = openModel(stored.get());
  EXPECT_FALSE(model->shouldPromptForSaveBeforeClosing(kCanvas));
  // Opens the keyboard section first, as a user would before tapping a key.
  model->sectionButtonTapped(0);
  model->keyboardKeyButtonTapped("q", "q", kCanvas);
  const auto added = model->selectedItem();
  ASSERT_TRUE(added);
  const gfx::Rect placed = model->frameForItem(*added, kCanvas);
  // A complete drag: begin with no movement, one step, and an end that adds nothing, so the total
  // is exactly (120, 40). Whole numbers keep the rounding of the top edge out of the comparison
  // below.
  model->handleControlPan(added, StreamKeyboardEditorPanState::kBegan, {}, kCanvas);
  model->handleControlPan(added, StreamKeyboardEditorPanState::kChanged, {120, 40}, kCanvas);
  model->handleControlPan(added, StreamKeyboardEditorPanState::kEnded, {}, kCanvas);
  // An opacity of 1 is just above the lowest value, so a loss or a default on the way through the
  // store would show.
  model->selectedAlphaChanged(1);
  const gfx::Rect dragged = model->frameForItem(*added, kCanvas);
  EXPECT_NEAR(dragged.minX(), placed.minX() + 120, 1e-9);
  EXPECT_NEAR(dragged.minY(), placed.minY() + 40, 1e-9);
  // Asked before saving: the plan opened without a prompt above, so the change in the answer comes
  // from the edits made here.
  EXPECT_TRUE(model->shouldPromptForSaveBeforeClosing(kCanvas));

  const auto handedOver = model->completeSave(stored->name(), kCanvas);
  ASSERT_TRUE(VirtualControlLayoutStore::upsertPlan(handedOver.get(), true));

  const auto reloaded = VirtualControlLayoutStore::currentPlan();
  // Reopened on a larger canvas on purpose. Frames are kept as fractions, so the stored frame must
  // match the one saved on 844 × 390 even though its position in points is now different.
  auto reopened = openModel(reloaded.get(), {{0, 0, 1280, 720}, 0});
  ASSERT_EQ(reopened->workingItems()->size(), 31u);
  const auto back = reopened->workingItems()->back();
  EXPECT_EQ(back->identifier(), added->identifier());
  EXPECT_EQ(back->normalizedFrame(), added->normalizedFrame());
  EXPECT_EQ(back->alpha(), 1);
  EXPECT_EQ(back->displayName(), "q");
  // The 30 original keys must come back unchanged and in order, with the added one after them as
  // item 31.
  for (size_t i = 0; i < 30; ++i) {
    EXPECT_TRUE(reopened->workingItems()->at(i)->isEqualToItem(*stored->controlItems()->at(i)))
        << i;
  }
  EXPECT_EQ(reloaded->name(), stored->name());
  EXPECT_EQ(PlanSettingsValues::fromPlan(*reloaded), PlanSettingsValues::fromPlan(*stored));
  // Saved in the editor's normal form: reopening and closing at once does not ask.
  EXPECT_FALSE(reopened->shouldPromptForSaveBeforeClosing({{0, 0, 1280, 720}, 0}));
}

}  // namespace
}  // namespace farview
