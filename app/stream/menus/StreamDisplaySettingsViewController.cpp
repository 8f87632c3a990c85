/*
 * Builds a panel of four button groups and an alpha slider, and keeps the selected buttons in step
 * with the stored record. Loading makes the controls, binds them to the flags and then sets the
 * flags from the record. A tap moves the group's flag, which selects the button at once, then
 * stores the choice, and sends its event only after that. Flags are button numbers, translated to
 * and from the record's values where the two differ.
 */
#include "stream/menus/StreamDisplaySettingsViewController.h"

#include <algorithm>
#include <cmath>

#include "stream/menus/StreamControlSettingsViewController.h"
#include "stream/settings/Settings.h"
#include "ui/view/Label.h"

namespace farview {

// Each choice holds the address of a button member, still null here and filled by buildUI. The
// order of the entries sets the left-to-right layout and the pairing with the action arrays in
// buildUI.
StreamDisplaySettingsViewController::StreamDisplaySettingsViewController()
    : resolutions_{{&resolutionUnderControlButton_, "原生", 4},
                   {&resolution1440Button_, "1440P", 3},
                   {&resolution1080Button_, "1080P", 2},
                   {&resolution720Button_, "720P", 1}},
      bitrates_{{&band10MButton_, "10M", 4},
                {&band5MButton_, "5M", 3},
                {&band2MButton_, "2M", 2},
                {&bandAutomicButton_, "自动", 1}},
      displays_{{&displayNormalButton_, "正常", StreamDisplayModeNormal},
                {&displayStretchButton_, "拉伸", StreamDisplayModeStretch}},
      frames_{{&frame60Button_, "60帧", 2},
              {&frame30Button_, "30帧", 1},
              {&frame120Button_, "120帧", 3},
              {&frameByHostButton_, "跟随主机", 4}} {}

const std::shared_ptr<TopRoundedCornerView>& StreamDisplaySettingsViewController::cornerView() {
  if (!cornerView_) cornerView_ = makeStreamMenuCornerView();
  return cornerView_;
}

void StreamDisplaySettingsViewController::viewDidLoad() {
  AppViewController::viewDidLoad();
  // The order matters: binding dereferences the buttons that buildUI makes, and loading the record
  // also writes to the slider.
  buildUI();
  bindViewModel();
  loadStoredSettings();
}

// Selects the button whose value equals the flag and deselects the rest of the group. A flag that
// no choice has, such as the initial 0, leaves the whole group unselected.
void StreamDisplaySettingsViewController::syncGroup(const std::vector<Choice>& group,
                                                    int64_t flag) {
  // Before bindViewModel the button pointers may still be null. A flag set that early is only
  // kept, and bindViewModel shows it later.
  if (!bound_) return;
  for (const Choice& choice : group) (*choice.button)->setSelected(choice.value == flag);
}

// Each setter acts only on a change, as an observer that drops repeated values would.
void StreamDisplaySettingsViewController::setResolutionFlag(int32_t flag) {
  if (bound_ && flag == resolutionFlag_) return;
  resolutionFlag_ = flag;
  syncGroup(resolutions_, flag);
}

void StreamDisplaySettingsViewController::setBitrateFlag(int32_t flag) {
  if (bound_ && flag == bitrateFlag_) return;
  bitrateFlag_ = flag;
  syncGroup(bitrates_, flag);
}

void StreamDisplaySettingsViewController::setDisplayFlag(int64_t flag) {
  if (bound_ && flag == displayFlag_) return;
  displayFlag_ = flag;
  syncGroup(displays_, flag);
}

void StreamDisplaySettingsViewController::setFramesFlag(int32_t flag) {
  if (bound_ && flag == framesFlag_) return;
  framesFlag_ = flag;
  syncGroup(frames_, flag);
}

void StreamDisplaySettingsViewController::bindViewModel() {
  bound_ = true;
  syncGroup(resolutions_, resolutionFlag_);
  syncGroup(bitrates_, bitrateFlag_);
  syncGroup(displays_, displayFlag_);
  syncGroup(frames_, framesFlag_);
}

void StreamDisplaySettingsViewController::bubble(const char* name, base::Value userInfo) {
  bubbleEventWithName(name, userInfo);
}

void StreamDisplaySettingsViewController::buildUI() {
  setDisableBackPanGesture(true);
  view()->setBackgroundColor(gfx::Color::kBlack);
  view()->addSubview(cornerView());
  view()->sendSubviewToBack(cornerView());
  ownedContainer_ = std::make_shared<ui::View>();
  container_ = ownedContainer_;
  view()->addSubview(ownedContainer_);

  // The panel keeps the buttons and the buttons keep these closures, so a strong pointer here
  // would form a cycle. shared_from_this needs the panel to be held by a shared_ptr already.
  std::weak_ptr<StreamDisplaySettingsViewController> weak =
      std::static_pointer_cast<StreamDisplaySettingsViewController>(shared_from_this());
  using Action = void (StreamDisplaySettingsViewController::*)();
  // Writes the new button through choice.button into its member, which is what makes the later
  // dereferences in syncGroup and the layout valid.
  auto make = [&](const Choice& choice, Action action) {
    auto button = std::make_shared<StreamMenuButton>();
    button->setTitle(choice.title);
    button->layer()->setCornerRadius(8);
    configureStreamMenuModeButton(*button);
    button->addAction(
        [weak, action](ui::Control&, const ui::Event*) {
          if (auto self = weak.lock()) ((*self).*action)();
        },
        ui::kControlEventTouchUpInside);
    ownedContainer_->addSubview(button);
    *choice.button = button;
  };
  using C = StreamDisplaySettingsViewController;
  // Actions are matched to choices by index: entry 0 here serves entry 0 of resolutions_, the
  // button with value 4. A choice added or moved in the constructor needs the same change here, or
  // the loops below pair wrongly or read past the array.
  const Action resolutionActions[] = {&C::resolutionUnderControlAction, &C::resolution1440Action,
                                      &C::resolution1080Action, &C::resolution720Action};
  const Action bitrateActions[] = {&C::band10MAction, &C::band5MAction, &C::band2MAction,
                                   &C::bandAutomicAction};
  const Action displayActions[] = {&C::displayNormalAction, &C::displayStretchAction};
  const Action frameActions[] = {&C::frame60Action, &C::frame30Action, &C::frame120Action,
                                 &C::frameByHostAction};
  for (size_t i = 0; i < resolutions_.size(); ++i) make(resolutions_[i], resolutionActions[i]);
  for (size_t i = 0; i < bitrates_.size(); ++i) make(bitrates_[i], bitrateActions[i]);
  for (size_t i = 0; i < displays_.size(); ++i) make(displays_[i], displayActions[i]);
  for (size_t i = 0; i < frames_.size(); ++i) make(frames_[i], frameActions[i]);

  alphaSlider_ = std::make_shared<ui::Slider>();
  alphaSlider_->setMinimumTrackTintColor(kSystemOrange);
  alphaSlider_->addAction(
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->floatAlphaChangeAction();
      },
      ui::kControlEventValueChanged);
  ownedContainer_->addSubview(alphaSlider_);
}

