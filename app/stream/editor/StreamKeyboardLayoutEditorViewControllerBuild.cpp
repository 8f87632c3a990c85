// The key-layout editor's layers and cards, built once from viewDidLoad.
#include <initializer_list>

#include "gfx/Font.h"
#include "kit/ColorHelpers.h"
#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"
#include "ui/view/ConstraintMaker.h"
#include "ui/view/Screen.h"

namespace farview {
namespace {

using ui::layout::ConstraintMaker;

// Builds the editor's view tree by hand-written constraints and fills the view members that the
// refresh code later updates. buildUI picks the compact or regular sizes, makes the widget kit and
// then the panels, and adds the cards to the root from back to front. Each card builder returns
// its card unattached and stores the inner views in members, so buildUI does the placing. Controls
// call back through closures that hold the editor weakly. The gesture targets and the text
// delegate come from shared_from_this, so the editor must already be owned by a shared_ptr when
// the build runs.
constexpr gfx::Color kEditorBuildAccent = kit::rgb255(83, 247, 161);

std::shared_ptr<ui::View> editorBuildFilledView(gfx::Color color) {
  auto view = std::make_shared<ui::View>();
  view->setBackgroundColor(color);
  return view;
}

std::shared_ptr<ui::View> editorBuildDivider(double alpha) {
  auto divider = editorBuildFilledView(gfx::Color::kWhite.withAlpha(alpha));
  divider->setUserInteractionEnabled(false);
  return divider;
}

std::shared_ptr<ui::Label> editorBuildLabel(const std::string& text, gfx::Color color, double size,
                                            gfx::FontWeight weight) {
  auto label = std::make_shared<ui::Label>();
  label->setText(text);
  label->setTextColor(color);
  label->setFont(gfx::Font::system(size, weight));
  return label;
}

}  // namespace

// Wraps a no-argument method as a control action, dropping the sender and the event. Only a weak
// pointer is captured: the editor owns the control and the control owns the action, so a strong
// one would form a cycle and neither would be freed. The static cast is valid because the pointer
// was taken from this very object.
ui::Control::Action StreamKeyboardLayoutEditorViewController::plainAction(
    void (StreamKeyboardLayoutEditorViewController::*method)()) {
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  return [weak, method](ui::Control&, const ui::Event*) {
    // The locked pointer lasts for the whole call, so a method that closes the editor cannot
    // destroy it while still running. Once the editor is gone the lock yields null and the event
    // does nothing.
    if (auto self = std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(weak.lock()))
      (self.get()->*method)();
  };
}

// The counterpart of plainAction for methods that need to know which control fired. It returns a
// callback taking the sender alone, so code here that passes one to addAction wraps it in a lambda
// that drops the event.
StreamKeyboardEditorControlAction StreamKeyboardLayoutEditorViewController::senderAction(
    void (StreamKeyboardLayoutEditorViewController::*method)(ui::Control&)) {
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  return [weak, method](ui::Control& sender) {
    if (auto self = std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(weak.lock()))
      (self.get()->*method)(sender);
  };
}

StreamKeyboardEditorWidgetActions StreamKeyboardLayoutEditorViewController::widgetActions() {
  using Self = StreamKeyboardLayoutEditorViewController;
  // Designated initialisers must follow the order in which the struct declares its fields;
  // reordering them is a compile error.
  return {.keyboardKeyButtonTapped = senderAction(&Self::keyboardKeyButtonTapped),
          .mouseActionTapped = senderAction(&Self::mouseActionTapped),
          .selectedPressModeTapped = senderAction(&Self::selectedPressModeTapped),
          .settingsSwitchChanged = senderAction(&Self::settingsSwitchChanged)};
}

StreamKeyboardEditorPanelActions StreamKeyboardLayoutEditorViewController::panelActions() {
  using Self = StreamKeyboardLayoutEditorViewController;
  // The panel callbacks take no arguments at all, so plainAction's two-parameter type does not
  // fit. The helper's own capture of this is used only while the struct is being filled; the
  // closures it returns hold just the weak pointer and the method.
  auto plain = [this](void (Self::*method)()) -> std::function<void()> {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    return [weak, method] {
      if (auto self = std::static_pointer_cast<Self>(weak.lock())) (self.get()->*method)();
    };
  };
  return {.addHotKeyAction = plain(&Self::addHotKeyAction),
          .cancelHotKeySelection = plain(&Self::cancelHotKeySelection),
          .saveHotKeySelection = plain(&Self::saveHotKeySelection),
          .autoHideKeySettingsAction = plain(&Self::autoHideKeySettingsAction),
          .rockerModeTapped = senderAction(&Self::rockerModeTapped),
          .mouseOptionChanged = senderAction(&Self::mouseOptionChanged),
          .mouseSensitivityChanged = senderAction(&Self::mouseSensitivityChanged)};
}

// The order of steps matters. The kit and panels come first because the card builders call them,
// the toolbar precedes the property card that hangs from its bottom edge, and later subviews lie
// above earlier ones, with the canvas at the back.
void StreamKeyboardLayoutEditorViewController::buildUI() {
  ui::View& root = *view();
  const gfx::Size screen = ui::Screen::mainScreen()->bounds().size;
  // Settled before any view is made, since the panels and the builders take their sizes from it.
  // Views already built do not follow a later change of compact_, because their constants were
  // chosen here.
  compact_ = StreamKeyboardLayoutEditorModel::usesCompactEditorLayout(root.bounds().size, screen);
  // The panels are constructed from *kit_, so the kit must exist first. The members are declared
  // in the same order, which means destruction runs the other way and panels_ goes before the kit
  // it was given.
  kit_ = std::make_unique<StreamKeyboardEditorWidgetKit>(widgetActions());
  panels_ = std::make_unique<StreamKeyboardEditorPanels>(*kit_, panelActions(), compact_);
  const StreamKeyboardEditorLayoutMetrics& metrics = panels_->metrics();
  const auto safeArea = root.safeAreaLayoutGuide();

  canvasCard_ = buildCanvasCard();
  root.addSubview(canvasCard_);
  // The canvas fills the whole root view, ignoring the safe area, and the other cards overlay it.
  // Showing or hiding a card therefore never resizes the canvas or shifts the controls on it.
  canvasCard_->makeConstraints([&](ConstraintMaker& make) { make.edges.equalTo(view()); });

  toolbarCard_ = buildToolbarCard();
  root.addSubview(toolbarCard_);
  toolbarCard_->makeConstraints([&](ConstraintMaker& make) {
    make.leading.trailing().equalTo(view());
    make.top.equalTo(safeArea);
    make.height.equalTo(metrics.toolbarCardHeight);
  });

  selectedPropertyCard_ = buildSelectedPropertyCard();
  // Starts hidden because no control is selected during the build.
  selectedPropertyCard_->setHidden(true);
  root.addSubview(selectedPropertyCard_);
  selectedPropertyCard_->makeConstraints([&](ConstraintMaker& make) {
    make.leading.trailing().equalTo(view());
    make.top.equalTo(toolbarCard_->anchors().bottom).offset(6);
    // The height matches the hand-framed content inside: 10 above, 90 of content and 10 below make
    // 110. Change it together with the content frame in buildSelectedPropertyCard.
    make.height.equalTo(110);
  });

  buttonPanel_ = panels_->buildButtonModePanel();
  root.addSubview(buttonPanel_);
  buttonPanel_->makeConstraints([&](ConstraintMaker& make) {
    make.leading.trailing().equalTo(view());
    make.bottom.equalTo(safeArea);
    make.height.equalTo(metrics.keyboardPanelHeight);
  });

  bottomSheetCard_ = buildBottomSheetCard();
  root.addSubview(bottomSheetCard_);
  const double sheetInset = compact_ ? 24 : 32;
  bottomSheetCard_->makeConstraints([&](ConstraintMaker& make) {
    make.leading.equalTo(view()).offset(sheetInset);
    // A trailing inset needs a negative offset, as positive offsets move right. With the compact
    // inset of 24, a root 400 wide gives a sheet 400 - 24 - 24 = 352 wide.
    make.trailing.equalTo(view()).offset(-sheetInset);
    make.bottom.equalTo(safeArea);
    // Kept in a member so the sheet can change height by adjusting this one constraint; 226 is
    // just the starting height.
    bottomSheetHeightConstraint_ = make.height.equalTo(226);
  });

  // Added last and stretched over the whole root, so it lies above the toolbar, property card and
  // sheet. A card added after this point would cover it.
  mousePanel_ = panels_->buildMouseModePanel();
  root.addSubview(mousePanel_);
  mousePanel_->makeConstraints([&](ConstraintMaker& make) { make.edges.equalTo(view()); });
}

// Stacks a faint frame, a dark wash and then the transparent canvas, so neither decoration is
// drawn over the controls. The two decorations take no touches. Sets canvasView_ and the mouse
// preview members as well as returning the card.
std::shared_ptr<ui::View> StreamKeyboardLayoutEditorViewController::buildCanvasCard() {
  auto card = editorBuildFilledView(gfx::Color::kClear);
  auto frame = editorBuildFilledView(gfx::Color::kWhite.withAlpha(0.02));
  frame->setUserInteractionEnabled(false);
  frame->layer()->setCornerRadius(28);
  frame->layer()->setBorderWidth(1);
  frame->layer()->setBorderColor(gfx::Color::kWhite.withAlpha(0.04));
  card->addSubview(frame);
  frame->makeConstraints([&](ConstraintMaker& make) {
    // Insets run top, left, bottom, right. A card of 800 by 400 gives a frame of 800 - 36 - 36 =
    // 728 by 400 - 102 - 34 = 264. The frame is decoration only: the canvas below it in this
    // method uses the full card.
    make.edges.equalTo(card).insets({102, 36, 34, 36});
  });
  auto shade = editorBuildFilledView(gfx::Color::kBlack.withAlpha(0.04));
  shade->setUserInteractionEnabled(false);
  card->addSubview(shade);
  shade->makeConstraints([&](ConstraintMaker& make) { make.edges.equalTo(card); });

  canvasView_ = editorBuildFilledView(gfx::Color::kClear);
  canvasView_->setAccessibilityIdentifier("keyboardEditor.canvas");
  card->addSubview(canvasView_);
  // Canvas, card and root share the same edges, so a point has the same coordinates in all three.
  canvasView_->makeConstraints([&](ConstraintMaker& make) { make.edges.equalTo(card); });
  auto tap = std::make_shared<ui::TapGestureRecognizer>();
  // Recognising a tap on the canvas leaves the touch to run its course in the views on it, instead
  // of cancelling it there.
  tap->setCancelsTouchesInView(false);
  // shared_from_this returns the base controller type, so it is cast back to match the method
  // pointer. It throws if no shared_ptr owns the editor yet, which rules out building from the
  // constructor.
  tap->addTarget(
      std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(shared_from_this()),
      &StreamKeyboardLayoutEditorViewController::handleCanvasTap);
  canvasView_->addGestureRecognizer(tap);

  // Placed by hand over the canvas by the preview refresh.
  mousePreviewOverlayView_ = editorBuildFilledView(kEditorBuildAccent.withAlpha(0.12));
  // The preview lies over the canvas, so it must let touches through to whatever is beneath it.
  mousePreviewOverlayView_->setUserInteractionEnabled(false);
  mousePreviewOverlayView_->layer()->setBorderWidth(1);
  mousePreviewOverlayView_->layer()->setBorderColor(kEditorBuildAccent.withAlpha(0.75));
  mousePreviewOverlayView_->layer()->setCornerRadius(12);
  mousePreviewOverlayView_->setHidden(true);
  mousePreviewLabel_ = editorBuildLabel("", gfx::Color::kWhite, 13, gfx::FontWeight::kSemibold);
  // Zero lifts the line limit, letting the preview text wrap onto as many lines as it needs. The
  // label gets no constraints here, so its frame has to be set along with the overlay's.
  mousePreviewLabel_->setNumberOfLines(0);
  mousePreviewOverlayView_->addSubview(mousePreviewLabel_);
  canvasView_->addSubview(mousePreviewOverlayView_);
  return card;
}

// Lays out the bar from both ends: the tab strip, a divider and the reset button run from the
// left, while the cancel and save capsule is pinned to the right. Nothing ties the two groups
// together, so the space between them is whatever the width leaves.
std::shared_ptr<ui::View> StreamKeyboardLayoutEditorViewController::buildToolbarCard() {
  auto card = editorBuildFilledView(kit::rgb255(8, 9, 10, 0.96));
  card->setAccessibilityIdentifier("keyboardEditor.toolbar");
  auto content = std::make_shared<ui::View>();
  card->addSubview(content);
  const double side = compact_ ? 14 : 18;
  content->makeConstraints([&](ConstraintMaker& make) {
    // The top inset is written 5.0 and 6.0 because a value chosen at run time between ints would
    // be a narrowing conversion inside braces. The plain 6 is a constant and may convert.
    make.edges.equalTo(card).insets({compact_ ? 5.0 : 6.0, side, 6, side});
  });

  auto strip = std::make_shared<ui::View>();
  content->addSubview(strip);
  strip->makeConstraints([&](ConstraintMaker& make) {
    make.leading.equalTo(content).offset(4);
    make.centerY.equalTo(content);
    make.height.equalTo(compact_ ? 48 : 52);
  });
  toolbarSelectionView_ = std::make_shared<StreamKeyboardEditorTabHighlightView>();
  toolbarSelectionView_->setHidden(true);
  // Added ahead of the tabs so that the highlight lies behind their titles and images. It has no
  // constraints and stays hidden until it is placed behind a tab.
  strip->addSubview(toolbarSelectionView_);

  // One tab's title, its images for the normal and selected states, and the section it opens.
  struct Tab {
    const char* title;
    const char* image;
    const char* selectedImage;
    int64_t section;
  };
  // Array order is the order on screen, left to right. Handlers and lookups go by the section
  // value, so tabs can be reordered without touching them, as long as the settings tab is not
  // first.
  static constexpr Tab kTabs[] = {
      {"鼠标", "VKEditMouse", "VKEditMouseActive", StreamKeyboardEditorSectionMouse},
      {"按键", "VKEditKey", "VKEditKeyActive", StreamKeyboardEditorSectionKey},
      {"摇杆", "VKEditRocker", "VKEditRockerActive", StreamKeyboardEditorSectionRocker},
      {"设置", "StreamMenuSettings", "StreamMenuSettings", StreamKeyboardEditorSectionSettings},
  };
  const double spacing = compact_ ? 12 : 14;
  std::shared_ptr<ui::View> previous;
  for (const Tab& tab : kTabs) {
    // The settings tab is set apart by a divider. The divider hangs from the tab before it, so
    // previous must already be set, which is why settings cannot open the list.
    if (tab.section == StreamKeyboardEditorSectionSettings) {
      auto divider = editorBuildDivider(0.12);
      strip->addSubview(divider);
      divider->makeConstraints([&](ConstraintMaker& make) {
        make.leading.equalTo(previous->anchors().trailing).offset(spacing);
        make.centerY.equalTo(strip);
        make.size.equalTo(gfx::Size{1, 14});
      });
      // The divider joins the chain as if it were a tab, so the spacing applies on both sides of
      // it. In the compact layout the settings tab starts 12 + 1 + 12 = 25 after its neighbour,
      // against 12 between the others.
      previous = divider;
    }
    auto button =
        toolbarSectionButtonWithTitle(tab.title, tab.image, tab.selectedImage, tab.section);
    strip->addSubview(button);
    button->makeConstraints([&](ConstraintMaker& make) {
      if (previous) {
        make.leading.equalTo(previous->anchors().trailing).offset(spacing);
      } else {
        make.leading.equalTo(strip);
      }
      make.centerY.equalTo(strip);
      make.height.equalTo(44);
    });
    previous = button;
  }
  // Closes the chain. The strip has no width of its own, so it takes it from the first tab's
  // leading edge, the tabs and gaps, and this last trailing edge. Without this line the divider
  // and reset button that follow the strip would have no fixed position.
  previous->makeConstraints([&](ConstraintMaker& make) { make.trailing.equalTo(strip); });

  const double gap = compact_ ? 10 : 14;
  auto divider = editorBuildDivider(0.12);
  content->addSubview(divider);
  divider->makeConstraints([&](ConstraintMaker& make) {
    make.leading.equalTo(strip->anchors().trailing).offset(gap);
    make.centerY.equalTo(content);
    make.size.equalTo(gfx::Size{1, 14});
  });
  resetButton_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  resetButton_->setTitle(std::string("恢复"));
  resetButton_->setTitleColor(gfx::Color::kWhite.withAlpha(0.78));
  resetButton_->setFont(gfx::Font::system(15, gfx::FontWeight::kMedium));
  // A missing image is tolerated: the button then shows its title alone.
  if (auto image = StreamKeyboardEditorWidgetKit::bundleImage("VKEditRestore"))
    resetButton_->setImage(image);
  // The negative left inset and positive right one pull the image leftwards, away from the title.
  resetButton_->setImageEdgeInsets({0, -2, 0, 4});
  resetButton_->setAccessibilityIdentifier("keyboardEditor.reset");
  resetButton_->addAction(plainAction(&StreamKeyboardLayoutEditorViewController::resetAction),
                          ui::kControlEventTouchUpInside);
  content->addSubview(resetButton_);
  resetButton_->makeConstraints([&](ConstraintMaker& make) {
    make.leading.equalTo(divider->anchors().trailing).offset(gap);
    make.centerY.equalTo(content);
    make.height.equalTo(32);
  });

  auto capsule = editorBuildFilledView(gfx::Color::kBlack.withAlpha(0.42));
  capsule->layer()->setCornerRadius(18);
  capsule->layer()->setBorderWidth(1);
  capsule->layer()->setBorderColor(gfx::Color::kWhite.withAlpha(0.10));
  content->addSubview(capsule);
  capsule->makeConstraints([&](ConstraintMaker& make) {
    make.trailing.equalTo(content).offset(-2);
    make.centerY.equalTo(content);
    // The width is the exact sum of the parts: 6 + 52 for cancel, 2.5 + 1 + 2.5 around the
    // divider, 56 + 6 for save, 126 in all. Changing any part means changing this total, or the
    // divider is no longer centred in its gap.
    make.size.equalTo(gfx::Size{126, 46});
  });
  cancelToolbarButton_ = StreamKeyboardEditorWidgetKit::toolbarActionButtonWithTitle("取消", false);
  cancelToolbarButton_->setAccessibilityIdentifier("keyboardEditor.cancel");
  cancelToolbarButton_->addAction(
      plainAction(&StreamKeyboardLayoutEditorViewController::closeAction),
      ui::kControlEventTouchUpInside);
  saveToolbarButton_ = StreamKeyboardEditorWidgetKit::toolbarActionButtonWithTitle("保存", true);
  saveToolbarButton_->setAccessibilityIdentifier("keyboardEditor.save");
  saveToolbarButton_->addAction(plainAction(&StreamKeyboardLayoutEditorViewController::saveAction),
                                ui::kControlEventTouchUpInside);
  auto capsuleDivider = editorBuildDivider(0.08);
  // A braced list needs one element type, hence the casts of the buttons to plain views. All three
  // join the capsule before any is constrained, because the divider's constraints refer to the
  // cancel button.
  for (const auto& part :
       {std::static_pointer_cast<ui::View>(cancelToolbarButton_),
        std::static_pointer_cast<ui::View>(saveToolbarButton_), capsuleDivider}) {
    capsule->addSubview(part);
  }
  cancelToolbarButton_->makeConstraints([&](ConstraintMaker& make) {
    make.leading.equalTo(capsule).offset(6);
    make.centerY.equalTo(capsule);
    make.size.equalTo(gfx::Size{52, 34});
  });
  saveToolbarButton_->makeConstraints([&](ConstraintMaker& make) {
    make.trailing.equalTo(capsule).offset(-6);
    make.centerY.equalTo(capsule);
    make.size.equalTo(gfx::Size{56, 34});
  });
  capsuleDivider->makeConstraints([&](ConstraintMaker& make) {
    make.leading.equalTo(cancelToolbarButton_->anchors().trailing).offset(2.5);
    make.top.equalTo(capsule).offset(8);
    make.bottom.equalTo(capsule).offset(-8);
    make.width.equalTo(1);
  });
  return card;
}

// Makes one tab and records it in sectionButtons_, leaving the caller to add it to the strip and
// place it. The section is the map key, so a second tab for the same section would replace the
// first in the map while both stayed on screen.
std::shared_ptr<ui::Button> StreamKeyboardLayoutEditorViewController::toolbarSectionButtonWithTitle(
    const std::string& title, const std::string& imageName, const std::string& selectedImageName,
    int64_t section) {
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  button->setTitle(title);
  button->setFont(gfx::Font::system(15, gfx::FontWeight::kMedium));
  button->setTitleColor(gfx::Color::kWhite.withAlpha(0.66));
  button->setTitleColor(kEditorBuildAccent, ui::kControlStateSelected);
  // Kept in a variable because it is tested twice: the insets further down that make room between
  // image and title are set only when there is an image.
  const auto image = StreamKeyboardEditorWidgetKit::bundleImage(imageName);
  if (image) button->setImage(image);
  if (auto selected = StreamKeyboardEditorWidgetKit::bundleImage(selectedImageName))
    button->setImage(selected, ui::kControlStateSelected);
  button->setBackgroundColor(gfx::Color::kClear);
  button->setContentEdgeInsets({0, 14, 0, 14});
  if (image) button->setImageEdgeInsets({0, -2, 0, 2});
  // The tabs share one handler, and the tag travels with the sender to tell them apart.
  button->setTag(section);
  button->setAccessibilityIdentifier("keyboardEditor.tab." + std::to_string(section));
  // Adapts the sender-only callback to the control's two-argument action. The callback is moved
  // into the lambda by value, so nothing local is referred to after the method returns.
  button->addAction(
      [action = senderAction(&StreamKeyboardLayoutEditorViewController::sectionButtonTapped)](
          ui::Control& sender, const ui::Event*) { action(sender); },
      ui::kControlEventTouchUpInside);
  sectionButtons_[section] = button;
  return button;
}

// Builds the sheet shared by the direction and settings panels; the keyboard and mouse panels are
// attached to the root instead. It calls panels_, so buildUI must have made them first.
std::shared_ptr<ui::View> StreamKeyboardLayoutEditorViewController::buildBottomSheetCard() {
  auto card = editorBuildFilledView(kit::rgb255(16, 17, 20, 0.96));
  card->setAccessibilityIdentifier("keyboardEditor.sheet");
  card->layer()->setCornerRadius(24);
  // Only the top corners are rounded, since the sheet rests on the bottom of the safe area.
  card->layer()->setMaskedCorners(gfx::kCornerTopLeft | gfx::kCornerTopRight);
  card->layer()->setBorderWidth(1);
  card->layer()->setBorderColor(gfx::Color::kWhite.withAlpha(0.05));
  card->layer()->setShadowColor(gfx::Color::kBlack);
  card->layer()->setShadowOpacity(0.24);
  card->layer()->setShadowRadius(22);
  // The negative height throws the shadow upwards, onto the canvas above the sheet.
  card->layer()->setShadowOffset({0, -8});

  bottomSheetHandleView_ = std::make_shared<ui::View>();
  // Hidden and of zero height, the handle takes up no room; the title is measured from the card's
  // top, not from the handle.
  bottomSheetHandleView_->setHidden(true);
  card->addSubview(bottomSheetHandleView_);
  bottomSheetHandleView_->makeConstraints([&](ConstraintMaker& make) {
    make.top.centerX().equalTo(card);
    make.size.equalTo(gfx::Size{36, 0});
  });

  bottomSheetCloseButton_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  // No system symbols on the desktop: the cross is a title.
  bottomSheetCloseButton_->setTitle(std::string("×"));
  bottomSheetCloseButton_->setTitleColor(gfx::Color::kWhite);
  bottomSheetCloseButton_->setFont(gfx::Font::system(20, gfx::FontWeight::kMedium));
  bottomSheetCloseButton_->setBackgroundColor(gfx::Color::kClear);
  bottomSheetCloseButton_->setAccessibilityIdentifier("keyboardEditor.sheetClose");
  bottomSheetCloseButton_->addAction(
      plainAction(&StreamKeyboardLayoutEditorViewController::bottomSheetCloseAction),
      ui::kControlEventTouchUpInside);
  bottomSheetTitleLabel_ = editorBuildLabel("", gfx::Color::kWhite, 16, gfx::FontWeight::kSemibold);
  bottomSheetTitleLabel_->setTextAlignment(gfx::TextAlignment::kCenter);
  // Title and close button are both added before either is constrained, because each refers to the
  // other: the title's right limit is the button, and the button's vertical centre is the title's.
  card->addSubview(bottomSheetTitleLabel_);
  card->addSubview(bottomSheetCloseButton_);
  bottomSheetTitleLabel_->makeConstraints([&](ConstraintMaker& make) {
    make.top.equalTo(card).offset(18);
    make.centerX.equalTo(card);
    // The title stays centred and may grow only until it meets a limit. In a sheet 352 wide the
    // button starts at 352 - 12 - 40 = 300, so the title must end by 290. With its centre at 176
    // that allows 114 on each side, 228 in all; the left limit of 54 is not reached first.
    make.leading.greaterThanOrEqualTo(card).offset(54);
    make.trailing.lessThanOrEqualTo(bottomSheetCloseButton_->anchors().leading).offset(-10);
  });
  bottomSheetCloseButton_->makeConstraints([&](ConstraintMaker& make) {
    make.trailing.equalTo(card).offset(-12);
    make.centerY.equalTo(bottomSheetTitleLabel_);
    make.size.equalTo(gfx::Size{40, 40});
  });

  bottomSheetSeparatorView_ = editorBuildDivider(0.05);
  card->addSubview(bottomSheetSeparatorView_);
  bottomSheetSeparatorView_->makeConstraints([&](ConstraintMaker& make) {
    make.top.equalTo(bottomSheetTitleLabel_->anchors().bottom).offset(16);
    make.leading.trailing().equalTo(card);
    make.height.equalTo(1);
  });

  // Its top follows the section (see applyCurrentSectionState).
  bottomSheetContentView_ = std::make_shared<ui::View>();
  card->addSubview(bottomSheetContentView_);
  bottomSheetContentView_->makeConstraints([&](ConstraintMaker& make) {
    // Kept so the content can move up or down by changing one constant. At the starting values the
    // content is 226 - 58 - 18 = 150 high.
    bottomSheetContentTopConstraint_ = make.top.equalTo(card).offset(58);
    make.leading.equalTo(card).offset(20);
    make.trailing.equalTo(card).offset(-20);
    make.bottom.equalTo(card).offset(-18);
  });
  rockerPanel_ = panels_->buildRockerModePanel();
  settingsPanel_ = panels_->buildSettingsPanel();
  // Both panels fill the same area and overlap exactly, so just one of them may be visible at a
  // time. Nothing is hidden here; that is left to the section state.
  for (const auto& panel : {rockerPanel_, settingsPanel_}) {
    bottomSheetContentView_->addSubview(panel);
    panel->makeConstraints(
        [&](ConstraintMaker& make) { make.edges.equalTo(bottomSheetContentView_); });
  }
  return card;
}

// Builds two rows in a horizontal scroll view: name, size, opacity and delete above, press modes
// below. The upper row is a chain in which each view starts from the trailing edge of the one
// before, so the helpers must be called in left-to-right order. It needs kit_ for the mode
// buttons.
std::shared_ptr<ui::View> StreamKeyboardLayoutEditorViewController::buildSelectedPropertyCard() {
  auto card = editorBuildFilledView(gfx::Color::kBlack.withAlpha(0.44));
  card->setAccessibilityIdentifier("keyboardEditor.propertyCard");
  selectedPropertyScrollView_ = std::make_shared<ui::ScrollView>();
  selectedPropertyScrollView_->setBounces(false);
  selectedPropertyScrollView_->setAlwaysBounceHorizontal(false);
  // Scrolling starts off, and has to be turned on when the card is narrower than its content.
  selectedPropertyScrollView_->setScrollEnabled(false);
  // Touches reach the sliders at once instead of waiting to see whether a scroll begins. The next
  // setting still lets the scroll view take the touch over if it does become a scroll.
  selectedPropertyScrollView_->setDelaysContentTouches(false);
  selectedPropertyScrollView_->setCanCancelContentTouches(true);
  selectedPropertyScrollView_->setDirectionalLockEnabled(true);
  card->addSubview(selectedPropertyScrollView_);
  selectedPropertyScrollView_->makeConstraints(
      [&](ConstraintMaker& make) { make.edges.equalTo(card); });

  const double pillWidth = compact_ ? 148 : 156;
  const double sliderWidth = compact_ ? 82 : 86;
  // The terms follow the upper row from left to right, gaps included, and must change with the
  // widths used below. Compact gives 580 and regular 596. In compact the delete button ends at
  // 562, and the final 18 is slack for titles that come out wider than their minimum.
  const double contentWidth =
      pillWidth + 16 + 24 + 6 + sliderWidth + 25 + 18 + 42 + 6 + sliderWidth + 42 + 14 + 57 + 18;
  // Framed by hand: the strip's content size follows this frame.
  auto content = std::make_shared<ui::View>(gfx::Rect{18, 10, contentWidth, 90});
  selectedPropertyContentView_ = content;
  selectedPropertyScrollView_->addSubview(content);

  selectedPropertyNamePill_ = editorBuildFilledView(kit::rgb255(49, 53, 60));
  selectedPropertyNamePill_->layer()->setCornerRadius(4);
  selectedPropertyNamePill_->layer()->setBorderWidth(1);
  selectedPropertyNamePill_->layer()->setBorderColor(gfx::Color::kWhite.withAlpha(0.08));
  content->addSubview(selectedPropertyNamePill_);
  selectedPropertyNamePill_->makeConstraints([&](ConstraintMaker& make) {
    make.top.leading().equalTo(content);
    // With 28 here and the gap of 10 under it, the press-mode row gets 90 - 28 - 10 = 52 of the
    // content's height.
    make.size.equalTo(gfx::Size{pillWidth, 28});
  });
  selectedPropertyNameField_ = std::make_shared<ui::TextField>();
  selectedPropertyNameField_->setAccessibilityIdentifier("keyboardEditor.nameField");
  selectedPropertyNameField_->setTextColor(gfx::Color::kWhite);
  selectedPropertyNameField_->setFont(gfx::Font::system(14, gfx::FontWeight::kMedium));
  selectedPropertyNameField_->setTextAlignment(gfx::TextAlignment::kCenter);
  // Long names shrink to fit the pill, down to the minimum size of 11 set next.
  selectedPropertyNameField_->setAdjustsFontSizeToFitWidth(true);
  selectedPropertyNameField_->setMinimumFontSize(11);
  selectedPropertyNameField_->setReturnKeyType(ui::ReturnKeyType::kDone);
  selectedPropertyNameField_->setClearButtonMode(ui::TextFieldViewMode::kNever);
  selectedPropertyNameField_->setDelegate(
      std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(shared_from_this()));
  // Ending the edit with the return key and changing the text are separate events, each with its
  // own handler.
  selectedPropertyNameField_->addAction(
      plainAction(&StreamKeyboardLayoutEditorViewController::selectedNameEditingDidEnd),
      ui::kControlEventEditingDidEndOnExit);
  selectedPropertyNameField_->addAction(
      plainAction(&StreamKeyboardLayoutEditorViewController::selectedNameEditingChanged),
      ui::kControlEventEditingChanged);
  selectedPropertyNamePill_->addSubview(selectedPropertyNameField_);
  selectedPropertyNameField_->makeConstraints([&](ConstraintMaker& make) {
    make.leading.equalTo(selectedPropertyNamePill_).offset(12);
    // The right margin is wider than the left, so the centred text sits 8 left of the pill's
    // middle. In the compact layout the field is 148 - 12 - 28 = 108 wide.
    make.trailing.equalTo(selectedPropertyNamePill_).offset(-28);
    make.top.bottom().equalTo(selectedPropertyNamePill_);
  });
  auto pillTap = std::make_shared<ui::TapGestureRecognizer>();
  // The pill is larger than its field, so the recognizer also catches taps on the margins. Touches
  // are not cancelled, so a tap on the field itself still reaches it.
  pillTap->setCancelsTouchesInView(false);
  pillTap->addTarget(
      std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(shared_from_this()),
      &StreamKeyboardLayoutEditorViewController::selectedPropertyNamePillTapped);
  selectedPropertyNamePill_->addGestureRecognizer(pillTap);

  // Adds a title after the given view, centred on the name pill's row. The helpers capture locals
  // by reference and are called only within this method.
  auto rowTitle = [&](const std::string& text, double width, const std::shared_ptr<ui::View>& after,
                      double gap) {
    auto label = StreamKeyboardEditorWidgetKit::rowTitleLabel(text);
    content->addSubview(label);
    label->makeConstraints([&](ConstraintMaker& make) {
      make.leading.equalTo(after->anchors().trailing).offset(gap);
      make.centerY.equalTo(selectedPropertyNamePill_);
      // At least the given width: the text engine's glyphs may be a fraction wider.
      make.width.greaterThanOrEqualTo(width);
    });
    return label;
  };
  // Makes a slider 6 to the right of its title. Dragging reports through the method passed in,
  // while the touch-down and touch-up handlers are common to both sliders.
  auto slider = [&](double minimum, double maximum, const std::shared_ptr<ui::View>& after,
                    void (StreamKeyboardLayoutEditorViewController::*changed)(ui::Control&)) {
    auto result = std::make_shared<ui::Slider>();
    result->setMinimumValue(float(minimum));
    result->setMaximumValue(float(maximum));
    StreamKeyboardEditorWidgetKit::styleEditorSlider(*result);
    result->addAction(
        [action = senderAction(changed)](ui::Control& sender, const ui::Event*) { action(sender); },
        ui::kControlEventValueChanged);
    result->addAction(
        plainAction(&StreamKeyboardLayoutEditorViewController::selectedPropertySliderTouchDown),
        ui::kControlEventTouchDown);
    // A release inside, a release outside and a cancelled touch all count as the end, so whatever
    // the touch-down handler began is finished however the drag ends.
    result->addAction(
        plainAction(&StreamKeyboardLayoutEditorViewController::selectedPropertySliderTouchUp),
        ui::kControlEventTouchUpInside | ui::kControlEventTouchUpOutside |
            ui::kControlEventTouchCancel);
    content->addSubview(result);
    result->makeConstraints([&](ConstraintMaker& make) {
      make.leading.equalTo(after->anchors().trailing).offset(6);
      make.centerY.equalTo(selectedPropertyNamePill_);
      make.width.equalTo(sliderWidth);
    });
    return result;
  };
  // The width is fixed and there is no gap, so the views further right stay put while the number's
  // digits change during a drag.
  auto value = [&](const std::shared_ptr<ui::View>& after, double width) {
    auto label = StreamKeyboardEditorWidgetKit::valueLabel();
    content->addSubview(label);
    label->makeConstraints([&](ConstraintMaker& make) {
      make.leading.equalTo(after->anchors().trailing);
      make.centerY.equalTo(selectedPropertyNamePill_);
      make.width.equalTo(width);
    });
    return label;
  };
  // The gaps and widths in these calls (16, 24, 25, then 18, 42, 42) are the same numbers summed
  // in contentWidth.
  auto sizeTitle = rowTitle("尺寸", 24, selectedPropertyNamePill_, 16);
  selectedSizeSlider_ =
      slider(1, 20, sizeTitle, &StreamKeyboardLayoutEditorViewController::selectedSizeChanged);
  selectedSizeSlider_->setAccessibilityIdentifier("keyboardEditor.size");
  selectedSizeValueLabel_ = value(selectedSizeSlider_, 25);
  auto alphaTitle = rowTitle("透明度", 42, selectedSizeValueLabel_, 18);
  selectedAlphaSlider_ =
      slider(0, 100, alphaTitle, &StreamKeyboardLayoutEditorViewController::selectedAlphaChanged);
  selectedAlphaSlider_->setAccessibilityIdentifier("keyboardEditor.alpha");
  selectedAlphaValueLabel_ = value(selectedAlphaSlider_, 42);

  deleteSelectedButton_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  if (auto image = StreamKeyboardEditorWidgetKit::bundleImage("VKEditDelete"))
    deleteSelectedButton_->setImage(image);
  deleteSelectedButton_->setBackgroundColor(kit::rgb255(49, 56, 66));
  deleteSelectedButton_->layer()->setCornerRadius(4);
  deleteSelectedButton_->setAccessibilityIdentifier("keyboardEditor.delete");
  deleteSelectedButton_->addAction(
      plainAction(&StreamKeyboardLayoutEditorViewController::deleteSelectedControlAction),
      ui::kControlEventTouchUpInside);
  content->addSubview(deleteSelectedButton_);
  deleteSelectedButton_->makeConstraints([&](ConstraintMaker& make) {
    make.leading.equalTo(selectedAlphaValueLabel_->anchors().trailing).offset(14);
    // An upper limit, not an equality: the button keeps its own width and the slack to its right
    // can shrink as the titles grow.
    make.trailing.lessThanOrEqualTo(content);
    make.centerY.equalTo(selectedPropertyNamePill_);
    make.size.equalTo(gfx::Size{57, 24});
  });

  selectedPressModeRow_ = std::make_shared<ui::View>();
  content->addSubview(selectedPressModeRow_);
  // The row takes the height left under the pill. Its 20-high buttons are centred in 52, leaving
  // 16 above and below.
  selectedPressModeRow_->makeConstraints([&](ConstraintMaker& make) {
    make.top.equalTo(selectedPropertyNamePill_->anchors().bottom).offset(10);
    make.leading.trailing().bottom().equalTo(content);
  });
  auto modeTitle = editorBuildLabel("按压模式", gfx::Color::kWhite.withAlpha(0.76), 12,
                                    gfx::FontWeight::kMedium);
  selectedPressModeRow_->addSubview(modeTitle);
  modeTitle->makeConstraints(
      [&](ConstraintMaker& make) { make.leading.centerY().equalTo(selectedPressModeRow_); });
  std::shared_ptr<ui::View> previous = modeTitle;
  double gap = 8;
  // Spelling out the first element as a pair fixes the list's type, so the others can be plain
  // braces. The second string is the mode's key in selectedPressModeButtons_ and must match what
  // selectedPressModeButton is asked for.
  for (auto [title, mode] : {std::pair{"点击", "click"}, {"锁定", "lock"}, {"可移动", "movable"}}) {
    auto button = kit_->propertyModeButtonWithTitle(title, mode);
    selectedPressModeRow_->addSubview(button);
    button->makeConstraints([&](ConstraintMaker& make) {
      make.leading.equalTo(previous->anchors().trailing).offset(gap);
      make.centerY.equalTo(selectedPressModeRow_);
      make.height.equalTo(20);
    });
    selectedPressModeButtons_[mode] = button;
    previous = button;
    // The first button sits 8 after the row's title; from then on the buttons are 12 apart.
    gap = 12;
  }
  // Comes last because the name pill and field must exist by now; the card starts with the name
  // not being edited.
  updateSelectedNameEditMode(false);
  return card;
}

}  // namespace farview
