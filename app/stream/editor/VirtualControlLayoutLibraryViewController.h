// The plan library over the stream: every plan in a list (built-in ones marked, the selected one
// checked). A tap selects the plan and tells the owner, which applies it to the session; "关闭"
// closes the library. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "kit/AppViewController.h"
#include "ui/control/Button.h"

namespace farview {

class VirtualControlLayoutLibraryViewController : public AppViewController {
 public:
  static constexpr double kRowHeight = 44;

  VirtualControlLayoutLibraryViewController();

  // Called after a tap made a plan the selected one.
  void setPlanAppliedHandler(std::function<void()> handler) {
    planAppliedHandler_ = std::move(handler);
  }
  // Called with true when a layout editor opens over the library and false when it closes.
  void setLayoutEditorVisibilityHandler(std::function<void(bool visible)> handler) {
    layoutEditorVisibilityHandler_ = std::move(handler);
  }
  const std::function<void(bool visible)>& layoutEditorVisibilityHandler() const {
    return layoutEditorVisibilityHandler_;
  }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  int navigationBarStyle() const override { return 5; }

  // One button per plan, in the library's order.
  const std::vector<std::shared_ptr<ui::Button>>& planButtons() const { return planButtons_; }
  const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }

  void selectPlanAtIndex(size_t index);

 private:
  void reloadPlans();

  std::function<void()> planAppliedHandler_;
  std::function<void(bool)> layoutEditorVisibilityHandler_;
  std::shared_ptr<ui::View> panel_;
  std::shared_ptr<ui::Button> closeButton_;
  std::vector<std::shared_ptr<ui::Button>> planButtons_;
  std::vector<std::string> identifiers_;
};

}  // namespace farview
