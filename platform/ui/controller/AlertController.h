// An alert (a centred panel with a title, a message and buttons) or an action sheet (a list of
// choices rising from the bottom, with the cancel choice apart). It is drawn with our own views
// and presented over full screen with a fade. Choosing an action dismisses the alert and then runs
// the action's handler; tapping outside an action sheet chooses its cancel action, if any, and so
// does Escape; Return chooses the default action. An alert may also ask for text: its fields sit
// under the message, and the first one takes the keyboard when the alert appears.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/controller/AlertAction.h"
#include "ui/controller/ViewController.h"
#include "ui/event/KeyCommandProvider.h"

namespace ui {

class Label;
class TextField;

enum class AlertControllerStyle { kActionSheet, kAlert };

class AlertController : public ViewController, public KeyCommandProvider {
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

  // Adds a text field (alerts only) and hands it to `configure` at once. The fields' text is
  // there to read in the actions' handlers.
  void addTextField(const std::function<void(TextField& field)>& configure = nullptr);
  const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

  // The control that shows `action` (null before the view loads), for tests and screenshots.
  std::shared_ptr<View> viewForAction(const AlertAction& action) const;

  // Keys: Escape chooses the cancel action, or the only action of an alert that has one;
  // Return the default one, the button drawn in bold: the preferred action, else the cancel
  // action, else the only action. In a text field Return confirms what was typed: the preferred
  // action, else the only action that is not a cancel. With several actions and no cancel, Escape
  // does nothing.
  std::vector<KeyCommand> keyCommands() override;
  // The alert takes those keys before its presenter can: a screen that keeps its keys for
  // itself would otherwise swallow them as they pass up the chain.
  void pressesBegan(const Presses& presses, const PressesEvent& event) override;
  void pressesEnded(const Presses& presses, const PressesEvent& event) override;
  void pressesCancelled(const Presses& presses, const PressesEvent& event) override;

  void loadView() override;
  void viewDidAppear(bool animated) override;

 private:
  class AlertView;
  class ActionView;
  struct Row {
    std::shared_ptr<AlertAction> action;
    std::shared_ptr<ActionView> view;
  };

  void choose(const std::shared_ptr<AlertAction>& action);
  void tappedOutside();
  std::shared_ptr<AlertAction> cancelAction() const;
  std::shared_ptr<AlertAction> defaultAction() const;
  std::shared_ptr<AlertAction> escapeAction() const;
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
  // Keys whose press chose an action: their release is the alert's too.
  std::set<uint16_t> keysTaken_;

  std::shared_ptr<View> panel_;
  std::shared_ptr<View> cancelPanel_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Label> messageLabel_;
  std::vector<Row> rows_;
  std::vector<std::shared_ptr<TextField>> textFields_;
  std::vector<std::shared_ptr<View>> separators_;
};

}  // namespace ui
