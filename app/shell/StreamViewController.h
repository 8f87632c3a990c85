// The stream screen the router pushes for a page's stream request: the session screen, made with
// the request's module adapter handed over through setInterface().
#pragma once

#include <memory>

#include "stream/screen/StreamRuntimeViewController.h"
#include "stream/session/StreamSessionConfig.h"

namespace farview {

class StreamSessionModuleAdapter;

class StreamViewController : public StreamRuntimeViewController {
 public:
  // The screen for `config`, with its module adapter made and handed over through setInterface().
  static std::shared_ptr<StreamViewController> create(const StreamSessionConfig& config);

  const StreamSessionConfig& sessionConfig() const { return sessionConfig_; }
  const std::shared_ptr<StreamSessionModuleAdapter>& moduleAdapter() const {
    return moduleAdapter_;
  }

 private:
  explicit StreamViewController(StreamSessionConfig config);

  StreamSessionConfig sessionConfig_;
  std::shared_ptr<StreamSessionModuleAdapter> moduleAdapter_;
};

}  // namespace farview
