/*
 * Runs the screen of one streaming session, from loading the transport to popping itself off the
 * navigation stack. Its parts are built on first use and lean on one another: the session manager
 * asks for the stream view, which asks for the controller support, and the settings feed all
 * three. Most transport reports are copied and queued to the main thread, where the tasks update
 * the stored cursor, size and status state from which frames are worked out again at layout. A
 * menu choice is first written to the settings, and for some choices to the selected control plan,
 * and then passed to the session or the game panel. The leave runs once, guarded by leaving_: it
 * lets go of held input, stops the session and pops the screen after a delay.
 */
#include "stream/screen/StreamRuntimeViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "base/DispatchQueue.h"
#include "base/KeyValueStore.h"
#include "base/NotificationCenter.h"
#include "gfx/Color.h"
#include "gfx/Font.h"
#include "hid/Mouse.h"
#include "kit/ProgressHUD.h"
#include "kit/Trim.h"
#include "media/MediaCapabilities.h"
#include "shell/AppNotifications.h"
#include "stream/editor/PlanSaveFailureAlert.h"
#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"
#include "stream/editor/VirtualControlLayoutEditorViewController.h"
#include "stream/editor/VirtualControlLayoutLibraryViewController.h"
#include "stream/plans/VirtualControlLayoutPlan.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/session/Log.h"
#include "stream/session/StreamViewportMapping.h"
#include "stream/session/Utils.h"
#include "ui/app/Application.h"
#include "ui/app/Device.h"
#include "ui/app/FileChooser.h"
#include "ui/controller/AlertAction.h"
#include "ui/controller/NavigationController.h"
#include "ui/view/Screen.h"
#include "ui/view/ViewAnimation.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

// Guards the loader slot below. setTransportLoader swaps the slot under it, and viewDidLoad copies
// the loader under it but calls the copy with the lock free, so a loader that itself calls
// setTransportLoader does not block on this non-recursive mutex.
std::mutex gLoaderMutex;
// The function-local static exists from its first use, whatever order the globals of other files
// are initialised in. What comes back is a reference to the slot itself, so callers hold
// gLoaderMutex while they read or replace it.
StreamRuntimeViewController::TransportLoader& loaderSlot() {
  static StreamRuntimeViewController::TransportLoader loader = [] { return loadTransport(); };
  return loader;
}

// The screen posts true at the end of viewDidLoad and false in the leave, so the permission lasts
// as long as the stream does.
void postRotationAllowed(const void* sender, bool allowed) {
  base::NotificationCenter::defaultCenter().post(AppWindowRotationNotification, sender,
                                                 base::Value{{AppAllowRotationKey, allowed}});
}

// Setting unknown first makes the turn happen even when the device already reports `orientation`.
void turnDevice(ui::DeviceOrientation orientation) {
  std::shared_ptr<ui::Device> device = ui::Device::current();
  device->setOrientation(ui::DeviceOrientation::kUnknown);
  device->setOrientation(orientation);
}

// Skipped when there is no shared application. The screen passes true on load, and false both when
// the session fails and when it leaves, so a dead session no longer holds the idle timer off while
// its alert waits for an answer.
void setIdleTimerDisabled(bool disabled) {
  if (auto app = ui::Application::shared()) app->setIdleTimerDisabled(disabled);
}

// The session's end: it stays in front until the user answers it. Whatever sits beneath may
// dismiss what it presents (a file picker whose dialog closes, a save that finishes) and take the
// alert with it; it then says so, and the screen shows it again.
class SessionEndAlert : public ui::AlertController {
 public:
  using ui::AlertController::AlertController;
  // The alert is handed to the handler as an argument, so the handler need not capture it; a
  // strong capture would make the alert own itself through this function and never go away.
  void setDisappearHandler(std::function<void(SessionEndAlert&)> handler) {
    disappearHandler_ = std::move(handler);
  }
  // Fires for a disappearance of any cause, the alert's own "OK" included. It cannot tell the
  // causes apart here, so the handler has to; the screen's handler does that one queue turn later.
  void viewDidDisappear(bool animated) override {
    ui::AlertController::viewDidDisappear(animated);
    if (disappearHandler_) disappearHandler_(*this);
  }

 private:
  std::function<void(SessionEndAlert&)> disappearHandler_;
};

// Whether a key-layout editor among what `controller` presents would drop edits if it went now.
bool presentsUnsavedLayoutEdits(const std::shared_ptr<ui::ViewController>& controller) {
  // Walks the chain of presentations from front to front, for instance from the screen to the
  // library's navigation controller and on to the editor's. A null controller gives an empty walk
  // and the answer false.
  for (auto c = controller ? controller->presentedViewController() : nullptr; c;
       c = c->presentedViewController()) {
    std::vector<std::shared_ptr<ui::ViewController>> shown = {c};
    // A navigation controller stands for its whole stack, because an editor may lie below the top
    // one. Any other controller is looked at by itself.
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(c)) {
      shown = navigation->viewControllers();
    }
    for (const auto& each : shown) {
      auto editor = std::dynamic_pointer_cast<StreamKeyboardLayoutEditorViewController>(each);
      // The order of the tests matters: an editor whose view was never loaded is passed over
      // without being asked about its changes.
      if (editor && editor->isViewLoaded() && editor->hasUnsavedChanges()) return true;
    }
  }
  return false;
}

// An empty text shows nothing, so a caller of applyBitrate or applyFrames can make a change
// without a message by passing "".
void showSettingsMessage(const std::string& text) {
  if (!text.empty()) ProgressHUD::showMessage(text, 1.5);
}

// The close button uses two of these the other way round, kTabTitle as its fill and
// kTabBarBackground as its text, so a change to either colour shows there as well.
constexpr gfx::Color kPanelBackground = gfx::Color::fromRGBA(0.118, 0.122, 0.137, 0.9);
constexpr gfx::Color kTabBarBackground = gfx::Color::fromRGBA(0.153, 0.157, 0.184);
constexpr gfx::Color kTabTitle = gfx::Color::fromRGBA(0.902, 0.910, 0.929);
constexpr gfx::Color kTabSelected = gfx::Color::fromRGBA(0.294, 0.553, 1.0);
constexpr double kTabBarHeight = 42;

// Picks by threshold, largest first, so the order of the tests matters. 8 channels or more give
// the first value, 6 and 7 the second, and anything lower the last, which also covers a count of
// 0.
int32_t audioConfigurationForChannels(int channels) {
  if (channels >= 8) return 0x063F08CA;
  if (channels >= 6) return 0x003F06CA;
  return 0x000302CA;
}

// Guards the divisions by displaySize_ in the cursor code. A side that is NaN fails the comparison
// as well, so it counts as not positive.
bool positive(gfx::Size size) { return size.width > 0 && size.height > 0; }

}  // namespace

// Swaps the loader and returns the previous one, so that a caller can put it back later. An empty
// loader restores the default, since calling an empty std::function would throw. A screen whose
// view has already loaded is not affected: the loader is read once, in viewDidLoad.
StreamRuntimeViewController::TransportLoader StreamRuntimeViewController::setTransportLoader(
    TransportLoader loader) {
  std::lock_guard lock(gLoaderMutex);
  TransportLoader previous = std::move(loaderSlot());
  loaderSlot() = loader ? std::move(loader) : [] { return loadTransport(); };
  return previous;
}

StreamRuntimeViewController::StreamRuntimeViewController() = default;

// The timer's callback holds the screen weakly, so a late firing would find nothing to act on;
// invalidating the timer here stops the firing itself.
StreamRuntimeViewController::~StreamRuntimeViewController() {
  if (inactivityTimer_) inactivityTimer_->invalidate();
}

// Needs a shared_ptr to own the screen already; shared_from_this() throws otherwise, so this
// cannot be used from the constructor.
std::shared_ptr<StreamRuntimeViewController> StreamRuntimeViewController::self() {
  return std::static_pointer_cast<StreamRuntimeViewController>(shared_from_this());
}

// Going through lock() gives an empty pointer instead of an exception when no owner exists.
// Closures kept by the screen's own parts use this form, since a strong capture there would make a
// cycle.
std::weak_ptr<StreamRuntimeViewController> StreamRuntimeViewController::weakSelf() {
  return std::static_pointer_cast<StreamRuntimeViewController>(weak_from_this().lock());
}

// The way from the transport's reports to the screen's state. The queued closure holds the screen
// weakly and takes a strong pointer for the length of the task. leaving_ is tested when the task
// runs and not when it is queued, because a leave may begin in between. Tasks must capture their
// data by value, as the report's arguments may be gone by then.
void StreamRuntimeViewController::onMain(std::function<void(StreamRuntimeViewController&)> task) {
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  base::DispatchQueue::main().async([weak, task = std::move(task)] {
    auto strong = std::static_pointer_cast<StreamRuntimeViewController>(weak.lock());
    // Work that was on its way when the leave began has nothing left to act on.
    if (!strong || strong->leaving_) return;
    task(*strong);
  });
}

