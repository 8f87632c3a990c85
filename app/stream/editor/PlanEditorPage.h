// What the two plan editors share until their full forms exist: a page over the stream showing
// the plan being edited with its name in a field, a "保存" button and a close button (a save
// names the plan by PlanFormRules::applySaveNaming). The editor works on a copy of the plan it is
// given and never writes the plan library: a save hands a copy of the edited plan to `saveHandler`,
// whose owner stores it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/AppViewController.h"
#include "stream/plans/VirtualControlLayoutPlan.h"
#include "ui/control/Button.h"
#include "ui/control/TextField.h"
#include "ui/view/Label.h"

namespace farview {

class PlanEditorPage : public AppViewController {
 public:
  using SaveHandler = std::function<void(std::shared_ptr<VirtualControlLayoutPlan>)>;

  void setSaveHandler(SaveHandler handler) { saveHandler_ = std::move(handler); }

  const std::shared_ptr<const VirtualControlLayoutPlan>& sourcePlan() const { return sourcePlan_; }
  const std::shared_ptr<VirtualControlLayoutPlan>& editingPlan() const { return editingPlan_; }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ui::TextField>& nameField() const { return nameField_; }
  const std::shared_ptr<ui::Button>& saveButton() const { return saveButton_; }
  const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }

 protected:
  PlanEditorPage(const VirtualControlLayoutPlan* plan, std::string title);

  // The save of each editor; both end by handing a copy to the save handler.
  virtual void saveAction() = 0;
  virtual void closeAction() = 0;
  void handOverCopy();
  std::string requestedName() const;

 private:
  std::shared_ptr<const VirtualControlLayoutPlan> sourcePlan_;
  std::shared_ptr<VirtualControlLayoutPlan> editingPlan_;
  std::string title_;
  SaveHandler saveHandler_;
  std::shared_ptr<ui::View> panel_;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::TextField> nameField_;
  std::shared_ptr<ui::Button> saveButton_;
  std::shared_ptr<ui::Button> closeButton_;
};

}  // namespace farview
