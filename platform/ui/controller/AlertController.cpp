/*
 * Shows a set of actions as a centred alert or a bottom sheet and runs the handler of the one
 * chosen. Changes to titles, actions or fields are stored at once; if the panels exist, rebuild()
 * and updateRows() carry them into the views and ask for layout, which comes back through the
 * backdrop's hook to layoutAlert() or layoutSheet(). Before loadView() these steps do nothing, and
 * loading catches up. Row taps, Return, Escape and taps outside a sheet all end in choose(), which
 * accepts one choice, dismisses and then calls the handler.
 */
#include "ui/controller/AlertController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "gfx/Font.h"
#include "ui/control/Control.h"
#include "ui/control/TextField.h"
#include "ui/event/Press.h"
#include "ui/event/PressesEvent.h"
#include "ui/event/Touch.h"
#include "ui/view/Label.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace ui {

namespace {

constexpr double kAlertWidth = 270;
constexpr double kAlertPadding = 16;
constexpr double kAlertButtonHeight = 44;
constexpr double kSheetMaxWidth = 400;
constexpr double kSheetMargin = 8;
constexpr double kSheetButtonHeight = 57;
constexpr double kAlertCornerRadius = 14;
constexpr double kTextFieldHeight = 28;
constexpr double kTextFieldSpacing = 8;
const gfx::Color kAlertDimming = gfx::Color::fromWhite(0, 0.4);
const gfx::Color kPanelColor = gfx::Color::fromWhite(0.97);
const gfx::Color kSeparatorColor = gfx::Color::fromWhite(0, 0.15);
const gfx::Color kHighlightColor = gfx::Color::fromWhite(0, 0.08);
const gfx::Color kDestructiveColor = gfx::Color::fromRGBA(1, 0.23, 0.19);
const gfx::Color kDisabledColor = gfx::Color::fromWhite(0.6);
const gfx::Color kSheetHeaderColor = gfx::Color::fromWhite(0.45);

// One device pixel in points: 0.5 at scale 2. Outside a window the main screen's scale is used.
double hairline(const View& view) {
  auto window = view.window();
  return 1 / (window ? window->scale() : Screen::mainScreen()->scale());
}

// Clipping keeps the rows' highlights and the separators, which reach the panel's edges, inside
// its rounded corners.
std::shared_ptr<View> makePanel() {
  auto panel = std::make_shared<View>();
  panel->setBackgroundColor(kPanelColor);
  panel->layer()->setCornerRadius(kAlertCornerRadius);
  panel->setClipsToBounds(true);
  return panel;
}

// Starts hidden; updateRows() shows the label once there is text for it.
std::shared_ptr<Label> makeLabel() {
  auto label = std::make_shared<Label>();
  label->setNumberOfLines(0);
  label->setTextAlignment(gfx::TextAlignment::kCenter);
  label->setHidden(true);
  return label;
}

// Measures against a height too large to limit the text, and rounds up so that the last line is
// not cut by a fraction of a point.
double fit(Label& label, double width) {
  return std::ceil(label.sizeThatFits({width, 1e6}).height);
}

}  // namespace

// The alert's own view: the dimmed backdrop the panels sit on.
class AlertController::AlertView : public View {
 public:
  using View::View;
  // Both hooks are filled in by loadView(), so the view itself knows nothing of the controller.
  std::function<void()> onLayout;
  std::function<void()> onTapOutside;

  void layoutSubviews() override {
    if (onLayout) onLayout();
  }
  // Touches on the panels' plain parts climb here too; only those outside every panel count.
  void touchesEnded(const Touches& touches, const Event& event) override {
    for (auto& touch : touches) {
      // The panels are direct subviews, so their frames and this point share one coordinate
      // system. A hidden panel still has a frame and must not count as hit.
      gfx::Point p = touch->locationInView(this);
      bool inside = std::any_of(subviews().begin(), subviews().end(), [&](const auto& panel) {
        return !panel->isHidden() && panel->frame().contains(p);
      });
      if (!inside && onTapOutside) onTapOutside();
    }
  }
};

