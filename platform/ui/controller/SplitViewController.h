// A container placing its first child in a fixed column on the left and its last child beside
// it, filling the rest. A single child fills the whole view.
#pragma once

#include <memory>
#include <vector>

#include "ui/controller/ViewController.h"

namespace ui {

class SplitViewController : public ViewController {
 public:
  static constexpr double kPrimaryColumnWidth = 320;

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return columns_; }
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);

  void viewDidLayoutSubviews() override;

 private:
  void viewDidFinishLoading() override;
  void placeColumns();

  std::vector<std::shared_ptr<ViewController>> columns_;
};

}  // namespace ui