// Has to be called before the view loads for the session to get its configuration, because
// viewDidLoad reads it from here and otherwise starts with a null one. The trim serves only to
// recognise a blank service id, which is not stored; a real one is stored untrimmed.
void StreamRuntimeViewController::setInterface(std::shared_ptr<StreamModuleProtocol> interface) {
  interface_ = std::move(interface);
  if (!interface_) return;
  std::shared_ptr<StreamConfigProtocol> model = interface_->streamConfigModel();
  if (!model || kit::trim(model->serviceId()).empty()) return;
  if (auto store = base::KeyValueStore::defaultStore()) {
    store->setString(model->serviceId(), DLCCurrentConnectServiceId);
  }
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void StreamRuntimeViewController::viewDidLoad() {
  AppViewController::viewDidLoad();
  // A swipe would pop the screen without leaving the stream.
  setDisableBackPanGesture(true);
  statusText_ = "连接中";
  hostCursorVisible_ = true;
  setIdleTimerDisabled(true);

  // The order of these steps matters. A plan has to be selected before its values can be copied
  // into the settings, and the settings have to be final before buildUI reads them, for the menu's
  // alpha and more. A refused write does not stop the load: presentOnTop keeps the alert waiting
  // until the view has a window.
  if (!bootstrapKeyboardPlanSelectionIfNeeded()) {
    presentOnTop(makeSaveFailedAlert(kPlanSaveFailedMessage), true);
  }
  applySelectedKeyboardPlanToSettings();
  addNotificationHandlers();
  buildUI();

  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
  // Bound to this one stream view as sender. The handler only queues, so the new region is read
  // after the poster has finished, and leaving_ is tested again at that later moment. The token
  // goes into observers_, which the leave clears.
  observers_.push_back(center.addObserver(StreamViewportDidChangeNotification, streamView().get(),
                                          [weak](const base::Notification&) {
                                            base::DispatchQueue::main().async([weak] {
                                              if (auto self = weak.lock(); self && !self->leaving_)
                                                self->handleViewportDidChange();
                                            });
                                          }));
  observers_.push_back(center.addObserver(
      StreamLocalCursorPredictionDidChangeNotification, streamView().get(),
      [weak](const base::Notification& note) {
        const base::Value& info = note.userInfo;
        // A note that lacks either point is dropped whole, since the handler needs both: one
        // places the cursor in the view, the other updates the stored host position.
        if (!info.is_object() || !info.contains(StreamLocalCursorViewPointUserInfoKey) ||
            !info.contains(StreamLocalCursorVideoPointUserInfoKey)) {
          return;
        }
        // The points are read before the hop to the main queue, so the queued closure carries two
        // plain values and no reference into the notification, which may be gone when it runs.
        auto point = [&](const char* key) {
          const base::Value& v = info[key];
          return gfx::Point(base::asDouble(v.value("x", base::Value())),
                            base::asDouble(v.value("y", base::Value())));
        };
        const gfx::Point viewPoint = point(StreamLocalCursorViewPointUserInfoKey);
        const gfx::Point videoPoint = point(StreamLocalCursorVideoPointUserInfoKey);
        base::DispatchQueue::main().async([weak, viewPoint, videoPoint] {
          if (auto self = weak.lock(); self && !self->leaving_) {
            self->handleLocalCursorPrediction(viewPoint, videoPoint);
          }
        });
      }));

  // The session manager is first built here. Both modes are passed on before the start below, so
  // the session has them from its beginning.
  applyDisplayMode(settings()->displayMode());
  streamManager()->didSelectTouchMode(settings()->touchMode());

  // A transport that cannot be loaded ends in the failure alert rather than an endless
  // "connecting".
  TransportLoader loader;
  {
    std::lock_guard lock(gLoaderMutex);
    loader = loaderSlot();
  }
  // An error skips the start. launchFailed only queues its work, so the rest of this method still
  // runs and the screen turns to landscape under the alert too.
  if (std::optional<TransportLoadError> error = loader()) {
    launchFailed(error->message());
  } else {
    streamManager()->startWithStreamConfigModel(interface_ ? interface_->streamConfigModel()
                                                           : nullptr);
  }

  postRotationAllowed(this, true);
  turnDevice(ui::DeviceOrientation::kLandscapeRight);
}

// Stacks the parts from back to front: refreshInputContainerMode puts the stream view at the
// bottom, then come the keyboard panel, the spinner, the mouse overlay and the menu. The overlay
// spans the whole view, so it has to end up directly below the menu for the menu to stay within
// reach.
void StreamRuntimeViewController::buildUI() {
  std::shared_ptr<ui::View> root = view();
  // Black until the first picture: the window's backdrop is black, and the pictures are drawn
  // below the interface, so the screen itself stays see-through.
  root->setBackgroundColor(gfx::Color::kClear);
  refreshInputContainerMode();

  root->addSubview(keyboardPanel());
  layoutKeyboardPanel();
  hideKeyboardPanelAnimated(false);

  root->addSubview(indicator());
  indicator()->startAnimating();

  root->addSubview(touchVirtualMouseOverlay());
  root->addSubview(floatingMenu());
  positionTouchVirtualMouseOverlayBelowFloatingMenu();
  syncTouchVirtualMouseState();
}

void StreamRuntimeViewController::viewDidAppear(bool animated) {
  AppViewController::viewDidAppear(animated);
  // The stream view was set up before it had a window, when it could not take the keyboard:
  // it takes it now, so that hardware keys go to the host.
  streamView()->becomeFirstResponder();
  // What was placed while the view loaded may have been measured before the window and the turn to
  // landscape, so the overlay and the menu are placed again.
  syncTouchVirtualMouseState();
  floatingMenu()->updateAnchoredFrame();
  positionTouchVirtualMouseOverlayBelowFloatingMenu();
}

// The video region is read again before the cursor is, because the cursor's frame is computed from
// scaledVideoOrigin_ and scaledVideoSize_. The other way round it would be drawn for the bounds
// before the change.
void StreamRuntimeViewController::viewDidLayoutSubviews() {
  AppViewController::viewDidLayoutSubviews();
  layoutKeyboardPanel();
  refreshScaledVideoRegion();
  refreshCursorFrameFromStoredState();
  touchVirtualMouseOverlay()->syncLayoutToCurrentBounds();
  floatingMenu()->updateAnchoredFrame();
  positionTouchVirtualMouseOverlayBelowFloatingMenu();
}

bool StreamRuntimeViewController::prefersPointerLocked() const {
  return hid::Mouse::current() != nullptr;
}

void StreamRuntimeViewController::gamepadPresenceChanged() {
  // The home indicator's hiding is re-evaluated from prefersHomeIndicatorAutoHidden(), which
  // does not depend on pads here.
}

void StreamRuntimeViewController::mousePresenceChanged() {
  // The stream view asks the controller mice directly whether one has the pointer.
}

// ---------------------------------------------------------------------------------------------
// Lazy parts

const std::shared_ptr<Settings>& StreamRuntimeViewController::settings() {
  // Loaded once and then changed in place, so the parts that read it see the same values. With
  // nothing stored a default object takes its place, and callers need no null check.
  if (!settings_) {
    settings_ = Settings::getStoredSettings();
    if (!settings_) settings_ = std::make_shared<Settings>();
  }
  return settings_;
}

// Fills one shared object afresh from the settings and the device at each call, so a reference
// kept from an earlier call changes under its holder. controllerSupport() and streamManager() take
// a copy for that reason.
const StreamConfiguration& StreamRuntimeViewController::streamConfig() {
  if (!streamConfig_) streamConfig_.emplace();
  StreamConfiguration& config = *streamConfig_;
  const std::shared_ptr<Settings>& s = settings();
  config.frameRate = int32_t(s->resolvedFrameRate());
  // No more frames are asked for than the screen can show: a setting of 120 on a 60 Hz screen
  // becomes 60, while 30 stays 30. A maximum of 0 or less counts as unknown and limits nothing.
  const int64_t maximum = ui::Screen::mainScreen()->maximumFramesPerSecond();
  if (maximum > 0 && maximum < config.frameRate) {
    config.frameRate = int32_t(maximum);
    Log(2, "Clamping FPS to maximum refresh rate: %d", config.frameRate);
  }
  config.height = int32_t(s->height().value_or(0));
  config.width = int32_t(s->width().value_or(0));
  config.bitRate = int32_t(s->bitrate().value_or(0));
  config.optimizeGameSettings = s->optimizeGames();
  config.playAudioOnPC = s->playAudioOnPC();
  config.allowHevc = s->useHevc();
  config.multiController = s->multiController();
  // Worked out from the configuration as filled in so far, so this line has to stay below the
  // fields above it, multiController among them.
  config.gamepadMask = ControllerSupport::getConnectedGamepadMask(config);
  const int channels = media::MediaCapabilities::maximumOutputNumberOfChannels();
  Log(1, "Audio device supports %d channels", channels);
  config.audioConfiguration = audioConfigurationForChannels(channels);
  // No HDR10 path: there is no hardware HEVC decoder or HDR output here.
  config.enableHdr = false;
  return config;
}

// Built outside the lock, with only the assignment under it, because rumble() reads this pointer
// from the transport's thread under the same lock. The test and the return go without it, as they
// run on the thread that does the writing.
const std::shared_ptr<ControllerSupport>& StreamRuntimeViewController::controllerSupport() {
  if (!controllerSupport_) {
    const StreamConfiguration config = streamConfig();
    // An aliasing pointer: it shares ownership of the screen but points at its
    // InputPresenceDelegate part. The other delegates handed out in this class are made the same
    // way.
    auto support = ControllerSupport::initWithConfig(
        config, std::shared_ptr<InputPresenceDelegate>(self(), this));
    std::lock_guard guard(controllerSupportLock_);
    controllerSupport_ = std::move(support);
  }
  return controllerSupport_;
}

// The member is assigned before the setup runs, so a call back into streamView() from the setup
// gets this view and does not build a second. The controller support is fetched first because the
// setup takes it.
const std::shared_ptr<StreamView>& StreamRuntimeViewController::streamView() {
  if (!streamView_) {
    std::shared_ptr<ControllerSupport> support = controllerSupport();
    streamView_ = std::make_shared<StreamView>(view()->bounds());
    streamView_->setupStreamView(support, std::shared_ptr<UserInteractionDelegate>(self(), this),
                                 nullptr);
    streamView_->applyDisplayMode(settings()->displayMode());
  }
  return streamView_;
}

// The configuration is copied before streamView() is asked for: building the stream view may build
// the controller support, which calls streamConfig() and refills the shared object.
const std::shared_ptr<StreamSessionManager>& StreamRuntimeViewController::streamManager() {
  if (!streamManager_) {
    const StreamConfiguration config = streamConfig();
    streamManager_ = std::make_shared<StreamSessionManager>(
        config, streamView(), std::shared_ptr<ConnectionCallbacks>(self(), this));
  }
  return streamManager_;
}

const std::shared_ptr<ui::ActivityIndicatorView>& StreamRuntimeViewController::indicator() {
  if (!indicator_) {
    indicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::kMedium);
    indicator_->setColor(gfx::Color::kWhite);
    indicator_->setHidesWhenStopped(true);
    // The frame below is computed once. With all four margins flexible the spinner keeps its place
    // in the middle when the bounds turn.
    indicator_->setAutoresizingMask(
        ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
        ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    // The centre of the screen as the stream shows it: our bounds turn with the window.
    const gfx::Rect bounds = view()->bounds();
    const gfx::Size size = indicator_->intrinsicContentSize();
    indicator_->setFrame(gfx::Rect(bounds.midX() - size.width / 2, bounds.midY() - size.height / 2,
                                   size.width, size.height));
  }
  return indicator_;
}

const std::shared_ptr<StreamQuickSettingsMenu>& StreamRuntimeViewController::floatingMenu() {
  if (!floatingMenu_) {
    floatingMenu_ = StreamQuickSettingsMenu::create();
    floatingMenu_->setParentView(view());
    floatingMenu_->applyConfiguredAlpha(settings()->floatingMenuAlpha());
    // The screen owns the menu and the menu owns these actions, so strong captures would keep both
    // alive for good.
    std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
    floatingMenu_->setExitAction([weak] {
      if (auto self = weak.lock()) self->backToMainFrame();
    });
    floatingMenu_->setSettingsAction([weak] {
      if (auto self = weak.lock()) self->presentSettingsOverlayIfPossible();
    });
    floatingMenu_->setKeyboardAction([weak] {
      if (auto self = weak.lock()) self->toggleKeyboardPanel();
    });
  }
  return floatingMenu_;
}

const std::shared_ptr<TouchVirtualMouseOverlayView>&
StreamRuntimeViewController::touchVirtualMouseOverlay() {
  if (!touchVirtualMouseOverlay_) {
    touchVirtualMouseOverlay_ = TouchVirtualMouseOverlayView::create(view()->bounds());
    touchVirtualMouseOverlay_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                                   ui::kAutoresizingFlexibleHeight);
    touchVirtualMouseOverlay_->setDelegate(
        std::shared_ptr<TouchVirtualMouseOverlayViewDelegate>(self(), this));
  }
  return touchVirtualMouseOverlay_;
}

