#include "stream/editor/PlanSaveFailureAlert.h"

#include <memory>

#include "ui/controller/AlertController.h"

namespace farview {

void presentPlanSaveFailedAlert(ui::ViewController& over) {
  auto alert = std::make_shared<ui::AlertController>(kPlanSaveFailedTitle, kPlanSaveFailedMessage,
                                                     ui::AlertControllerStyle::kAlert);
  alert->addAction(std::make_shared<ui::AlertAction>("知道了", ui::AlertActionStyle::kDefault));
  over.present(alert, true);
}

}  // namespace farview
