#include "ui/controller/ActivityViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/AtomicFile.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/TaskEnvironment.h"
#include "ui/app/FileChooser.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Window.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

class ActivityViewControllerTest : public ::testing::Test {
 protected:
  ActivityViewControllerTest() {
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    fs::create_directories(folder);
    base::writeFileAtomically(source, R"({"plans":[]})");
  }
  ~ActivityViewControllerTest() override { FileChooser::setHeadlessFolder(std::nullopt); }

  // Presents a sheet for `items` and returns what its completion reported, if it ran.
  std::optional<bool> share(std::vector<ActivityItem> items) {
    auto sheet = std::make_shared<ActivityViewController>(std::move(items));
    std::optional<bool> result;
    sheet->setCompletionHandler([&](bool completed) {
      result = completed;
      presentingAtCompletion = root->presentedViewController() != nullptr;
    });
    root->present(sheet, true);
    env.fastForwardBy(2);
    return result;
  }

  base::test::TaskEnvironment env;
  testing::ScopedApplication app;
  base::test::ScopedTempContainer temp;
  fs::path folder = temp.root() / "exports";
  fs::path source = temp.root() / "keyboard-plan-方案.json";
  std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
  std::shared_ptr<Window> window = std::make_shared<Window>(gfx::Rect{0, 0, 400, 800});
  bool presentingAtCompletion = true;
};

TEST_F(ActivityViewControllerTest, WritesTheItemsIntoTheChosenFolderAndCompletesAfterDismissal) {
  FileChooser::setHeadlessFolder(folder);
  base::writeFileAtomically(folder / source.filename(), "an older export");
  auto result = share(
      {ActivityItem::file(source), ActivityItem::text("第一段"), ActivityItem::text("second")});
  EXPECT_EQ(result, true);
  EXPECT_FALSE(presentingAtCompletion);
  EXPECT_EQ(base::readFile(folder / source.filename()), R"({"plans":[]})") << "replaced";
  EXPECT_EQ(base::readFile(folder / "Text.txt"), "第一段");
  EXPECT_EQ(base::readFile(folder / "Text 2.txt"), "second");
  EXPECT_TRUE(fs::exists(source)) << "the shared file stays where it was";
}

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
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace ui
