// The plan-settings editor, as far as it goes for now: the plan's name, "保存" hands a copy of the
// renamed plan to `saveHandler` and closes, "关闭" closes. Its option form comes with the rest of
// the editors.
#pragma once

#include "stream/editor/PlanEditorPage.h"

namespace farview {

class VirtualControlLayoutEditorViewController : public PlanEditorPage {
 public:
  // Edits a copy of `plan` (the default plan when null).
  explicit VirtualControlLayoutEditorViewController(const VirtualControlLayoutPlan* plan);

  void saveAction() override;
  void closeAction() override;
};

}  // namespace farview
