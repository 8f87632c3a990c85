// Hears what the user chose in a document picker. Both methods have empty defaults; each is
// called after the picker has been dismissed.
#pragma once

#include <filesystem>
#include <vector>

namespace ui {

class DocumentPickerViewController;

class DocumentPickerDelegate {
 public:
  virtual ~DocumentPickerDelegate() = default;

  virtual void documentPickerDidPickDocuments(DocumentPickerViewController& picker,
                                              const std::vector<std::filesystem::path>& urls) {}
  virtual void documentPickerWasCancelled(DocumentPickerViewController& picker) {}
};

}  // namespace ui
