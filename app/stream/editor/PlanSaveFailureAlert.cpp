#include "stream/editor/PlanSaveFailureAlert.h"

#include <memory>

#include "base/KeyValueStore.h"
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

}  // namespace farview
