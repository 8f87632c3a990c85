#include "kit/AppViewController.h"

#include "base/DispatchQueue.h"

#include "base/NotificationCenter.h"
#include "gfx/Font.h"
#include "kit/AppNavigationController.h"
#include "kit/AppWindow.h"
#include "kit/HexColor.h"
#include "kit/Images.h"
#include "kit/PresentationStyle.h"
#include "kit/ProgressHUD.h"
#include "ui/app/Device.h"
#include "ui/controller/BarButtonItem.h"
#include "ui/controller/NavigationItem.h"
#include "ui/event/ScreenEdgePanGestureRecognizer.h"
#include "ui/view/Screen.h"

namespace farview {

namespace {

constexpr double kBarHeight = 44;
constexpr double kSheetBarHeight = 56;

bool isSheet(ui::ModalPresentationStyle style) {
  return style == ui::ModalPresentationStyle::kPageSheet ||
         style == ui::ModalPresentationStyle::kFormSheet;
}

gfx::TextAttributes titleAttributes(const gfx::Color& color) {
  return {.font = gfx::Font::boldSystem(18), .color = color};
}

gfx::Color darkTitleColor() { return *kit::colorWithHexString("#333333"); }

}  // namespace

AppViewController::AppViewController() { kit::preferFullScreenOverPageSheet(*this); }

AppViewController::~AppViewController() = default;

void AppViewController::viewDidLoad() {
  BaseViewController::viewDidLoad();
  view()->setBackgroundColor(kit::colorWithHexString("#F3F5F8"));
  configNetworkStateView();
  addNetworkMonitor();
  buildNavBarStyle();
}

const std::shared_ptr<NavigationBarBackgroundView>& AppViewController::navBarBackgroundView() {
  if (!navBarBackgroundView_)
    navBarBackgroundView_ = std::make_shared<NavigationBarBackgroundView>();
  return navBarBackgroundView_;
}

std::shared_ptr<AppNavigationController> AppViewController::appNavigationController() const {
  return std::dynamic_pointer_cast<AppNavigationController>(navigationController());
}

void AppViewController::buildNavBarStyle() {
  int style = navigationBarStyle();
  auto nav = appNavigationController();
  if (!nav || style == 0) return;

  gfx::Rect bandFrame;
  if (style >= 1 && style <= 3) {
    bandFrame = {0, 0, ui::Screen::mainScreen()->bounds().width(), getNavBackgroundViewHeight()};
  }
  std::optional<gfx::Image> backImage =
      kit::dy_imgWithName(style == 2 ? "close_all" : "nav_black", "AppResources");
  if (backImage && (style == 4 || style == 5)) {
    backImage = kit::imageByTintColor(*backImage, gfx::Color::kWhite);
  }

  // A root screen only gets the close item; deeper screens get the back arrow.
  if (style == 2 || nav->viewControllers().size() >= 2) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto action = [weak](ui::BarButtonItem&) {
      if (auto self = std::dynamic_pointer_cast<AppViewController>(weak.lock())) {
        self->navigationBackAction();
      }
    };
    std::shared_ptr<ui::BarButtonItem> item;
    if (backImage) {
      // Keeps the artwork's own colours rather than the bar's tint.
      item = std::make_shared<ui::BarButtonItem>(
          backImage->withRenderingMode(gfx::RenderingMode::kOriginal),
          ui::BarButtonItemStyle::kPlain, action);
    } else {
      item = std::make_shared<ui::BarButtonItem>("", ui::BarButtonItemStyle::kPlain, action);
    }
    navigationItem()->setLeftBarButtonItem(item);
  }

  const auto& band = navBarBackgroundView();
  band->setFrame(bandFrame);
  band->setStyle(style);
  view()->addSubview(band);
  // While loaded, this screen decides the back swipe.
  nav->interactivePopGestureRecognizer()->setDelegate(
      std::shared_ptr<ui::GestureRecognizerDelegate>(shared_from_this(), this));
}

void AppViewController::viewWillAppear(bool animated) {
  BaseViewController::viewWillAppear(animated);
  int style = navigationBarStyle();
  auto nav = appNavigationController();
  if (!nav || style == 0) return;
  nav->setNavigationBarHidden(style == 5, animated);
  if (style != 5) {
    nav->navigationBar()->setTitleTextAttributes(
        titleAttributes(style == 4 ? gfx::Color::kWhite : darkTitleColor()));
  }
  bringBandToFront();
}

void AppViewController::viewDidAppear(bool animated) {
  BaseViewController::viewDidAppear(animated);
  auto nav = appNavigationController();
  if (!nav) return;
  nav->setDisableBackPanGesture(disableBackPanGesture_);
  if (navigationBarStyle() == 5) {
    nav->navigationBar()->setTitleTextAttributes(titleAttributes(darkTitleColor()));
  }
}

void AppViewController::viewDidLayoutSubviews() {
  BaseViewController::viewDidLayoutSubviews();
  if (appNavigationController()) bringBandToFront();
}

void AppViewController::bringBandToFront() {
  auto view = viewIfLoaded();
  if (view && navBarBackgroundView_ && navBarBackgroundView_->superview() == view) {
    view->bringSubviewToFront(navBarBackgroundView_);
  }
}

void AppViewController::navigationBackAction() {
  auto nav = navigationController();
  if (!nav) return;
  const auto& stack = nav->viewControllers();
  if (stack.size() < 2) {
    nav->dismiss(true);
  } else if (stack.back().get() == this) {
    nav->popViewController(true);
  }
}

bool AppViewController::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
  if (!dynamic_cast<ui::ScreenEdgePanGestureRecognizer*>(&recognizer)) return true;
  if (disableBackPanGesture_) return false;
  navigationPanPop();
  return true;
}

double AppViewController::getNavBackgroundViewHeight() {
  auto nav = navigationController();
  bool sheet = isSheet(modalPresentationStyle()) || (nav && isSheet(nav->modalPresentationStyle()));
  if (ui::Device::current()->isSystemVersionAtLeast(13) && sheet) return kSheetBarHeight;
  // The desktop has no status bar of its own; the unsafe top edge stands where it would be.
  return kit::appWindowSafeAreaInsets().top + kBarHeight;
}

void AppViewController::addNetworkMonitor() {
  auto& center = base::NotificationCenter::defaultCenter();
  // A monitor may post from its own thread; the toast is shown on the main thread, and only while
  // this screen still lives.
  std::weak_ptr<ViewController> weakSelf = weak_from_this();
  networkFailureToken_ = center.addObserver(AppNetworkFailureNotification, nullptr,
                                            [weakSelf](const base::Notification&) {
                                              auto show = [weakSelf] {
                                                if (weakSelf.lock())
                                                  ProgressHUD::showMessage("Network disconnected.");
                                              };
                                              if (base::DispatchQueue::main().isCurrent()) {
                                                show();
                                              } else {
                                                base::DispatchQueue::main().async(show);
                                              }
                                            });
  networkRecoveredToken_ = center.addObserver(AppNetworkRecoveredNotification, nullptr,
                                              [](const base::Notification&) {});
}

}  // namespace farview
