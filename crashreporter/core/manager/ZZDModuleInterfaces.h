// What the manager asks of particular modules, found by class name in the module registry and
// recognised by these interfaces.
#pragma once

#include <string>
#include <vector>

namespace zozod {

// The crash module takes the names of modules whose frames crash stacks leave out.
class ZZDExcludeModuleFilterTarget {
 public:
  virtual ~ZZDExcludeModuleFilterTarget() = default;
  virtual void setExcludeModuleFilter(const std::vector<std::string>& filter) = 0;
};

// The analytics module reports its session on demand.
class ZZDAnalyticsReporter {
 public:
  virtual ~ZZDAnalyticsReporter() = default;
  virtual void reportAnalyticsEvent() = 0;
};

}  // namespace zozod
