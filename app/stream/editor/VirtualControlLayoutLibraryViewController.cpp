#include "stream/editor/VirtualControlLayoutLibraryViewController.h"

#include <algorithm>
#include <string>

#include "gfx/Color.h"
#include "gfx/Font.h"
#include "stream/plans/VirtualControlLayoutPlan.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "ui/controller/NavigationController.h"

namespace farview {
namespace {

constexpr gfx::Color kPanelColor = gfx::Color::fromRGBA(0.118, 0.122, 0.137, 0.95);
constexpr gfx::Color kTextColor = gfx::Color::fromRGBA(0.902, 0.910, 0.929);
constexpr double kPanelWidth = 360;

}  // namespace

VirtualControlLayoutLibraryViewController::VirtualControlLayoutLibraryViewController() = default;

void VirtualControlLayoutLibraryViewController::viewDidLoad() {
  AppViewController::viewDidLoad();
  view()->setBackgroundColor(gfx::Color::fromWhite(0, 0.4));
  panel_ = std::make_shared<ui::View>();
  panel_->setBackgroundColor(kPanelColor);
  panel_->layer()->setCornerRadius(12);
  panel_->setClipsToBounds(true);
  view()->addSubview(panel_);

  closeButton_ = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  closeButton_->setTitle(std::string("关闭"));
  closeButton_->setTitleColor(kTextColor);
  closeButton_->setFont(gfx::Font::system(16, gfx::FontWeight::kSemibold));
  closeButton_->setAccessibilityIdentifier("plans.close");
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  closeButton_->addAction(
      [weak](ui::Control&, const ui::Event*) {
        auto self = weak.lock();
        if (!self) return;
        // Presented inside a navigation controller: that is what goes.
        std::shared_ptr<ui::ViewController> presented = self->navigationController();
        (presented ? presented : self)->dismiss(true);
      },
      ui::kControlEventTouchUpInside);
  panel_->addSubview(closeButton_);
  reloadPlans();
}

void VirtualControlLayoutLibraryViewController::reloadPlans() {
  for (const auto& button : planButtons_) button->removeFromSuperview();
  planButtons_.clear();
  identifiers_.clear();
  const std::string selected = VirtualControlLayoutStore::currentPlan()
                                   ? VirtualControlLayoutStore::currentPlan()->identifier()
                                   : std::string();
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  for (const auto& plan : VirtualControlLayoutStore::allPlans()) {
    std::string title = plan->identifier() == selected ? "✓ " : "   ";
    title += plan->name().empty() ? "自定义方案" : plan->name();
    if (plan->isReadOnly()) title += "（内置）";
    auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
    button->setTitle(title);
    button->setTitleColor(kTextColor);
    button->setFont(gfx::Font::system(15));
    button->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::kLeft);
    const size_t index = planButtons_.size();
    button->addAction(
        [weak, index](ui::Control&, const ui::Event*) {
          if (auto self = std::static_pointer_cast<VirtualControlLayoutLibraryViewController>(
                  weak.lock())) {
            self->selectPlanAtIndex(index);
          }
        },
        ui::kControlEventTouchUpInside);
    button->setSelected(plan->identifier() == selected);
    panel_->addSubview(button);
    planButtons_.push_back(button);
    identifiers_.push_back(plan->identifier());
  }
  view()->setNeedsLayout();
}

void VirtualControlLayoutLibraryViewController::selectPlanAtIndex(size_t index) {
  if (index >= identifiers_.size()) return;
  VirtualControlLayoutStore::selectPlanIdentifier(identifiers_[index]);
  if (planAppliedHandler_) planAppliedHandler_();
  reloadPlans();
}

void VirtualControlLayoutLibraryViewController::viewDidLayoutSubviews() {
  AppViewController::viewDidLayoutSubviews();
  const gfx::Rect bounds = view()->bounds();
  const double rows = double(planButtons_.size()) + 1;
  const double height = std::min(bounds.height() - 40, rows * kRowHeight + 16);
  const double width = std::min(kPanelWidth, bounds.width() - 40);
  panel_->setFrame(
      gfx::Rect((bounds.width() - width) / 2, (bounds.height() - height) / 2, width, height));
  closeButton_->setFrame(gfx::Rect(width - 76, 4, 72, kRowHeight - 8));
  double y = kRowHeight;
  for (const auto& button : planButtons_) {
    button->setFrame(gfx::Rect(16, y, width - 32, kRowHeight));
    y += kRowHeight;
  }
}

}  // namespace farview
