/*
 * Builds the stream screen and its module adapter as a pair: the screen owns the adapter, and the
 * adapter points back at the screen without keeping it.
 */
#include "shell/StreamViewController.h"

#include <utility>

#include "stream/session/DeviceConfirmStreamConfigModel.h"
#include "stream/session/StreamSessionModuleAdapter.h"

namespace farview {

StreamViewController::StreamViewController(StreamSessionConfig config)
    : sessionConfig_(std::move(config)) {}

std::shared_ptr<StreamViewController> StreamViewController::create(
    const StreamSessionConfig& config) {
  std::shared_ptr<StreamViewController> screen(new StreamViewController(config));
  auto adapter = std::make_shared<StreamSessionModuleAdapter>();
  adapter->setTargetVC(screen);
  adapter->setStreamConfigModel(config.legacyConfigModel());
  screen->moduleAdapter_ = adapter;
  // The adapter already has its target and its model when the screen receives it.
  screen->setInterface(adapter);
  return screen;
}

}  // namespace farview
