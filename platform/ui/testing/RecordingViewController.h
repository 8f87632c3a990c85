// A controller that writes its life-cycle calls into a log ("A.viewWillAppear") and answers the
// preferences a test sets, for tests of controllers and containers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/controller/ViewController.h"

namespace ui::testing {

// Each life-cycle override passes its own name to record(), which appends "name.call" to a log the
// test supplies and then runs onCall. Controllers given the same log interleave their entries, so
// the order of calls between a parent and its children can be read from one list. The preference
// overrides answer from the public fields; these are plain data, so changing one tells nobody.
class RecordingViewController : public ViewController {
 public:
  // The log is not owned and must outlive the last recorded call. With a null log nothing is
  // written, but onCall still runs.
  RecordingViewController(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}

  const std::string& name() const { return name_; }

  // Layout calls are many; they are written down only when asked for.
  bool recordsLayout = false;
  // Runs after each call is written down, with the call's name.
  std::function<void(const std::string& call)> onCall;

  bool statusBarHidden = false;
  StatusBarStyle statusBarStyle = StatusBarStyle::kDefault;
  bool homeIndicatorAutoHidden = false;
  unsigned screenEdges = kRectEdgeNone;
  bool pointerLocked = false;
  bool autorotates = true;
  // While empty, the base class's answer is used; a set value is returned as it is, even 0.
  std::optional<unsigned> orientations;
  InterfaceOrientation preferredOrientation = InterfaceOrientation::kUnknown;

  void viewDidLoad() override { record("viewDidLoad"); }
  void viewWillAppear(bool) override { record("viewWillAppear"); }
  void viewDidAppear(bool) override { record("viewDidAppear"); }
  void viewWillDisappear(bool) override { record("viewWillDisappear"); }
  void viewDidDisappear(bool) override { record("viewDidDisappear"); }
  void viewWillLayoutSubviews() override {
    if (recordsLayout) record("viewWillLayoutSubviews");
  }
  void viewDidLayoutSubviews() override {
    if (recordsLayout) record("viewDidLayoutSubviews");
  }
  // A null parent gets its own entry text, so a test can tell being added from being removed.
  void willMoveToParent(const std::shared_ptr<ViewController>& parent) override {
    record(parent ? "willMoveToParent" : "willMoveToParent(null)");
  }
  void didMoveToParent(const std::shared_ptr<ViewController>& parent) override {
    record(parent ? "didMoveToParent" : "didMoveToParent(null)");
  }

  bool prefersStatusBarHidden() const override { return statusBarHidden; }
  StatusBarStyle preferredStatusBarStyle() const override { return statusBarStyle; }
  bool prefersHomeIndicatorAutoHidden() const override { return homeIndicatorAutoHidden; }
  unsigned preferredScreenEdgesDeferringSystemGestures() const override { return screenEdges; }
  bool prefersPointerLocked() const override { return pointerLocked; }
  bool shouldAutorotate() const override { return autorotates; }
  unsigned supportedInterfaceOrientations() const override {
    return orientations ? *orientations : ViewController::supportedInterfaceOrientations();
  }
  InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
    return preferredOrientation;
  }

  // The entry is written before onCall runs, so a callback that reads the log finds the current
  // call at its end. The callback gets the bare call, without the controller's name.
  void record(const std::string& call) {
    if (log_) log_->push_back(name_ + "." + call);
    if (onCall) onCall(call);
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

}  // namespace ui::testing
