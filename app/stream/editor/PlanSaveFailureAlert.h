// What every plan editor shows when its save was not stored: the editor stays open with its
// edits, and this alert says the plan was not kept.
#pragma once

#include "ui/controller/ViewController.h"

namespace farview {

inline constexpr char kPlanSaveFailedTitle[] = "保存失败";
inline constexpr char kPlanSaveFailedMessage[] = "保存方案失败";

// Presents the alert over `over` (with one "知道了" button).
void presentPlanSaveFailedAlert(ui::ViewController& over);

}  // namespace farview
