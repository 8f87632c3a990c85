// What a list shows in place of its content: a picture and a line of grey text under it, centred
// near the top. EmptyStateView and NetworkFailureView are its two kinds.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/view/ImageView.h"
#include "ui/view/Label.h"
#include "ui/view/View.h"

namespace farview {

class StateView : public ui::View {
 public:
  const std::optional<std::string>& title() const { return title_; }
  virtual void setTitle(std::optional<std::string> title) { title_ = std::move(title); }

  const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<ui::Label>& label() const { return label_; }

 protected:
  // The picture `imageName` from the app's resources, over `text`.
  StateView(const gfx::Rect& frame, const char* imageName, const char* text);

 private:
  std::optional<std::string> title_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::Label> label_;
};

}  // namespace farview
