#include "stream/session/StreamSessionModuleAdapter.h"

#include <utility>

namespace farview {

void StreamSessionModuleAdapter::setCallback(Callback callback) { callback_ = std::move(callback); }

void StreamSessionModuleAdapter::setTargetVC(std::weak_ptr<ui::ViewController> targetVC) {
  targetVC_ = std::move(targetVC);
}

void StreamSessionModuleAdapter::setStreamConfigModel(
    std::shared_ptr<StreamConfigProtocol> streamConfigModel) {
  streamConfigModel_ = std::move(streamConfigModel);
}

}  // namespace farview