// A subview of the stream view, so its frame is in that view's coordinates. It starts hidden and
// gets its visibility from updateEffectiveStreamCursorVisibility().
const std::shared_ptr<VirtualMouseCursor>& StreamRuntimeViewController::streamCursor() {
  if (!streamCursor_) {
    streamCursor_ = std::make_shared<VirtualMouseCursor>();
    streamCursor_->setHidden(true);
    streamCursor_->setParentView(streamView());
    streamView()->addSubview(streamCursor_);
  }
  return streamCursor_;
}

// ---------------------------------------------------------------------------------------------
// Layout

void StreamRuntimeViewController::refreshInputContainerMode() {
  // Runs while the interface is being built and again after a change of touch mode. Apart from the
  // stream view it looks at the member pointers and not at the getters, which would build parts
  // before their turn in buildUI.
  std::shared_ptr<ui::View> root = view();
  const std::shared_ptr<StreamView>& stream = streamView();
  if (stream->superview() != root) {
    stream->removeFromSuperview();
    root->insertSubview(stream, 0);
  }
  stream->setFrame(root->bounds());
  stream->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
  // Raised one after another, so the last ends in front: the menu over the keyboard panel, and
  // that over the spinner. Parts that do not exist yet or sit elsewhere are skipped.
  for (const std::shared_ptr<ui::View>& part :
       {std::static_pointer_cast<ui::View>(indicator_), keyboardPanel_,
        std::static_pointer_cast<ui::View>(floatingMenu_)}) {
    if (part && part->superview() == root) root->bringSubviewToFront(part);
  }
  // The raises above would leave the game panel behind the spinner and the keyboard panel, so it
  // goes back to just under the menu. The mouse overlay is then slipped in between the two.
  if (isGamePanelVisible() && floatingMenu_ && floatingMenu_->superview() == root) {
    root->insertSubviewBelow(gamePanelVC_->view(), floatingMenu_);
  }
  if (touchVirtualMouseOverlay_) positionTouchVirtualMouseOverlayBelowFloatingMenu();
  // Layout is forced here so that the region read next belongs to the frame just given to the
  // stream view.
  root->layoutIfNeeded();
  refreshScaledVideoRegion();
  updateScrollViewZoomConstraintsForCurrentGamePanelState();
  if (touchVirtualMouseOverlay_) syncTouchVirtualMouseState();
}

void StreamRuntimeViewController::refreshScaledVideoRegion() {
  // Uses the member on purpose: a layout pass before the stream view exists must not build it.
  if (!streamView_) return;
  const gfx::Rect region = streamView_->currentVideoRegion();
  // An empty region clears both values. refreshCursorFrameFromStoredState() takes the zero size to
  // mean that there is no picture to place the cursor on, and leaves the cursor as it is.
  if (region.isEmpty()) {
    scaledVideoOrigin_ = {};
    scaledVideoSize_ = {};
  } else {
    scaledVideoOrigin_ = region.origin;
    scaledVideoSize_ = region.size;
  }
}

void StreamRuntimeViewController::applyDisplayMode(int64_t displayMode) {
  // Any value other than 4001 becomes 4002, so an unknown stored number still leads to one of the
  // two modes, and the view and the session get the same one.
  const int64_t mode = displayMode == 4001 ? 4001 : 4002;
  streamView()->applyDisplayMode(mode);
  streamManager()->didSelectDisplayMode(mode);
  refreshScaledVideoRegion();
  if (touchVirtualMouseOverlay_) syncTouchVirtualMouseState();
}

void StreamRuntimeViewController::syncHostInputSimulationTypeIfNeeded() {
  // Sent once the connection has started and again after a change of the touch mode or the mouse
  // type, so that the host follows the stored setting.
  transport().vivuv_update_keymouse(int32_t(settings()->mouseInputType()));
}

void StreamRuntimeViewController::handleViewportDidChange() {
  refreshScaledVideoRegion();
  refreshCursorFrameFromStoredState();
  if (touchVirtualMouseOverlay_) touchVirtualMouseOverlay_->syncLayoutToCurrentBounds();
}

// ---------------------------------------------------------------------------------------------
// Transport reports

void StreamRuntimeViewController::connectionStarted() {
  Log(1, "Connection started");
  onMain([](StreamRuntimeViewController& self) { self.syncHostInputSimulationTypeIfNeeded(); });
}

void StreamRuntimeViewController::stageStarting(const char* stage) {
  Log(1, "Starting %s", stage ? stage : "");
}

void StreamRuntimeViewController::streamConnectionStatusChanged(const std::string& status) {
  // An empty report is shown as still connecting, so the metrics strip does not go blank.
  std::string text = status.empty() ? "连接中" : status;
  onMain([text = std::move(text)](StreamRuntimeViewController& self) {
    // Reports can still arrive after the failure; the text that says the session has ended must
    // not be overwritten by them.
    if (!self.sessionEnded_) self.statusText_ = text;
  });
}

void StreamRuntimeViewController::launchFailed(const std::string& message) {
  Log(1, "Launch failed: %s", message.c_str());
  onMain([message](StreamRuntimeViewController& self) {
    setIdleTimerDisabled(false);
    // The session is over: what the metrics strip shows under the alert must not look live.
    self.sessionEnded_ = true;
    // Set in the same task as sessionEnded_, so no status report can come between the two on the
    // main queue.
    self.statusText_ = kSessionEndedStatus;
    self.presentFailureAlert(message);
  });
}

// failureAlert_ is a weak pointer: the alert lives through its presentation, or through a closure
// that is about to present it. The text is fixed here, so the question about unsaved edits is
// answered as things stand at the failure.
void StreamRuntimeViewController::presentFailureAlert(const std::string& message) {
  // One alert at most: a second failure of the same session has nothing new to say.
  if (failureAlert_.lock()) return;
  // "OK" leaves, and an editor's edits go with it: the user is told.
  const std::string text = presentsUnsavedLayoutEdits(shared_from_this())
                               ? message + "\n" + kUnsavedEditsNotice
                               : message;
  auto alert =
      std::make_shared<SessionEndAlert>("Connect Status", text, ui::AlertControllerStyle::kAlert);
  Utils::addHelpOptionToDialog(alert);
  std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
  alert->addAction(std::make_shared<ui::AlertAction>("OK", ui::AlertActionStyle::kDefault,
                                                     [weak](ui::AlertAction&) {
                                                       if (auto self = weak.lock())
                                                         self->backToMainFrame();
                                                     }));
  // Its own "OK" runs once it has gone, and starts the leave; anything else took it away.
  alert->setDisappearHandler([weak](SessionEndAlert& gone) {
    // The alert is held strongly across the queue turn, since nothing else may own it once it is
    // off the screen. The turn also gives an "OK" time to set leaving_. If the alert is being
    // presented again by then, nothing more is done.
    auto shown = std::static_pointer_cast<ui::ViewController>(gone.shared_from_this());
    base::DispatchQueue::main().async([weak, shown] {
      auto self = weak.lock();
      if (self && !self->leaving_ && !shown->presentingViewController())
        self->presentOnTop(shown, true);
    });
  });
  // Has to be set before the call below: presentOnTop compares its controller with failureAlert_
  // to decide whether open file dialogs must close first.
  failureAlert_ = alert;
  presentOnTop(alert, true);
}

// Puts a controller over the front of the presentation chain, now or as soon as that is possible.
// Callers get no answer and must not assume that the controller is on screen when this returns.
void StreamRuntimeViewController::presentOnTop(
    const std::shared_ptr<ui::ViewController>& controller, bool animated) {
  // A file dialog would hide the session's end, and its picker, going once it answers, would
  // take the alert with it: it closes first (its picker then leaves, which is waited for below).
  if (controller == failureAlert_.lock()) ui::FileChooser::closeOpenDialogs();
  // Over whatever the screen presents (the overlay, the plan library), once any transition that
  // is running has finished; not at all once the leave began.
  std::shared_ptr<ui::ViewController> top = shared_from_this();
  while (auto presented = top->presentedViewController()) top = presented;
  // Tries again a little later with the whole search repeated, because another controller may be
  // in front by then. The closure owns the controller, which keeps a waiting alert alive. The
  // retries end when the presentation works, the screen is gone or the leave has begun.
  if (top->isBeingPresented() || top->isBeingDismissed() || !view()->window()) {
    std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
    base::DispatchQueue::main().after(0.05, [weak, controller, animated] {
      if (auto self = weak.lock(); self && !self->leaving_)
        self->presentOnTop(controller, animated);
    });
    return;
  }
  top->present(controller, animated);
}

void StreamRuntimeViewController::hostOSDidChange(int64_t hostOS) {
  onMain([hostOS](StreamRuntimeViewController& self) {
    // Changed in memory only; the value is written with the next store of the settings, at the
    // latest when the screen leaves.
    self.settings()->setHostOS(Settings::normalizeHostOS(hostOS));
    self.updateComputerKeyboardHostOS();
  });
}

void StreamRuntimeViewController::updateComputerKeyboardHostOS() {
  computerKeyboardView()->setHostOS(settings()->hostOS());
}

void StreamRuntimeViewController::rumble(uint16_t controller, uint16_t lowFreqMotor,
                                         uint16_t highFreqMotor) {
  Log(1, "Rumble on gamepad %d: %04x %04x", controller, lowFreqMotor, highFreqMotor);
  // Called on the transport's thread; the controllers take it there.
  if (leaving_) return;
  // Reads the member and not the getter, which would build the controller support on the
  // transport's thread. The pointer is copied under the lock and used outside it: the copy keeps
  // the object alive, and the main thread is not held up for the length of the rumble.
  std::shared_ptr<ControllerSupport> support;
  {
    std::lock_guard guard(controllerSupportLock_);
    support = controllerSupport_;
  }
  // A rumble that raced the leave finds the controllers let go and does nothing.
  if (support) support->rumble(controller, lowFreqMotor, highFreqMotor);
}

void StreamRuntimeViewController::videoContentShown() {
  onMain([](StreamRuntimeViewController& self) {
    // The spinner is set to hide when stopped, so this also takes it off the picture. Further
    // reports change nothing.
    if (self.indicator_) self.indicator_->stopAnimating();
  });
}

