/*
 * Builds a still picture of the stream's keyboard panel around a real computer keyboard view, so
 * the keyboard can be looked at without a stream. The constructor fixes the host OS, and
 * viewDidLoad builds the whole tree once: a backdrop, a panel at the bottom edge, a header with
 * two tabs and a close button, and the keyboard in the space below the header. Each view is added
 * to its parent before its constraints are made, because they refer to views in the same tree.
 */
#include "shell/selftest/ComputerKeyboardSelfTestHostViewController.h"

#include "gfx/Color.h"
#include "gfx/Font.h"
#include "stream/settings/Settings.h"
#include "ui/control/Control.h"
#include "ui/view/ConstraintMaker.h"
#include "ui/view/LayoutGuide.h"
#include "ui/view/StackView.h"

namespace farview {
namespace {

const gfx::Color kTabTitleColor = gfx::Color::fromRGBA(0.902, 0.910, 0.929);
// Shared by the selected tab's title and the underline below it, so the two stay matched.
const gfx::Color kAccentColor = gfx::Color::fromRGBA(0.294, 0.553, 1.0);
const gfx::Color kHeaderColor = gfx::Color::fromRGBA(0.153, 0.157, 0.184);

}  // namespace

// The host OS is normalized once here, so viewDidLoad can hand hostOS_ to the keyboard as it is.
ComputerKeyboardSelfTestHostViewController::ComputerKeyboardSelfTestHostViewController(
    int64_t hostOS)
    : hostOS_(Settings::normalizeHostOS(hostOS)) {}

// Both title colours are set on each tab, and the selected flag decides which one shows. The flag
// is fixed here and nothing on this screen changes it later.
std::shared_ptr<ui::Button> ComputerKeyboardSelfTestHostViewController::makeTab(
    const std::string& title, bool selected) const {
  auto tab = std::make_shared<ui::Button>();
  tab->setTitle(title);
  tab->setFont(gfx::Font::system(17, gfx::FontWeight::kSemibold));
  tab->setTitleColor(kTabTitleColor);
  tab->setTitleColor(kAccentColor, ui::kControlStateSelected);
  tab->setSelected(selected);
  return tab;
}

void ComputerKeyboardSelfTestHostViewController::viewDidLoad() {
  SelfTestHostViewController::viewDidLoad();
  std::shared_ptr<ui::View> root = view();
  root->setBackgroundColor(gfx::Color::fromRGBA(0.025, 0.027, 0.032));
  root->setAccessibilityIdentifier("computerKeyboardSelfTest.host");

  auto backdrop = std::make_shared<ui::View>();
  backdrop->setBackgroundColor(gfx::Color::fromRGBA(0.055, 0.061, 0.071));
  root->addSubview(backdrop);
  backdrop->makeConstraints(
      [&](ui::layout::ConstraintMaker& make) { make.edges.equalTo(root); });

  panelView_ = std::make_shared<ui::View>();
  // Slightly transparent, so a little of the backdrop shows through the panel.
  panelView_->setBackgroundColor(gfx::Color::fromRGBA(0.118, 0.122, 0.137, 0.9));
  panelView_->setClipsToBounds(true);
  panelView_->setAccessibilityIdentifier("computerKeyboardSelfTest.panel");
  root->addSubview(panelView_);
  // Pinned to the root's sides and bottom with a fixed height, so a taller screen adds room above
  // the panel and leaves the keyboard's height alone.
  panelView_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.leading.trailing().bottom().equalTo(root);
    make.height.equalTo(kPanelHeight);
  });

  headerView_ = std::make_shared<ui::View>();
  headerView_->setBackgroundColor(kHeaderColor);
  panelView_->addSubview(headerView_);
  headerView_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.leading.trailing().top().equalTo(panelView_);
    make.height.equalTo(kHeaderHeight);
  });

  // The tabs and the close button only show the panel's look: they have no actions.
  inputMethodTab_ = makeTab("输入法", false);
  computerKeyboardTab_ = makeTab("电脑键盘", true);
  // The tabs share the stack's width equally, so their order in this list is their order on
  // screen.
  auto tabs = std::make_shared<ui::StackView>(
      std::vector<std::shared_ptr<ui::View>>{inputMethodTab_, computerKeyboardTab_});
  tabs->setAxis(ui::StackViewAxis::kHorizontal);
  tabs->setDistribution(ui::StackViewDistribution::kFillEqually);
  headerView_->addSubview(tabs);
  std::shared_ptr<ui::layout::LayoutGuide> headerSafeArea = headerView_->safeAreaLayoutGuide();
  tabs->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.centerX.equalTo(headerSafeArea);
    // With a safe area 800 points wide the stack is 569.6 wide and centred, which leaves 115.2 on
    // each side, room for the close button on the trailing side.
    make.width.equalTo(headerSafeArea).multipliedBy(0.712);
    make.top.bottom().equalTo(headerView_);
  });

  underlineView_ = std::make_shared<ui::View>();
  underlineView_->setBackgroundColor(kAccentColor);
  headerView_->addSubview(underlineView_);
  // Centred on the computer keyboard tab itself, so it follows that tab when the header's width
  // changes.
  underlineView_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.centerX.equalTo(computerKeyboardTab_);
    // Offsets grow downwards, so -6 lifts the line's lower edge 6 points above the header's bottom
    // edge.
    make.bottom.equalTo(headerView_).offset(-6);
    make.size.equalTo(gfx::Size{72, 2});
  });

  closeButton_ = std::make_shared<ui::Button>();
  closeButton_->setTitle("×");
  closeButton_->setFont(gfx::Font::system(24));
  // The header's and the tab titles' colours trade places here: a dark sign on a light disc.
  closeButton_->setTitleColor(kHeaderColor);
  closeButton_->setBackgroundColor(kTabTitleColor);
  // Half of the 30-point side, which makes the button a circle; change the two together.
  closeButton_->layer()->setCornerRadius(15);
  headerView_->addSubview(closeButton_);
  closeButton_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    // Measured from the safe area, not from the header's edge, so a cutout at the side of a
    // landscape screen does not cover the button.
    make.trailing.equalTo(headerSafeArea).offset(-12);
    make.centerY.equalTo(headerView_);
    make.size.equalTo(gfx::Size{30, 30});
  });

  keyboardView_ = StreamComputerKeyboardView::create();
  keyboardView_->setAccessibilityIdentifier("computerKeyboardSelfTest.keyboard");
  keyboardView_->setHostOS(hostOS_);
  panelView_->addSubview(keyboardView_);
  keyboardView_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    // Starting at the header's lower edge, the keyboard gets kPanelHeight less kHeaderHeight.
    make.top.equalTo(headerView_->anchors().bottom);
    make.leading.trailing().bottom().equalTo(panelView_);
  });
}

}  // namespace farview
