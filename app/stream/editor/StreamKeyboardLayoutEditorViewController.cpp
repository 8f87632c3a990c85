#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"

#include "stream/editor/PlanFormRules.h"
#include "ui/controller/NavigationController.h"

namespace farview {

StreamKeyboardLayoutEditorViewController::StreamKeyboardLayoutEditorViewController(
    const VirtualControlLayoutPlan* plan)
    : PlanEditorPage(plan, "按键布局") {}

void StreamKeyboardLayoutEditorViewController::saveAction() {
  if (nameField()) nameField()->resignFirstResponder();
  completeSaveWithRequestedName(requestedName());
}

void StreamKeyboardLayoutEditorViewController::completeSaveWithRequestedName(
    const std::string& name) {
  PlanFormRules::applySaveNaming(*sourcePlan(), *editingPlan(), name);
  handOverCopy();
  if (closeAfterSave_) dismissEditor();
}

void StreamKeyboardLayoutEditorViewController::dismissEditor() {
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  auto told = [weak] {
    auto self = std::static_pointer_cast<StreamKeyboardLayoutEditorViewController>(weak.lock());
    if (self && self->dismissHandler_) self->dismissHandler_();
  };
  std::shared_ptr<ui::NavigationController> navigation = navigationController();
  if (navigation && navigation->viewControllers().front().get() == this &&
      navigation->presentingViewController()) {
    navigation->dismiss(true, told);
  } else if (!navigation && presentingViewController()) {
    dismiss(true, told);
  } else {
    if (dismissHandler_) dismissHandler_();
    if (navigation) navigation->popViewController(true);
  }
}

}  // namespace farview
