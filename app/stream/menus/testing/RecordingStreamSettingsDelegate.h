// A settings delegate for tests: it handles the messages it is told to, and records each message
// it receives as text ("bitrateAsCustomMbps 12", "impactFeedback 1").
#pragma once

#include <set>
#include <string>
#include <vector>

#include "stream/menus/StreamSettingsDelegate.h"

namespace farview::testing {

// The notifications all end in one of the record() overloads, which append to `reports`. The
// queries (implements, isVirtualKeyboardVisible and currentStreamMetrics) answer from members and
// leave no report, so a test need not allow for them when it compares the list.
class RecordingStreamSettingsDelegate : public StreamSettingsDelegate {
 public:
  using Message = StreamSettingsDelegate::Message;

  // The default set is empty, so a delegate made without arguments claims to handle nothing.
  // OverlayFixture passes all() unless told otherwise.
  explicit RecordingStreamSettingsDelegate(std::set<Message> implemented = {})
      : implemented_(std::move(implemented)) {}
  // Every message handled.
  static std::set<Message> all() {
    std::set<Message> messages;
    // Relies on the Message values running from 0 to kMessageCount - 1 without gaps. A value
    // outside that range would be missing from the set, and implements() would answer false for
    // it.
    for (int i = 0; i < kMessageCount; ++i) messages.insert(static_cast<Message>(i));
    return messages;
  }

  // In order of arrival. It is public so that tests can compare it directly and clear it between
  // steps.
  std::vector<std::string> reports;
  // Written by setVirtualKeyboardVisible and read back by isVirtualKeyboardVisible. A test can
  // also set it directly to start with the keyboard up, which adds no report.
  bool keyboardVisible = false;
  // What currentStreamMetrics returns: an empty object until a test fills it in.
  base::Value metrics = base::Value::object();

  // Recording does not consult this set. A message sent although this answered false still shows
  // up in `reports`, so a test can catch a caller that skipped the question.
  bool implements(Message message) const override { return implemented_.contains(message); }

  void exitStreamRequested() override { record("exitStreamRequested"); }
  void impactFeedback(bool on) override { record("impactFeedback", on); }
  // Doubles go through std::to_string, which writes six decimals: 0.5 is recorded as
  // "gameButtonAlphaPercent 0.500000". Expectations must spell it that way.
  void gameButtonAlphaPercent(double v) override { record("gameButtonAlphaPercent", v); }
  void virtualMouseMoveModeChanged(int64_t v) override { record("virtualMouseMoveModeChanged", v); }
  void virtualMouseControlAreaChanged(int64_t v) override {
    record("virtualMouseControlAreaChanged", v);
  }
  void autoHideVirtualKeysChanged(bool v) override { record("autoHideVirtualKeysChanged", v); }
  void disableGameClickChanged(bool v) override { record("disableGameClickChanged", v); }
  void disableZoomChanged(bool v) override { record("disableZoomChanged", v); }
  void setVirtualKeyboardVisible(bool v) override {
    keyboardVisible = v;
    record("setVirtualKeyboardVisible", v);
  }
  bool isVirtualKeyboardVisible() override { return keyboardVisible; }
  void selectVirtualKeyboardLayout() override { record("selectVirtualKeyboardLayout"); }
  void mouseModePad() override { record("mouseModePad"); }
  void mouseModeTouch() override { record("mouseModeTouch"); }
  void mouseModeNativeTouch() override { record("mouseModeNativeTouch"); }
  void touchVirtualMouseEnabledChanged(bool v) override {
    record("touchVirtualMouseEnabledChanged", v);
  }
  void bitrateAsAuto() override { record("bitrateAsAuto"); }
  void bitrateAs2M() override { record("bitrateAs2M"); }
  void bitrateAs5M() override { record("bitrateAs5M"); }
  void bitrateAs8M() override { record("bitrateAs8M"); }
  void bitrateAs10M() override { record("bitrateAs10M"); }
  void bitrateAs20M() override { record("bitrateAs20M"); }
  void bitrateAsCustomMbps(int64_t v) override { record("bitrateAsCustomMbps", v); }
  void framesAsAutoFPS() override { record("framesAsAutoFPS"); }
  void framesAsByHostFPS() override { record("framesAsByHostFPS"); }
  void framesAs30FPS() override { record("framesAs30FPS"); }
  void framesAs60FPS() override { record("framesAs60FPS"); }
  void framesAs120FPS() override { record("framesAs120FPS"); }
  void displayModeStretch() override { record("displayModeStretch"); }
  void displayModeNormal() override { record("displayModeNormal"); }
  void mouseInputTypeChanged(int64_t v) override { record("mouseInputTypeChanged", v); }
  base::Value currentStreamMetrics() override { return metrics; }
  void resolutionAsTheSame() override { record("resolutionAsTheSame"); }
  void resolutionAs720P() override { record("resolutionAs720P"); }
  void resolutionAs1080P() override { record("resolutionAs1080P"); }
  void resolutionAs1440P() override { record("resolutionAs1440P"); }
  void mouseSpeedMultiplierChanged(double v) override { record("mouseSpeedMultiplierChanged", v); }
  void floatingAlphaPercent(double v) override { record("floatingAlphaPercent", v); }

 private:
  void record(const std::string& name) { reports.push_back(name); }
  // Takes the integer and floating-point values; int64_t 12 becomes "bitrateAsCustomMbps 12".
  template <typename T>
  void record(const std::string& name, T value) {
    reports.push_back(name + " " + std::to_string(value));
  }
  // Overload resolution prefers this non-template to the template for an exact bool, so flags are
  // written as 1 or 0.
  void record(const std::string& name, bool value) {
    reports.push_back(name + " " + (value ? "1" : "0"));
  }

  std::set<Message> implemented_;
};

}  // namespace farview::testing