// One action's row: its title, highlighted while pressed.
class AlertController::ActionView : public Control {
 public:
  ActionView() {
    label_ = std::make_shared<Label>();
    label_->setTextAlignment(gfx::TextAlignment::kCenter);
    // Lets a touch on the title go to the row, which is the control that tracks it.
    label_->setUserInteractionEnabled(false);
    addSubview(label_);
  }
  const std::shared_ptr<Label>& label() const { return label_; }
  void layoutSubviews() override { label_->setFrame(bounds().inset({0, 8, 0, 8})); }
  void stateDidChange() override {
    // No colour when released, so the panel's own shows through.
    setBackgroundColor(isHighlighted() ? std::optional(kHighlightColor) : std::nullopt);
  }

 private:
  std::shared_ptr<Label> label_;
};

AlertController::AlertController(std::string title, std::string message,
                                 AlertControllerStyle preferredStyle)
    : message_(std::move(message)), style_(preferredStyle) {
  ViewController::setTitle(std::move(title));
  setModalPresentationStyle(ModalPresentationStyle::kOverFullScreen);
  setModalTransitionStyle(ModalTransitionStyle::kCrossDissolve);
}

// Actions are shared and may outlive the alert, while their hooks hold a bare pointer to it.
// Without this a later setEnabled() would call into a destroyed object.
AlertController::~AlertController() {
  for (auto& action : actions_) action->onChange_ = nullptr;
}

void AlertController::setTitle(std::string title) {
  ViewController::setTitle(std::move(title));
  updateRows();
}

void AlertController::setMessage(std::string message) {
  message_ = std::move(message);
  updateRows();
}

// Null and an action already added are ignored. A second cancel action is turned away with a
// message, which is what lets cancelAction() return the first it finds.
void AlertController::addAction(std::shared_ptr<AlertAction> action) {
  if (!action || std::find(actions_.begin(), actions_.end(), action) != actions_.end()) return;
  if (action->style() == AlertActionStyle::kCancel &&
      std::any_of(actions_.begin(), actions_.end(),
                  [](const auto& a) { return a->style() == AlertActionStyle::kCancel; })) {
    std::fprintf(stderr, "farview: ui: an alert takes one cancel action only\n");
    return;
  }
  // A bare pointer is enough because the destructor clears the hook.
  action->onChange_ = [this] { updateRows(); };
  actions_.push_back(std::move(action));
  rebuild();
}

// The action must have been added already, otherwise the call is ignored. Null takes the
// preference away again.
void AlertController::setPreferredAction(std::shared_ptr<AlertAction> action) {
  if (action && std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return;
  preferredAction_ = std::move(action);
  updateRows();
}

void AlertController::addTextField(const std::function<void(TextField&)>& configure) {
  if (style_ != AlertControllerStyle::kAlert) {
    std::fprintf(stderr, "farview: ui: only an alert takes text fields\n");
    return;
  }
  auto field = std::make_shared<TextField>();
  field->setBorderStyle(TextBorderStyle::kLine);
  field->setFont(gfx::Font::system(13));
  field->setBackgroundColor(gfx::Color::kWhite);
  // Runs after the defaults are set, so the caller can override them.
  if (configure) configure(*field);
  // Return in a field is the default action, as it is outside one.
  std::weak_ptr<ViewController> weak = weak_from_this();
  field->addAction(
      [weak](Control&, const Event*) {
        auto self = std::static_pointer_cast<AlertController>(weak.lock());
        if (!self) return;
        if (auto action = self->defaultAction()) self->choose(action);
      },
      kControlEventEditingDidEndOnExit);
  textFields_.push_back(field);
  // With the panel already built the field joins it now; otherwise loadView() adds it.
  if (panel_) {
    panel_->addSubview(field);
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
  }
}

void AlertController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  if (!textFields_.empty()) textFields_.front()->becomeFirstResponder();
}

