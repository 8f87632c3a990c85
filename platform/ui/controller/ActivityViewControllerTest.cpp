/*
 * Presents the sheet over a root controller and checks both the files it leaves and the outcome it
 * reports. A preset headless folder stands in for the user's choice of folder. start() presents a
 * sheet and moves the clock on; if files collide the sheet is then waiting in its prompt,
 * otherwise it has finished and `outcome` is filled. The last test answers that prompt by tap and
 * by key.
 */
#include "ui/controller/ActivityViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/AtomicFile.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/TaskEnvironment.h"
#include "ui/app/FileChooser.h"
#include "ui/controller/AlertAction.h"
#include "ui/controller/AlertController.h"
#include "ui/event/Key.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using testing::EventDriver;

// Gives each test its own temporary folder with a source file beside it, so exports cannot collide
// with what another test wrote.
class ActivityViewControllerTest : public ::testing::Test {
 protected:
  ActivityViewControllerTest() {
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    fs::create_directories(folder);
    base::writeFileAtomically(source, R"({"plans":[]})");
  }
  // The preset folder is static state; left in place it would reach the tests that run afterwards.
  ~ActivityViewControllerTest() override { FileChooser::setHeadlessFolder(std::nullopt); }

  // Presents a sheet for `items`; what its completion reported lands in `outcome`.
  void start(std::vector<ActivityItem> items) {
    // Cleared first, so a result from an earlier round of a loop cannot pass for this one's.
    outcome.reset();
    auto sheet = std::make_shared<ActivityViewController>(std::move(items));
    sheet->setCompletionHandler([this](const ActivityViewController::Outcome& result) {
      outcome = result;
      // Looks at the root from inside the completion, which is how the tests know that the sheet
      // was dismissed before it reported.
      presentingAtCompletion = root->presentedViewController() != nullptr;
    });
    root->present(sheet, true);
    env.fastForwardBy(2);
  }
  // The same, for a sheet that asks nothing: whether it completed, if it did.
  std::optional<bool> share(std::vector<ActivityItem> items) {
    // Keeps three answers apart: completed, not completed, and no value when the completion has
    // not run, as when a prompt is still up.
    start(std::move(items));
    return outcome ? std::optional<bool>(outcome->completed) : std::nullopt;
  }
  // The prompt the sheet put up, if any.
  std::shared_ptr<AlertController> prompt() const {
    // The prompt is presented by the sheet, not by the root, so it is found one level further up.
    // The cast gives null when there is none.
    auto sheet = root->presentedViewController();
    return std::dynamic_pointer_cast<AlertController>(sheet ? sheet->presentedViewController()
                                                            : nullptr);
  }

  base::test::TaskEnvironment env;
  testing::ScopedApplication app;
  base::test::ScopedTempContainer temp;
  // Both paths are derived from `temp`, which therefore has to be declared before them, just as
  // the window has to come before the driver.
  fs::path folder = temp.root() / "exports";
  fs::path source = temp.root() / "keyboard-plan-方案.json";
  std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 800});
  // Starts true so that the first check for false fails if the completion never ran.
  bool presentingAtCompletion = true;
  std::optional<ActivityViewController::Outcome> outcome;
  EventDriver driver{window};
};

TEST_F(ActivityViewControllerTest, WritesTheItemsIntoTheChosenFolderAndCompletesAfterDismissal) {
  FileChooser::setHeadlessFolder(folder);
  // The folder starts empty, so there is no prompt. The file between the texts' names does not
  // count towards their numbering: the texts become "Text.txt" and "Text 2.txt".
  auto result = share(
      {ActivityItem::file(source), ActivityItem::text("第一段"), ActivityItem::text("second")});
  EXPECT_EQ(result, true);
  EXPECT_EQ(outcome->folder, folder);
  EXPECT_FALSE(presentingAtCompletion);
  EXPECT_EQ(base::readFile(folder / source.filename()), R"({"plans":[]})");
  EXPECT_EQ(base::readFile(folder / "Text.txt"), "第一段");
  EXPECT_EQ(base::readFile(folder / "Text 2.txt"), "second");
  EXPECT_TRUE(fs::exists(source)) << "the shared file stays where it was";
}

