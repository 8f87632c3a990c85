#include "kit/PresentationStyle.h"

#include "ui/app/Device.h"

namespace farview::kit {

void preferFullScreenOverPageSheet(ui::ViewController& controller) {
  if (ui::Device::current()->isSystemVersionAtLeast(13) &&
      controller.modalPresentationStyle() == ui::ModalPresentationStyle::kPageSheet) {
    controller.setModalPresentationStyle(ui::ModalPresentationStyle::kFullScreen);
  }
}

}  // namespace farview::kit
