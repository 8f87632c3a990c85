#include "stream/editor/PlanSaveFailureAlert.h"

#include <memory>

#include "base/KeyValueStore.h"
#include "stream/settings/Settings.h"
#include "ui/controller/AlertController.h"

namespace farview {

std::string saveFailureMessage(std::string_view message) {
  const std::string reason = base::KeyValueStore::lastWriteFailure();
  return reason.empty() ? std::string(message) : std::string(message) + "\n" + reason;
}

std::shared_ptr<ui::AlertController> makeSaveFailedAlert(std::string_view message) {
  auto alert = std::make_shared<ui::AlertController>(
      kPlanSaveFailedTitle, saveFailureMessage(message), ui::AlertControllerStyle::kAlert);
  alert->addAction(std::make_shared<ui::AlertAction>("知道了", ui::AlertActionStyle::kDefault));
  return alert;
}

void presentPlanSaveFailedAlert(ui::ViewController& over) {
  over.present(makeSaveFailedAlert(kPlanSaveFailedMessage), true);
}

std::shared_ptr<ui::AlertController> storeSettingsChange(
    Settings& settings, const std::function<void(Settings&)>& change,
    const std::function<bool()>& alsoStore) {
  const Settings before = settings;
  change(settings);
  // The plan is written only after the record: a refused record leaves both as they were.
  if (settings.storeSettings() && (!alsoStore || alsoStore())) return nullptr;
  // Made first: it reads the reason of the write just refused.
  auto alert = makeSaveFailedAlert(kSettingSaveFailedMessage);
  settings = before;
  // The record may have taken the change before the plan refused it: it follows the plan back.
  if (alsoStore) settings.storeSettings();
  return alert;
}

}  // namespace farview
