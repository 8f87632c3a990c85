#include "ui/controller/ActivityViewController.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "base/AtomicFile.h"
#include "ui/app/FileChooser.h"

namespace ui {

namespace {

const gfx::Color kDimming = gfx::Color::fromWhite(0, 0.3);

std::string textFileName(int index) {
  return index == 1 ? "Text.txt" : "Text " + std::to_string(index) + ".txt";
}

}  // namespace

ActivityViewController::ActivityViewController(std::vector<ActivityItem> items)
    : items_(std::move(items)) {
  setModalPresentationStyle(ModalPresentationStyle::kOverFullScreen);
  setModalTransitionStyle(ModalTransitionStyle::kCrossDissolve);
}

void ActivityViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  view()->setBackgroundColor(kDimming);
}

void ActivityViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  if (asked_) return;
  asked_ = true;
  FileChooser::Request request;
  request.mode = FileChooser::Mode::kChooseFolder;
  request.title = "导出到";
  if (auto v = viewIfLoaded()) request.window = v->window();
  std::weak_ptr<ActivityViewController> weak =
      std::static_pointer_cast<ActivityViewController>(shared_from_this());
  FileChooser::choose(request, [weak](std::optional<std::filesystem::path> folder) {
    auto self = weak.lock();
    if (!self) return;
    self->finish(folder && self->exportTo(*folder));
  });
}

bool ActivityViewController::exportTo(const std::filesystem::path& folder) const {
  int texts = 0;
  for (const auto& item : items_) {
    std::filesystem::path target;
    std::optional<std::string> bytes;
    if (item.isFile()) {
      target = folder / item.filePath().filename();
      bytes = base::readFile(item.filePath());
    } else {
      target = folder / textFileName(++texts);
      bytes = item.text();
    }
    std::string error;
    if (!bytes) error = "cannot read " + item.filePath().string();
    if (bytes && base::writeFileAtomically(target, *bytes, &error)) continue;
    std::fprintf(stderr, "farview: ui: export to %s failed: %s\n", target.c_str(), error.c_str());
    return false;
  }
  return true;
}

void ActivityViewController::finish(bool completed) {
  auto self = std::static_pointer_cast<ActivityViewController>(shared_from_this());
  dismiss(true, [self, completed] {
    if (auto completion = std::move(self->completion_)) completion(completed);
  });
}

}  // namespace ui
