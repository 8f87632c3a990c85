// The module through which the stream screen receives its session identity.
#pragma once

#include <memory>

#include "stream/session/AppModuleEntry.h"
#include "stream/session/StreamConfigProtocol.h"

namespace farview {

class StreamModuleProtocol : public AppModuleEntry {
 public:
  virtual std::shared_ptr<StreamConfigProtocol> streamConfigModel() const = 0;
  virtual void setStreamConfigModel(std::shared_ptr<StreamConfigProtocol> streamConfigModel) = 0;
};

}  // namespace farview