// Compares by identity. Rows are made with the view, so before loading the answer is null.
std::shared_ptr<View> AlertController::viewForAction(const AlertAction& action) const {
  for (auto& row : rows_) {
    if (row.action.get() == &action) return row.view;
  }
  return nullptr;
}

// Keeps the order of adding except for the cancel action, which moves to one end. Added as Cancel,
// Delete, Save, the result is Delete, Save, Cancel, or with cancelFirst Cancel, Delete, Save.
std::vector<std::shared_ptr<AlertAction>> AlertController::orderedActions(bool cancelFirst) const {
  std::vector<std::shared_ptr<AlertAction>> ordered;
  std::shared_ptr<AlertAction> cancel;
  for (auto& a : actions_) {
    if (a->style() == AlertActionStyle::kCancel) {
      cancel = a;
    } else {
      ordered.push_back(a);
    }
  }
  if (cancel) ordered.insert(cancelFirst ? ordered.begin() : ordered.end(), cancel);
  return ordered;
}

void AlertController::loadView() {
  auto view = std::make_shared<AlertView>(Screen::mainScreen()->bounds());
  view->setBackgroundColor(kAlertDimming);
  // The controller owns the view that stores these hooks, so they refer back to it weakly.
  std::weak_ptr<AlertController> weak =
      std::static_pointer_cast<AlertController>(shared_from_this());
  view->onLayout = [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->style_ == AlertControllerStyle::kAlert) {
      self->layoutAlert();
    } else {
      self->layoutSheet();
    }
  };
  view->onTapOutside = [weak] {
    if (auto self = weak.lock()) self->tappedOutside();
  };
  panel_ = makePanel();
  view->addSubview(panel_);
  // Holds a sheet's separate cancel button; an alert leaves it hidden.
  cancelPanel_ = makePanel();
  cancelPanel_->setHidden(true);
  view->addSubview(cancelPanel_);
  titleLabel_ = makeLabel();
  messageLabel_ = makeLabel();
  panel_->addSubview(titleLabel_);
  panel_->addSubview(messageLabel_);
  for (auto& field : textFields_) panel_->addSubview(field);
  setView(view);
  // Comes last: it needs the panels and labels, and the layout it asks for goes to the view set
  // just above.
  rebuild();
}

// Makes every row anew from actions_, so the rows match the actions one for one and in the same
// order. The layout code relies on finding a view for each action.
void AlertController::rebuild() {
  if (!panel_) return;
  for (auto& row : rows_) row.view->removeFromSuperview();
  rows_.clear();
  std::weak_ptr<AlertController> weak =
      std::static_pointer_cast<AlertController>(Responder::weak_from_this().lock());
  for (auto& action : actions_) {
    auto view = std::make_shared<ActionView>();
    std::weak_ptr<AlertAction> weakAction = action;
    view->addAction(
        [weak, weakAction](Control&, const Event*) {
          auto self = weak.lock();
          auto action = weakAction.lock();
          if (self && action) self->choose(action);
        },
        kControlEventTouchUpInside);
    // A sheet shows its cancel action in a panel of its own; an alert keeps it among the others.
    bool apart = style_ == AlertControllerStyle::kActionSheet &&
                 action->style() == AlertActionStyle::kCancel;
    (apart ? cancelPanel_ : panel_)->addSubview(view);
    rows_.push_back({action, view});
  }
  updateRows();
}