// Turns a cursor report into an image, or into nothing when the data is null or a side is out of
// range. The data must hold the header and then width * 4 * height bytes, as no length comes with
// it.
std::optional<gfx::Image> StreamRuntimeViewController::cursorImageFromReport(const char* data,
                                                                             int32_t width,
                                                                             int32_t height,
                                                                             double scale) {
  // The sides are checked before anything is multiplied or allocated, so kMaxCursorSide also
  // limits the size of the buffer below.
  if (!data || width <= 0 || height <= 0 || width > kMaxCursorSide || height > kMaxCursorSide) {
    return std::nullopt;
  }
  constexpr size_t kHeader = 54;
  // Four bytes to a pixel with no padding between rows: a cursor of 32 by 32 has a stride of 128
  // and 4096 bytes of pixels, read from byte 54 on.
  const size_t stride = size_t(width) * 4;
  const size_t rows = size_t(height);
  // The rows come bottom first; turned upright while copied.
  std::vector<uint8_t> pixels(stride * rows);
  const auto* source = reinterpret_cast<const uint8_t*>(data) + kHeader;
  // With three rows, row 0 is copied from source row 2, row 1 from row 1 and row 2 from row 0.
  for (size_t row = 0; row < rows; ++row) {
    std::memcpy(pixels.data() + row * stride, source + (rows - 1 - row) * stride, stride);
  }
  return gfx::Image::fromPixels(width, height, pixels, stride, scale > 0 ? scale : 1);
}

// Splits a report into image and position. A report without data moves the cursor only; its own
// hot spot is ignored and that of the last report with data is used again. reportHotSpot_ is used
// on the reporting thread, while the main queue works with its own copy in lastCursorHotSpot_.
void StreamRuntimeViewController::updateCursorWithData(const char* data, const char*, int32_t width,
                                                       int32_t height, int32_t hotSpotX,
                                                       int32_t hotSpotY, int32_t pointX,
                                                       int32_t pointY) {
  if (leaving_) return;
  if (data) {
    reportHotSpot_ = gfx::Point(hotSpotX, hotSpotY);
    updateCursorImage(data, width, height, hotSpotX, hotSpotY);
  }
  // Queued after the image, so the position is drawn with the size that came in the same report.
  updateCursorPos(gfx::Point(pointX, pointY), reportHotSpot_);
}

void StreamRuntimeViewController::updateCursorImage(const char* data, int32_t width, int32_t height,
                                                    int32_t hotX, int32_t hotY) {
  // The rows are turned and copied on the calling thread, while the report's memory is still
  // there; only the finished image travels to the main queue.
  std::optional<gfx::Image> image =
      cursorImageFromReport(data, width, height, ui::Screen::mainScreen()->scale());
  // A refused image leaves the previous one on screen with its size. The position in the same
  // report is still applied.
  if (!image) return;
  onMain([image = std::move(*image), width, height, hotX, hotY](StreamRuntimeViewController& self) {
    self.lastRemoteCursorSize_ = gfx::Size(width, height);
    self.lastCursorHotSpot_ = gfx::Point(hotX, hotY);
    self.hasRemoteCursorSize_ = true;
    const std::shared_ptr<VirtualMouseCursor>& cursor = self.streamCursor();
    // The new size was stored just above, so currentRenderedCursorSize() already answers for this
    // image.
    cursor->updateCursorImage(image,
                              gfx::Rect(cursor->frame().origin, self.currentRenderedCursorSize()));
    self.refreshCursorFrameFromStoredState();
  });
}

void StreamRuntimeViewController::updateCursorPos(gfx::Point point, gfx::Point hotSpot) {
  onMain([point, hotSpot](StreamRuntimeViewController& self) {
    self.lastRemoteCursorPoint_ = point;
    self.lastCursorHotSpot_ = hotSpot;
    self.hasRemoteCursorPoint_ = true;
    self.refreshCursorFrameFromStoredState();
  });
}

void StreamRuntimeViewController::updateCursorMode(uint8_t mode) {
  onMain([mode](StreamRuntimeViewController& self) {
    self.hostCursorVisible_ = mode != 0;
    self.updateEffectiveStreamCursorVisibility();
  });
}

void StreamRuntimeViewController::updateDisplayWidth(int32_t width, int32_t height) {
  onMain([width, height](StreamRuntimeViewController& self) {
    // The cursor's place and size are scaled against this size, so a change of it moves everything
    // derived from it. The two settings are kept in memory here and stored on leaving.
    self.displaySize_ = gfx::Size(width, height);
    self.settings()->setWidth(width);
    self.settings()->setHeight(height);
    self.streamView()->updateDisplaySize(self.displaySize_);
    self.refreshScaledVideoRegion();
    self.syncTouchVirtualMouseState();
  });
}

// ---------------------------------------------------------------------------------------------
// Cursor

gfx::Size StreamRuntimeViewController::currentRenderedCursorSize() const {
  // Used until the size of both the cursor and the host's display is known. After that the size is
  // scaled as the picture is: a cursor 32 wide on a display 1920 wide, shown in a picture 960
  // wide, becomes 16.
  gfx::Size size(32, 32);
  if (hasRemoteCursorSize_ && positive(displaySize_)) {
    size = gfx::Size(lastRemoteCursorSize_.width * scaledVideoSize_.width / displaySize_.width,
                     lastRemoteCursorSize_.height * scaledVideoSize_.height / displaySize_.height);
  }
  // A viewport scale below 1 counts as 1, so zooming out never shrinks the cursor below its size
  // in the picture; at scale 2 the 16 from above becomes 32. The last step keeps each side at 1 or
  // more, so the frame is not empty.
  const double scale = streamView_ ? std::max(1.0, streamView_->currentViewportScale()) : 1.0;
  return gfx::Size(std::max(1.0, size.width * scale), std::max(1.0, size.height * scale));
}

// Scales the hot spot by the same factors as the size, so the two stay in step: x = 8 on a display
// 1920 wide, in a picture 960 wide at scale 2, gives 8 * 960 / 1920 * 2 = 8. There is no lower
// limit here, because a hot spot in the corner is rightly 0.
gfx::Point StreamRuntimeViewController::currentRenderedCursorHotSpotOffset() const {
  if (!hasRemoteCursorSize_ || !positive(displaySize_)) return {};
  const double scale = streamView_ ? std::max(1.0, streamView_->currentViewportScale()) : 1.0;
  return gfx::Point(lastCursorHotSpot_.x * scaledVideoSize_.width / displaySize_.width * scale,
                    lastCursorHotSpot_.y * scaledVideoSize_.height / displaySize_.height * scale);
}

// Places the cursor from the last stored host position, so a layout or viewport change can redraw
// it without a new report. Without a position, a display size or a picture size it returns early;
// the last two are also divisors or factors below.
void StreamRuntimeViewController::refreshCursorFrameFromStoredState() {
  if (!hasRemoteCursorPoint_ || !positive(displaySize_) || !positive(scaledVideoSize_)) return;
  // The image's corner in the picture, as the host point less the hot spot. For point (1000, 500),
  // hot spot (8, 4), a display of 1920 by 1080 and a picture of 960 by 540 this is (992 / 1920 *
  // 960, 496 / 1080 * 540), which is (496, 248).
  const gfx::Point picture((lastRemoteCursorPoint_.x - lastCursorHotSpot_.x) / displaySize_.width *
                               scaledVideoSize_.width,
                           (lastRemoteCursorPoint_.y - lastCursorHotSpot_.y) / displaySize_.height *
                               scaledVideoSize_.height);
  // Without a mapper the picture's own origin is added and that is all. With one, the mapper's
  // answer replaces the sum.
  gfx::Point viewPoint(picture.x + scaledVideoOrigin_.x, picture.y + scaledVideoOrigin_.y);
  if (auto mapper = streamView()->viewportMapper()) {
    viewPoint =
        mapper->mapVideoPointToViewPoint(picture, gfx::Rect(scaledVideoOrigin_, scaledVideoSize_));
  }
  streamView()->updateObservedCursorLocation(viewPoint);
  streamCursor()->setFrame(gfx::Rect(viewPoint, currentRenderedCursorSize()));
  updateEffectiveStreamCursorVisibility();
}

void StreamRuntimeViewController::handleLocalCursorPrediction(gfx::Point viewPoint,
                                                              gfx::Point videoPoint) {
  // The corner of the image is the predicted point less the hot spot in view units. The stream
  // view is told the same corner, as it is for positions that come from the host.
  const gfx::Point offset = currentRenderedCursorHotSpotOffset();
  const gfx::Point origin(viewPoint.x - offset.x, viewPoint.y - offset.y);
  streamView()->updateObservedCursorLocation(origin);
  streamCursor()->setFrame(gfx::Rect(origin, currentRenderedCursorSize()));
  updateEffectiveStreamCursorVisibility();
  if (positive(displaySize_) && positive(scaledVideoSize_)) {
    // The reverse of the sum in refreshCursorFrameFromStoredState(), kept so that a later refresh
    // starts from the prediction. With the numbers there, video point (496, 248) is stored as (992
    // + 8, 496 + 4), which is (1000, 500).
    lastRemoteCursorPoint_ = gfx::Point(
        videoPoint.x / scaledVideoSize_.width * displaySize_.width + lastCursorHotSpot_.x,
        videoPoint.y / scaledVideoSize_.height * displaySize_.height + lastCursorHotSpot_.y);
    hasRemoteCursorPoint_ = true;
  }
}

// The host and the expanded virtual mouse can each hide the cursor. They keep separate flags that
// are joined here, so the end of one reason cannot show a cursor that the other still hides.
void StreamRuntimeViewController::updateEffectiveStreamCursorVisibility() {
  streamCursor()->setHidden(!(hostCursorVisible_ && !forceHideCursorForVirtualMouse_));
}

// ---------------------------------------------------------------------------------------------
// Keyboard panel

const std::shared_ptr<ui::View>& StreamRuntimeViewController::keyboardPanel() {
  // This getter and computerKeyboardView() share one builder, which makes the panel with all its
  // parts. Whichever is asked first builds everything.
  if (!keyboardPanel_) buildKeyboardPanel();
  return keyboardPanel_;
}

const std::shared_ptr<StreamComputerKeyboardView>&
StreamRuntimeViewController::computerKeyboardView() {
  if (!computerKeyboardView_) buildKeyboardPanel();
  return computerKeyboardView_;
}

