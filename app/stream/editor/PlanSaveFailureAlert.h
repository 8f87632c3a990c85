// What every plan editor (and the stream screen's settings) shows when a save was not stored: the
// editor stays open with its edits, and this alert says what was not kept and, when the store
// said, why (a full disk). A setting changed on a stream screen or menu goes through
// storeSettingsChange(), so a refused write is never shown as kept.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/controller/AlertController.h"
#include "ui/controller/ViewController.h"

namespace farview {

class Settings;

inline constexpr char kPlanSaveFailedTitle[] = "保存失败";
inline constexpr char kPlanSaveFailedMessage[] = "保存方案失败";
inline constexpr char kSettingSaveFailedMessage[] = "设置未能保存";

// `message`, then on a line of its own the store's reason for this thread's last refused write,
// when it gave one.
std::string saveFailureMessage(std::string_view message);

// The alert (with one "知道了" button): `message` and the store's reason.
std::shared_ptr<ui::AlertController> makeSaveFailedAlert(std::string_view message);
// The same for a plan: "保存方案失败".
void presentPlanSaveFailedAlert(ui::ViewController& over);

// Applies `change` to `settings`, stores the record and then whatever `alsoStore` writes (the
// selected plan). When the store refuses either, `settings` is put back as it was before the
// change (and the record follows it), and the "设置未能保存" alert with the store's reason is
// returned for the caller to show; null when everything was kept.
std::shared_ptr<ui::AlertController> storeSettingsChange(
    Settings& settings, const std::function<void(Settings&)>& change,
    const std::function<bool()>& alsoStore = nullptr);

}  // namespace farview
