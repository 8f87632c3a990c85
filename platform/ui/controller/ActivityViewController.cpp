/*
 * Runs an export from the moment the sheet appears: ask for a folder, look for files that would be
 * overwritten, prompt if there are some, write, dismiss and report. viewDidAppear() starts the
 * chain and every way out goes through finish(). The folder check and the writing both take their
 * paths from targetsIn(), so what the user is asked about is what gets written. The callbacks hold
 * the sheet weakly and do nothing if it has gone.
 */
#include "ui/controller/ActivityViewController.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "base/AtomicFile.h"
#include "ui/app/FileChooser.h"
#include "ui/controller/AlertAction.h"
#include "ui/controller/AlertController.h"

namespace ui {

namespace {

const gfx::Color kDimming = gfx::Color::fromWhite(0, 0.3);

// Counts from 1, and the first name carries no number: 1 gives "Text.txt", 2 gives "Text 2.txt".
std::string textFileName(int index) {
  return index == 1 ? "Text.txt" : "Text " + std::to_string(index) + ".txt";
}

// The system's part of a failed write's reason ("create /x/.f.tmp: No such file or directory").
std::string systemReason(const std::string& error) {
  // Searches from the end because the path before the reason may itself contain a colon and a
  // space. A message without that separator is returned whole.
  const size_t colon = error.rfind(": ");
  return colon == std::string::npos ? error : error.substr(colon + 2);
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

// The view can appear more than once in the sheet's life; asked_ keeps the folder question to the
// first time.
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
    // No folder means the user cancelled. A default Outcome says so: not completed, with an empty
    // error.
    if (!folder) {
      self->finish({});
      return;
    }
    std::vector<std::filesystem::path> existing;
    for (const auto& target : self->targetsIn(*folder)) {
      // The overload taking an error code is used so that a failed lookup does not throw out of
      // the callback.
      std::error_code error;
      if (std::filesystem::exists(target, error)) existing.push_back(target);
    }
    if (existing.empty()) {
      self->finish(self->exportTo(*folder));
    } else {
      self->confirmReplacing(*folder, existing);
    }
  });
}

// The result runs parallel to items_, which exportTo() relies on when it pairs them by index. The
// text counter moves for texts alone: a.json, a text and another text give "a.json", "Text.txt"
// and "Text 2.txt".
std::vector<std::filesystem::path> ActivityViewController::targetsIn(
    const std::filesystem::path& folder) const {
  std::vector<std::filesystem::path> targets;
  int texts = 0;
  for (const auto& item : items_) {
    targets.push_back(folder /
                      (item.isFile() ? item.filePath().filename().string() : textFileName(++texts)));
  }
  return targets;
}

// Needs at least one entry in `existing`, as the first one names the file in the title. With
// several, the title gives their number instead.
void ActivityViewController::confirmReplacing(const std::filesystem::path& folder,
                                              const std::vector<std::filesystem::path>& existing) {
  const std::string name = existing.front().filename().string();
  const std::string title = existing.size() == 1
                                ? "“" + name + "”已存在，要替换它吗？"
                                : std::to_string(existing.size()) + " 个同名文件已存在，要替换它们吗？";
  auto prompt = std::make_shared<AlertController>(
      title, "“" + folder.filename().string() + "”中已有同名文件。替换后，原文件的内容将被覆盖。",
      AlertControllerStyle::kAlert);
  std::weak_ptr<ActivityViewController> weak =
      std::static_pointer_cast<ActivityViewController>(shared_from_this());
  prompt->addAction(std::make_shared<AlertAction>("取消", AlertActionStyle::kCancel,
                                                  [weak](AlertAction&) {
                                                    if (auto self = weak.lock()) self->finish({});
                                                  }));
  // The folder is captured by value: the reference passed in is gone by the time the user answers.
  auto replace = std::make_shared<AlertAction>(
      "替换", AlertActionStyle::kDestructive, [weak, folder](AlertAction&) {
        if (auto self = weak.lock()) self->finish(self->exportTo(folder));
      });
  prompt->addAction(replace);
  // As the desktop's own replace prompts do: the bold button, and Return's, is "替换".
  prompt->setPreferredAction(replace);
  present(prompt, true);
}

// Stops at the first item that cannot be read or written. Items before it stay in the folder and
// those after it are not tried.
ActivityViewController::Outcome ActivityViewController::exportTo(
    const std::filesystem::path& folder) const {
  const auto targets = targetsIn(folder);
  for (size_t i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    // An unset value means the file could not be read; an empty file still has a value and is
    // written out as an empty file.
    std::optional<std::string> bytes = item.isFile() ? base::readFile(item.filePath())
                                                     : std::optional<std::string>(item.text());
    std::string error;
    if (!bytes) error = "cannot read " + item.filePath().string();
    if (bytes && base::writeFileAtomically(targets[i], *bytes, &error)) continue;
    std::fprintf(stderr, "farview: ui: export to %s failed: %s\n", targets[i].c_str(),
                 error.c_str());
    return {.completed = false, .folder = folder, .error = systemReason(error)};
  }
  return {.completed = true, .folder = folder, .error = {}};
}

// The closure holds the sheet strongly, so it and its completion handler live until the dismissal
// is over, even if the presenter lets go of it first.
void ActivityViewController::finish(Outcome outcome) {
  auto self = std::static_pointer_cast<ActivityViewController>(shared_from_this());
  // Its presenter takes it away, with anything shown over it meanwhile.
  std::shared_ptr<ViewController> presenter = presentingViewController();
  (presenter ? presenter : self)->dismiss(true, [self, outcome = std::move(outcome)] {
    // Moved into a local, so the handler stays alive while it runs whatever it does to the sheet.
    if (auto completion = std::move(self->completion_)) completion(outcome);
  });
}

}  // namespace ui
