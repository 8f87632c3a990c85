/*
 * Builds the keyboard's buttons, lays them out and turns their taps into key events on the
 * transport. The fixed containers are made once, while the buttons inside them are thrown away and
 * rebuilt whenever the host system changes. A tap reaches keyTapped or modifierTapped, which reads
 * the code from the button's tag and sends it with a mask worked out from the latch list. That
 * list is the only record of what the host still holds, so each path that drops or hides the keys
 * goes through releaseAllModifiers first or straight after. Layout depends on per-page tables
 * filled together with the buttons.
 */
#include "stream/input/StreamComputerKeyboardView.h"

#include <algorithm>
#include <cmath>

#include "base/DispatchQueue.h"
#include "base/NotificationCenter.h"
#include "gfx/AttributedString.h"
#include "stream/input/StreamInputCodes.h"
#include "stream/session/TransportLibrary.h"
#include "stream/settings/Settings.h"
#include "ui/app/Application.h"
#include "ui/layer/Layer.h"

namespace farview {
namespace {

constexpr gfx::Color kBackgroundColor = gfx::Color::fromRGBA(0.063, 0.067, 0.078);
constexpr gfx::Color kKeyColor = gfx::Color::fromRGBA(0.231, 0.239, 0.267);
constexpr gfx::Color kLatchedKeyColor = gfx::Color::fromRGBA(0.353, 0.361, 0.388);
constexpr gfx::Color kKeyTitleColor = gfx::Color::fromWhite(0.96);
constexpr gfx::Color kComboTitleColor = gfx::Color::fromRGBA(0.902, 0.910, 0.929);
constexpr gfx::Color kIdleIndicatorColor = gfx::Color::fromRGBA(0.467, 0.478, 0.502);
constexpr double kKeyFontSize = 16;
constexpr double kKeyMinimumScale = 0.72;
constexpr double kComboFontSize = 15;
constexpr double kComboBoxFontSize = 23;
constexpr double kComboMinimumScale = 0.78;
constexpr double kIndicatorWidth = 22;
constexpr double kIndicatorHeight = 4;
constexpr double kUnlatchedModifierAlpha = 0.85;
// rebuildKeys builds exactly this many pages by hand, and the per-page tables and indicator bars
// are sized from it, so a new page needs both changes.
constexpr int kPageCount = 2;

// One modifier: the code sent to the host, its label for each host system, and the bit it adds to
// the mask of events sent while it is latched.
struct ModifierKey {
  int16_t code;
  const char* windowsLabel;
  const char* macLabel;
  int32_t mask;
};
// The top row's order, which is also the order latches are released in.
constexpr std::array<ModifierKey, 4> kModifierKeys = {{
    {StreamComputerKeyboardView::kControlKeyCode, "Ctrl", "Control", kStreamModifierCtrl},
    {StreamComputerKeyboardView::kShiftKeyCode, "Shift", "Shift", kStreamModifierShift},
    {StreamComputerKeyboardView::kAltKeyCode, "Alt", "Option", kStreamModifierAlt},
    {91, "⊞", "⌘", kStreamModifierWin},
}};

// The punctuation keys: code, base character, shifted character.
struct PunctuationKey {
  int16_t code;
  const char* base;
  const char* shifted;
};
constexpr std::array<PunctuationKey, 11> kPunctuation = {{
    {192, "`", "~"},
    {189, "-", "_"},
    {187, "=", "+"},
    {219, "[", "{"},
    {221, "]", "}"},
    {220, "\\", "|"},
    {186, ";", ":"},
    {222, "'", "\""},
    {188, ",", "<"},
    {190, ".", ">"},
    {191, "/", "?"},
}};

// Windows keyboards print the base character first; mac keycaps put the shifted one on top.
StreamComputerKeyboardKeySpec punctuation(int n, bool mac) {
  // n counts from 1 to 11 and is not checked; 0 would wrap round to a huge index. For example, n =
  // 1 gives the label "` ~" for Windows and "~" above "`" for mac, both with code 192.
  const PunctuationKey& p = kPunctuation[static_cast<size_t>(n - 1)];
  std::string label =
      mac ? std::string(p.shifted) + "\n" + p.base : std::string(p.base) + " " + p.shifted;
  return StreamComputerKeyboardView::key(std::move(label), p.code);
}

}  // namespace

// Tells the keyboard when a swipe has come to rest. A drag either ends at once or goes on
// decelerating, so both callbacks are needed, and the second acts only when no deceleration
// follows; otherwise the page would be read while still moving.
class StreamComputerKeyboardView::PagerDelegate : public ui::ScrollViewDelegate {
 public:
  explicit PagerDelegate(StreamComputerKeyboardView* owner) : owner_(owner) {}
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override {
    owner_->updateCurrentPageFromScrollView(scrollView);
  }
  void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override {
    if (!willDecelerate) owner_->updateCurrentPageFromScrollView(scrollView);
  }

