// A container showing one of its children at a time, filling its view. It draws no bar: nothing
// in the program shows one, so switching is by selectedIndex alone.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "ui/controller/ViewController.h"

namespace ui {

class TabBarController : public ViewController {
 public:
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
  // Replaces the children; the first becomes selected (none when the list is empty).
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
  // An index past the end is ignored.
  std::size_t selectedIndex() const { return selected_; }
  void setSelectedIndex(std::size_t index);
  std::shared_ptr<ViewController> selectedViewController() const;

  void viewDidLayoutSubviews() override;

 private:
  void viewDidFinishLoading() override;
  void showSelected();

  std::vector<std::shared_ptr<ViewController>> tabs_;
  std::size_t selected_ = 0;
};

}  // namespace ui
