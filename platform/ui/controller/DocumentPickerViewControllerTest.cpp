/*
 * Runs a document picker from presentation to the delegate's call, on a window and with the task
 * environment's clock moved by hand. The fixture presents the picker from a root controller;
 * FileChooser is answered by a preset file or by a handler that the test installs. A recording
 * delegate notes which call came, with which files, and whether the presenter was still presenting
 * at that moment.
 */
#include "ui/controller/DocumentPickerViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"
#include "ui/app/FileChooser.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

class RecordingPickerDelegate : public DocumentPickerDelegate {
 public:
  explicit RecordingPickerDelegate(std::shared_ptr<ViewController> presenter)
      : presenter_(std::move(presenter)) {}
  std::vector<std::string> calls;
  std::vector<std::filesystem::path> urls;
  // Starts true, so an EXPECT_FALSE on it passes only if a call came and found the picker gone.
  bool presentingWhenTold = true;

  void documentPickerDidPickDocuments(DocumentPickerViewController&,
                                      const std::vector<std::filesystem::path>& picked) override {
    calls.push_back("picked");
    urls = picked;
    presentingWhenTold = presenter_->presentedViewController() != nullptr;
  }
  void documentPickerWasCancelled(DocumentPickerViewController&) override {
    calls.push_back("cancelled");
    presentingWhenTold = presenter_->presentedViewController() != nullptr;
  }

 private:
  std::shared_ptr<ViewController> presenter_;
};

class DocumentPickerViewControllerTest : public ::testing::Test {
 protected:
  DocumentPickerViewControllerTest() {
    window->setRootViewController(root);
    window->makeKeyAndVisible();
  }
  // The file and the handler are set through static functions, so they are reset here to keep one
  // test's answer from reaching the next.
  ~DocumentPickerViewControllerTest() override {
    FileChooser::setHeadlessFile(std::nullopt);
    FileChooser::setHandler(nullptr);
  }
  // Presents a picker, lets 2 seconds pass and returns its delegate. The picker holds the delegate
  // weakly, so a caller that expects a later answer must keep the returned pointer.
  std::shared_ptr<RecordingPickerDelegate> pick() {
    auto picker = std::make_shared<DocumentPickerViewController>(
        std::vector<std::string>{"public.json", "public.text", "public.data"});
    auto delegate = std::make_shared<RecordingPickerDelegate>(root);
    picker->setDelegate(delegate);
    // Replaces the over-full-screen style set by the picker's constructor, so the tests cover the
    // case where a controller would normally cover its presenter.
    picker->setModalPresentationStyle(ModalPresentationStyle::kFullScreen);
    root->present(picker, true);
    env.fastForwardBy(2);
    return delegate;
  }

  // Members are built in this order and destroyed in reverse, so the environment and application
  // exist before the controller and window and outlive them.
  base::test::TaskEnvironment env;
  testing::ScopedApplication app;
  std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 800});
};

TEST_F(DocumentPickerViewControllerTest, TheChosenFileReachesTheDelegateAfterTheDismissal) {
  FileChooser::setHeadlessFile("/tmp/imports/keyboard-plan.json");
  auto delegate = pick();
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"picked"});
  EXPECT_EQ(delegate->urls, std::vector<std::filesystem::path>{"/tmp/imports/keyboard-plan.json"});
  EXPECT_FALSE(delegate->presentingWhenTold);
  EXPECT_TRUE(root->view()->window()) << "the presenter is back";
}

TEST_F(DocumentPickerViewControllerTest, NothingChosenIsACancel) {
  // No file or handler is set here, and the picker is expected to get an empty answer.
  auto delegate = pick();
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"cancelled"});
  EXPECT_FALSE(delegate->presentingWhenTold);
}

TEST_F(DocumentPickerViewControllerTest, TheChooserIsAskedForAFileOfTheContentTypesOnce) {
  std::vector<FileChooser::Request> requests;
  FileChooser::setHandler([&](const FileChooser::Request& request, FileChooser::Reply reply) {
    requests.push_back(request);
    // Replies before the handler returns, so the dismissal also falls within the time that pick()
    // lets pass.
    reply(std::nullopt);
  });
  pick();
  // An assertion that ends the test, because the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].mode, FileChooser::Mode::kOpenFile);
  EXPECT_EQ(requests[0].contentTypes,
            (std::vector<std::string>{"public.json", "public.text", "public.data"}));
  EXPECT_EQ(requests[0].window.lock(), window);
}

// The dialog is a window of its own: presented full screen, the picker still leaves the
// presenter on the window until the answer comes.
TEST_F(DocumentPickerViewControllerTest, ThePresenterStaysDrawnWhileTheDialogIsOpen) {
  FileChooser::Reply pending;
  // Keeps the reply without calling it, which holds the dialog open after pick() returns.
  FileChooser::setHandler(
      [&](const FileChooser::Request&, FileChooser::Reply reply) { pending = std::move(reply); });
  auto delegate = pick();
  ASSERT_TRUE(pending) << "the dialog is open";
  EXPECT_EQ(root->view()->window(), window);
  EXPECT_TRUE(root->presentedViewController());
  pending(std::nullopt);
  // The dismissal starts only with the reply above, so it needs time of its own before the
  // delegate hears.
  env.fastForwardBy(2);
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"cancelled"});
  EXPECT_EQ(root->view()->window(), window);
  EXPECT_FALSE(root->presentedViewController());
}

}  // namespace
}  // namespace ui