// Copies the whole state into the labels and rows on each call, so callers need not say what
// changed and may call it repeatedly.
void AlertController::updateRows() {
  if (!panel_) return;
  bool sheet = style_ == AlertControllerStyle::kActionSheet;
  titleLabel_->setText(title());
  titleLabel_->setHidden(title().empty());
  titleLabel_->setFont(sheet ? gfx::Font::system(13, gfx::FontWeight::kSemibold)
                             : gfx::Font::system(17, gfx::FontWeight::kSemibold));
  titleLabel_->setTextColor(sheet ? kSheetHeaderColor : gfx::Color::kBlack);
  messageLabel_->setText(message_);
  messageLabel_->setHidden(message_.empty());
  messageLabel_->setFont(gfx::Font::system(13));
  messageLabel_->setTextColor(sheet ? kSheetHeaderColor : gfx::Color::kBlack);
  for (auto& row : rows_) {
    const AlertAction& action = *row.action;
    // The preferred action is the bold one; without it the cancel action is.
    bool bold = preferredAction_ ? preferredAction_.get() == &action
                                 : action.style() == AlertActionStyle::kCancel;
    auto& label = *row.view->label();
    label.setText(action.title());
    label.setFont(gfx::Font::system(sheet ? 20 : 17,
                                    bold ? gfx::FontWeight::kSemibold : gfx::FontWeight::kRegular));
    // Grey for a disabled action wins over both the red and the tint.
    gfx::Color color = action.style() == AlertActionStyle::kDestructive ? kDestructiveColor
                                                                        : row.view->tintColor();
    label.setTextColor(action.isEnabled() ? color : kDisabledColor);
    row.view->setEnabled(action.isEnabled());
  }
  // New text or weights can change the measured heights.
  if (auto v = viewIfLoaded()) v->setNeedsLayout();
}

// Works downwards with y, which ends up as the panel's height. A title 21 high with no message and
// two actions gives 20 + 21 + 20 for the header and 44 for the shared row, 105 in all.
void AlertController::layoutAlert() {
  auto root = viewIfLoaded();
  if (!root) return;
  double line = hairline(*root);
  double width = kAlertWidth;
  double textWidth = width - 2 * kAlertPadding;
  double y = 0;
  bool header = !title().empty() || !message_.empty();
  if (header) y = 20;
  if (!title().empty()) {
    double h = fit(*titleLabel_, textWidth);
    titleLabel_->setFrame({kAlertPadding, y, textWidth, h});
    y += h;
  }
  if (!message_.empty()) {
    if (!title().empty()) y += 4;
    double h = fit(*messageLabel_, textWidth);
    messageLabel_->setFrame({kAlertPadding, y, textWidth, h});
    y += h;
  }
  if (header) y += textFields_.empty() ? 20 : 12;
  for (auto& field : textFields_) {
    // With no text above, the first field needs its own space from the panel's top.
    if (!header && &field == &textFields_.front()) y += kAlertPadding;
    field->setFrame({kAlertPadding, y, textWidth, kTextFieldHeight});
    y += kTextFieldHeight + kTextFieldSpacing;
  }
  // Turns the gap after the last field into full padding. Two fields take 2 × (28 + 8) + 8 = 80,
  // which is 28 + 8 + 28 + 16.
  if (!textFields_.empty()) y += kAlertPadding - kTextFieldSpacing;
  // From here on it means that something stands above the buttons and the first row needs a line
  // over it.
  header = header || !textFields_.empty();

  // Their number and places depend on the rows, so the lines are made again in each layout. The
  // old ones must go first or they would pile up.
  for (auto& s : separators_) s->removeFromSuperview();
  separators_.clear();
  auto separator = [&](const gfx::Rect& frame) {
    auto s = std::make_shared<View>(frame);
    s->setBackgroundColor(kSeparatorColor);
    // The lines overlap the rows and would otherwise catch touches meant for them.
    s->setUserInteractionEnabled(false);
    panel_->addSubview(s);
    separators_.push_back(s);
  };
  // Exactly two actions share one row, cancel on the left, each 135 wide. Any other number is
  // stacked with cancel at the bottom.
  bool sideBySide = rows_.size() == 2;
  auto order = orderedActions(sideBySide);
  for (size_t i = 0; i < order.size(); ++i) {
    auto view = viewForAction(*order[i]);
    if (sideBySide) {
      if (i == 0) separator({0, y, width, line});
      double half = width / 2;
      view->setFrame({i * half, y, half, kAlertButtonHeight});
      if (i == 1) separator({half, y, line, kAlertButtonHeight});
    } else {
      if (i > 0 || header) separator({0, y, width, line});
      view->setFrame({0, y, width, kAlertButtonHeight});
      y += kAlertButtonHeight;
    }
  }
  // The pair sits at the same y, so its height is added once, after the loop.
  if (sideBySide) y += kAlertButtonHeight;

  gfx::Rect b = root->bounds().inset(root->safeAreaInsets());
  // Centred within the safe area and rounded to whole points, which keeps the edges sharp. In a
  // width of 400 without insets x is 200 - 135 = 65.
  panel_->setFrame({std::round(b.midX() - width / 2), std::round(b.midY() - y / 2), width, y});
  cancelPanel_->setHidden(true);
}

