// The self-test host that shows the on-screen PC keyboard in a mock of the stream screen's
// keyboard panel: a tab header ("输入法" / "电脑键盘", with a close button) over the keyboard, at
// the bottom of an empty dark screen. Only the keyboard reacts; with no stream its keys go to the
// transport's no-op table.
#pragma once

#include <cstdint>
#include <memory>

#include "shell/selftest/SelfTestHostViewController.h"
#include "stream/input/StreamComputerKeyboardView.h"
#include "ui/control/Button.h"

namespace farview {

class ComputerKeyboardSelfTestHostViewController : public SelfTestHostViewController {
 public:
  static constexpr double kPanelHeight = 245;
  static constexpr double kHeaderHeight = 42;

  // 2 is a mac host; any other value becomes 3 (Windows).
  explicit ComputerKeyboardSelfTestHostViewController(int64_t hostOS);

  int64_t hostOS() const { return hostOS_; }

  void viewDidLoad() override;

  const std::shared_ptr<ui::View>& panelView() const { return panelView_; }
  const std::shared_ptr<ui::View>& headerView() const { return headerView_; }
  const std::shared_ptr<StreamComputerKeyboardView>& keyboardView() const { return keyboardView_; }
  const std::shared_ptr<ui::Button>& inputMethodTab() const { return inputMethodTab_; }
  const std::shared_ptr<ui::Button>& computerKeyboardTab() const { return computerKeyboardTab_; }
  const std::shared_ptr<ui::View>& underlineView() const { return underlineView_; }
  const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }

 private:
  std::shared_ptr<ui::Button> makeTab(const std::string& title, bool selected) const;

  int64_t hostOS_;
  std::shared_ptr<ui::View> panelView_;
  std::shared_ptr<ui::View> headerView_;
  std::shared_ptr<StreamComputerKeyboardView> keyboardView_;
  std::shared_ptr<ui::Button> inputMethodTab_;
  std::shared_ptr<ui::Button> computerKeyboardTab_;
  std::shared_ptr<ui::View> underlineView_;
  std::shared_ptr<ui::Button> closeButton_;
};

}  // namespace farview
