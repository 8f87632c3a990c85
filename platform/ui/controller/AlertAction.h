// One choice of an alert or action sheet: a title, a style and what choosing it does.
#pragma once

#include <functional>
#include <string>

namespace ui {

// A cancel action leaves things as they are; a destructive one changes or deletes data and is
// shown in red.
enum class AlertActionStyle { kDefault, kCancel, kDestructive };

class AlertAction {
 public:
  using Handler = std::function<void(AlertAction& action)>;

  AlertAction(std::string title, AlertActionStyle style, Handler handler = nullptr)
      : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
  AlertAction(const AlertAction&) = delete;
  AlertAction& operator=(const AlertAction&) = delete;

  const std::string& title() const { return title_; }
  AlertActionStyle style() const { return style_; }
  // A disabled action is shown greyed out and cannot be chosen.
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

 private:
  friend class AlertController;

  std::string title_;
  AlertActionStyle style_;
  Handler handler_;
  bool enabled_ = true;
  // Set by the alert showing the action.
  std::function<void()> onChange_;
};

}  // namespace ui