 private:
  // The keyboard owns this delegate and the pager; the pager holds the delegate weakly.
  StreamComputerKeyboardView* owner_;
};

std::shared_ptr<StreamComputerKeyboardView> StreamComputerKeyboardView::create(
    const gfx::Rect& frame) {
  // The constructor is protected, so make_shared cannot call it. The building steps wait until the
  // shared pointer exists because the button builders call shared_from_this.
  std::shared_ptr<StreamComputerKeyboardView> view(new StreamComputerKeyboardView(frame));
  // The order matters: rebuildKeys fills the containers made by buildUI and shows the latch states
  // set up by configureModifierKeys.
  view->buildUI();
  view->configureModifierKeys();
  view->rebuildKeys();
  std::weak_ptr<StreamComputerKeyboardView> weak = view;
  // The observer holds the view weakly, so being registered does not keep the keyboard alive.
  view->resignActiveToken_ = base::NotificationCenter::defaultCenter().addObserver(
      ui::Application::kWillResignActiveNotification, nullptr, [weak](const base::Notification&) {
        if (auto self = weak.lock()) self->releaseAllModifiers();
      });
  return view;
}

StreamComputerKeyboardView::StreamComputerKeyboardView(const gfx::Rect& frame) : View(frame) {
  setBackgroundColor(kBackgroundColor);
  pagerDelegate_ = std::make_shared<PagerDelegate>(this);
}

// Members are destroyed only after this body has run, so the latch list and the buttons that
// releaseAllModifiers touches still exist here.
StreamComputerKeyboardView::~StreamComputerKeyboardView() { releaseAllModifiers(); }

bool StreamComputerKeyboardView::isMacHost() const { return hostOS_ == StreamHostOSMac; }

void StreamComputerKeyboardView::setHostOS(int64_t hostOS) {
  int64_t normalized = Settings::normalizeHostOS(hostOS);
  // Setting the same host again must change nothing, or it would drop the user's latches, page and
  // combination mode.
  if (normalized == hostOS_) return;
  // This has to come before configureModifierKeys, which discards the latch list and with it the
  // knowledge of which key-ups are still owed.
  releaseAllModifiers();
  hostOS_ = normalized;
  configureModifierKeys();
  rebuildKeys();
}

// Starts a fresh, unlatched list in table order. It sends nothing, so anything latched must be
// released before the call.
void StreamComputerKeyboardView::configureModifierKeys() {
  lockedModifiers_.clear();
  for (const auto& m : kModifierKeys) lockedModifiers_.emplace_back(m.code, false);
}

StreamComputerKeyboardKeySpec StreamComputerKeyboardView::key(std::string label, int16_t code,
                                                              int columns) {
  return {std::move(label), code, columns};
}

// Each row adds up to 20 units: ten keys of 2, or in the last row seven letters of 2 plus two keys
// of 3. Letter and digit codes equal their ASCII capitals and digits.
StreamComputerKeyboardView::Page StreamComputerKeyboardView::mainPageRows() {
  return {
      {key("1", 49), key("2", 50), key("3", 51), key("4", 52), key("5", 53), key("6", 54),
       key("7", 55), key("8", 56), key("9", 57), key("0", 48)},
      {key("Q", 81), key("W", 87), key("E", 69), key("R", 82), key("T", 84), key("Y", 89),
       key("U", 85), key("I", 73), key("O", 79), key("P", 80)},
      {key("A", 65), key("S", 83), key("D", 68), key("F", 70), key("G", 71), key("H", 72),
       key("J", 74), key("K", 75), key("L", 76), key("←", 8)},
      {key("Z", 90), key("X", 88), key("C", 67), key("V", 86), key("B", 66), key("N", 78),
       key("M", 77), key("Space", 32, 3), key("Enter", 13, 3)},
  };
}

StreamComputerKeyboardView::Page StreamComputerKeyboardView::extendedPageRows() {
  auto p = [](int n) { return punctuation(n, false); };
  return {
      {key("Esc", 27), key("Tab", 9), p(1), p(2), p(3), p(4), p(5), p(6), p(7), p(8)},
      {key("F1", 112), key("F2", 113), key("F3", 114), key("F4", 115), key("F5", 116),
       key("F6", 117), key("F7", 118), key("F8", 119), p(9), p(10)},
      {key("F9", 120), key("F10", 121), key("F11", 122), key("F12", 123), key("Ins", 45),
       key("Home", 36), key("PgUp", 33), p(11), key("Up", 38), key("Del", 46)},
      {key("Caps", 20, 3), key("Prt", 44), key("Scr", 145), key("Pause", 19), key("End", 35),
       key("PgDn", 34), key("Left", 37), key("Down", 40), key("Right", 39, 3)},
  };
}

// Holds the same key codes as extendedPageRows in another arrangement. The third row has nine
// keys, 18 of 20 units, so it gets a filler at its right end, and the up arrow stands nearly above
// the down arrow.
StreamComputerKeyboardView::Page StreamComputerKeyboardView::macExtendedPageRows() {
  auto p = [](int n) { return punctuation(n, true); };
  return {
      {p(2), p(3), p(4), p(5), p(6), p(7), p(8), p(9), p(10), p(11)},
      {key("F1", 112), key("F2", 113), key("F3", 114), key("F4", 115), key("PrtScr", 44),
       key("ScrLK", 145), key("Pause", 19), key("Esc", 27), key("Tab", 9), p(1)},
      {key("F5", 116), key("F6", 117), key("F7", 118), key("F8", 119), key("Ins", 45),
       key("Home", 36), key("PgUp", 33), key("Caps", 20), key("▲", 38)},
      {key("F9", 120), key("F10", 121), key("F11", 122), key("F12", 123), key("Del", 46),
       key("End", 35), key("PgDn", 34), key("◀", 37), key("▼", 40), key("▶", 39)},
  };
}

// ---- sending ----

void StreamComputerKeyboardView::sendKey(int16_t code, int32_t action, int32_t mask) {
  transport().vivuv_send_keyboard_event(code, action, mask);
}

int32_t StreamComputerKeyboardView::combinedModifierMask() const {
  int32_t mask = 0;
  for (const auto& m : kModifierKeys) {
    if (isModifierLocked(m.code)) mask |= m.mask;
  }
  return mask;
}

// A code that is not in the latch list, such as a letter's, counts as not locked.
bool StreamComputerKeyboardView::isModifierLocked(int16_t code) const {
  for (const auto& [c, locked] : lockedModifiers_) {
    if (c == code) return locked;
  }
  return false;
}

void StreamComputerKeyboardView::releaseAllModifiers() {
  // Every key-up carries the mask as it stood before the release.
  int32_t mask = combinedModifierMask();
  // With Ctrl and Shift latched, Ctrl goes up first and both key-ups carry the mask of both.
  for (auto& [code, locked] : lockedModifiers_) {
    if (locked) sendKey(code, kStreamKeyActionUp, mask);
  }
  // Clearing the flags makes a repeated call send nothing, so hiding the keyboard, removing it and
  // destroying it can each call this without doubling key-ups.
  for (auto& entry : lockedModifiers_) entry.second = false;
  updateModifierUI();
}

// Sends the press and the release back to back with one mask, so the length of the touch does not
// matter. The button is used only to reset its look.
void StreamComputerKeyboardView::sendMomentaryKeyCode(int16_t code, ui::Button& button) {
  int32_t mask = combinedModifierMask();
  sendKey(code, kStreamKeyActionDown, mask);
  sendKey(code, kStreamKeyActionUp, mask);
  clearMomentaryKeyStateForButton(std::static_pointer_cast<ui::Button>(button.shared_from_this()));
}

void StreamComputerKeyboardView::clearMomentaryKeyStateForButton(
    const std::shared_ptr<ui::Button>& button) {
  // The reset is queued on the main queue so that it runs after the current action has returned.
  // The weak reference covers a button that a rebuild removes in the meantime.
  std::weak_ptr<ui::Button> weak = button;
  base::DispatchQueue::main().async([weak] {
    if (auto b = weak.lock()) {
      b->setHighlighted(false);
      b->setSelected(false);
      b->setNeedsLayout();
    }
  });
}

void StreamComputerKeyboardView::keyTapped(ui::Control& sender) {
  auto& button = static_cast<ui::Button&>(sender);
  // The key must go out before the latches are released, or it would lose its mask. With Ctrl
  // latched, tapping C sends C down, C up and then Ctrl up, all three with the Ctrl mask.
  sendMomentaryKeyCode(static_cast<int16_t>(button.tag()), button);
  releaseAllModifiers();
}

void StreamComputerKeyboardView::modifierTapped(ui::Control& sender) {
  auto& button = static_cast<ui::Button&>(sender);
  auto code = static_cast<int16_t>(button.tag());
  // Outside combination mode nothing is latched, so a modifier is pressed and released alone with
  // mask 0.
  if (!comboModeEnabled_) {
    sendMomentaryKeyCode(code, button);
    return;
  }
  bool was = isModifierLocked(code);
  for (auto& entry : lockedModifiers_) {
    if (entry.first == code) entry.second = !was;
  }
  // The flag was flipped above, so the mask already shows the new state: latching Shift alone
  // sends a key-down with the Shift bit, and unlatching it sends a key-up with mask 0.
  // releaseAllModifiers differs, as its key-ups still carry the bits being released.
  sendKey(code, was ? kStreamKeyActionUp : kStreamKeyActionDown, combinedModifierMask());
  updateModifierUI();
}

void StreamComputerKeyboardView::comboTapped() {
  comboModeEnabled_ = !comboModeEnabled_;
  // Without this the host would go on holding modifiers that a tap on their own buttons no longer
  // unlatches.
  if (!comboModeEnabled_) releaseAllModifiers();
  updateModifierUI();
}

// ---- building ----

std::shared_ptr<ui::Button> StreamComputerKeyboardView::keyButtonWithTitle(const std::string& title,
                                                                           double fontSize) {
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  button->setBackgroundColor(kKeyColor);
  button->layer()->setCornerRadius(6);
  button->setClipsToBounds(true);
  button->setFont(gfx::Font::system(fontSize, gfx::FontWeight::kSemibold));
  const auto& label = button->titleLabel();
  // Two lines are needed for the mac punctuation labels, which contain a line break.
  label->setNumberOfLines(2);
  label->setTextAlignment(gfx::TextAlignment::kCenter);
  label->setLineBreakMode(gfx::LineBreakMode::kWordWrap);
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumScaleFactor(kKeyMinimumScale);
  button->setContentEdgeInsets({});
  button->setTitle(title);
  button->setTitleColor(kKeyTitleColor);
  button->setTitleColor(gfx::Color::kWhite, ui::kControlStateSelected);
  // A key must send every press: the app-wide half-second filter would drop "ll" or a quick
  // unlatch.
  button->setThrottlesActions(false);
  return button;
}

// The tag carries the code to modifierTapped, and the entry in modifierButtons_ lets
// updateModifierUI find the button again. Needs a view already owned by a shared pointer.
std::shared_ptr<ui::Button> StreamComputerKeyboardView::modifierButtonWithTitle(
    const std::string& title, int16_t code) {
  auto button = keyButtonWithTitle(title, kKeyFontSize);
  button->setTag(code);
  std::weak_ptr<StreamComputerKeyboardView> weak =
      std::static_pointer_cast<StreamComputerKeyboardView>(shared_from_this());
  // The view owns the button, so a strong reference in the action would form a cycle and neither
  // would be freed.
  button->addTarget(
      weak,
      [weak](ui::Control& sender, const ui::Event*) {
        if (auto self = weak.lock()) self->modifierTapped(sender);
      },
      ui::kControlEventTouchUpInside);
  modifierButtons_[code] = button;
  return button;
}

std::shared_ptr<ui::Button> StreamComputerKeyboardView::comboModeButton() {
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  button->setBackgroundColor(gfx::Color::kClear);
  button->setFont(gfx::Font::system(kComboFontSize));
  const auto& label = button->titleLabel();
  label->setNumberOfLines(1);
  label->setAdjustsFontSizeToFitWidth(true);
  label->setMinimumScaleFactor(kComboMinimumScale);
  button->setTitleColor(kComboTitleColor);
  button->setTitleColor(gfx::Color::kWhite, ui::kControlStateSelected);
  button->setAlpha(1);
  // The switch keeps the app-wide filter: a dropped toggle leaves nothing held.
  std::weak_ptr<StreamComputerKeyboardView> weak =
      std::static_pointer_cast<StreamComputerKeyboardView>(shared_from_this());
  button->addTarget(
      weak,
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->comboTapped();
      },
      ui::kControlEventTouchUpInside);
  return button;
}