// Measures the main panel from the top down, then places the panels from the bottom up, the cancel
// panel lowest.
void AlertController::layoutSheet() {
  auto root = viewIfLoaded();
  if (!root) return;
  double line = hairline(*root);
  gfx::Rect b = root->bounds().inset(root->safeAreaInsets());
  // Fills a narrow screen up to its margins and stops growing at 400: 320 gives 304, 800 gives
  // 400.
  double width = std::min(kSheetMaxWidth, b.width() - 2 * kSheetMargin);
  double textWidth = width - 2 * kAlertPadding;
  double y = 0;
  bool header = !title().empty() || !message_.empty();
  if (header) y = 14;
  if (!title().empty()) {
    double h = fit(*titleLabel_, textWidth);
    titleLabel_->setFrame({kAlertPadding, y, textWidth, h});
    y += h;
  }
  if (!message_.empty()) {
    if (!title().empty()) y += 2;
    double h = fit(*messageLabel_, textWidth);
    messageLabel_->setFrame({kAlertPadding, y, textWidth, h});
    y += h;
  }
  if (header) y += 14;

  for (auto& s : separators_) s->removeFromSuperview();
  separators_.clear();
  std::shared_ptr<ActionView> cancel;
  // Without a header the first row has nothing above it to be divided from.
  bool first = !header;
  for (auto& action : orderedActions(false)) {
    auto view = std::static_pointer_cast<ActionView>(viewForAction(*action));
    if (action->style() == AlertActionStyle::kCancel) {
      cancel = view;
      continue;
    }
    if (!first) {
      auto s = std::make_shared<View>(gfx::Rect{0, y, width, line});
      s->setBackgroundColor(kSeparatorColor);
      panel_->addSubview(s);
      separators_.push_back(s);
    }
    first = false;
    view->setFrame({0, y, width, kSheetButtonHeight});
    y += kSheetButtonHeight;
  }

  double x = std::round(b.midX() - width / 2);
  double bottom = b.maxY() - kSheetMargin;
  cancelPanel_->setHidden(!cancel);
  if (cancel) {
    cancel->setFrame({0, 0, width, kSheetButtonHeight});
    cancelPanel_->setFrame({x, bottom - kSheetButtonHeight, width, kSheetButtonHeight});
    // Leaves a margin between the panels. If the safe area ends at 800, the cancel panel starts at
    // 735 and the main panel ends at 727.
    bottom -= kSheetButtonHeight + kSheetMargin;
  }
  // With no header and no action besides cancel there is nothing to show in it.
  panel_->setHidden(y == 0);
  panel_->setFrame({x, bottom - y, width, y});
}

void AlertController::choose(const std::shared_ptr<AlertAction>& action) {
  // A disabled action returns before chosen_ is set, so another can still be picked. After a
  // choice, further taps and keys are ignored while the alert is going away.
  if (chosen_ || !action->isEnabled()) return;
  chosen_ = true;
  // Dismissing may drop the last other reference to the alert; this one keeps it alive until the
  // call returns.
  auto self = shared_from_this();
  dismiss(true, [action] {
    // Runs after the dismissal, so a handler can present something else in the alert's place.
    if (auto handler = action->handler_) handler(*action);
  });
}

std::shared_ptr<AlertAction> AlertController::cancelAction() const {
  for (auto& action : actions_) {
    if (action->style() == AlertActionStyle::kCancel) return action;
  }
  return nullptr;
}