void StreamDisplaySettingsViewController::viewDidLayoutSubviews() {
  AppViewController::viewDidLayoutSubviews();
  if (!ownedContainer_) return;
  const gfx::Rect bounds = view()->bounds();
  cornerView()->setFrame(bounds);
  // At a width of 375, inner is 311, so a row of four gets (311 - 36) / 4 = 68.75 per button and a
  // row of two gets (311 - 12) / 2 = 149.5.
  const double side = 32, gap = 12, height = 32, inner = bounds.width() - 2 * side;
  double y = 24;
  // One row per group, in the order resolution, bitrate, display, frames.
  for (const auto* group : {&resolutions_, &bitrates_, &displays_, &frames_}) {
    const double each = (inner - gap * double(group->size() - 1)) / double(group->size());
    for (size_t i = 0; i < group->size(); ++i) {
      (*(*group)[i].button)->setFrame({side + double(i) * (each + gap), y, each, height});
    }
    // Rows start 52 apart, at 24, 76, 128 and 180, which leaves y at 232 for the slider.
    y += height + 20;
  }
  alphaSlider_->setFrame({side, y, inner, 31});
  // The container ends 160 points below the frame buttons.
  const double containerHeight = frame60Button_->frame().maxY() + 160;
  // The last row ends at 212, so the container is 372 high. In a view 667 high it starts at 295
  // and sits on the bottom edge; in a view lower than 372 it starts at 0 and runs past the bottom.
  ownedContainer_->setFrame(
      {0, std::max(0.0, bounds.height() - containerHeight), bounds.width(), containerHeight});
}