void StreamComputerKeyboardView::updateComboTitle() {
  // There is no button to update until rebuildKeys has first run.
  if (!comboButton_) return;
  gfx::Font text = gfx::Font::system(kComboFontSize);
  gfx::Font box = gfx::Font::system(kComboBoxFontSize);
  gfx::AttributedString title(comboModeEnabled_ ? "☑" : "□", {box, kComboTitleColor, 0});
  title.append("  组合键模式", {text, kComboTitleColor, 0});
  // Both states get the same title, so being selected does not alter the text; the box character,
  // drawn larger than the words, shows the mode.
  comboButton_->setAttributedTitle(title, ui::kControlStateNormal);
  comboButton_->setAttributedTitle(title, ui::kControlStateSelected);
  comboButton_->setSelected(comboModeEnabled_);
  comboButton_->setAlpha(1);
}

// Makes the parts that survive a host change. Call it once: a second call would add a second set
// of containers and indicator bars.
void StreamComputerKeyboardView::buildUI() {
  topRow_ = std::make_shared<ui::View>();
  addSubview(topRow_);

  pager_ = std::make_shared<ui::ScrollView>();
  pager_->setPagingEnabled(true);
  pager_->setBounces(false);
  pager_->setAlwaysBounceVertical(false);
  pager_->setContentInset({});
  pager_->setBackgroundColor(kBackgroundColor);
  pager_->setDelegate(pagerDelegate_);
  addSubview(pager_);

  pageContainer_ = std::make_shared<ui::View>();
  pager_->addSubview(pageContainer_);

  pageIndicatorRow_ = std::make_shared<ui::View>();
  pageIndicatorRow_->setUserInteractionEnabled(false);
  addSubview(pageIndicatorRow_);
  for (int i = 0; i < kPageCount; ++i) {
    auto bar = std::make_shared<ui::View>();
    bar->layer()->setCornerRadius(kIndicatorHeight / 2);
    bar->setUserInteractionEnabled(false);
    pageIndicatorRow_->addSubview(bar);
    pageIndicators_.push_back(bar);
  }
}

