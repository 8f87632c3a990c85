// The key-layout editor, as far as it goes for now: the plan's name, "保存" hands a copy of the
// renamed plan (its controls as they were) to `saveHandler` and, with `closeAfterSave`, closes;
// closing calls `dismissHandler` once the editor has gone. Its canvas and panels come with the
// rest of the editors.
#pragma once

#include <functional>

#include "stream/editor/PlanEditorPage.h"

namespace farview {

class StreamKeyboardLayoutEditorViewController : public PlanEditorPage {
 public:
  // Edits a copy of `plan` (the default plan when null).
  explicit StreamKeyboardLayoutEditorViewController(const VirtualControlLayoutPlan* plan);

  void setDismissHandler(std::function<void()> handler) { dismissHandler_ = std::move(handler); }
  // Whether a save also closes the editor (the plan library closes it itself).
  bool closeAfterSave() const { return closeAfterSave_; }
  void setCloseAfterSave(bool close) { closeAfterSave_ = close; }

  void saveAction() override;
  void closeAction() override { dismissEditor(); }
  // Saves under `name` (trimmed; the naming rules of a save apply).
  void completeSaveWithRequestedName(const std::string& name);
  // Takes the editor off screen by the way it came, then tells the dismiss handler.
  void dismissEditor();

 private:
  std::function<void()> dismissHandler_;
  bool closeAfterSave_ = true;
};

}  // namespace farview
