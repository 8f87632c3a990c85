#include "core/manager/ZZDAbstractModule.h"

#include "base/Clock.h"
#include "core/manager/ZZDConstants.h"
#include "core/store/ZZDDataManager.h"

namespace zozod {

bool ZZDAbstractModule::isEnabled() const {
  std::lock_guard lock(mutex_);
  return enable_;
}

void ZZDAbstractModule::setEnable(bool enable) {
  std::lock_guard lock(mutex_);
  enable_ = enable;
}

bool ZZDAbstractModule::isJobFinished() const {
  std::lock_guard lock(mutex_);
  return jobFinished_;
}

void ZZDAbstractModule::setJobFinished(bool finished) {
  {
    std::lock_guard lock(mutex_);
    if (jobFinished_ == finished) return;
    jobFinished_ = finished;
  }
  auto store = ZZDDataManager::sharedManager();
  if (finished) {
    store->persistValue(nullptr, moduleClassName());
  } else {
    store->persistValue(base::Clock::wallTime() - ZZDConstants::kReferenceDateOffset,
                        moduleClassName());
  }
}

}  // namespace zozod
