// The share sheet. On the desktop sharing means exporting: once shown, it asks for a folder
// (FileChooser) and writes its items there: a file under its own name, replacing one already
// there, and each text as "Text.txt", "Text 2.txt" and so on. It then dismisses itself and
// reports whether everything was written.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/controller/ViewController.h"

namespace ui {

// What is shared: a file or a piece of text.
class ActivityItem {
 public:
  static ActivityItem file(std::filesystem::path path) { return ActivityItem(std::move(path)); }
  static ActivityItem text(std::string text) { return ActivityItem(std::move(text)); }

  bool isFile() const { return isFile_; }
  const std::filesystem::path& filePath() const { return path_; }
  const std::string& text() const { return text_; }

 private:
  explicit ActivityItem(std::filesystem::path path) : isFile_(true), path_(std::move(path)) {}
  explicit ActivityItem(std::string text) : isFile_(false), text_(std::move(text)) {}

  bool isFile_;
  std::filesystem::path path_;
  std::string text_;
};

class ActivityViewController : public ViewController {
 public:
  // Runs after the sheet has been dismissed: true when every item was written, false when the
  // user cancelled or a write failed.
  using CompletionHandler = std::function<void(bool completed)>;

  // Presented over full screen unless told otherwise.
  explicit ActivityViewController(std::vector<ActivityItem> items);

  const std::vector<ActivityItem>& activityItems() const { return items_; }
  void setCompletionHandler(CompletionHandler handler) { completion_ = std::move(handler); }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

 private:
  void finish(bool completed);
  // Writes every item into `folder`; false (with a warning) at the first failure.
  bool exportTo(const std::filesystem::path& folder) const;

  std::vector<ActivityItem> items_;
  CompletionHandler completion_;
  bool asked_ = false;
};

}  // namespace ui