std::shared_ptr<AlertAction> AlertController::escapeAction() const {
  if (auto cancel = cancelAction()) return cancel;
  // A notice with one way out: Escape takes it rather than leaving the user stuck in front of it.
  return actions_.size() == 1 ? actions_.front() : nullptr;
}

// May return a disabled action, which choose() then refuses. Null means that Return does nothing
// here.
std::shared_ptr<AlertAction> AlertController::defaultAction() const {
  if (preferredAction_) return preferredAction_;
  // Without a field the bold button: a Return meant for what is highlighted never takes the other
  // (a deletion, say) instead.
  if (textFields_.empty()) {
    if (auto cancel = cancelAction()) return cancel;
    return actions_.size() == 1 ? actions_.front() : nullptr;
  }
  // With fields, Return submits, so cancel is passed over and the choice must be unambiguous:
  // Cancel and Save give Save, but Cancel, Save and Delete give none.
  std::shared_ptr<AlertAction> only;
  for (auto& action : actions_) {
    if (action->style() == AlertActionStyle::kCancel) continue;
    if (only) return nullptr;
    only = action;
  }
  return only;
}

// Offers a key only while there is an action for it. The action is looked up again when the
// command runs, so a change made in between is respected.
std::vector<KeyCommand> AlertController::keyCommands() {
  std::vector<KeyCommand> commands;
  std::weak_ptr<ViewController> weak = weak_from_this();
  auto chooser = [weak](std::shared_ptr<AlertAction> (AlertController::*pick)() const) {
    return [weak, pick](const KeyCommand&) {
      auto self = std::static_pointer_cast<AlertController>(weak.lock());
      if (!self) return;
      if (auto action = ((*self).*pick)()) self->choose(action);
    };
  };
  if (escapeAction()) {
    commands.emplace_back(KeyCommand::kInputEscape, 0, chooser(&AlertController::escapeAction));
  }
  if (defaultAction()) {
    commands.emplace_back(KeyCommand::kInputReturn, 0, chooser(&AlertController::defaultAction));
  }
  return commands;
}

// Splits the presses: those matching a command are used up here and the rest go on to the base
// class together.
void AlertController::pressesBegan(const Presses& presses, const PressesEvent& event) {
  Presses passed;
  for (const auto& press : presses) {
    const auto& key = press->key();
    const KeyCommand* taken = nullptr;
    // Held fresh for each press: choosing one dismisses the alert.
    const auto commands = key ? keyCommands() : std::vector<KeyCommand>{};
    for (const auto& command : commands) {
      if (command.matches(*key)) taken = &command;
    }
    if (!taken) {
      passed.push_back(press);
      continue;
    }
    // Remembered so that the key's release is held back too; otherwise the base class would see an
    // end without a beginning. Noted before performing, since that starts the dismissal.
    keysTaken_.insert(key->keyCode());
    taken->perform();
  }
  if (!passed.empty()) ViewController::pressesBegan(passed, event);
}

void AlertController::pressesEnded(const Presses& presses, const PressesEvent& event) {
  Presses passed;
  for (const auto& press : presses) {
    // Erasing both tests for the key and forgets it, so its next press starts afresh.
    if (!press->key() || !keysTaken_.erase(press->key()->keyCode())) passed.push_back(press);
  }
  if (!passed.empty()) ViewController::pressesEnded(passed, event);
}

// A cancelled press has to clear its mark just as an ended one does, or a later release of that
// key would be swallowed.
void AlertController::pressesCancelled(const Presses& presses, const PressesEvent& event) {
  Presses passed;
  for (const auto& press : presses) {
    if (!press->key() || !keysTaken_.erase(press->key()->keyCode())) passed.push_back(press);
  }
  if (!passed.empty()) ViewController::pressesCancelled(passed, event);
}

// An alert stays until one of its actions is chosen. A sheet closes through its cancel action, so
// that handler runs; without one the tap does nothing.
void AlertController::tappedOutside() {
  if (style_ != AlertControllerStyle::kActionSheet) return;
  if (auto action = cancelAction()) choose(action);
}

}  // namespace ui
