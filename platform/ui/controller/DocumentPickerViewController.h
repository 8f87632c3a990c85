// Lets the user pick a file to open. Once shown, it asks FileChooser for a file of the given
// content types, dismisses itself and tells its delegate the chosen file's path (or that the
// user cancelled). Even presented full screen it leaves the presenter drawn beneath it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/controller/DocumentPickerDelegate.h"
#include "ui/controller/ViewController.h"

namespace ui {

class DocumentPickerViewController : public ViewController {
 public:
  // Uniform type identifiers ("public.json", "public.text", "public.data"). Presented over full
  // screen unless told otherwise.
  explicit DocumentPickerViewController(std::vector<std::string> contentTypes);

  const std::vector<std::string>& contentTypes() const { return contentTypes_; }
  std::shared_ptr<DocumentPickerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<DocumentPickerDelegate>& delegate) {
    delegate_ = delegate;
  }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

 protected:
  // The file dialog is a window of its own over the program's: the screen that asked stays drawn
  // behind it, dimmed by this controller's view.
  bool coversPresenterWhenFullScreen() const override { return false; }

 private:
  std::vector<std::string> contentTypes_;
  std::weak_ptr<DocumentPickerDelegate> delegate_;
  bool asked_ = false;
};

}  // namespace ui
