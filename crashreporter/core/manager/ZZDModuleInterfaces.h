// What the manager asks of particular modules, found by class name in the module registry and
// recognised by these interfaces.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zozod {

// The crash module takes the names of modules whose frames crash stacks leave out.
class ZZDExcludeModuleFilterTarget {
 public:
  virtual ~ZZDExcludeModuleFilterTarget() = default;
  virtual void setExcludeModuleFilter(const std::vector<std::string>& filter) = 0;
};

// The crash module takes the exceptions the program reports without crashing.
class ZZDUserExceptionReporter {
 public:
  virtual ~ZZDUserExceptionReporter() = default;
  virtual bool isSupportedExceptionCategory(int64_t category) const = 0;
  // The calling thread's stack as symbol lines, its caller's frame first.
  virtual std::vector<std::string> currentCallStackSymbols() const = 0;
  virtual void reportCustomizedException(int64_t category, const std::string& name,
                                         const std::string& reason,
                                         const std::vector<std::string>& callStack,
                                         const std::map<std::string, std::string>& extraInfo) = 0;
};

// The analytics module reports its session on demand.
class ZZDAnalyticsReporter {
 public:
  virtual ~ZZDAnalyticsReporter() = default;
  virtual void reportAnalyticsEvent() = 0;
};

}  // namespace zozod
