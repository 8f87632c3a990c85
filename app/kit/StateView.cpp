#include "kit/StateView.h"

#include "gfx/Font.h"
#include "kit/HexColor.h"
#include "kit/Images.h"

namespace farview {

StateView::StateView(const gfx::Rect& frame, const char* imageName, const char* text)
    : ui::View(frame),
      imageView_(std::make_shared<ui::ImageView>()),
      label_(std::make_shared<ui::Label>()) {
  imageView_->setContentMode(ui::ContentMode::kScaleAspectFill);
  imageView_->setClipsToBounds(true);
  imageView_->setImage(kit::dy_imgWithName(imageName, "AppResources"));
  label_->setFont(gfx::Font::system(14));
  label_->setText(text);
  label_->setTextColor(*kit::colorWithHexString("#D5D5D5"));
  label_->setBackgroundColor(gfx::Color::kClear);
  label_->setTextAlignment(gfx::TextAlignment::kCenter);
  addSubview(imageView_);
  addSubview(label_);

  imageView_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.centerX.equalTo(this);
    make.top.equalTo(this).offset(120);
    make.size.equalTo(gfx::Size{100, 125});
  });
  label_->makeConstraints([&](ui::layout::ConstraintMaker& make) {
    make.centerX.equalTo(imageView_);
    make.top.equalTo(imageView_->anchors().bottom).offset(20);
  });
}

}  // namespace farview
