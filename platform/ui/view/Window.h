// The root of a view tree: it carries the screen scale and the safe-area insets the host reports,
// holds the first responder, and renders its tree into a pixel buffer of its own. Only the parts
// that changed since the last render are repainted.
//
// On the controller side it shows a root view controller, turns with the orientations that the
// application delegate and its top controller allow, and collects what the top controller asks of
// the system (status bar, home indicator, screen edges, pointer locking) for the host to apply.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <vector>

#include "gfx/Image.h"
#include "ui/app/InterfaceOrientation.h"
#include "ui/event/PointerInteraction.h"
#include "ui/view/View.h"

namespace ui {

class Screen;
class ViewController;
enum class StatusBarStyle : int;

class Window : public View {
 public:
  explicit Window(const gfx::Rect& frame = {}, std::shared_ptr<Screen> screen = nullptr);
  ~Window() override;

  const std::shared_ptr<Screen>& screen() const { return screen_; }
  // Pixels per point of the pixel buffer: the screen's scale unless set here.
  double scale() const;
  void setScale(double scale);

  // The unsafe edges of the window, as the host reports them; every view below derives its own.
  void setSafeAreaInsets(const gfx::EdgeInsets& insets);

  std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }

  // The root controller's view fills the window and follows its size. It goes in once the window
  // is shown (at once when it already is), with the controller's appearance calls; a replaced
  // root, and whatever it presents, disappear.
  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  void setRootViewController(std::shared_ptr<ViewController> controller);
  // Shows the window, puts the root controller's view in and makes this the key window.
  void makeKeyAndVisible();
  // The key window takes the keyboard; there is one at a time.
  void makeKeyWindow();
  bool isKeyWindow() const;

  // Whether the window can be seen: mapped and not minimised. The desktop host sets it from the
  // window system; a change posts kVisibilityDidChangeNotification with the window as the object.
  static constexpr const char* kVisibilityDidChangeNotification =
      "WindowVisibilityDidChangeNotification";
  bool isVisibleOnScreen() const { return visibleOnScreen_; }
  void setVisibleOnScreen(bool visible);

  // The root controller, or the topmost presented controller that covers the window (full screen
  // or over full screen) and is not being dismissed: the one whose preferences count.
  std::shared_ptr<ViewController> topFullScreenViewController() const;
  // The same as a responder: where key commands are looked for first while nothing is first
  // responder (an alert in front offers Return and Escape).
  std::shared_ptr<Responder> frontControllerResponder() const;
  // The same when it is a presented controller over the root, else null: while one is up, the
  // keys are its own even when the first responder is in a screen it covers.
  std::shared_ptr<Responder> presentedFrontResponder() const;

  // Posted with the window as the object and {"orientation", "previous"} (InterfaceOrientation
  // values) when the window turns. Turning between portrait and landscape swaps the window's width
  // and height, and the screen's; the host may then set the sizes it wants.
  static constexpr const char* kInterfaceOrientationDidChangeNotification =
      "WindowInterfaceOrientationDidChangeNotification";
  // Taken from the frame's shape until the window first turns.
  InterfaceOrientation interfaceOrientation() const { return orientation_; }
  // InterfaceOrientationMask: what the application delegate allows for this window, narrowed by
  // the top full-screen controller.
  unsigned supportedInterfaceOrientations() const;
  // Turns to the device's orientation when it is allowed and the top controller autorotates;
  // otherwise leaves an orientation that is no longer allowed for the top controller's preferred
  // one, else the first allowed of portrait, landscape right, landscape left, upside down.
  void updateInterfaceOrientation();

  // What the top full-screen controller (following its childViewControllerFor... answers) asks of
  // the system. The host applies it: pointer locking as relative mouse mode, and so on.
  struct SystemPreferences {
    bool statusBarHidden = false;
    StatusBarStyle statusBarStyle{};
    bool homeIndicatorAutoHidden = false;
    unsigned screenEdgesDeferringSystemGestures = 0;  // RectEdge flags
    bool pointerLocked = false;
    // The pointer is not locked only because a screen that does not want it covers one that
    // does (an overlay, an alert): the covered screen has it back as it left it.
    bool pointerLockLent = false;
    friend bool operator==(const SystemPreferences&, const SystemPreferences&) = default;
  };
  // Posted with the window as the object when systemPreferences() changes.
  static constexpr const char* kSystemPreferencesDidChangeNotification =
      "WindowSystemPreferencesDidChangeNotification";
  const SystemPreferences& systemPreferences() const { return preferences_; }
  // Reads the preferences again; the controllers' setNeeds... calls and their transitions do.
  void updateSystemPreferences();

  // How the host shows its pointer over the window: set by the event dispatcher from the pointer
  // interaction under a hovering pointer, and back to the default when the pointer leaves.
  PointerStyle pointerStyle() const { return pointerStyle_; }
  void setPointerStyle(PointerStyle style) { pointerStyle_ = style; }

  // The controller slot (which the event dispatcher may use), else the application.
  std::shared_ptr<Responder> nextResponder() const override;

  // Lays out, redraws what was marked and repaints the damaged part of the pixel buffer. Returns
  // the repainted area in window coordinates (null when nothing changed).
  gfx::Rect render();
  // Whether something changed since the last render.
  bool needsRender() const;
  // The buffer after a render: premultiplied ARGB at scale() pixels per point.
  cairo_surface_t* surface() const { return surface_; }
  // Renders and returns the window's pixels.
  std::optional<gfx::Image> snapshot();

  // What the last render painted: its area in square points, and how many layers it drew.
  double lastRepaintArea() const { return lastRepaintArea_; }
  size_t lastLayersDrawn() const { return lastLayersDrawn_; }

 private:
  bool visibleOnScreen_ = true;
  friend class Responder;
  friend class View;
  friend class ViewController;
  void setFirstResponder(const std::shared_ptr<Responder>& responder) {
    firstResponder_ = responder;
  }
  void addDamage(const gfx::Rect& rect);
  void ensureSurface();
  std::shared_ptr<Window> self();
  void installRootView();
  void rotateTo(InterfaceOrientation orientation);
  // After presentations and dismissals: orientation and preferences.
  void controllersDidChange();

  std::shared_ptr<Screen> screen_;
  std::optional<double> scale_;
  std::weak_ptr<Responder> firstResponder_;
  cairo_surface_t* surface_ = nullptr;
  std::vector<gfx::Rect> damage_;
  double lastRepaintArea_ = 0;
  size_t lastLayersDrawn_ = 0;

  std::shared_ptr<ViewController> root_;
  bool rootInstalled_ = false;
  bool shown_ = false;  // made key and visible
  InterfaceOrientation orientation_ = InterfaceOrientation::kPortrait;
  SystemPreferences preferences_;
  PointerStyle pointerStyle_ = PointerStyle::kDefault;
};

}  // namespace ui
