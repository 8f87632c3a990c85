#include "ui/controller/DocumentPickerViewController.h"

#include <optional>
#include <utility>

#include "ui/app/FileChooser.h"

namespace ui {

DocumentPickerViewController::DocumentPickerViewController(std::vector<std::string> contentTypes)
    : contentTypes_(std::move(contentTypes)) {
  setModalPresentationStyle(ModalPresentationStyle::kOverFullScreen);
  setModalTransitionStyle(ModalTransitionStyle::kCrossDissolve);
}

void DocumentPickerViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  view()->setBackgroundColor(gfx::Color::fromWhite(0, 0.3));
}

void DocumentPickerViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  if (asked_) return;
  asked_ = true;
  FileChooser::Request request;
  request.mode = FileChooser::Mode::kOpenFile;
  request.contentTypes = contentTypes_;
  request.title = "选择文件";
  if (auto v = viewIfLoaded()) request.window = v->window();
  std::weak_ptr<DocumentPickerViewController> weak =
      std::static_pointer_cast<DocumentPickerViewController>(shared_from_this());
  FileChooser::choose(request, [weak](std::optional<std::filesystem::path> file) {
    auto self = weak.lock();
    if (!self) return;
    // The delegate hears after the dismissal, so that it may present something at once. Its
    // presenter takes it away, with anything shown over it meanwhile: its own dismiss would take
    // only that and leave the picker.
    std::shared_ptr<ViewController> presenter = self->presentingViewController();
    (presenter ? presenter : self)->dismiss(true, [self, file] {
      auto delegate = self->delegate();
      if (!delegate) return;
      if (file) {
        delegate->documentPickerDidPickDocuments(*self, {*file});
      } else {
        delegate->documentPickerWasCancelled(*self);
      }
    });
  });
}

}  // namespace ui
