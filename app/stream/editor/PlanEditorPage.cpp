#include "stream/editor/PlanEditorPage.h"

#include <algorithm>

#include "gfx/Color.h"
#include "gfx/Font.h"
#include "kit/Trim.h"

namespace farview {
namespace {

constexpr gfx::Color kPanelColor = gfx::Color::fromRGBA(0.118, 0.122, 0.137, 0.97);
constexpr gfx::Color kTextColor = gfx::Color::fromRGBA(0.902, 0.910, 0.929);
constexpr gfx::Color kFieldColor = gfx::Color::fromRGBA(0.278, 0.282, 0.318);
constexpr double kPanelWidth = 420;
constexpr double kRow = 44;

std::shared_ptr<ui::Button> textButton(const std::string& title, const char* identifier) {
  auto button = std::make_shared<ui::Button>(ui::ButtonType::kCustom);
  button->setTitle(title);
  button->setTitleColor(kTextColor);
  button->setFont(gfx::Font::system(16, gfx::FontWeight::kSemibold));
  button->setAccessibilityIdentifier(identifier);
  return button;
}

}  // namespace

PlanEditorPage::PlanEditorPage(const VirtualControlLayoutPlan* plan, std::string title)
    : sourcePlan_(plan ? std::shared_ptr<const VirtualControlLayoutPlan>(plan->copy())
                       : std::shared_ptr<const VirtualControlLayoutPlan>(
                             VirtualControlLayoutPlan::defaultPlan())),
      editingPlan_(sourcePlan_->copy()),
      title_(std::move(title)) {}

void PlanEditorPage::viewDidLoad() {
  AppViewController::viewDidLoad();
  view()->setBackgroundColor(gfx::Color::fromWhite(0, 0.5));
  panel_ = std::make_shared<ui::View>();
  panel_->setBackgroundColor(kPanelColor);
  panel_->layer()->setCornerRadius(12);
  panel_->setClipsToBounds(true);
  view()->addSubview(panel_);

  titleLabel_ = std::make_shared<ui::Label>();
  titleLabel_->setText(title_);
  titleLabel_->setTextColor(kTextColor);
  titleLabel_->setFont(gfx::Font::system(17, gfx::FontWeight::kSemibold));
  panel_->addSubview(titleLabel_);

  nameField_ = std::make_shared<ui::TextField>();
  nameField_->setText(editingPlan_->name());
  nameField_->setPlaceholder("请输入方案名称");
  nameField_->setTextColor(kTextColor);
  nameField_->setBackgroundColor(kFieldColor);
  nameField_->layer()->setCornerRadius(8);
  nameField_->setAccessibilityIdentifier("planEditor.name");
  panel_->addSubview(nameField_);

  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  auto on = [weak](void (PlanEditorPage::*action)()) {
    return [weak, action](ui::Control&, const ui::Event*) {
      if (auto self = std::dynamic_pointer_cast<PlanEditorPage>(weak.lock()))
        (self.get()->*action)();
    };
  };
  saveButton_ = textButton("保存", "planEditor.save");
  saveButton_->addAction(on(&PlanEditorPage::saveAction), ui::kControlEventTouchUpInside);
  panel_->addSubview(saveButton_);
  closeButton_ = textButton("关闭", "planEditor.close");
  closeButton_->addAction(on(&PlanEditorPage::closeAction), ui::kControlEventTouchUpInside);
  panel_->addSubview(closeButton_);
}

void PlanEditorPage::viewDidLayoutSubviews() {
  AppViewController::viewDidLayoutSubviews();
  const gfx::Rect bounds = view()->bounds();
  const double width = std::min(kPanelWidth, bounds.width() - 40);
  const double height = std::min(bounds.height() - 40, 3 * kRow + 32);
  panel_->setFrame(
      gfx::Rect((bounds.width() - width) / 2, (bounds.height() - height) / 2, width, height));
  closeButton_->setFrame(gfx::Rect(8, 4, 64, kRow - 8));
  saveButton_->setFrame(gfx::Rect(width - 72, 4, 64, kRow - 8));
  titleLabel_->setFrame(gfx::Rect(80, 4, width - 160, kRow - 8));
  nameField_->setFrame(gfx::Rect(16, kRow + 16, width - 32, 42));
}

std::string PlanEditorPage::requestedName() const {
  std::string name = kit::trim(nameField_ ? nameField_->text() : std::string());
  // Clearing the field keeps the plan's present name.
  if (name.empty()) name = kit::trim(editingPlan_->name());
  return name;
}

void PlanEditorPage::handOverCopy() {
  if (saveHandler_) saveHandler_(editingPlan_->copy());
}

}  // namespace farview