bool StreamDisplaySettingsViewController::storeSetting(
    const std::function<void(Settings&)>& change) {
  // The action has already moved the flag when the store is tried. On a refusal this callback
  // reads the record again and sets the controls from it, so the panel stops showing a choice that
  // was not kept.
  return storeStreamMenuSetting(*this, change, [this](const Settings&) { loadStoredSettings(); });
}

namespace {

// A bitrate as its quality mode too: a record keeps the mode over a bare bitrate when it is read.
std::function<void(Settings&)> bitrateChoice(int64_t mbps) {
  return [mbps](Settings& s) {
    s.setVideoQualityMode(StreamVideoQualityModeForBitrate(mbps));
    s.setBitrate(mbps);
  };
}

}  // namespace

// The host's own resolution is stored as no value, which loadStoredSettings turns back into flag
// 4. The other three resolutions store their flag number unchanged.
void StreamDisplaySettingsViewController::resolutionUnderControlAction() {
  setResolutionFlag(4);
  if (!storeSetting([](Settings& s) { s.setResolution(std::nullopt); })) return;
  bubble("kStreamSettingsResolutionNotification", {{"type", "kStreamSettingsResolutionSame"}});
}
void StreamDisplaySettingsViewController::resolution1440Action() {
  setResolutionFlag(3);
  if (!storeSetting([](Settings& s) { s.setResolution(3); })) return;
  bubble("kStreamSettingsResolutionNotification", {{"type", "kStreamSettingsResolution1440P"}});
}
void StreamDisplaySettingsViewController::resolution1080Action() {
  setResolutionFlag(2);
  if (!storeSetting([](Settings& s) { s.setResolution(2); })) return;
  bubble("kStreamSettingsResolutionNotification", {{"type", "kStreamSettingsResolution1080P"}});
}
void StreamDisplaySettingsViewController::resolution720Action() {
  setResolutionFlag(1);
  if (!storeSetting([](Settings& s) { s.setResolution(1); })) return;
  bubble("kStreamSettingsResolutionNotification", {{"type", "kStreamSettingsResolution720P"}});
}
void StreamDisplaySettingsViewController::band10MAction() {
  setBitrateFlag(4);
  if (!storeSetting(bitrateChoice(10))) return;
  bubble("kStreamSettingsBitrateNotification", {{"type", "kStreamSettingsBitrate10M"}});
}
void StreamDisplaySettingsViewController::band5MAction() {
  setBitrateFlag(3);
  if (!storeSetting(bitrateChoice(5))) return;
  bubble("kStreamSettingsBitrateNotification", {{"type", "kStreamSettingsBitrate5M"}});
}
void StreamDisplaySettingsViewController::band2MAction() {
  setBitrateFlag(2);
  if (!storeSetting(bitrateChoice(2))) return;
  bubble("kStreamSettingsBitrateNotification", {{"type", "kStreamSettingsBitrate2M"}});
}
// Automatic is stored as 0, which matches none of the bitrates tested on loading and so falls
// through to flag 1.
void StreamDisplaySettingsViewController::bandAutomicAction() {
  setBitrateFlag(1);
  if (!storeSetting(bitrateChoice(0))) return;
  bubble("kStreamSettingsBitrateNotification", {{"type", "kStreamSettingsBitrateAuto"}});
}
void StreamDisplaySettingsViewController::displayNormalAction() {
  setDisplayFlag(StreamDisplayModeNormal);
  if (!storeSetting([](Settings& s) { s.setDisplayMode(StreamDisplayModeNormal); })) return;
  bubble("kStreamSettingsDisplayModeNotification", {{"type", "kStreamSettingsDisplayModeNormal"}});
}
void StreamDisplaySettingsViewController::displayStretchAction() {
  setDisplayFlag(StreamDisplayModeStretch);
  if (!storeSetting([](Settings& s) { s.setDisplayMode(StreamDisplayModeStretch); })) return;
  bubble("kStreamSettingsDisplayModeNotification", {{"type", "kStreamSettingsDisplayModeStretch"}});
}
// The record takes frames per second while the flag is a button number, so flag 2 goes with a
// stored 60.
void StreamDisplaySettingsViewController::frame60Action() {
  setFramesFlag(2);
  if (!storeSetting([](Settings& s) { s.setFramerate(60); })) return;
  bubble("kStreamSettingsFramesNotification", {{"type", "kStreamSettingsFrames60F"}});
}
void StreamDisplaySettingsViewController::frame30Action() {
  setFramesFlag(1);
  if (!storeSetting([](Settings& s) { s.setFramerate(30); })) return;
  bubble("kStreamSettingsFramesNotification", {{"type", "kStreamSettingsFrames30F"}});
}
void StreamDisplaySettingsViewController::frame120Action() {
  setFramesFlag(3);
  if (!storeSetting([](Settings& s) { s.setFramerate(120); })) return;
  bubble("kStreamSettingsFramesNotification", {{"type", "kStreamSettingsFrames120F"}});
}
void StreamDisplaySettingsViewController::frameByHostAction() {
  setFramesFlag(4);
  if (!storeSetting([](Settings& s) { s.setFramerate(0); })) return;
  bubble("kStreamSettingsFramesNotification", {{"type", "kStreamSettingsFramesByHostF"}});
}