// Builds the parts without frames; layoutKeyboardPanel() gives them their places once the panel
// has a superview. The panel starts hidden.
void StreamRuntimeViewController::buildKeyboardPanel() {
  keyboardPanel_ = std::make_shared<ui::View>();
  keyboardPanel_->setBackgroundColor(kPanelBackground);
  keyboardPanel_->setClipsToBounds(true);
  keyboardPanel_->setHidden(true);
  keyboardPanel_->setAccessibilityIdentifier("stream.keyboardPanel");

  keyboardTabBar_ = std::make_shared<ui::View>();
  keyboardTabBar_->setBackgroundColor(kTabBarBackground);
  keyboardPanel_->addSubview(keyboardTabBar_);

  std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
  // The flag is captured by value, so each button remembers which keyboard it stands for and the
  // two tabs share one piece of code.
  auto tab = [&](const char* title, bool computer) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
    button->setTitle(std::string(title));
    button->setFont(gfx::Font::system(17, gfx::FontWeight::kSemibold));
    button->setTitleColor(kTabTitle);
    button->setTitleColor(kTabSelected, ui::kControlStateSelected);
    button->addAction(
        [weak, computer](ui::Control&, const ui::Event*) {
          if (auto self = weak.lock()) self->selectComputerKeyboard(computer);
        },
        ui::kControlEventTouchUpInside);
    keyboardTabBar_->addSubview(button);
    return button;
  };
  imeTab_ = tab("输入法", false);
  computerTab_ = tab("电脑键盘", true);
  // How the two marks start out does not matter to the user: showing the panel runs
  // selectComputerKeyboard(), which sets both.
  imeIndicator_ = std::make_shared<ui::View>();
  imeIndicator_->setBackgroundColor(kTabSelected);
  imeIndicator_->setHidden(true);
  computerIndicator_ = std::make_shared<ui::View>();
  computerIndicator_->setBackgroundColor(kTabSelected);
  keyboardTabBar_->addSubview(imeIndicator_);
  keyboardTabBar_->addSubview(computerIndicator_);

  closeButton_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  closeButton_->setTitle(std::string("×"));
  closeButton_->setBackgroundColor(kTabTitle);
  // Half of the side of 30 that layoutKeyboardPanel() gives the button, which makes it round. The
  // two numbers have to change together.
  closeButton_->layer()->setCornerRadius(15);
  closeButton_->setFont(gfx::Font::system(24));
  closeButton_->setTitleColor(kTabBarBackground);
  closeButton_->addAction(
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->hideKeyboardPanelAnimated(true);
      },
      ui::kControlEventTouchUpInside);
  keyboardTabBar_->addSubview(closeButton_);

  computerKeyboardView_ = StreamComputerKeyboardView::create();
  computerKeyboardView_->setHidden(true);
  keyboardPanel_->addSubview(computerKeyboardView_);
}

void StreamRuntimeViewController::layoutKeyboardPanel() {
  if (!keyboardPanel_ || !keyboardPanel_->superview()) return;
  const gfx::Rect bounds = view()->bounds();
  // Frames, not the transform: a slide in progress keeps its own offset.
  keyboardPanel_->setFrame(
      gfx::Rect(0, bounds.height() - kKeyboardPanelHeight, bounds.width(), kKeyboardPanelHeight));
  // With a width of 1000 the pair of tabs is 712 wide and starts at 144, so the tabs begin at 144
  // and 500 and are 356 wide each.
  const double width = bounds.width();
  keyboardTabBar_->setFrame(gfx::Rect(0, 0, width, kTabBarHeight));
  const double groupWidth = width * 0.712;
  const double groupX = (width - groupWidth) / 2;
  imeTab_->setFrame(gfx::Rect(groupX, 0, groupWidth / 2, kTabBarHeight));
  computerTab_->setFrame(gfx::Rect(groupX + groupWidth / 2, 0, groupWidth / 2, kTabBarHeight));
  // The marks are 56 and 72 wide, so 28 and 36 are their halves and centre them under the titles.
  // Their top lies at 42 - 6 - 2 = 34, which leaves 6 free below. At a width of 1000 this one runs
  // from 294 to 350.
  imeIndicator_->setFrame(gfx::Rect(imeTab_->frame().midX() - 28, kTabBarHeight - 6 - 2, 56, 2));
  computerIndicator_->setFrame(
      gfx::Rect(computerTab_->frame().midX() - 36, kTabBarHeight - 6 - 2, 72, 2));
  const double safeRight = width - view()->safeAreaInsets().right;
  // Measured from the safe edge and not from the panel's, so a cutout does not cover the button.
  // With a width of 1000 and a right inset of 44 it starts at 956 - 12 - 30 = 914.
  closeButton_->setFrame(gfx::Rect(safeRight - 12 - 30, (kTabBarHeight - 30) / 2, 30, 30));
  computerKeyboardView_->setFrame(
      gfx::Rect(0, kTabBarHeight, width, kKeyboardPanelHeight - kTabBarHeight));
}

void StreamRuntimeViewController::showKeyboardPanelSelectingComputer(bool computer) {
  // Set before anything else: a slide-out that is still running reads this flag when it ends, and
  // then leaves the panel alone.
  keyboardPanelVisible_ = true;
  const std::shared_ptr<ui::View>& panel = keyboardPanel();
  panel->setHidden(false);
  panel->setAlpha(1);
  std::shared_ptr<ui::View> root = view();
  // The keyboard panel goes over the game panel and the mouse overlay, and the menu over that, so
  // the menu can still close it.
  root->bringSubviewToFront(panel);
  if (floatingMenu_) root->bringSubviewToFront(floatingMenu_);
  selectComputerKeyboard(computer);
  // Starts one panel height lower and slides up to identity. Only the transform is animated, so a
  // layout pass during the slide can set the frame without disturbing it.
  panel->setTransform(gfx::AffineTransform::translation(0, kKeyboardPanelHeight));
  ui::View::animate(0.16, 0, ui::kAnimationOptionCurveEaseOut,
                    [panel] { panel->setTransform(gfx::AffineTransform::identity()); });
}

void StreamRuntimeViewController::hideKeyboardPanelAnimated(bool animated) {
  // Cleared first, because the end of the animation below decides by this flag whether the panel
  // is still meant to go.
  keyboardPanelVisible_ = false;
  // Whatever the PC keyboard holds comes up on the host with the panel.
  if (computerKeyboardView_) computerKeyboardView_->releaseAllModifiers();
  if (streamView_) streamView_->hideKeyboard();
  // The closures own the panel itself, so the animation can end properly even when the screen has
  // gone in the meantime.
  std::shared_ptr<ui::View> panel = keyboardPanel();
  auto finish = [panel] {
    panel->setHidden(true);
    panel->setTransform(gfx::AffineTransform::identity());
  };
  if (!animated) {
    finish();
    return;
  }
  std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
  ui::View::animate(
      0.12, 0, ui::kAnimationOptionCurveEaseIn,
      [panel] {
        panel->setTransform(gfx::AffineTransform::translation(0, kKeyboardPanelHeight));
        panel->setAlpha(0);
      },
      [panel, weak, finish](bool) {
        // Restored whether or not the panel was shown again, since the slide-out faded it to 0.
        panel->setAlpha(1);
        // Shown again while it slid away: the new showing wins.
        auto self = weak.lock();
        if (self && self->keyboardPanelVisible_) return;
        finish();
      });
}

void StreamRuntimeViewController::toggleKeyboardPanel() {
  // Goes by the state last asked for and not by what is visible, so a tap during the slide-out
  // brings the panel back. It opens on the input method tab.
  if (keyboardPanelVisible_) {
    hideKeyboardPanelAnimated(true);
  } else {
    showKeyboardPanelSelectingComputer(false);
  }
}

void StreamRuntimeViewController::selectComputerKeyboard(bool computer) {
  computerKeyboardSelected_ = computer;
  // Called for its side effect: it builds the panel, and with it the tabs and marks that the next
  // lines use.
  keyboardPanel();
  imeTab_->setSelected(!computer);
  computerTab_->setSelected(computer);
  imeIndicator_->setHidden(computer);
  computerIndicator_->setHidden(!computer);
  computerKeyboardView_->setHidden(!computer);
  // One keyboard at a time. Each branch puts the other one away, and leaving the PC keyboard
  // releases its modifiers, which would otherwise stay down on the host with no key in view to
  // lift them. The host system is passed again because it may have changed while the keyboard was
  // hidden.
  if (computer) {
    streamView()->hideKeyboard();
    computerKeyboardView_->setHostOS(settings()->hostOS());
  } else {
    computerKeyboardView_->releaseAllModifiers();
    streamView()->showKeyboard();
  }
}

// ---------------------------------------------------------------------------------------------
// Virtual mouse

void StreamRuntimeViewController::syncTouchVirtualMouseState() {
  // Needs both the user's switch and a touch mode that supports it. The switch itself is not
  // changed by an unsuitable mode, so the virtual mouse returns with the next suitable one.
  const bool enabled = settings()->touchVirtualMouseEnabled() &&
                       supportsTouchVirtualMouseForTouchMode(settings()->touchMode());
  const std::shared_ptr<TouchVirtualMouseOverlayView>& overlay = touchVirtualMouseOverlay();
  overlay->setVirtualMouseEnabled(enabled, false);
  overlay->syncLayoutToCurrentBounds();
  positionTouchVirtualMouseOverlayBelowFloatingMenu();
}

void StreamRuntimeViewController::positionTouchVirtualMouseOverlayBelowFloatingMenu() {
  // Builds the overlay if there is none. refreshInputContainerMode() and
  // detachGamePanelFromHierarchy() therefore test the member before they call this.
  std::shared_ptr<ui::View> root = view();
  const std::shared_ptr<TouchVirtualMouseOverlayView>& overlay = touchVirtualMouseOverlay();
  if (overlay->superview() != root) root->addSubview(overlay);
  if (floatingMenu_ && floatingMenu_->superview() == root) {
    // The two calls together leave the menu in front and the overlay directly under it, wherever
    // each was before. Without a menu the overlay itself goes to the front.
    root->insertSubviewBelow(overlay, floatingMenu_);
    root->bringSubviewToFront(floatingMenu_);
  } else {
    root->bringSubviewToFront(overlay);
  }
}

gfx::Rect StreamRuntimeViewController::touchVirtualMouseOverlayActiveBounds(
    TouchVirtualMouseOverlayView&) {
  // The overlay is kept to the picture, converted to this view's coordinates. Without a picture,
  // or when the conversion gives an empty rectangle, the whole view is the limit, so the area is
  // not reduced to nothing.
  const gfx::Rect bounds = view()->bounds();
  const gfx::Rect region = streamView()->currentVideoRegion();
  if (region.isEmpty()) return bounds;
  const gfx::Rect converted = streamView()->convertRect(region, view().get());
  return converted.isEmpty() ? bounds : converted;
}

