// An alert (a centred panel with a title, a message and buttons) or an action sheet (a list of
// choices rising from the bottom, with the cancel choice apart). It is drawn with our own views
// and presented over full screen with a fade. Choosing an action dismisses the alert and then runs
// the action's handler; tapping outside an action sheet chooses its cancel action, if any.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/AlertAction.h"
#include "ui/ViewController.h"

namespace ui {

class Label;

enum class AlertControllerStyle { kActionSheet, kAlert };

class AlertController : public ViewController {
 public:
  // An empty title or message is not shown.
  AlertController(std::string title, std::string message, AlertControllerStyle preferredStyle);
  ~AlertController() override;

  const std::string& message() const { return message_; }
  void setMessage(std::string message);
  void setTitle(std::string title) override;
  AlertControllerStyle preferredStyle() const { return style_; }

  // Actions show in the order added, except that the cancel action goes last (first of two side
  // by side). A second cancel action is refused.
  void addAction(std::shared_ptr<AlertAction> action);
  const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
  // Drawn in bold, in place of the cancel action; must be one of the actions.
  const std::shared_ptr<AlertAction>& preferredAction() const { return preferredAction_; }
  void setPreferredAction(std::shared_ptr<AlertAction> action);

  // The control that shows `action` (null before the view loads), for tests and screenshots.
  std::shared_ptr<View> viewForAction(const AlertAction& action) const;

  void loadView() override;

 private:
  class AlertView;
  class ActionView;
  struct Row {
    std::shared_ptr<AlertAction> action;
    std::shared_ptr<ActionView> view;
  };

  void choose(const std::shared_ptr<AlertAction>& action);
  void tappedOutside();
  void rebuild();
  void updateRows();
  void layoutAlert();
  void layoutSheet();
  std::vector<std::shared_ptr<AlertAction>> orderedActions(bool cancelFirst) const;

  std::string message_;
  AlertControllerStyle style_;
  std::vector<std::shared_ptr<AlertAction>> actions_;
  std::shared_ptr<AlertAction> preferredAction_;
  bool chosen_ = false;

  std::shared_ptr<View> panel_;
  std::shared_ptr<View> cancelPanel_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Label> messageLabel_;
  std::vector<Row> rows_;
  std::vector<std::shared_ptr<View>> separators_;
};

}  // namespace ui
