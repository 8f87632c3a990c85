// The self-test host that opens the key-layout editor: it opens it by itself the first time it
// appears, and again from its button after the editor has closed.
#pragma once

#include <functional>
#include <memory>

#include "shell/selftest/SelfTestHostViewController.h"
#include "ui/control/Button.h"
#include "ui/view/Label.h"

namespace farview {

class KeyboardEditorSelfTestHostViewController : public SelfTestHostViewController {
 public:
  // Set by the mode's start; opens the editor over this host.
  const std::function<void()>& openEditorHandler() const { return openEditorHandler_; }
  void setOpenEditorHandler(std::function<void()> handler) {
    openEditorHandler_ = std::move(handler);
  }
  bool hasPresentedInitialEditor() const { return hasPresentedInitialEditor_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void openEditorAction();

  const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ui::Label>& detailLabel() const { return detailLabel_; }
  const std::shared_ptr<ui::Button>& openButton() const { return openButton_; }

 private:
  std::function<void()> openEditorHandler_;
  bool hasPresentedInitialEditor_ = false;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::Label> detailLabel_;
  std::shared_ptr<ui::Button> openButton_;
};

}  // namespace farview
