// Test helper: a host delegate that logs the application states and termination it is told of.
#pragma once

#include <string>
#include <vector>

#include "desktop/HostDelegate.h"

namespace desktop {

class RecordingHostDelegate : public HostDelegate {
 public:
  void hostStateDidChange(HostState state) override {
    static const char* kNames[] = {"active", "inactive", "background"};
    log.push_back(kNames[int(state)]);
  }
  void hostWillTerminate() override { log.push_back("terminate"); }
  std::vector<std::string> log;
};

}  // namespace desktop