// Appends to the tables of the given page, which must therefore be empty; rebuildKeys resets them
// first. The three tables grow by one entry per row, so the same row index fits them all.
std::shared_ptr<ui::View> StreamComputerKeyboardView::keyboardPageWithRows(const Page& rows,
                                                                           size_t pageIndex) {
  auto page = std::make_shared<ui::View>();
  std::weak_ptr<StreamComputerKeyboardView> weak =
      std::static_pointer_cast<StreamComputerKeyboardView>(shared_from_this());
  auto& buttons = keyButtons_[pageIndex];
  auto& fillers = fillers_[pageIndex];
  auto& columns = rowColumns_[pageIndex];
  for (const Row& row : rows) {
    std::vector<std::shared_ptr<ui::Button>> rowButtons;
    int units = 0;
    for (const auto& spec : row) {
      auto button = keyButtonWithTitle(spec.label, kKeyFontSize);
      button->setTag(spec.keyCode);
      button->addTarget(
          weak,
          [weak](ui::Control& sender, const ui::Event*) {
            if (auto self = weak.lock()) self->keyTapped(sender);
          },
          ui::kControlEventTouchUpInside);
      page->addSubview(button);
      // The width is kept by button address, which is valid only while the button lives, so the
      // table is cleared at each rebuild.
      keyColumns_[button.get()] = spec.columns;
      rowButtons.push_back(button);
      units += spec.columns;
    }
    std::shared_ptr<ui::View> filler;
    if (units < kColumnsPerRow) {
      filler = std::make_shared<ui::View>();
      filler->setUserInteractionEnabled(false);
      page->addSubview(filler);
    }
    buttons.push_back(std::move(rowButtons));
    // A full row stores null here, which keeps the filler index equal to the row index.
    fillers.push_back(filler);
    columns.push_back(units);
  }
  return page;
}