// The cases share one loop because they end alike, not completed and with the sheet gone; they
// differ in whether an error is given.
TEST_F(ActivityViewControllerTest, CancelledOrFailedExportsCompleteWithoutSuccess) {
  struct Case {
    const char* name;
    std::optional<fs::path> folder;
    fs::path file;
  } cases[] = {
      {"no folder chosen", std::nullopt, source},
      {"a folder that does not exist", temp.root() / "missing", source},
      {"a file that cannot be read", folder, temp.root() / "gone.json"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileChooser::setHeadlessFolder(c.folder);
    EXPECT_EQ(share({ActivityItem::file(c.file)}), false);
    EXPECT_FALSE(presentingAtCompletion);
    // A cancel says nothing; a failure says why, without the paths of the temporary files.
    EXPECT_EQ(outcome->error.empty(), !c.folder);
  }
  // None of the failed attempts may leave anything behind in the folder that does exist.
  EXPECT_TRUE(fs::is_empty(folder));
  // Repeats the missing folder to compare the exact wording, with the operation and path cut off
  // the front.
  FileChooser::setHeadlessFolder(temp.root() / "missing");
  share({ActivityItem::file(source)});
  EXPECT_EQ(outcome->error, "No such file or directory");
}

// A file of the same name already in the folder is replaced only once the user says so, by a
// click or by the keys a prompt takes; "取消" leaves it as it was.
TEST_F(ActivityViewControllerTest, AFileAlreadyThereIsReplacedOnlyWhenTheUserSaysSo) {
  FileChooser::setHeadlessFolder(folder);
  // Takes the source's file name, which is what makes the export collide.
  const fs::path old = folder / source.filename();
  struct Case {
    const char* what;
    std::function<void(AlertController&)> answer;
    bool replaced;
  };
  // Finds the row by its action's title and taps its centre, converted to the window's
  // coordinates.
  auto click = [&](const char* title) {
    return [this, title](AlertController& alert) {
      for (const auto& action : alert.actions()) {
        if (action->title() == title) {
          auto view = alert.viewForAction(*action);
          driver.tap(view->convertPoint(view->bounds().center(), nullptr));
        }
      }
    };
  };
  auto press = [this](uint16_t usage) {
    return [this, usage](AlertController&) {
      driver.pressKey(EventDriver::keyForUsage(usage));
    };
  };
  // Escape picks the cancel action, and Return the preferred one, "替换". Each key is listed beside
  // the button it should equal.
  const Case cases[] = {
      {"取消", click("取消"), false},
      {"Escape", press(hid::kKeyboardEscape), false},
      {"Return", press(hid::kKeyboardReturn), true},
      {"替换", click("替换"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew in each round, since a round that replaced the file would leave the next one
    // nothing old to preserve.
    base::writeFileAtomically(old, "an older export");
    start({ActivityItem::file(source)});
    auto alert = prompt();
    ASSERT_TRUE(alert);
    // The rows need their frames before a tap can be aimed at them.
    window->layoutIfNeeded();
    EXPECT_FALSE(outcome) << "not before the user answers";
    EXPECT_NE(alert->title().find(source.filename().string()), std::string::npos) << alert->title();
    c.answer(*alert);
    // Leaves time for the prompt to go, the chosen handler to run and then the sheet itself to be
    // dismissed.
    env.fastForwardBy(2);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->completed, c.replaced);
    EXPECT_TRUE(outcome->error.empty());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(base::readFile(old), c.replaced ? R"({"plans":[]})" : "an older export");
  }
}

}  // namespace
}  // namespace ui