void StreamRuntimeViewController::touchVirtualMouseOverlayMoveCursorToViewPoint(
    TouchVirtualMouseOverlayView&, gfx::Point point) {
  streamView()->updateCursorLocation(view()->convertPoint(point, streamView().get()), false);
}

void StreamRuntimeViewController::touchVirtualMouseOverlaySetMouseButton(
    TouchVirtualMouseOverlayView&, int32_t button, bool pressed) {
  transport().vivuv_send_mouse_button(pressed ? 7 : 8, button);
}

int16_t StreamRuntimeViewController::scrollAmountForTransport(double amount) {
  // Tested first, because clamp lets NaN through and converting NaN to an integer is undefined.
  if (std::isnan(amount)) return 0;
  // Clamped before the conversion, since a value outside the range of int16_t could not be
  // converted either: 40000 becomes 32767. Halves then round to the even neighbour, so 2.5 gives 2
  // and 3.5 gives 4.
  const double clamped = std::clamp(amount, -32768.0, 32767.0);
  return int16_t(std::nearbyint(clamped));  // the default rounding mode: half to even
}

void StreamRuntimeViewController::touchVirtualMouseOverlayScrollByAmount(
    TouchVirtualMouseOverlayView&, double amount) {
  const int16_t value = scrollAmountForTransport(amount);
  // Amounts that round to 0, such as 0.4 or 0.5, are not sent.
  if (value != 0) transport().vivuv_send_scroll_amount(value);
}

void StreamRuntimeViewController::touchVirtualMouseOverlayExpandedStateDidChange(
    TouchVirtualMouseOverlayView&, bool expanded) {
  forceHideCursorForVirtualMouse_ = expanded;
  updateEffectiveStreamCursorVisibility();
}

// ---------------------------------------------------------------------------------------------
// Settings overlay

void StreamRuntimeViewController::presentSettingsOverlayIfPossible() {
  // Returns without a word when the screen is not in a state to present. A tap on the menu during
  // a transition is simply lost and can be repeated.
  if (leaving_ || !isViewLoaded() || !view()->window() || isBeingPresented() ||
      isBeingDismissed()) {
    return;
  }
  // One presentation at a time from here, so a second tap does not stack another overlay on the
  // first.
  if (presentedViewController()) return;
  auto overlay = std::make_shared<StreamSettingsViewController>();
  overlay->setDelegate(std::shared_ptr<StreamSettingsDelegate>(self(), this));
  overlay->setSessionState(sessionState_);
  present(overlay, true);
}

bool StreamRuntimeViewController::storeSettings() { return settings()->storeSettings(); }

// The common path of the menu's choices. The answer is true when the change was stored; otherwise
// an alert is put up and the answer is false, on which callers that tell the session about a
// choice must not do so.
bool StreamRuntimeViewController::storeChangedSetting(
    bool intoPlan, const std::function<void(Settings&)>& change) {
  std::function<bool()> plan;
  // Given only for choices that a control plan also holds, such as the mouse speed; the bitrate,
  // for one, passes false. An empty function means that there is no plan to write.
  if (intoPlan) plan = [this] { return persistCurrentSettingsIntoSelectedKeyboardPlan(); };
  auto alert = storeSettingsChange(*settings(), change, plan);
  if (!alert) return true;
  // The open menu is shown the settings again, so its control goes back from the refused value.
  // The cast gives null when something else, or nothing, is presented.
  if (auto menu =
          std::dynamic_pointer_cast<StreamSettingsViewController>(presentedViewController())) {
    menu->showSettings(*settings());
  }
  presentOnTop(alert, true);
  return false;
}

void StreamRuntimeViewController::applyResolution(std::optional<int64_t> resolution, int64_t type) {
  settings()->setResolution(resolution);
  streamManager()->didSelectResolutionType(type);
}

// Each choice below reaches the stream and says so only once it is stored: on a refused write
// the stream goes on as before, as the menu shows it again.
void StreamRuntimeViewController::applyBitrate(int64_t mode, int64_t mbps,
                                               const std::string& toast) {
  if (!storeChangedSetting(false, [=](Settings& s) {
        s.setVideoQualityMode(mode);
        s.setBitrate(mbps);
      })) {
    return;
  }
  streamManager()->didSelectVideoQualityMode(mode, mbps);
  showSettingsMessage(toast);
}

void StreamRuntimeViewController::bitrateAsCustomMbps(int64_t mbps) {
  // Limited once, up front, so the stored value, the session and the message all carry the same
  // number.
  const int64_t m = Settings::clampedCustomBitrateMbps(mbps);
  if (!storeChangedSetting(false, [m](Settings& s) {
        s.setVideoQualityMode(StreamVideoQualityModeCustom);
        s.setCustomBitrateMbps(m);
        s.setBitrate(m);
      })) {
    return;
  }
  streamManager()->didSelectVideoQualityMode(StreamVideoQualityModeCustom, m);
  showSettingsMessage("已切换到自定义 " + std::to_string(m) + "M");
}

void StreamRuntimeViewController::applyFrames(int64_t framerate, int64_t type,
                                              const std::string& toast) {
  if (!storeChangedSetting(false, [framerate](Settings& s) { s.setFramerate(framerate); })) return;
  streamManager()->didSelectFramesType(type);
  showSettingsMessage(toast);
}

void StreamRuntimeViewController::framesAsAutoFPS() {
  // Stores 0 and not the rate of the moment, so the rate can be worked out afresh later; the
  // message names what automatic comes to now.
  applyFrames(0, 0,
              "已切换到自动帧率 (" + std::to_string(Settings::automaticFrameRateValue()) + " fps)");
}

void StreamRuntimeViewController::applyStoredDisplayMode(int64_t displayMode) {
  if (!storeChangedSetting(false, [displayMode](Settings& s) { s.setDisplayMode(displayMode); })) {
    return;
  }
  applyDisplayMode(displayMode);
}

void StreamRuntimeViewController::applyTouchMode(int64_t touchMode) {
  if (!storeChangedSetting(false, [touchMode](Settings& s) { s.setTouchMode(touchMode); })) return;
  // The input parts follow only after the store has succeeded. The container refresh comes first
  // and also re-evaluates the zoom rule, which depends on the touch mode; the view, the session,
  // the host and the virtual mouse come after it.
  refreshInputContainerMode();
  streamView()->updateMouseMode();
  streamManager()->didSelectTouchMode(settings()->touchMode());
  syncHostInputSimulationTypeIfNeeded();
  syncTouchVirtualMouseState();
}

void StreamRuntimeViewController::mouseInputTypeChanged(int64_t type) {
  if (!storeChangedSetting(false, [type](Settings& s) { s.setMouseInputType(type); })) return;
  syncHostInputSimulationTypeIfNeeded();
}

// Each change below is applied as it ends up stored: on a refused write the setting goes back.
void StreamRuntimeViewController::touchVirtualMouseEnabledChanged(bool enabled) {
  storeChangedSetting(false, [enabled](Settings& s) { s.setTouchVirtualMouseEnabled(enabled); });
  syncTouchVirtualMouseState();
}

void StreamRuntimeViewController::mouseSpeedMultiplierChanged(double multiplier) {
  const auto speed = float(multiplier);
  // One multiplier sets three values, so the sensitivities of both axes go back to being equal
  // when it changes.
  storeChangedSetting(true, [speed](Settings& s) {
    s.setMouseSpeedMultiplier(speed);
    s.setMouseXSensitivity(speed);
    s.setMouseYSensitivity(speed);
  });
}

void StreamRuntimeViewController::impactFeedback(bool enabled) {
  storeChangedSetting(true, [enabled](Settings& s) { s.setImpactFeedbackEnabled(enabled); });
  // Reads the setting back and does not use the argument, so a refused change gives the panel the
  // old value. The getter builds the panel if it was never used, which does not show it.
  gamePanelVC()->applyImpactFeedbackEnabled(settings()->impactFeedbackEnabled());
}

void StreamRuntimeViewController::floatingAlphaPercent(double alpha) {
  storeChangedSetting(false, [alpha](Settings& s) { s.setFloatingMenuAlpha(float(alpha)); });
  floatingMenu()->applyConfiguredAlpha(settings()->floatingMenuAlpha());
}

void StreamRuntimeViewController::gameButtonAlphaPercent(double alpha) {
  storeChangedSetting(true, [alpha](Settings& s) { s.setGameButtonAlpha(float(alpha)); });
  gamePanelVC()->applyButtonAlpha(settings()->gameButtonAlpha());
}

void StreamRuntimeViewController::virtualMouseMoveModeChanged(int64_t mode) {
  storeChangedSetting(true, [mode](Settings& s) { s.setVirtualMouseMoveMode(mode); });
  gamePanelVC()->applyVirtualMouseMoveMode(settings()->virtualMouseMoveMode());
}

void StreamRuntimeViewController::virtualMouseControlAreaChanged(int64_t area) {
  storeChangedSetting(true, [area](Settings& s) { s.setVirtualMouseControlArea(area); });
  gamePanelVC()->applyVirtualMouseControlArea(settings()->virtualMouseControlArea());
}

void StreamRuntimeViewController::autoHideVirtualKeysChanged(bool enabled) {
  storeChangedSetting(true, [enabled](Settings& s) { s.setAutoHideVirtualKeys(enabled); });
  gamePanelVC()->applyAutoHideEnabled(settings()->autoHideVirtualKeys());
}

void StreamRuntimeViewController::disableGameClickChanged(bool disabled) {
  storeChangedSetting(true, [disabled](Settings& s) { s.setDisableGameClick(disabled); });
  gamePanelVC()->applyDisableGameClick(settings()->disableGameClick());
}

void StreamRuntimeViewController::disableZoomChanged(bool disabled) {
  storeChangedSetting(true, [disabled](Settings& s) { s.setDisableZoom(disabled); });
  updateScrollViewZoomConstraintsForCurrentGamePanelState();
}

// The zoom rule. Its own container is never on screen, so it holds the picture itself: the
// renderer's local zoom stays at 1x while the rule is locked.
void StreamRuntimeViewController::updateScrollViewZoomConstraintsForCurrentGamePanelState() {
  if (!streamManager_) return;  // built on the first display-mode step, unlocked
  // All three conditions are needed. This is therefore called again after a change to any of them:
  // the touch mode, the zoom setting, or the game panel coming or going.
  const bool locked = settings()->touchMode() == StreamTouchModeTouch &&
                      settings()->disableZoom() && isGamePanelVisible();
  streamManager_->setLocalViewportZoomLocked(locked);
}

void StreamRuntimeViewController::selectVirtualKeyboardLayout() { presentKeyboardPlanLibrary(); }

