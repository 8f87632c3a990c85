// The landscape stream screen: it owns one streaming session from the moment it is pushed until the
// user leaves it. It builds the stream view and its overlays (spinner, keyboard panel, floating
// virtual mouse, quick menu, drawn host cursor), starts the session, reacts to what the transport
// reports, applies the settings overlay's choices, and leaves in one way whatever the cause:
// backToMainFrame(), which lets go of everything held on the host before the session stops.
// Main thread only, except the transport callbacks, which hop to the main queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Lock.h"
#include "base/ObserverToken.h"
#include "base/Timer.h"
#include "gfx/Rect.h"
#include "kit/AppViewController.h"
#include "stream/input/ControllerSupport.h"
#include "stream/input/StreamComputerKeyboardView.h"
#include "stream/input/StreamView.h"
#include "stream/input/TouchVirtualMouseOverlayView.h"
#include "stream/input/UserInteractionDelegate.h"
#include "stream/menus/StreamQuickSettingsMenu.h"
#include "stream/menus/StreamSettingsDelegate.h"
#include "stream/menus/StreamSettingsViewController.h"
#include "stream/overlay/VirtualGamepadPanelViewController.h"
#include "stream/overlay/VirtualMouseCursor.h"
#include "stream/session/ConnectionCallbacks.h"
#include "stream/session/StreamConfiguration.h"
#include "stream/session/StreamModuleProtocol.h"
#include "stream/session/StreamSessionManager.h"
#include "stream/session/TransportLibrary.h"
#include "stream/settings/Settings.h"
#include "ui/control/Button.h"
#include "ui/controller/AlertController.h"
#include "ui/view/ActivityIndicatorView.h"
#include "ui/view/ImageView.h"

