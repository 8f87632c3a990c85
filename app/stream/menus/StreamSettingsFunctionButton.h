// A remote-function button of the settings overlay: a square icon over a small title band.
#pragma once

#include "ui/control/Button.h"

namespace farview {

class StreamSettingsFunctionButton : public ui::Button {
 public:
  StreamSettingsFunctionButton() : ui::Button(ui::ButtonType::kCustom) {}
  void layoutSubviews() override;
};

}  // namespace farview