void StreamComputerKeyboardView::rebuildKeys() {
  // The loop runs over a copy because removing a view changes its parent's list of subviews.
  for (const auto& view : std::vector(topRow_->subviews())) view->removeFromSuperview();
  for (const auto& view : std::vector(pageContainer_->subviews())) view->removeFromSuperview();
  modifierButtons_.clear();
  keyboardPages_.clear();
  topRowButtons_.clear();
  // Only the mode is reset here, not the latches; setHostOS has already released those and renewed
  // the list.
  comboModeEnabled_ = false;
  currentPage_ = 0;
  // Zero makes the next layout with a real width count as a width change, so the pager is aligned
  // to the current page again.
  lastPagerWidth_ = 0;

  comboButton_ = comboModeButton();
  topRow_->addSubview(comboButton_);
  // The switch comes first, so layoutSubviews puts it at the left end, followed by the modifiers
  // in table order.
  topRowButtons_.push_back(comboButton_);
  for (const auto& m : kModifierKeys) {
    auto button = modifierButtonWithTitle(isMacHost() ? m.macLabel : m.windowsLabel, m.code);
    topRow_->addSubview(button);
    topRowButtons_.push_back(button);
  }

  keyColumns_.clear();
  // Each table gets one empty slot per page before keyboardPageWithRows indexes into it.
  keyButtons_.assign(kPageCount, {});
  fillers_.assign(kPageCount, {});
  rowColumns_.assign(kPageCount, {});
  keyboardPages_.push_back(keyboardPageWithRows(mainPageRows(), 0));
  keyboardPages_.push_back(
      keyboardPageWithRows(isMacHost() ? macExtendedPageRows() : extendedPageRows(), 1));
  for (const auto& page : keyboardPages_) pageContainer_->addSubview(page);

  pager_->setContentOffset({0, 0});
  updatePagerContentWidth();
  updateModifierUI();
  updatePageIndicator();
  // The new keys have no frames yet; they get them in the next layoutSubviews.
  setNeedsLayout();
}

