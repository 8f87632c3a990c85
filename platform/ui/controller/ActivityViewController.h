// The share sheet. On the desktop sharing means exporting: once shown, it asks for a folder
// (FileChooser) and writes its items there: a file under its own name and each text as
// "Text.txt", "Text 2.txt" and so on. Files of those names already there are replaced only once
// the user says so in a prompt ("替换" / "取消"). It then dismisses itself and reports what
// became of the export.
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
  // What became of the export: completed when every item was written into `folder`; not
  // completed with an empty `error` when the user cancelled (no folder chosen, or the files
  // already there kept); else `error` says why a write failed, in the system's words.
  struct Outcome {
    bool completed = false;
    std::filesystem::path folder;
    std::string error;
  };
  // Runs once, after the sheet has been dismissed.
  using CompletionHandler = std::function<void(const Outcome& outcome)>;

  // Presented over full screen unless told otherwise.
  explicit ActivityViewController(std::vector<ActivityItem> items);

  const std::vector<ActivityItem>& activityItems() const { return items_; }
  void setCompletionHandler(CompletionHandler handler) { completion_ = std::move(handler); }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

 private:
  void finish(Outcome outcome);
  // Where each item goes in `folder`.
  std::vector<std::filesystem::path> targetsIn(const std::filesystem::path& folder) const;
  // Asks before replacing the files of `existing`, then exports.
  void confirmReplacing(const std::filesystem::path& folder,
                        const std::vector<std::filesystem::path>& existing);
  // Writes every item into `folder`; the outcome of the first failure, if any.
  Outcome exportTo(const std::filesystem::path& folder) const;

  std::vector<ActivityItem> items_;
  CompletionHandler completion_;
  bool asked_ = false;
};

}  // namespace ui
