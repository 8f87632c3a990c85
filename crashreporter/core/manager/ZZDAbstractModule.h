// The contract of every SDK module: switched on and off by the manager, able to veto being
// switched on, and marking in the store while its job runs (a module whose job was cut short by
// the process dying is left out of the next launches for a day).
#pragma once

#include <mutex>
#include <string>

namespace zozod {

class ZZDAbstractModule {
 public:
  virtual ~ZZDAbstractModule() = default;

  // The class name the module is registered and stored under ("ZZDCrashManager").
  virtual std::string moduleClassName() const = 0;

  bool isEnabled() const;
  void setEnable(bool enable);
  // Acts only on a change: NO stamps the store key named after the class with the current
  // reference-date seconds, YES removes the stamp.
  void setJobFinished(bool finished);
  bool isJobFinished() const;

  // NO unless a module does the work: YES means it is now running (or stopped).
  virtual bool enableModule() { return false; }
  virtual bool disableModule() { return false; }
  virtual bool shouldEnable() { return true; }

 private:
  mutable std::mutex mutex_;
  bool enable_ = false;
  bool jobFinished_ = true;
};

}  // namespace zozod