std::shared_ptr<ui::Button> StreamComputerKeyboardView::modifierButton(int16_t code) const {
  auto it = modifierButtons_.find(code);
  return it == modifierButtons_.end() ? nullptr : it->second;
}

// Null means either that the indexes are out of range or that the row is full and needs no filler.
std::shared_ptr<ui::View> StreamComputerKeyboardView::fillerForRow(size_t page, size_t row) const {
  if (page >= fillers_.size() || row >= fillers_[page].size()) return nullptr;
  return fillers_[page][row];
}

// ---- looks ----

void StreamComputerKeyboardView::updateModifierUI() {
  updateComboTitle();
  for (const auto& [code, button] : modifierButtons_) {
    // All modifiers are drawn fully opaque in combination mode and slightly faded outside it; only
    // a latched one also gets the lighter background.
    bool latched = comboModeEnabled_ && isModifierLocked(code);
    button->setSelected(latched);
    button->setBackgroundColor(latched ? kLatchedKeyColor : kKeyColor);
    button->setAlpha(latched || comboModeEnabled_ ? 1 : kUnlatchedModifierAlpha);
  }
}

void StreamComputerKeyboardView::updatePageIndicator() {
  for (size_t i = 0; i < pageIndicators_.size(); ++i) {
    pageIndicators_[i]->setBackgroundColor(
        static_cast<int64_t>(i) == currentPage_ ? gfx::Color::kWhite : kIdleIndicatorColor);
  }
}

