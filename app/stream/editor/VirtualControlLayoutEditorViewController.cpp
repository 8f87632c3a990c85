#include "stream/editor/VirtualControlLayoutEditorViewController.h"

#include "stream/editor/PlanFormRules.h"
#include "ui/controller/NavigationController.h"

namespace farview {

VirtualControlLayoutEditorViewController::VirtualControlLayoutEditorViewController(
    const VirtualControlLayoutPlan* plan)
    : PlanEditorPage(plan, "方案设置") {}

void VirtualControlLayoutEditorViewController::saveAction() {
  if (nameField()) nameField()->resignFirstResponder();
  PlanFormRules::applySaveNaming(*sourcePlan(), *editingPlan(), requestedName());
  handOverCopy();
  closeAction();
}

void VirtualControlLayoutEditorViewController::closeAction() {
  if (nameField()) nameField()->resignFirstResponder();
  // Whichever way it came: in a presented navigation controller, presented alone, or pushed.
  std::shared_ptr<ui::NavigationController> navigation = navigationController();
  if (navigation && navigation->presentingViewController()) {
    navigation->dismiss(true);
  } else if (!navigation && presentingViewController()) {
    dismiss(true);
  } else if (navigation) {
    navigation->popViewController(true);
  }
}

}  // namespace farview
