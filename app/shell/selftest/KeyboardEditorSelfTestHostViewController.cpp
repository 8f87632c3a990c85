/*
 * Builds a dark launch screen with a title, a line of detail and a button, and asks for the
 * key-layout editor through a handler supplied from outside. The button and the first appearance
 * both end in openEditorAction, so the handler has to be set before the screen first appears;
 * otherwise that automatic opening passes without effect and only the button is left.
 */
#include "shell/selftest/KeyboardEditorSelfTestHostViewController.h"

#include "base/DispatchQueue.h"
#include "gfx/Color.h"
#include "gfx/Font.h"
#include "ui/view/ConstraintMaker.h"

namespace farview {

void KeyboardEditorSelfTestHostViewController::viewDidLoad() {
  SelfTestHostViewController::viewDidLoad();
  std::shared_ptr<ui::View> root = view();
  root->setBackgroundColor(gfx::Color::kBlack);
  root->setAccessibilityIdentifier("keyboardEditorSelfTest.host");

  titleLabel_ = std::make_shared<ui::Label>();
  titleLabel_->setText("键位编辑自测");
  titleLabel_->setTextColor(gfx::Color::kWhite);
  titleLabel_->setFont(gfx::Font::system(24, gfx::FontWeight::kSemibold));
  root->addSubview(titleLabel_);

  detailLabel_ = std::make_shared<ui::Label>();
  detailLabel_->setText("当前启动直接进入手柄编辑界面，不走串流。");
  detailLabel_->setTextColor(gfx::Color::kWhite.withAlpha(0.76));
  detailLabel_->setFont(gfx::Font::system(15));
  root->addSubview(detailLabel_);

  openButton_ = std::make_shared<ui::Button>();
  openButton_->setAccessibilityIdentifier("keyboardEditorSelfTest.open");
  openButton_->setTitle("打开键位编辑器");
  openButton_->setTitleColor(gfx::Color::fromRGBA(0.05, 0.07, 0.05));
  openButton_->setFont(gfx::Font::system(17, gfx::FontWeight::kSemibold));
  openButton_->setBackgroundColor(gfx::Color::fromRGBA(83 / 255.0, 247 / 255.0, 161 / 255.0));
  openButton_->layer()->setCornerRadius(18);
  // The button belongs to this controller and keeps the closure, so a strong capture would make a
  // cycle and neither would be freed.
  std::weak_ptr<KeyboardEditorSelfTestHostViewController> weak =
      std::static_pointer_cast<KeyboardEditorSelfTestHostViewController>(shared_from_this());
  openButton_->addAction(
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->openEditorAction();
      },
      ui::kControlEventTouchUpInside);
  root->addSubview(openButton_);

  // Only the title is tied to the middle of the screen. The detail line hangs 10 below it and the
  // button 28 below that, so moving the title moves all three.
  titleLabel_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.centerX.equalTo(root);
    make.centerY.equalTo(root).offset(-26);
  });
  detailLabel_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.centerX.equalTo(root);
    make.top.equalTo(titleLabel_->anchors().bottom).offset(10);
  });
  openButton_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.centerX.equalTo(root);
    make.top.equalTo(detailLabel_->anchors().bottom).offset(28);
    make.size.equalTo(gfx::Size{220, 54});
  });
}

void KeyboardEditorSelfTestHostViewController::viewDidAppear(bool animated) {
  SelfTestHostViewController::viewDidAppear(animated);
  if (hasPresentedInitialEditor_) return;
  // Set before the work is queued and whether or not a handler exists, so a later appearance, such
  // as after the editor closes, does not queue a second opening.
  hasPresentedInitialEditor_ = true;
  // The first appearance comes in the middle of the launch, before the desktop window has taken
  // its landscape size; a presentation started then is left off screen by the resize. The next
  // turn of the main queue comes after it.
  std::weak_ptr<KeyboardEditorSelfTestHostViewController> weak =
      std::static_pointer_cast<KeyboardEditorSelfTestHostViewController>(shared_from_this());
  base::DispatchQueue::main().async([weak] {
    if (auto self = weak.lock()) self->openEditorAction();
  });
}

void KeyboardEditorSelfTestHostViewController::openEditorAction() {
  // Calling an empty std::function throws, so a missing handler makes this a no-op.
  if (openEditorHandler_) openEditorHandler_();
}

}  // namespace farview
