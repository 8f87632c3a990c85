// The stream screen the router pushes for a page's stream request. It keeps the request, hands its
// identity to the screen through a module adapter, says it is connecting, and can be left.
#pragma once

#include <memory>

#include "kit/AppViewController.h"
#include "stream/StreamModuleProtocol.h"
#include "stream/StreamSessionConfig.h"
#include "ui/Button.h"
#include "ui/Label.h"

namespace farview {

class StreamSessionModuleAdapter;

class StreamViewController : public AppViewController {
 public:
  // The screen for `config`, with its module adapter made and handed over through setInterface().
  static std::shared_ptr<StreamViewController> create(const StreamSessionConfig& config);

  const StreamSessionConfig& sessionConfig() const { return sessionConfig_; }
  const std::shared_ptr<StreamSessionModuleAdapter>& moduleAdapter() const {
    return moduleAdapter_;
  }

  // Keeps the hand-off. A service id that is not blank becomes the current one (as received,
  // untrimmed), which scopes the stored settings.
  void setInterface(std::shared_ptr<StreamModuleProtocol> interface);
  const std::shared_ptr<StreamModuleProtocol>& interface() const { return interface_; }

  // The connection status shown.
  const std::shared_ptr<ui::Label>& statusLabel() const { return statusLabel_; }
  const std::shared_ptr<ui::Button>& exitButton() const { return exitButton_; }

  void viewDidLoad() override;
  // The navigation bar is hidden.
  int navigationBarStyle() const override { return 5; }
  bool prefersStatusBarHidden() const override { return true; }
  bool prefersHomeIndicatorAutoHidden() const override { return true; }

  // Leaves the stream: portrait again, and the screen is popped 0.1 s later.
  void backToMainFrame();

 private:
  explicit StreamViewController(StreamSessionConfig config);

  StreamSessionConfig sessionConfig_;
  std::shared_ptr<StreamSessionModuleAdapter> moduleAdapter_;
  std::shared_ptr<StreamModuleProtocol> interface_;
  std::shared_ptr<ui::Label> statusLabel_;
  std::shared_ptr<ui::Button> exitButton_;
  bool leaving_ = false;
};

}  // namespace farview