// ---- layout ----

void StreamComputerKeyboardView::updatePagerContentWidth() {
  // Sizes come from the pager's current bounds, so its frame must be set first. At a width of 1280
  // the content is 2560 wide and the second page starts at 1280.
  gfx::Size size = pager_->bounds().size;
  pageContainer_->setFrame({0, 0, size.width * kPageCount, size.height});
  for (size_t i = 0; i < keyboardPages_.size(); ++i) {
    keyboardPages_[i]->setFrame({size.width * static_cast<double>(i), 0, size.width, size.height});
  }
  pager_->setContentSize({size.width * kPageCount, size.height});
}

void StreamComputerKeyboardView::snapToCurrentPage() {
  double width = pager_->bounds().width();
  double target = width * static_cast<double>(currentPage_);
  // An offset within one point of the target is left alone. If the width goes from 1280 to 800 on
  // the second page, the old offset of 1280 is replaced by 800.
  if (std::abs(pager_->contentOffset().x - target) > 1) pager_->setContentOffset({target, 0});
}

void StreamComputerKeyboardView::layoutSubviews() {
  const gfx::Rect b = bounds();
  double width = b.width();

  topRow_->setFrame({0, kTopRowTop, width, kRowHeight});
  // rebuildKeys puts five buttons in the row, so the division below never meets zero. At a width
  // of 1280 each gets (1280 - 118 - 24) / 5 = 227.6.
  size_t count = topRowButtons_.size();
  double itemWidth =
      std::max(0.0, (width - 2 * kSideMargin - kGap * static_cast<double>(count - 1)) /
                        static_cast<double>(count));
  for (size_t i = 0; i < count; ++i) {
    topRowButtons_[i]->setFrame(
        {kSideMargin + static_cast<double>(i) * (itemWidth + kGap), 0, itemWidth, kRowHeight});
  }

  double pagerTop = kTopRowTop + kRowHeight + kGap;
  // At a height of 203 the pager starts at 42 and is 149 high, enough for the 130 that four rows
  // need. In a very low frame the height stops at 0 instead of going negative.
  double pagerHeight = std::max(0.0, b.height() - pagerTop - kIndicatorRowHeight);
  // Setting the frame keeps the scroll position and any settling movement.
  pager_->setFrame({0, pagerTop, width, pagerHeight});
  updatePagerContentWidth();

  // Rows inside each page: the margins' width split into 20 units after the gaps between keys.
  double rowWidth = std::max(0.0, width - 2 * kSideMargin);
  for (size_t p = 0; p < keyButtons_.size(); ++p) {
    for (size_t r = 0; r < keyButtons_[p].size(); ++r) {
      const auto& row = keyButtons_[p][r];
      double y = static_cast<double>(r) * (kRowHeight + kGap);
      // The empty case is handled apart because size() - 1 is unsigned and would wrap round.
      double gaps = kGap * static_cast<double>(row.empty() ? 0 : row.size() - 1);
      // The unit depends on the number of keys, since each row has its own gaps. At a width of
      // 1280, ten keys leave (1162 - 54) / 20 = 55.4 per unit and nine leave 55.7, so in the last
      // main row a letter is 111.4 wide and Space 167.1.
      double unit = std::max(0.0, (rowWidth - gaps) / kColumnsPerRow);
      double x = kSideMargin;
      for (const auto& button : row) {
        // at() throws for an unknown button, so each one placed in keyButtons_ must also have its
        // width recorded in keyColumns_.
        double w = unit * keyColumns_.at(button.get());
        button->setFrame({x, y, w, kRowHeight});
        x += w + kGap;
      }
      if (const auto& filler = fillers_[p][r]) {
        double w = unit * (kColumnsPerRow - rowColumns_[p][r]);
        // x has already moved past a gap that the row's sum did not count, so it is taken back. In
        // the short mac row at 1280 the filler runs from 1109.6 to 1221, exactly the right margin.
        filler->setFrame({x - kGap, y, w, kRowHeight});
      }
    }
  }

  // Two bars of 22 and one gap of 6 make 50, centred at the bottom of the view.
  double indicatorsWidth = kPageCount * kIndicatorWidth + (kPageCount - 1) * kGap;
  pageIndicatorRow_->setFrame({(width - indicatorsWidth) / 2, b.height() - kIndicatorRowHeight,
                               indicatorsWidth, kIndicatorRowHeight});
  for (size_t i = 0; i < pageIndicators_.size(); ++i) {
    pageIndicators_[i]->setFrame({static_cast<double>(i) * (kIndicatorWidth + kGap),
                                  (kIndicatorRowHeight - kIndicatorHeight) / 2, kIndicatorWidth,
                                  kIndicatorHeight});
  }

  double pagerWidth = pager_->bounds().width();
  // Snaps only when the width has really changed. Other layouts may come in the middle of a swipe,
  // when currentPage_ still names the old page, and snapping then would pull the user back.
  if (pagerWidth > 0 && std::abs(pagerWidth - lastPagerWidth_) > 0.5) {
    lastPagerWidth_ = pagerWidth;
    snapToCurrentPage();
  }
}

void StreamComputerKeyboardView::safeAreaInsetsDidChange() {
  View::safeAreaInsetsDidChange();
  setNeedsLayout();
}

void StreamComputerKeyboardView::updateCurrentPageFromScrollView(ui::ScrollView& scrollView) {
  double width = scrollView.bounds().width();
  if (width <= 0) return;
  // Rounds to the nearest page: at a width of 1280, an offset of 700 gives 0.55 and so page 1. The
  // clamp keeps the index inside the indicator bars, and the check above avoids dividing by zero.
  double page = std::round(scrollView.contentOffset().x / width);
  currentPage_ = static_cast<int64_t>(std::clamp(page, 0.0, double(kPageCount - 1)));
  updatePageIndicator();
}

void StreamComputerKeyboardView::setHidden(bool hidden) {
  View::setHidden(hidden);
  // Combination mode is kept, so a keyboard shown again is in the same mode with nothing latched.
  if (hidden) releaseAllModifiers();
}

void StreamComputerKeyboardView::willMoveToWindow(const std::shared_ptr<ui::Window>& newWindow) {
  // Only leaving for no window releases the latches; a move straight to another window keeps them.
  if (!newWindow) releaseAllModifiers();
}

}  // namespace farview