void StreamRuntimeViewController::presentKeyboardPlanLibrary() {
  if (leaving_) return;
  auto library = std::make_shared<VirtualControlLayoutLibraryViewController>();
  std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
  // The plan handed over is the store's current one, which the re-apply reads anyway.
  library->setPlanAppliedHandler([weak](std::shared_ptr<VirtualControlLayoutPlan>) {
    if (auto self = weak.lock()) self->applyCurrentKeyboardPlanToSession();
  });
  // The game panel gives way to an editor opened from the library and returns only if it was there
  // before. The flag is cleared after the return, so a second report of a closed editor does not
  // show the panel again.
  library->setLayoutEditorVisibilityHandler([weak](bool visible) {
    auto self = weak.lock();
    if (!self) return;
    if (visible) {
      self->gamePanelWasVisibleForEditor_ = self->isGamePanelVisible();
      if (self->gamePanelWasVisibleForEditor_) self->hideGamePanelImmediately();
    } else if (self->gamePanelWasVisibleForEditor_) {
      self->showGamePanel();
      self->gamePanelWasVisibleForEditor_ = false;
    }
  });
  auto navigation = std::make_shared<ui::NavigationController>(library);
  navigation->setNavigationBarHidden(true);
  // Presented over the screen with a clear background, so the stream stays visible behind the
  // library.
  navigation->setModalPresentationStyle(ui::ModalPresentationStyle::kOverFullScreen);
  navigation->view()->setBackgroundColor(gfx::Color::kClear);
  present(navigation, true);
}

void StreamRuntimeViewController::presentKeyboardPlanEditorWithPlan(
    const VirtualControlLayoutPlan* plan) {
  if (leaving_) return;
  auto editor = std::make_shared<VirtualControlLayoutEditorViewController>(plan);
  std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
  // The answer tells the editor whether the plan was saved: false when the screen has gone, when
  // there is no plan or when the store refuses. The session takes the plan up only after the store
  // has it, because it reads the current plan from there.
  editor->setSaveHandler([weak](std::shared_ptr<VirtualControlLayoutPlan> saved) {
    auto self = weak.lock();
    if (!self || !saved) return false;
    if (!VirtualControlLayoutStore::upsertPlan(saved.get(), true)) return false;
    self->applyCurrentKeyboardPlanToSession();
    return true;
  });
  auto navigation = std::make_shared<ui::NavigationController>(editor);
  navigation->setModalPresentationStyle(ui::ModalPresentationStyle::kFullScreen);
  present(navigation, true);
}

void StreamRuntimeViewController::presentKeyboardLayoutEditorWithPlan(
    const VirtualControlLayoutPlan* plan) {
  if (leaving_) return;
  auto editor = std::make_shared<StreamKeyboardLayoutEditorViewController>(plan);
  // Remembered before the panel is hidden and captured by value below, so the dismiss handler
  // restores the state from before the editor opened.
  const bool panelWasShown = isGamePanelVisible();
  if (panelWasShown) hideGamePanelImmediately();
  std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
  editor->setSaveHandler([weak](std::shared_ptr<VirtualControlLayoutPlan> saved) {
    auto self = weak.lock();
    if (!self || !saved) return false;
    if (!VirtualControlLayoutStore::upsertPlan(saved.get(), true)) return false;
    self->applyCurrentKeyboardPlanToSession();
    return true;
  });
  editor->setDismissHandler([weak, panelWasShown] {
    auto self = weak.lock();
    if (self && panelWasShown) self->showGamePanel();
  });
  auto navigation = std::make_shared<ui::NavigationController>(editor);
  // The editor has its own toolbar.
  navigation->setNavigationBarHidden(true);
  navigation->setModalPresentationStyle(ui::ModalPresentationStyle::kFullScreen);
  present(navigation, true);
}

base::Value StreamRuntimeViewController::currentStreamMetrics() {
  // After the end the rate is reported as 0 whatever the session manager still counts, and the
  // "ended" key is present in this form only.
  if (sessionEnded_) return base::Value{{"status", statusText_}, {"fps", 0}, {"ended", true}};
  return base::Value{{"status", statusText_},
                     {"fps", streamManager_ ? streamManager_->currentFramesPerSecond() : 0}};
}

// ---------------------------------------------------------------------------------------------
// Control plans and the game panel

bool StreamRuntimeViewController::bootstrapKeyboardPlanSelectionIfNeeded() {
  // An existing selection is left alone and counts as success. Without one, a plan is made from
  // the settings, so a first session keeps the behaviour the user had set. False means that the
  // store refused the write.
  if (!VirtualControlLayoutStore::selectedPlanIdentifier().empty()) return true;
  std::shared_ptr<VirtualControlLayoutPlan> candidate =
      VirtualControlLayoutPlan::customPlanFromSettings(*settings());
  std::shared_ptr<VirtualControlLayoutPlan> fallback = VirtualControlLayoutPlan::defaultPlan();
  // Settings that match the default plan just select it, which avoids storing a second plan with
  // the same content.
  if (candidate->hasSameConfigurationAsPlan(fallback.get())) {
    return VirtualControlLayoutStore::selectPlanIdentifier(fallback->identifier());
  }
  candidate->setName("当前方案");
  return VirtualControlLayoutStore::upsertPlan(candidate.get(), true);
}

void StreamRuntimeViewController::applySelectedKeyboardPlanToSettings() {
  // Copies from the plan to the settings; persistCurrentSettingsIntoSelectedKeyboardPlan() goes
  // the other way. Without a current plan the settings stay as they are and are still stored.
  if (std::shared_ptr<VirtualControlLayoutPlan> plan = VirtualControlLayoutStore::currentPlan()) {
    plan->applyToSettings(*settings());
  }
  storeSettings();
}

// Works on a copy, so the plan passed in is not changed. Only the values that the settings menu
// controls are overwritten, and the rest of the copy, its layout included, stays. A null plan
// gives one made from the settings alone.
std::shared_ptr<VirtualControlLayoutPlan>
StreamRuntimeViewController::keyboardPlanByApplyingCurrentSettingsPreservingLayout(
    const VirtualControlLayoutPlan* plan) {
  const Settings& s = *settings();
  std::shared_ptr<VirtualControlLayoutPlan> updated =
      plan ? plan->copy() : VirtualControlLayoutPlan::customPlanFromSettings(s);
  updated->setMouseSpeedMultiplier(s.mouseSpeedMultiplier());
  updated->setMouseXSensitivity(s.mouseXSensitivity());
  updated->setMouseYSensitivity(s.mouseYSensitivity());
  updated->setButtonAlpha(s.gameButtonAlpha());
  updated->setImpactFeedbackEnabled(s.impactFeedbackEnabled());
  updated->setMouseMoveMode(s.virtualMouseMoveMode());
  updated->setControlArea(s.virtualMouseControlArea());
  updated->setAutoHideVirtualKeys(s.autoHideVirtualKeys());
  updated->setDisableGameClick(s.disableGameClick());
  updated->setDisableZoom(s.disableZoom());
  return updated;
}

// Writes the menu's values into the current plan and returns false only when the store refuses.
// With no current plan there is nothing to write, which counts as success.
bool StreamRuntimeViewController::persistCurrentSettingsIntoSelectedKeyboardPlan() {
  std::shared_ptr<VirtualControlLayoutPlan> current = VirtualControlLayoutStore::currentPlan();
  if (!current) return true;
  std::shared_ptr<VirtualControlLayoutPlan> updated =
      keyboardPlanByApplyingCurrentSettingsPreservingLayout(current.get());
  // A read-only plan is not overwritten. If nothing differs, nothing is written; if the result
  // equals the default plan, that one is selected; otherwise the values go into an editable plan
  // with a name of its own.
  if (current->isReadOnly()) {
    if (updated->hasSameConfigurationAsPlan(current.get())) return true;
    std::shared_ptr<VirtualControlLayoutPlan> fallback = VirtualControlLayoutPlan::defaultPlan();
    if (updated->hasSameConfigurationAsPlan(fallback.get())) {
      return VirtualControlLayoutStore::selectPlanIdentifier(fallback->identifier());
    }
    updated->setName("当前方案");
  } else {
    // The identifier is set to the current plan's, so the write goes to that plan and not to a new
    // one. An empty name gets a default one.
    updated->setIdentifier(current->identifier());
    updated->setName(current->name().empty() ? "自定义方案" : current->name());
  }
  // The copy may have taken the read-only mark along from its source, and a plan saved here has to
  // stay editable.
  updated->setReadOnly(false);
  return VirtualControlLayoutStore::upsertPlan(updated.get(), true);
}

const std::shared_ptr<VirtualGamepadPanelViewController>&
StreamRuntimeViewController::gamePanelVC() {
  // Building the panel does not show it. It shares the controller support with the stream view,
  // and the member is set before configureGamePanel(), which uses it directly.
  if (!gamePanelVC_) {
    gamePanelVC_ = std::make_shared<VirtualGamepadPanelViewController>();
    gamePanelVC_->setControllerSupport(controllerSupport());
    gamePanelVC_->view()->setFrame(view()->bounds());
    gamePanelVC_->view()->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                              ui::kAutoresizingFlexibleHeight);
    configureGamePanel();
  }
  return gamePanelVC_;
}

// Visible means being a child of this screen. That stays true while hideGamePanel() slides the
// panel out, and ends when detachGamePanelFromHierarchy() has run.
bool StreamRuntimeViewController::isGamePanelVisible() const {
  return gamePanelVC_ && gamePanelVC_->parent().get() == this;
}

void StreamRuntimeViewController::applyCurrentSettingsToGamePanel() {
  if (gamePanelVC_) configureGamePanel();
}

void StreamRuntimeViewController::configureGamePanel() {
  // The plan goes in first and the single settings after it, so the settings' values are the last
  // ones the panel is given. The panel must exist already.
  const Settings& s = *settings();
  std::shared_ptr<VirtualControlLayoutPlan> plan = VirtualControlLayoutStore::currentPlan();
  gamePanelVC_->applyKeyboardPlan(plan.get());
  gamePanelVC_->applyButtonAlpha(s.gameButtonAlpha());
  gamePanelVC_->applyImpactFeedbackEnabled(s.impactFeedbackEnabled());
  gamePanelVC_->applyVirtualMouseMoveMode(s.virtualMouseMoveMode());
  gamePanelVC_->applyVirtualMouseControlArea(s.virtualMouseControlArea());
  gamePanelVC_->applyAutoHideEnabled(s.autoHideVirtualKeys());
  gamePanelVC_->applyDisableGameClick(s.disableGameClick());
}

// The path a plan takes after it is chosen or saved: from the store into the settings, from there
// into the game panel if one was built, and last into the zoom rule, which reads the settings. The
// order follows those dependencies.
void StreamRuntimeViewController::applyCurrentKeyboardPlanToSession() {
  applySelectedKeyboardPlanToSettings();
  applyCurrentSettingsToGamePanel();
  updateScrollViewZoomConstraintsForCurrentGamePanelState();
}