// Runs on each value change of the slider. The event carries under percent the same unscaled
// number that is handed to the record.
void StreamDisplaySettingsViewController::floatAlphaChangeAction() {
  const float alpha = alphaSlider_->value();
  if (!storeSetting([alpha](Settings& s) { s.setFloatingMenuAlpha(alpha); })) return;
  bubble("kStreamSettingsFloatingAlphaNotification", {{"percent", alpha}});
}

void StreamDisplaySettingsViewController::loadStoredSettings() {
  std::shared_ptr<Settings> settings = Settings::getStoredSettings();
  if (!settings) settings = std::make_shared<Settings>();
  const int64_t resolution = settings->resolution().value_or(0);
  // The stored values 1 to 3 equal their flags. No value, 0 or a number outside that range selects
  // 4.
  setResolutionFlag(resolution >= 1 && resolution <= 3 ? int32_t(resolution) : 4);
  const auto bitrate = settings->bitrate();
  // A bitrate without a button, such as 8, shows as automatic. Loading only moves the controls, so
  // the record keeps its own number.
  setBitrateFlag(bitrate == 2 ? 2 : bitrate == 10 ? 4 : bitrate == 5 ? 3 : 1);
  const auto framerate = settings->framerate();
  // A rate without a button, such as 90, shows as 60.
  setFramesFlag(framerate == 0     ? 4
                : framerate == 30  ? 1
                : framerate == 60  ? 2
                : framerate == 120 ? 3
                                   : 2);
  // The mode itself is the flag, so a mode that neither button carries leaves both unselected.
  setDisplayFlag(settings->displayMode());
  // The slider shows the alpha in use, not an arbitrary start value.
  const float alpha = settings->floatingMenuAlpha();
  // The finite check comes first because the comparisons in std::clamp are false for NaN and would
  // not limit it. NaN and infinity become 1.0, and a finite 1.4 is limited to 1.0 too.
  alphaSlider_->setValue(std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f);
}

}  // namespace farview
