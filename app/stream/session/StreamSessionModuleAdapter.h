// Hands a stream request's identity to the stream screen that owns this adapter.
#pragma once

#include <memory>

#include "stream/session/StreamModuleProtocol.h"

namespace farview {

class StreamSessionModuleAdapter : public StreamModuleProtocol {
 public:
  // The screen is already on its way in when it builds the adapter: nothing to show.
  void showInViewController(const std::shared_ptr<ui::ViewController>& viewController,
                            int64_t topTransitionType) override {}

  Callback callback() const override { return callback_; }
  void setCallback(Callback callback) override;
  // Weak: the screen owns its adapter, so a strong reference back would be a cycle.
  std::weak_ptr<ui::ViewController> targetVC() const override { return targetVC_; }
  void setTargetVC(std::weak_ptr<ui::ViewController> targetVC) override;

  std::shared_ptr<StreamConfigProtocol> streamConfigModel() const override {
    return streamConfigModel_;
  }
  void setStreamConfigModel(std::shared_ptr<StreamConfigProtocol> streamConfigModel) override;

 private:
  Callback callback_;
  std::weak_ptr<ui::ViewController> targetVC_;
  std::shared_ptr<StreamConfigProtocol> streamConfigModel_;
};

}  // namespace farview