void StreamRuntimeViewController::showGamePanel() {
  // The test of leaving_ matters for late calls: an editor's dismiss handler may run when the
  // screen is already on its way out.
  if (isGamePanelVisible() || leaving_) return;
  const std::shared_ptr<VirtualGamepadPanelViewController>& panel = gamePanelVC();
  std::shared_ptr<ui::View> panelView = panel->view();
  const double width = ui::Screen::mainScreen()->bounds().width();
  // Placed one screen width to the right, out of sight, and slid to x = 0 by the animation at the
  // end.
  panelView->setFrame(gfx::Rect(width, 0, view()->bounds().width(), view()->bounds().height()));
  applyCurrentSettingsToGamePanel();
  panel->prepareForDisplay();
  // The child is added before its view goes in and is told of its parent afterwards, the usual
  // order for a contained controller. isGamePanelVisible() is true from here on.
  addChild(panel);
  std::shared_ptr<ui::View> root = view();
  if (floatingMenu_ && floatingMenu_->superview() == root) {
    root->insertSubviewBelow(panelView, floatingMenu_);
  } else {
    root->addSubview(panelView);
  }
  panel->didMoveToParent(self());
  // The panel now lies directly under the menu, in front of the mouse overlay, so the overlay has
  // to be moved up between them again.
  positionTouchVirtualMouseOverlayBelowFloatingMenu();
  updateScrollViewZoomConstraintsForCurrentGamePanelState();
  ui::View::animate(0.25, [panelView] {
    gfx::Rect frame = panelView->frame();
    frame.origin.x = 0;
    panelView->setFrame(frame);
  });
}

void StreamRuntimeViewController::hideGamePanel() {
  if (!isGamePanelVisible()) return;
  std::shared_ptr<VirtualGamepadPanelViewController> panel = gamePanelVC_;
  // Done before the slide and not after it, so no passing state of the controls lives on while the
  // panel moves away.
  panel->suspendTransientState();
  std::shared_ptr<ui::View> panelView = panel->view();
  const double width = ui::Screen::mainScreen()->bounds().width();
  std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
  // The panel remains a child until the slide has ended. The view is owned by the closures, while
  // the screen is held weakly, so a screen that goes in the meantime is not kept alive for the
  // detaching.
  ui::View::animate(
      0.25,
      [panelView, width] {
        gfx::Rect frame = panelView->frame();
        frame.origin.x = width;
        panelView->setFrame(frame);
      },
      [weak](bool) {
        if (auto self = weak.lock()) self->detachGamePanelFromHierarchy();
      });
}

void StreamRuntimeViewController::hideGamePanelImmediately() {
  // Tests for a panel, not for a visible one: the transient state is suspended even when the panel
  // is off screen, and the detaching returns by itself when there is no parent.
  if (!gamePanelVC_) return;
  gamePanelVC_->suspendTransientState();
  detachGamePanelFromHierarchy();
}

void StreamRuntimeViewController::detachGamePanelFromHierarchy() {
  // The end of a slide-out and an immediate hide may both arrive here; the second finds no parent
  // and returns.
  if (!gamePanelVC_ || !gamePanelVC_->parent()) return;
  // The reverse of the order in showGamePanel(). The zoom rule is evaluated last, since
  // isGamePanelVisible() turns false only once the panel has left its parent.
  gamePanelVC_->willMoveToParent(nullptr);
  gamePanelVC_->view()->removeFromSuperview();
  gamePanelVC_->removeFromParent();
  if (touchVirtualMouseOverlay_) positionTouchVirtualMouseOverlayBelowFloatingMenu();
  updateScrollViewZoomConstraintsForCurrentGamePanelState();
}

void StreamRuntimeViewController::setGamePanelVisible(bool visible) {
  if (visible) {
    showGamePanel();
  } else {
    hideGamePanel();
  }
}

void StreamRuntimeViewController::toggleGamePanel() { setGamePanelVisible(!isGamePanelVisible()); }

// ---------------------------------------------------------------------------------------------
// Leaving and the application's state

void StreamRuntimeViewController::addNotificationHandlers() {
  auto& center = base::NotificationCenter::defaultCenter();
  std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
  // Registers for a notification from any sender. The handlers run directly in the post, without a
  // queue turn, and are skipped once the leave has begun.
  auto on = [&](const char* name, void (StreamRuntimeViewController::*handler)()) {
    observers_.push_back(center.addObserver(name, nullptr, [weak, handler](const auto&) {
      if (auto self = weak.lock(); self && !self->leaving_) ((*self).*handler)();
    }));
  };
  on(ui::Application::kWillResignActiveNotification,
     &StreamRuntimeViewController::applicationWillResignActive);
  on(ui::Application::kDidBecomeActiveNotification,
     &StreamRuntimeViewController::applicationDidBecomeActive);
  on(ui::Application::kDidEnterBackgroundNotification,
     &StreamRuntimeViewController::applicationDidEnterBackground);
  on(ui::Window::kVisibilityDidChangeNotification,
     &StreamRuntimeViewController::windowVisibilityChanged);
}

// Also drops the two observers of the stream view that viewDidLoad put into the same list. This
// can run from inside one of the handlers, as going to the background starts the leave, which
// calls this.
void StreamRuntimeViewController::removeNotificationHandlers() {
  for (base::ObserverToken& token : observers_) token.reset();
  observers_.clear();
}

bool StreamRuntimeViewController::shouldArmInactivityTimer() const {
  // Two conditions have to hold: the application is inactive and the window cannot be seen. A view
  // that is not loaded or has no window counts as unseen, and viewIfLoaded() avoids loading it
  // just to ask.
  if (!inactive_) return false;
  // A window still on screen is being watched, focused or not (a second monitor, typing in
  // another program); only an unseen one counts as left alone.
  std::shared_ptr<ui::Window> window = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
  return !(window && window->isVisibleOnScreen());
}

void StreamRuntimeViewController::applicationWillResignActive() {
  inactive_ = true;
  if (shouldArmInactivityTimer()) startInactiveTimer();
}

void StreamRuntimeViewController::applicationDidBecomeActive() {
  inactive_ = false;
  Log(1, "Stopping inactivity timer after becoming active again");
  stopInactiveTimer();
}

void StreamRuntimeViewController::windowVisibilityChanged() {
  if (shouldArmInactivityTimer()) {
    // A running timer is left alone, so repeated visibility reports do not push the timeout back;
    // it counts from the moment the screen was first left.
    if (!inactivityTimer_) startInactiveTimer();
  } else {
    stopInactiveTimer();
  }
}

void StreamRuntimeViewController::applicationDidEnterBackground() {
  Log(1, "Terminating stream immediately for backgrounding");
  stopInactiveTimer();
  backToMainFrame();
}

void StreamRuntimeViewController::startInactiveTimer() {
  // Drops an earlier timer first, so there is at most one and the timeout starts afresh.
  stopInactiveTimer();
  Log(1, "Starting inactivity termination timer");
  std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
  inactivityTimer_ = base::Timer::scheduledTimer(kInactivityTimeout, false, [weak](base::Timer&) {
    if (auto self = weak.lock()) {
      self->stopInactiveTimer();
      self->backToMainFrame();
    }
  });
}

void StreamRuntimeViewController::stopInactiveTimer() {
  if (!inactivityTimer_) return;
  inactivityTimer_->invalidate();
  inactivityTimer_.reset();
}

void StreamRuntimeViewController::backToMainFrame() {
  // Exit, "OK", the background and the timer may all ask; the first one leaves.
  if (leaving_.exchange(true)) return;

  // leaving_ is set from here on, which stops the queued reports, delayed presentations and
  // showGamePanel(). Hiding the panel also releases the PC keyboard's modifiers, which has to
  // happen while the session is still open.
  hideKeyboardPanelAnimated(false);
  // No dialog of the screen's outlives it.
  ui::FileChooser::closeOpenDialogs();
  // Every choice the menus offer was stored when made (and a refusal shown then); what is left
  // is the host's display size, which the next session learns again, so a refusal is only logged.
  if (!storeSettings()) {
    std::fprintf(stderr, "farview: the stream's settings could not be saved on leaving: %s\n",
                 base::KeyValueStore::lastWriteFailure().c_str());
  }
  setIdleTimerDisabled(false);
  postRotationAllowed(this, false);
  // Done before the parts are taken down, so that a notification posted meanwhile no longer
  // reaches this screen.
  removeNotificationHandlers();
  stopInactiveTimer();

  // Nothing stays held on the host: the virtual mouse's buttons, the stream view's keys,
  // buttons and touches, and the controllers come up before the session closes.
  if (touchVirtualMouseOverlay_) touchVirtualMouseOverlay_->setVirtualMouseEnabled(false, false);
  // Without an animation, since nothing would wait for its end. The panel was given the controller
  // support, so its state is suspended before that is cleaned up below.
  hideGamePanelImmediately();
  // The Bluetooth mouse client ends with the stream, before the session closes.
  if (streamView_) streamView_->stopBluetoothMouse();
  if (streamView_) streamView_->releaseAllInput();
  if (controllerSupport_) controllerSupport_->cleanup();
  // Last of the steps on the host's side, as the releases above need the session to carry them.
  if (streamManager_) streamManager_->stopStream();

  std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
  base::DispatchQueue::main().after(kPopDelay, [weak] {
    if (auto self = weak.lock()) {
      self->finishLeaving();
    } else {
      // Already taken off the stack (a logout returns to the page at once): the page is still
      // shown in portrait.
      turnDevice(ui::DeviceOrientation::kPortrait);
    }
  });
}

void StreamRuntimeViewController::finishLeaving() {
  // Whatever is still presented (overlay, alert) goes with the screen, not over the page. One
  // whose transition still runs cannot be dismissed yet (the dismissal would wait for it, and by
  // then the screen is off the stack and the alert stays over the page): the pop waits too.
  if (auto presented = presentedViewController();
      presented && (presented->isBeingPresented() || presented->isBeingDismissed())) {
    // Asks again until the transition has settled; each round looks afresh at what is presented.
    // The screen is held weakly, so the rounds end if it is taken off the stack and destroyed.
    std::weak_ptr<StreamRuntimeViewController> weak = weakSelf();
    base::DispatchQueue::main().after(0.05, [weak] {
      if (auto self = weak.lock()) self->finishLeaving();
    });
    return;
  }
  // Not animated, so it starts no transition that the pop on the next line would have to wait for.
  if (presentedViewController()) dismiss(false);
  if (auto navigation = navigationController()) navigation->popViewController(true);
  // Undoes the turn to landscape made in viewDidLoad. It runs even without a navigation
  // controller, so the device ends in portrait in either case.
  turnDevice(ui::DeviceOrientation::kPortrait);
}

}  // namespace farview
