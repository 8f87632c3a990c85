// What the key-layout editor's panels offer: the 80-key PC keyboard in six rows, the six mouse
// buttons of the mouse sheet and the four direction presets. Constant data.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace farview {

struct StreamKeyboardEditorKey {
  std::string_view title;  // shown on the key; also the name of a control added from it
  std::string_view token;  // the key button's accessibility identifier
  float weight;            // width relative to the row's first key
};

struct StreamKeyboardEditorMouseOption {
  std::string_view title;  // also the added control's name
  std::string_view token;  // also the added control's identifier prefix
  std::string_view image;  // the icon on the sheet (the added control's artwork is the model's)
};

struct StreamKeyboardEditorRockerPreset {
  std::string_view title;
  std::string_view image;
  std::string_view identifier;  // the direction button's accessibility identifier
};

class StreamKeyboardEditorCatalogue {
 public:
  // Top row first: 19, 14, 14, 13, 13 and 7 keys.
  static std::span<const std::span<const StreamKeyboardEditorKey>> keyRows();
  static std::span<const StreamKeyboardEditorMouseOption> mouseOptions();
  static std::span<const StreamKeyboardEditorRockerPreset> rockerPresets();
};

}  // namespace farview
