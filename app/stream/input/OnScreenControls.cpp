/*
 * Draws a virtual gamepad as layers over a view and turns touches on them into button, trigger and
 * stick state on one controller. The level picks a layout: updateControls has the centres
 * computed, drawButtons sets the frames from them, and setShown attaches or removes layers; hit
 * tests then read those same frames. A touch that lands on a control is remembered by pointer in
 * that control's slot and kept alive in owned_, and its release is matched by that pointer, not by
 * position. Changes gathered over one event end in a single updateFinished call.
 */
#include "stream/input/OnScreenControls.h"

#include <algorithm>
#include <cmath>

#include "base/Clock.h"
#include "gfx/Color.h"
#include "kit/Images.h"
#include "stream/input/ControllerSupport.h"
#include "stream/session/Log.h"
#include "ui/app/Device.h"

namespace farview {

// Centres in the view's coordinates, written by the layout methods and read by drawButtons,
// moveStick and touchEnded. Being static, they are shared by all instances, so the latest layout
// replaces the one before it.
float OnScreenControls::D_PAD_CENTER_X = 0, OnScreenControls::D_PAD_CENTER_Y = 0;
float OnScreenControls::BUTTON_CENTER_X = 0, OnScreenControls::BUTTON_CENTER_Y = 0;
float OnScreenControls::LS_CENTER_X = 0, OnScreenControls::LS_CENTER_Y = 0;
float OnScreenControls::RS_CENTER_X = 0, OnScreenControls::RS_CENTER_Y = 0;
float OnScreenControls::START_X = 0, OnScreenControls::START_Y = 0;
float OnScreenControls::SELECT_X = 0, OnScreenControls::SELECT_Y = 0;
float OnScreenControls::L1_X = 0, OnScreenControls::L1_Y = 0;
float OnScreenControls::R1_X = 0, OnScreenControls::R1_Y = 0;
float OnScreenControls::L2_X = 0, OnScreenControls::L2_Y = 0;
float OnScreenControls::R2_X = 0, OnScreenControls::R2_Y = 0;
float OnScreenControls::L3_X = 0, OnScreenControls::L3_Y = 0;
float OnScreenControls::R3_X = 0, OnScreenControls::R3_Y = 0;
float OnScreenControls::STICK_INNER_SIZE = 0, OnScreenControls::STICK_OUTER_SIZE = 0;

namespace {

constexpr const char* kBundle = "DodiVava";
// The latched stick buttons' ring.
const gfx::Color kStickButtonBorder = gfx::Color::fromRGBA(15 / 255.0, 160 / 255.0, 40 / 255.0);

gfx::Rect sized(const std::shared_ptr<ui::Layer>& layer) { return layer->frame(); }

}  // namespace

std::unique_ptr<OnScreenControls> OnScreenControls::initWithView(
    const std::shared_ptr<ui::View>& view, std::shared_ptr<ControllerSupport> controllerSup) {
  return std::make_unique<OnScreenControls>(view, std::move(controllerSup));
}

OnScreenControls::OnScreenControls(const std::shared_ptr<ui::View>& view,
                                   std::shared_ptr<ControllerSupport> controllerSup)
    : controllerSupport_(std::move(controllerSup)), view_(view) {
  // Read through the member, since the parameter has already been moved from.
  controller_ = controllerSupport_->getOscController();
  iPad_ = ui::Device::current()->userInterfaceIdiom() == ui::UserInterfaceIdiom::kPad;
  // The controls live in the view's own coordinates.
  const gfx::Size size = view->frame().size;
  // A tablet keeps the controls to the lower half: a view of 768 by 1024 gives an area from y 512,
  // 512 high. Other devices use the full height less 5% at each side: 800 wide gives x 40 to 760.
  if (iPad_) {
    controlArea_ = {0, size.height / 2, size.width, size.height / 2};
  } else {
    controlArea_ = {size.width * 0.05, 0, size.width - size.width * 0.1, size.height};
  }
  // Walks pointers to the members because the members themselves are assigned; a list of the
  // shared pointers would only fill copies. The layers start detached, and setShown attaches those
  // a level needs.
  for (auto* layer : {&aButton_, &bButton_, &xButton_, &yButton_, &upButton_, &downButton_,
                      &leftButton_, &rightButton_, &leftStickBackground_, &leftStick_,
                      &rightStickBackground_, &rightStick_, &startButton_, &selectButton_,
                      &r1Button_, &r2Button_, &r3Button_, &l1Button_, &l2Button_, &l3Button_}) {
    *layer = std::make_shared<ui::Layer>();
  }
}

void OnScreenControls::show() {
  visible_ = true;
  updateControls();
}

void OnScreenControls::setLevel(int64_t level) {
  level_ = level;
  if (visible_) updateControls();
}

gfx::Point OnScreenControls::pointAt(float fx, float fy) const {
  return {controlArea_.minX() + fx * controlArea_.width(),
          controlArea_.minY() + fy * controlArea_.height()};
}

// Base layout for the drawn levels. The others run it first and then override some centres, so a
// centre they leave alone comes from here and not from the level shown before. L3 and R3 get
// theirs only in layoutExtendedGamepad.
void OnScreenControls::layoutComplex() {
  auto set = [this](float& x, float& y, float fx, float fy) {
    const gfx::Point p = pointAt(fx, fy);
    x = float(p.x);
    y = float(p.y);
  };
  set(D_PAD_CENTER_X, D_PAD_CENTER_Y, 0.1f, 0.6f);
  set(BUTTON_CENTER_X, BUTTON_CENTER_Y, 0.9f, 0.6f);
  if (iPad_) {
    set(LS_CENTER_X, LS_CENTER_Y, 0.22f, 0.8f);
    set(RS_CENTER_X, RS_CENTER_Y, 0.77f, 0.8f);
  } else {
    set(LS_CENTER_X, LS_CENTER_Y, 0.35f, 0.75f);
    set(RS_CENTER_X, RS_CENTER_Y, 0.65f, 0.75f);
  }
  set(START_X, START_Y, 0.9f, 0.9f);
  set(SELECT_X, SELECT_Y, 0.1f, 0.9f);
  const float left = iPad_ ? 0.05f : 0.1f;
  const float right = iPad_ ? 0.95f : 0.9f;
  set(L1_X, L1_Y, left, 0.27f);
  set(R1_X, R1_Y, right, 0.27f);
  set(L2_X, L2_Y, left, 0.1f);
  set(R2_X, R2_Y, right, 0.1f);
}

void OnScreenControls::layoutSimple() {
  auto set = [this](float& x, float& y, float fx, float fy) {
    const gfx::Point p = pointAt(fx, fy);
    x = float(p.x);
    y = float(p.y);
  };
  // Only the heights change here; x stays as layoutComplex left it. In an area from y 512, 512
  // high, 0.75 gives 896.
  if (iPad_) {
    D_PAD_CENTER_Y = float(pointAt(0, 0.75f).y);
    BUTTON_CENTER_Y = float(pointAt(0, 0.75f).y);
  }
  set(START_X, START_Y, iPad_ ? 0.8f : 0.6f, 0.9f);
  set(SELECT_X, SELECT_Y, iPad_ ? 0.2f : 0.4f, 0.9f);
  set(L2_X, L2_Y, 0.1f, 0.9f);
  set(R2_X, R2_Y, 0.9f, 0.9f);
}

void OnScreenControls::layoutGamepad() {
  auto set = [this](float& x, float& y, float fx, float fy) {
    const gfx::Point p = pointAt(fx, fy);
    x = float(p.x);
    y = float(p.y);
  };
  if (iPad_) {
    LS_CENTER_X = float(pointAt(0.15f, 0).x);
    RS_CENTER_X = float(pointAt(0.85f, 0).x);
  }
  set(START_X, START_Y, 0.95f, 0.95f);
  set(SELECT_X, SELECT_Y, 0.05f, 0.95f);
  set(L2_X, L2_Y, 0.05f, 0.75f);
  set(R2_X, R2_Y, 0.95f, 0.75f);
}

// Serves two levels. The one with start and select only gets centres for L3 and R3 too, but
// updateControls keeps those hidden.
void OnScreenControls::layoutExtendedGamepad() {
  auto set = [this](float& x, float& y, float fx, float fy) {
    const gfx::Point p = pointAt(fx, fy);
    x = float(p.x);
    y = float(p.y);
  };
  set(START_X, START_Y, 0.95f, 0.9f);
  set(SELECT_X, SELECT_Y, 0.05f, 0.9f);
  set(L3_X, L3_Y, iPad_ ? 0.15f : 0.25f, 0.85f);
  set(R3_X, R3_Y, iPad_ ? 0.85f : 0.75f, 0.85f);
}

// Sizes the layer to its picture and centres it on the point: a 60 by 60 picture at (112, 240)
// gets its origin at (82, 210). Without a picture the frame has zero size.
void OnScreenControls::place(const std::shared_ptr<ui::Layer>& layer, const char* image,
                             gfx::Point center) {
  auto picture = kit::dy_imgWithName(image, kBundle);
  const gfx::Size size = picture ? picture->size() : gfx::Size{};
  layer->setContents(picture);
  layer->setFrame({center.x - size.width / 2, center.y - size.height / 2, size.width, size.height});
}

// Places the layers from the centres just written, whether or not the level shows them, and puts
// both knobs back at rest.
void OnScreenControls::drawButtons() {
  const gfx::Point buttons(BUTTON_CENTER_X, BUTTON_CENTER_Y);
  const gfx::Point dpad(D_PAD_CENTER_X, D_PAD_CENTER_Y);
  // Each face button and arrow sits a fixed distance out from its group's centre.
  auto around = [this](const std::shared_ptr<ui::Layer>& layer, const char* image,
                       gfx::Point center, double dx, double dy, double gap) {
    // Placed at the centre first because the offset needs the picture's size. The gap runs from
    // the group's centre to the layer's near edge: with centre y 240, gap 20 and height 60, A gets
    // its centre at 290 and its top at 260.
    place(layer, image, center);
    const gfx::Size size = layer->frame().size;
    gfx::Point c = center;
    if (dx > 0) c.x = center.x + gap + size.width / 2;
    if (dx < 0) c.x = center.x - gap - size.width / 2;
    if (dy > 0) c.y = center.y + gap + size.height / 2;
    if (dy < 0) c.y = center.y - gap - size.height / 2;
    layer->setFrame({c.x - size.width / 2, c.y - size.height / 2, size.width, size.height});
  };
  around(aButton_, "AButton", buttons, 0, 1, 20);
  around(bButton_, "BButton", buttons, 1, 0, 20);
  around(xButton_, "XButton", buttons, -1, 0, 20);
  around(yButton_, "YButton", buttons, 0, -1, 20);
  around(upButton_, "UpButton", dpad, 0, -1, 10);
  around(downButton_, "DownButton", dpad, 0, 1, 10);
  around(leftButton_, "LeftButton", dpad, -1, 0, 10);
  around(rightButton_, "RightButton", dpad, 1, 0, 10);
  place(startButton_, "StartButton", {START_X, START_Y});
  place(selectButton_, "SelectButton", {SELECT_X, SELECT_Y});
  place(l1Button_, "L1", {L1_X, L1_Y});
  place(r1Button_, "R1", {R1_X, R1_Y});
  place(l2Button_, "L2", {L2_X, L2_Y});
  place(r2Button_, "R2", {R2_X, R2_Y});
  place(l3Button_, "L3", {L3_X, L3_Y});
  place(r3Button_, "R3", {R3_X, R3_Y});
  place(leftStickBackground_, "StickOuter", {LS_CENTER_X, LS_CENTER_Y});
  place(rightStickBackground_, "StickOuter", {RS_CENTER_X, RS_CENTER_Y});
  place(leftStick_, "StickInner", {LS_CENTER_X, LS_CENTER_Y});
  place(rightStick_, "StickInner", {RS_CENTER_X, RS_CENTER_Y});
  // The ring's width sets how far moveStick lets the knob travel.
  STICK_OUTER_SIZE = float(leftStickBackground_->frame().width());
  STICK_INNER_SIZE = float(leftStick_->frame().width());
  for (auto& layer : {l3Button_, r3Button_}) {
    layer->setCornerRadius(layer->frame().width() / 2);
    layer->setBorderColor(kStickButtonBorder);
  }
  updateStickButtonBorders();
}

void OnScreenControls::updateStickButtonBorders() {
  l3Button_->setBorderWidth(l3Set_ ? 2 : 0);
  r3Button_->setBorderWidth(r3Set_ ? 2 : 0);
}

void OnScreenControls::setShown(const std::shared_ptr<ui::Layer>& layer, bool shown) {
  auto view = view_.lock();
  if (!view) return;
  if (shown) {
    // A layer already in place is left alone, so repeated updates neither add it again nor change
    // its order.
    if (layer->superlayer() != view->layer()) view->layer()->addSublayer(layer);
  } else {
    layer->removeFromSuperlayer();
  }
}

// The layer tree itself records what is visible, so no separate flag has to be kept in step.
bool OnScreenControls::isShown(const std::shared_ptr<ui::Layer>& layer) const {
  auto view = view_.lock();
  return view && layer->superlayer() == view->layer();
}

std::vector<std::shared_ptr<ui::Layer>> OnScreenControls::shownLayers() const {
  std::vector<std::shared_ptr<ui::Layer>> shown;
  for (auto& layer : {aButton_, bButton_, xButton_, yButton_, upButton_, downButton_, leftButton_,
                      rightButton_, leftStickBackground_, leftStick_, rightStickBackground_,
                      rightStick_, startButton_, selectButton_, r1Button_, r2Button_, r3Button_,
                      l1Button_, l2Button_, l3Button_}) {
    if (isShown(layer)) shown.push_back(layer);
  }
  return shown;
}

// Works out which groups the level shows and applies the answer to each group, shown or not, so a
// change of level also removes what the old one had. For kLevelOff the flags stay false and all
// layers come off.
void OnScreenControls::updateControls() {
  bool dpad = false, face = false, startSelect = false, bumpers = false, triggers = false,
       sticks = false, stickButtons = false;
  switch (level_) {
    case kLevelOff:
      break;
    case kLevelSimple:
      layoutComplex();
      layoutSimple();
      dpad = face = startSelect = true;
      break;
    case kLevelComplex:
      layoutComplex();
      dpad = face = startSelect = bumpers = triggers = sticks = true;
      break;
    case kLevelGamepad:
      layoutComplex();
      layoutGamepad();
      triggers = startSelect = sticks = true;
      break;
    case kLevelStickButtons:
      layoutComplex();
      layoutExtendedGamepad();
      startSelect = stickButtons = true;
      break;
    case kLevelStartSelectOnly:
      layoutComplex();
      layoutExtendedGamepad();
      startSelect = true;
      break;
    default:
      Log(1, "Unknown on-screen controls level: %d", int(level_));
      // An unknown level leaves the controls on screen as they were.
      return;
  }
  if (level_ != kLevelOff) drawButtons();
  for (auto& layer : {upButton_, downButton_, leftButton_, rightButton_}) setShown(layer, dpad);
  for (auto& layer : {aButton_, bButton_, xButton_, yButton_}) setShown(layer, face);
  for (auto& layer : {startButton_, selectButton_}) setShown(layer, startSelect);
  for (auto& layer : {l1Button_, r1Button_}) setShown(layer, bumpers);
  for (auto& layer : {l2Button_, r2Button_}) setShown(layer, triggers);
  for (auto& layer : {l3Button_, r3Button_}) setShown(layer, stickButtons);
  for (auto& layer : {leftStickBackground_, leftStick_, rightStickBackground_, rightStick_}) {
    setShown(layer, sticks);
  }
}

// ---------------------------------------------------------------------------------------------
// Touches

gfx::Point OnScreenControls::location(const ui::Touch& touch) const {
  auto view = view_.lock();
  return touch.locationInView(view.get());
}

// A hidden layer keeps its last frame, so the frame alone does not tell whether the control can be
// hit.
bool OnScreenControls::hits(const std::shared_ptr<ui::Layer>& layer, gfx::Point point) const {
  return isShown(layer) && layer->frame().contains(point);
}

// Tells whether a point lies close to the shown controls or between them and the screen edge, so
// that touchDown can swallow near misses. One layer stands for its whole group in each check,
// because updateControls shows and hides a group together.
bool OnScreenControls::isInDeadZone(gfx::Point p) const {
  auto view = view_.lock();
  if (!view) return false;
  const double right = view->bounds().width();
  const double bottom = view->bounds().height();
  auto inside = [&](double x0, double y0, double x1, double y1) {
    const double m = kDeadZoneMargin;
    return p.x > x0 - m && p.x < x1 + m && p.y > y0 - m && p.y < y1 + m;
  };
  if (isShown(upButton_) &&
      inside(0, sized(upButton_).minY(), sized(rightButton_).maxX(), bottom)) {
    return true;
  }
  if (isShown(aButton_) && inside(sized(xButton_).minX(), sized(yButton_).minY(), right, bottom)) {
    return true;
  }
  if (isShown(l2Button_) &&
      (inside(0, sized(l2Button_).minY(), sized(l2Button_).maxX(), bottom) ||
       inside(sized(r2Button_).minX(), sized(r2Button_).minY(), right, bottom))) {
    return true;
  }
  // The strips around the bumpers, from the triggers down to the arrows or face buttons. Those
  // frames can be relied on because the one level that shows bumpers shows these groups too.
  if (isShown(l1Button_) &&
      (inside(0, sized(l2Button_).maxY(), sized(l1Button_).maxX(), sized(upButton_).minY()) ||
       inside(sized(r2Button_).minX(), sized(r2Button_).maxY(), right, sized(yButton_).minY()))) {
    return true;
  }
  if (isShown(startButton_) &&
      (inside(sized(startButton_).minX(), sized(startButton_).minY(), right, bottom) ||
       inside(0, sized(selectButton_).minY(), sized(selectButton_).maxX(), bottom))) {
    return true;
  }
  if (isShown(l3Button_) &&
      (inside(0, sized(l3Button_).minY(), sized(l3Button_).maxX(), bottom) ||
       inside(sized(r3Button_).minX(), sized(r3Button_).minY(), right, bottom))) {
    return true;
  }
  if (isShown(leftStickBackground_)) {
    const double m = kDeadZoneMargin;
    for (auto& stick : {leftStickBackground_, rightStickBackground_}) {
      const gfx::Rect r = sized(stick);
      // The margin is passed in here and added again by `inside`, so the area reaches two margins
      // out at the sides and top.
      if (inside(r.minX() - m, r.minY() - m, r.maxX() + m, bottom)) return true;
    }
  }
  return false;
}

// Controls are tried before the dead zone because the dead areas cover them as well; the first
// match takes the touch. The result says whether the touch was taken, while `changed` is raised
// only when controller state was set.
bool OnScreenControls::touchDown(const std::shared_ptr<ui::Touch>& touch, bool& changed) {
  const gfx::Point p = location(*touch);
  ControllerSupport& cs = *controllerSupport_;
  Controller& c = *controller_;
  const ButtonControl buttons[] = {
      {&aButton_, &aTouch_, 0x1000},       {&bButton_, &bTouch_, 0x2000},
      {&xButton_, &xTouch_, 0x4000},       {&yButton_, &yTouch_, 0x8000},
      {&upButton_, &dpadTouch_, 0x1},      {&downButton_, &dpadTouch_, 0x2},
      {&leftButton_, &dpadTouch_, 0x4},    {&rightButton_, &dpadTouch_, 0x8},
      {&startButton_, &startTouch_, 0x10}, {&selectButton_, &selectTouch_, 0x20},
      {&l1Button_, &l1Touch_, 0x100},      {&r1Button_, &r1Touch_, 0x200},
  };
  // The slot is a raw pointer used for comparison. The shared copy in owned_ keeps the touch
  // alive, so no other touch can get its address while the slot refers to it.
  auto take = [&](const ui::Touch*& slot, bool changes = true) {
    slot = touch.get();
    owned_.push_back(touch);
    changed |= changes;
    return true;
  };
  for (const ButtonControl& b : buttons) {
    if (!hits(*b.layer, p)) continue;
    cs.setButtonFlag(c, b.flag);
    return take(*b.touch);
  }
  if (hits(l2Button_, p)) {
    cs.updateLeftTrigger(c, 255);
    return take(l2Touch_);
  }
  if (hits(r2Button_, p)) {
    cs.updateRightTrigger(c, 255);
    return take(r2Touch_);
  }
  if (hits(l3Button_, p)) {
    // L3 works as a latch: one tap sets the flag and the next clears it.
    l3Set_ = !l3Set_;
    l3Set_ ? cs.setButtonFlag(c, 0x40) : cs.clearButtonFlag(c, 0x40);
    updateStickButtonBorders();
    return take(l3Touch_);
  }
  if (hits(r3Button_, p)) {
    r3Set_ = !r3Set_;
    r3Set_ ? cs.setButtonFlag(c, 0x80) : cs.clearButtonFlag(c, 0x80);
    updateStickButtonBorders();
    return take(r3Touch_);
  }
  const double now = base::Clock::now();
  if (hits(leftStick_, p)) {
    // l3TouchStart_ holds the time the left stick was last released. A touch that returns to the
    // knob within kStickClickWindow of that also presses L3 while it stays down; a later one just
    // grabs the stick, which reports nothing until it moves.
    const bool click = now - l3TouchStart_ < kStickClickWindow;
    if (click) cs.setButtonFlag(c, 0x40);
    return take(lsTouch_, click);
  }
  if (hits(rightStick_, p)) {
    const bool click = now - r3TouchStart_ < kStickClickWindow;
    if (click) cs.setButtonFlag(c, 0x80);
    return take(rsTouch_, click);
  }
  if (isInDeadZone(p)) {
    deadTouches_.push_back(touch.get());
    owned_.push_back(touch);
    return true;
  }
  return false;
}

// Deflection is the finger's distance from the centre over half the ring's width. Each axis is
// clamped by itself, so the knob travels in a square. With a ring 120 wide, a finger 90 right and
// 30 up gives dx 60 and dy -30, hence x 1.0 and y -0.5, sent as the full kStreamStickMax and about
// plus half of it.
void OnScreenControls::moveStick(const ui::Touch& touch, bool left, bool& changed) {
  const gfx::Point p = location(touch);
  const gfx::Point center = left ? gfx::Point(LS_CENTER_X, LS_CENTER_Y)
                                 : gfx::Point(RS_CENTER_X, RS_CENTER_Y);
  const double half = STICK_OUTER_SIZE / 2.0;
  // The size is 0 until the controls are first drawn, and the divisions below need a positive one.
  if (half <= 0) return;
  const double dx = std::clamp(p.x - center.x, -half, half);
  const double dy = std::clamp(p.y - center.y, -half, half);
  auto& knob = left ? leftStick_ : rightStick_;
  const gfx::Size size = knob->frame().size;
  knob->setFrame({center.x + dx - size.width / 2, center.y + dy - size.height / 2, size.width,
                  size.height});
  // Small deflections count as 0 on each axis separately, and larger ones pass unscaled. The knob
  // on screen still follows the finger.
  auto axis = [](double v) { return std::fabs(v) < kStickDeadZone ? 0.0 : v; };
  const double x = axis(dx / half);
  const double y = axis(dy / half);
  const auto sx = int16_t(x * kStreamStickMax);
  const auto sy = int16_t(y * -kStreamStickMax);  // up on the screen is up on the stick
  left ? controllerSupport_->updateLeftStick(*controller_, sx, sy)
       : controllerSupport_->updateRightStick(*controller_, sx, sy);
  changed = true;
}

void OnScreenControls::updateDpad(gfx::Point p, bool& changed) {
  // All four directions (0xF is 0x1 + 0x2 + 0x4 + 0x8) are cleared before the arrow now under the
  // finger is set, so sliding from up to left leaves just 0x4. Between arrows none is pressed, but
  // the touch keeps its slot and presses again on reaching one.
  controllerSupport_->clearButtonFlag(*controller_, 0xF);
  const std::pair<const std::shared_ptr<ui::Layer>*, int32_t> arrows[] = {
      {&upButton_, 0x1}, {&downButton_, 0x2}, {&leftButton_, 0x4}, {&rightButton_, 0x8}};
  for (auto& [layer, flag] : arrows) {
    if (hits(*layer, p)) {
      controllerSupport_->setButtonFlag(*controller_, flag);
      break;
    }
  }
  changed = true;
}

// Undoes what the touch was holding, even if the finger has slid off the control since. Returns
// false when no slot or dead-touch entry refers to it.
bool OnScreenControls::touchEnded(const ui::Touch& touch, bool& changed) {
  ControllerSupport& cs = *controllerSupport_;
  Controller& c = *controller_;
  const ui::Touch* t = &touch;
  bool ours = true;
  auto release = [&](const ui::Touch*& slot, int32_t flag) {
    if (slot != t) return false;
    slot = nullptr;
    cs.clearButtonFlag(c, flag);
    changed = true;
    return true;
  };
  // The chain stops at the first matching slot and the work happens inside `release`, so the
  // branch is empty. The D-pad clears all four bits because the finger may have slid to another
  // arrow.
  if (release(aTouch_, 0x1000) || release(bTouch_, 0x2000) || release(xTouch_, 0x4000) ||
      release(yTouch_, 0x8000) || release(dpadTouch_, 0xF) || release(startTouch_, 0x10) ||
      release(selectTouch_, 0x20) || release(l1Touch_, 0x100) || release(r1Touch_, 0x200)) {
  } else if (l2Touch_ == t) {
    l2Touch_ = nullptr;
    cs.updateLeftTrigger(c, 0);
    changed = true;
  } else if (r2Touch_ == t) {
    r2Touch_ = nullptr;
    cs.updateRightTrigger(c, 0);
    changed = true;
  } else if (lsTouch_ == t || rsTouch_ == t) {
    const bool left = lsTouch_ == t;
    (left ? lsTouch_ : rsTouch_) = nullptr;
    auto& knob = left ? leftStick_ : rightStick_;
    const gfx::Point center = left ? gfx::Point(LS_CENTER_X, LS_CENTER_Y)
                                   : gfx::Point(RS_CENTER_X, RS_CENTER_Y);
    const gfx::Size size = knob->frame().size;
    knob->setFrame({center.x - size.width / 2, center.y - size.height / 2, size.width,
                    size.height});
    left ? cs.updateLeftStick(c, 0, 0) : cs.updateRightStick(c, 0, 0);
    // The stick's press ends with it, unless the L3/R3 toggle holds that button.
    if (!(left ? l3Set_ : r3Set_)) cs.clearButtonFlag(c, left ? 0x40 : 0x80);
    (left ? l3TouchStart_ : r3TouchStart_) = base::Clock::now();
    changed = true;
  } else if (l3Touch_ == t) {
    l3Touch_ = nullptr;  // the toggle stays
  } else if (r3Touch_ == t) {
    r3Touch_ = nullptr;
  } else if (std::erase(deadTouches_, t) > 0) {
  } else {
    ours = false;
  }
  // Comes last, as owned_ is what kept the touch's address from being reused while the slots were
  // compared.
  if (ours) {
    std::erase_if(owned_, [t](const std::shared_ptr<ui::Touch>& o) { return o.get() == t; });
  }
  return ours;
}

// Runs once per event, so fingers that change state together are reported together, and an event
// without changes reports nothing.
void OnScreenControls::finish(bool changed) {
  if (changed) controllerSupport_->updateFinished(*controller_);
}

bool OnScreenControls::handleTouchDownEvent(const ui::Touches& touches) {
  bool taken = false;
  bool changed = false;
  // The |= runs touchDown for each finger; a short-circuiting || would skip the rest after the
  // first one taken.
  for (auto& touch : touches) taken |= touchDown(touch, changed);
  finish(changed);
  return taken;
}

bool OnScreenControls::handleTouchMovedEvent(const ui::Touches& touches) {
  bool taken = false;
  bool changed = false;
  for (auto& touch : touches) {
    const ui::Touch* t = touch.get();
    if (t == lsTouch_ || t == rsTouch_) {
      moveStick(*touch, t == lsTouch_, changed);
      taken = true;
    } else if (t == dpadTouch_) {
      updateDpad(location(*touch), changed);
      taken = true;
    } else if (std::any_of(owned_.begin(), owned_.end(),
                           [t](const std::shared_ptr<ui::Touch>& o) { return o.get() == t; })) {
      // Fingers held on buttons, triggers or dead areas are claimed without effect, so sliding off
      // a button keeps it pressed.
      taken = true;
    }
  }
  finish(changed);
  return taken;
}

bool OnScreenControls::handleTouchUpEvent(const ui::Touches& touches) {
  bool taken = false;
  bool changed = false;
  for (auto& touch : touches) taken |= touchEnded(*touch, changed);
  finish(changed);
  return taken;
}

// A cancelled touch has to let go of what it held just as a lifted one does; the L3 and R3 latches
// stay as they are here too.
bool OnScreenControls::handleTouchCancelledEvent(const ui::Touches& touches) {
  return handleTouchUpEvent(touches);
}

}  // namespace farview