namespace farview {

class VirtualControlLayoutPlan;

class StreamRuntimeViewController : public AppViewController,
                                    public ConnectionCallbacks,
                                    public StreamSettingsDelegate,
                                    public InputPresenceDelegate,
                                    public UserInteractionDelegate,
                                    public TouchVirtualMouseOverlayViewDelegate {
 public:
  static constexpr double kKeyboardPanelHeight = 245;
  static constexpr double kInactivityTimeout = 60;
  static constexpr double kPopDelay = 0.1;
  // A cursor report larger than this on either side is taken as no image.
  static constexpr int32_t kMaxCursorSide = 512;
  // The connection status once the session failed or closed.
  static constexpr const char* kSessionEndedStatus = "已断开";
  // Added to the session's end when it takes a key-layout editor's edits away.
  static constexpr const char* kUnsavedEditsNotice = "当前方案的修改未保存。";

  // What loads the transport before a session starts; the program's loader by default.
  using TransportLoader = std::function<std::optional<TransportLoadError>()>;
  // Returns the loader that was set before.
  static TransportLoader setTransportLoader(TransportLoader loader);

  StreamRuntimeViewController();
  ~StreamRuntimeViewController() override;

  // Keeps the hand-off. A service id that is not blank becomes the current one (as received,
  // untrimmed), which scopes the stored settings.
  void setInterface(std::shared_ptr<StreamModuleProtocol> interface);
  const std::shared_ptr<StreamModuleProtocol>& interface() const { return interface_; }

  // ui::ViewController
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  int navigationBarStyle() const override { return 5; }
  bool prefersStatusBarHidden() const override { return true; }
  bool prefersHomeIndicatorAutoHidden() const override { return true; }
  unsigned preferredScreenEdgesDeferringSystemGestures() const override { return 15; }
  bool shouldAutorotate() const override { return true; }
  bool prefersPointerLocked() const override;

  // The lazily built parts; each is made once.
  const std::shared_ptr<Settings>& settings();
  // Recomputed from the settings on every read.
  const StreamConfiguration& streamConfig();
  const std::shared_ptr<ControllerSupport>& controllerSupport();
  const std::shared_ptr<StreamView>& streamView();
  const std::shared_ptr<StreamSessionManager>& streamManager();
  const std::shared_ptr<ui::ActivityIndicatorView>& indicator();
  const std::shared_ptr<StreamQuickSettingsMenu>& floatingMenu();
  const std::shared_ptr<TouchVirtualMouseOverlayView>& touchVirtualMouseOverlay();
  const std::shared_ptr<VirtualMouseCursor>& streamCursor();
  const std::shared_ptr<ui::View>& keyboardPanel();
  const std::shared_ptr<StreamComputerKeyboardView>& computerKeyboardView();
  // The privacy screen and monitor the host was last told of, handed to every overlay.
  const std::shared_ptr<StreamSettingsSessionState>& sessionState() const { return sessionState_; }

  // State read by tests and by the overlays.
  const std::string& streamConnectionStatusText() const { return statusText_; }
  gfx::Size displaySize() const { return displaySize_; }
  bool hostCursorVisible() const { return hostCursorVisible_; }
  bool hasRemoteCursorPoint() const { return hasRemoteCursorPoint_; }
  bool hasRemoteCursorSize() const { return hasRemoteCursorSize_; }
  gfx::Point lastRemoteCursorPoint() const { return lastRemoteCursorPoint_; }
  gfx::Point lastCursorHotSpot() const { return lastCursorHotSpot_; }
  gfx::Size lastRemoteCursorSize() const { return lastRemoteCursorSize_; }
  gfx::Size scaledVideoSize() const { return scaledVideoSize_; }
  gfx::Point scaledVideoOrigin() const { return scaledVideoOrigin_; }
  bool keyboardPanelVisible() const { return keyboardPanelVisible_; }
  bool computerKeyboardSelected() const { return computerKeyboardSelected_; }
  bool userIsInteracting() const { return userIsInteracting_; }
  bool isLeaving() const { return leaving_; }
  const std::shared_ptr<base::Timer>& inactivityTimer() const { return inactivityTimer_; }
  const std::shared_ptr<ui::Button>& keyboardImeTabButton() const { return imeTab_; }
  const std::shared_ptr<ui::Button>& keyboardComputerTabButton() const { return computerTab_; }
  const std::shared_ptr<ui::Button>& keyboardCloseButton() const { return closeButton_; }
  // The launch failure alert while it is up.
  std::shared_ptr<ui::AlertController> failureAlert() const { return failureAlert_.lock(); }

  // Layout operations.
  void refreshScaledVideoRegion();
  void refreshInputContainerMode();
  void applyDisplayMode(int64_t displayMode);
  void syncHostInputSimulationTypeIfNeeded();

  // Cursor.
  gfx::Size currentRenderedCursorSize() const;
  gfx::Point currentRenderedCursorHotSpotOffset() const;
  void refreshCursorFrameFromStoredState();
  void updateEffectiveStreamCursorVisibility();

  // Keyboard panel.
  void showKeyboardPanelSelectingComputer(bool computer);
  void hideKeyboardPanelAnimated(bool animated);
  void toggleKeyboardPanel();
  void selectComputerKeyboard(bool computer);

  // Virtual mouse.
  void syncTouchVirtualMouseState();
  static bool supportsTouchVirtualMouseForTouchMode(int64_t touchMode) { return touchMode != 1002; }
  void positionTouchVirtualMouseOverlayBelowFloatingMenu();

  // Settings overlay.
  void presentSettingsOverlayIfPossible();

  // Control plans.
  // False when the store refused the first plan's save.
  bool bootstrapKeyboardPlanSelectionIfNeeded();
  void applySelectedKeyboardPlanToSettings();
  std::shared_ptr<VirtualControlLayoutPlan> keyboardPlanByApplyingCurrentSettingsPreservingLayout(
      const VirtualControlLayoutPlan* plan);
  // False when the store refused the write.
  bool persistCurrentSettingsIntoSelectedKeyboardPlan();
  // Plan into the running session: settings, the panel and the zoom rule.
  void applyCurrentKeyboardPlanToSession();

  // The control overlay of the selected plan. Built (and configured, not shown) on first read.
  const std::shared_ptr<VirtualGamepadPanelViewController>& gamePanelVC();
  // Shown exactly while it is a child of the screen; asking never builds it.
  bool isGamePanelVisible() const;
  void setGamePanelVisible(bool visible);
  void showGamePanel();
  void hideGamePanel();
  void hideGamePanelImmediately();
  void toggleGamePanel();
  // The zoom rule: touch mode 1001 with `disableZoom` on and the panel shown holds the picture at
  // 1x (the renderer's local zoom off) while it lasts.
  void updateScrollViewZoomConstraintsForCurrentGamePanelState();
  void applyCurrentSettingsToGamePanel();
  // The plan library over the stream, in a navigation controller of its own.
  void presentKeyboardPlanLibrary();
  // The two plan editors, full screen in a navigation controller; a save stores the plan, selects
  // it and applies it to the session. The key editor hides the panel while it is open.
  void presentKeyboardPlanEditorWithPlan(const VirtualControlLayoutPlan* plan);
  void presentKeyboardLayoutEditorWithPlan(const VirtualControlLayoutPlan* plan);

  // Leaving and the application's state.
  void backToMainFrame();
  void startInactiveTimer();
  void stopInactiveTimer();

  // ConnectionCallbacks
  void connectionStarted() override;
  void stageStarting(const char* stage) override;
  void stageComplete(const char* stage) override {}
  void streamConnectionStatusChanged(const std::string& status) override;
  void hostOSDidChange(int64_t hostOS) override;
  void launchFailed(const std::string& message) override;
  void rumble(uint16_t controller, uint16_t lowFreqMotor, uint16_t highFreqMotor) override;
  void videoContentShown() override;
  void updateCursorWithData(const char* data, const char* mask, int32_t width, int32_t height,
                            int32_t hotSpotX, int32_t hotSpotY, int32_t pointX,
                            int32_t pointY) override;
  void updateCursorMode(uint8_t mode) override;
  void updateDisplayWidth(int32_t width, int32_t height) override;

  // StreamSettingsDelegate: every message is taken.
  bool implements(Message) const override { return true; }
  void exitStreamRequested() override { backToMainFrame(); }
  void impactFeedback(bool enabled) override;
  void gameButtonAlphaPercent(double alpha) override;
  void virtualMouseMoveModeChanged(int64_t mode) override;
  void virtualMouseControlAreaChanged(int64_t area) override;
  void autoHideVirtualKeysChanged(bool enabled) override;
  void disableGameClickChanged(bool disabled) override;
  void disableZoomChanged(bool disabled) override;
  void setVirtualKeyboardVisible(bool visible) override { setGamePanelVisible(visible); }
  bool isVirtualKeyboardVisible() override { return isGamePanelVisible(); }
  void selectVirtualKeyboardLayout() override;
  void mouseModePad() override { applyTouchMode(1002); }
  void mouseModeTouch() override { applyTouchMode(1001); }
  void mouseModeNativeTouch() override { applyTouchMode(1003); }
  void touchVirtualMouseEnabledChanged(bool enabled) override;
  void bitrateAsAuto() override { applyBitrate(3001, 0, "已切换到自动码率"); }
  void bitrateAs2M() override { applyBitrate(3002, 2, "已切换到 2M"); }
  void bitrateAs5M() override { bitrateAsCustomMbps(5); }
  void bitrateAs8M() override { applyBitrate(3003, 8, "已切换到 8M"); }
  void bitrateAs10M() override { bitrateAsCustomMbps(10); }
  void bitrateAs20M() override { applyBitrate(3004, 20, "已切换到 20M"); }
  void bitrateAsCustomMbps(int64_t mbps) override;
  void framesAsAutoFPS() override;
  void framesAsByHostFPS() override { framesAsAutoFPS(); }
  void framesAs30FPS() override { applyFrames(30, 1, "已切换到 30 fps"); }
  void framesAs60FPS() override { applyFrames(60, 2, "已切换到 60 fps"); }
  void framesAs120FPS() override { applyFrames(120, 3, "已切换到 120 fps"); }
  void displayModeStretch() override { applyStoredDisplayMode(4001); }
  void displayModeNormal() override { applyStoredDisplayMode(4002); }
  void mouseInputTypeChanged(int64_t type) override;
  base::Value currentStreamMetrics() override;
  void resolutionAsTheSame() override { applyResolution(std::nullopt, 0); }
  void resolutionAs720P() override { applyResolution(1, 1); }
  void resolutionAs1080P() override { applyResolution(2, 2); }
  void resolutionAs1440P() override { applyResolution(3, 3); }
  void mouseSpeedMultiplierChanged(double multiplier) override;
  void floatingAlphaPercent(double alpha) override;

  // InputPresenceDelegate
  void gamepadPresenceChanged() override;
  void mousePresenceChanged() override;
  // UserInteractionDelegate
  void userInteractionBegan() override { userIsInteracting_ = true; }
  void userInteractionEnded() override { userIsInteracting_ = false; }

  // TouchVirtualMouseOverlayViewDelegate
  gfx::Rect touchVirtualMouseOverlayActiveBounds(TouchVirtualMouseOverlayView& overlay) override;
  void touchVirtualMouseOverlayMoveCursorToViewPoint(TouchVirtualMouseOverlayView& overlay,
                                                     gfx::Point point) override;
  void touchVirtualMouseOverlaySetMouseButton(TouchVirtualMouseOverlayView& overlay, int32_t button,
                                              bool pressed) override;
  void touchVirtualMouseOverlayScrollByAmount(TouchVirtualMouseOverlayView& overlay,
                                              double amount) override;
  void touchVirtualMouseOverlayExpandedStateDidChange(TouchVirtualMouseOverlayView& overlay,
                                                      bool expanded) override;
  // The overlay's wheel amount as the transport takes it: clamped, rounded half to even; 0 sends
  // nothing.
  static int16_t scrollAmountForTransport(double amount);

  // Drawn cursor from a report's pixels: a 54-byte header then bottom-up B, G, R, A rows. Null for
  // no pixels or a size outside 1..kMaxCursorSide.
  static std::optional<gfx::Image> cursorImageFromReport(const char* data, int32_t width,
                                                         int32_t height, double scale);

 protected:
  // The screen as each of its roles, for weak and shared hand-offs.
  std::shared_ptr<StreamRuntimeViewController> self();
  std::weak_ptr<StreamRuntimeViewController> weakSelf();

 private:
  // Runs `task` on the main queue unless the screen is gone or leaving by then.
  void onMain(std::function<void(StreamRuntimeViewController&)> task);
  void buildUI();
  void buildKeyboardPanel();
  void layoutKeyboardPanel();
  void addNotificationHandlers();
  void removeNotificationHandlers();
  void handleViewportDidChange();
  void handleLocalCursorPrediction(gfx::Point viewPoint, gfx::Point videoPoint);
  void applicationWillResignActive();
  void applicationDidBecomeActive();
  void applicationDidEnterBackground();
  void windowVisibilityChanged();
  // Whether the 60 s rule should run now: the application is inactive and the window unseen.
  bool shouldArmInactivityTimer() const;
  void presentFailureAlert(const std::string& message);
  void presentOnTop(const std::shared_ptr<ui::ViewController>& controller, bool animated);
  void updateCursorImage(const char* data, int32_t width, int32_t height, int32_t hotX,
                         int32_t hotY);
  void updateCursorPos(gfx::Point point, gfx::Point hotSpot);
  void updateComputerKeyboardHostOS();
  void applyTouchMode(int64_t touchMode);
  void applyBitrate(int64_t mode, int64_t mbps, const std::string& toast);
  void applyFrames(int64_t framerate, int64_t type, const std::string& toast);
  void applyStoredDisplayMode(int64_t displayMode);
  void applyResolution(std::optional<int64_t> resolution, int64_t type);
  bool storeSettings();
  // Makes and stores a change the user just chose: the settings record and, for `intoPlan`, the
  // selected plan. When the store refuses either, the settings stay as stored, the open menu
  // shows them so, and "保存失败" says why; false then.
  bool storeChangedSetting(bool intoPlan, const std::function<void(Settings&)>& change);
  void finishLeaving();
  void configureGamePanel();
  void detachGamePanelFromHierarchy();

  std::shared_ptr<StreamModuleProtocol> interface_;
  bool userIsInteracting_ = false;
  bool hasRemoteCursorPoint_ = false;
  bool hasRemoteCursorSize_ = false;
  bool hostCursorVisible_ = true;
  bool forceHideCursorForVirtualMouse_ = false;
  bool keyboardPanelVisible_ = false;
  bool computerKeyboardSelected_ = false;
  // Read on the transport's threads (rumble, cursor reports).
  std::atomic<bool> leaving_{false};
  bool inactive_ = false;

  std::shared_ptr<StreamSessionManager> streamManager_;
  std::optional<StreamConfiguration> streamConfig_;
  // Made on the main thread, read by rumble on the transport's thread.
  mutable base::Lock controllerSupportLock_{"controllerSupport"};
  std::shared_ptr<ControllerSupport> controllerSupport_;
  std::shared_ptr<StreamView> streamView_;
  std::shared_ptr<ui::ActivityIndicatorView> indicator_;
  std::shared_ptr<base::Timer> inactivityTimer_;
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<StreamQuickSettingsMenu> floatingMenu_;
  std::shared_ptr<VirtualMouseCursor> streamCursor_;
  std::shared_ptr<TouchVirtualMouseOverlayView> touchVirtualMouseOverlay_;
  std::shared_ptr<ui::View> keyboardPanel_;
  std::shared_ptr<ui::View> keyboardTabBar_;
  std::shared_ptr<ui::Button> imeTab_;
  std::shared_ptr<ui::Button> computerTab_;
  std::shared_ptr<ui::View> imeIndicator_;
  std::shared_ptr<ui::View> computerIndicator_;
  std::shared_ptr<ui::Button> closeButton_;
  std::shared_ptr<StreamComputerKeyboardView> computerKeyboardView_;
  std::shared_ptr<VirtualGamepadPanelViewController> gamePanelVC_;
  std::shared_ptr<StreamSettingsSessionState> sessionState_ =
      std::make_shared<StreamSettingsSessionState>();
  std::weak_ptr<ui::AlertController> failureAlert_;
  // Whether the panel was shown when a layout editor opened over the library.
  bool gamePanelWasVisibleForEditor_ = false;

  std::string statusText_ = "连接中";
  // Set once the transport reported the session failed or closed.
  bool sessionEnded_ = false;
  gfx::Size displaySize_;
  gfx::Point lastRemoteCursorPoint_;
  gfx::Point lastCursorHotSpot_;
  gfx::Size lastRemoteCursorSize_;
  gfx::Size scaledVideoSize_;
  gfx::Point scaledVideoOrigin_;
  // Remembered from the last report that carried an image; touched on the cursor thread only.
  gfx::Point reportHotSpot_;

  std::vector<base::ObserverToken> observers_;
};

}  // namespace farview
