// The end of a session reaches the user whatever the stream screen has in front of it: a file
// dialog of the plan library closes, the "Connect Status" alert shows and stays until answered,
// its "OK" leaves to the page with nothing held on the host, and edits of a key-layout editor
// that go with the screen are said to be lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ferrolink/HeldInputTracker.h"
#include "shell/AppDelegate.h"
#include "shell/AppRouter.h"
#include "shell/StreamViewController.h"
#include "shell/testing/ShellTestSupport.h"
#include "stream/editor/StreamKeyboardLayoutEditorViewController.h"
#include "stream/editor/VirtualControlLayoutLibraryViewController.h"
#include "stream/editor/VirtualControlLayoutPlanCardCell.h"
#include "stream/plans/VirtualControlLayoutStore.h"
#include "stream/screen/StreamRuntimeViewController.h"
#include "stream/screen/StreamScreenFixture.h"
#include "ui/app/FileChooser.h"
#include "ui/control/Button.h"
#include "ui/controller/AlertController.h"
#include "ui/controller/DocumentPickerViewController.h"
#include "ui/controller/NavigationController.h"
#include "ui/testing/EventDriver.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

class StreamRuntimeSessionEndTest : public testing::StreamScreenFixture {
 protected:
  void TearDown() override {
    ui::FileChooser::setHandler(nullptr);
    StreamScreenFixture::TearDown();
  }

  // "选择" in the overlay: the plan library over the stream.
  std::shared_ptr<VirtualControlLayoutLibraryViewController> openLibrary(
      StreamRuntimeViewController& screen) {
    screen.selectVirtualKeyboardLayout();
    env_.tasks().fastForwardBy(1);
    auto shown =
        std::dynamic_pointer_cast<ui::NavigationController>(screen.presentedViewController());
    return shown ? std::dynamic_pointer_cast<VirtualControlLayoutLibraryViewController>(
                       shown->topViewController())
                 : nullptr;
  }

  // A finger on the middle of `view`, then time for what it starts.
  void tap(const std::shared_ptr<ui::View>& view) {
    ASSERT_TRUE(view && view->window());
    window_->layoutIfNeeded();
    ui::testing::EventDriver driver(window_);
    driver.tap(view->convertPoint(view->bounds().center(), nullptr));
    env_.tasks().fastForwardBy(1);
  }

  // The chain of what `screen` presents, front last.
  static std::vector<std::shared_ptr<ui::ViewController>> presented(
      const StreamRuntimeViewController& screen) {
    std::vector<std::shared_ptr<ui::ViewController>> chain;
    for (auto c = screen.presentedViewController(); c; c = c->presentedViewController()) {
      chain.push_back(c);
    }
    return chain;
  }

  // Answers "OK" and checks that the screen left to the page, closing the session with nothing
  // held on the host.
  void okLeavesToThePage(StreamRuntimeViewController& screen,
                         const std::shared_ptr<ui::AlertController>& alert) {
    ASSERT_TRUE(alert);
    tap(alert->viewForAction(*alert->actions().front()));
    env_.tasks().fastForwardBy(1);
    EXPECT_EQ(navigation()->viewControllers().size(), 1u);
    EXPECT_TRUE(presented(screen).empty());
    EXPECT_EQ(env_.transport().count("vivuv_close"), 1u);
    EXPECT_EQ(heldAtClose(), ferrolink::testing::HeldInput().describe());
  }

  // The desktop's dialog as the file chooser sees it: open until answered, and closed (answered
  // as a cancel) when asked to, unless `closeable` is false.
  struct Dialogs {
    std::vector<ui::FileChooser::Reply> open;
    int closes = 0;
  };
  void installDialogs(Dialogs& dialogs, bool closeable) {
    ui::FileChooser::Closer closer;
    if (closeable) {
      closer = [&dialogs] {
        ++dialogs.closes;
        for (auto& reply : std::exchange(dialogs.open, {})) reply(std::nullopt);
      };
    }
    ui::FileChooser::setHandler(
        [&dialogs](const ui::FileChooser::Request&, ui::FileChooser::Reply reply) {
          dialogs.open.push_back(std::move(reply));
        },
        closer);
  }

};

// The host closes the session while the library's import or export dialog is open: the dialog
// closes, its picker goes, and the alert shows over the library until its "OK" leaves.
TEST_F(StreamRuntimeSessionEndTest, AFileDialogOfTheLibraryClosesAndTheAlertShows) {
  struct Case {
    const char* name;
    std::shared_ptr<ui::Button> (*button)(const VirtualControlLayoutLibraryViewController&);
  };
  const Case cases[] = {
      {"import", [](const auto& library) { return library.importButton(); }},
      {"export", [](const auto& library) { return library.exportButton(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.transport().clearCalls();
    Dialogs dialogs;
    installDialogs(dialogs, true);
    auto screen = push();
    ASSERT_TRUE(screen);
    auto library = openLibrary(*screen);
    ASSERT_TRUE(library);
    tap(c.button(*library));
    ASSERT_EQ(dialogs.open.size(), 1u) << "the dialog is open";

    screen->launchFailed("Closed By Host.");
    env_.tasks().fastForwardBy(1);
    EXPECT_GE(dialogs.closes, 1);
    EXPECT_TRUE(dialogs.open.empty()) << "answered";
    auto chain = presented(*screen);
    ASSERT_EQ(chain.size(), 2u) << "the library and the alert, nothing between";
    EXPECT_EQ(chain.front(), library->navigationController());
    auto alert = screen->failureAlert();
    EXPECT_EQ(chain.back(), alert);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Closed By Host.");
    okLeavesToThePage(*screen, alert);
  }
}

// A dialog that cannot be closed from here is answered by the user later: its picker goes and
// takes the alert over it along, and the alert comes back over what is left.
TEST_F(StreamRuntimeSessionEndTest, AnAlertTakenAwayFromBeneathShowsAgain) {
  Dialogs dialogs;
  installDialogs(dialogs, false);
  auto screen = push();
  ASSERT_TRUE(screen);
  auto library = openLibrary(*screen);
  ASSERT_TRUE(library);
  tap(library->importButton());
  ASSERT_EQ(dialogs.open.size(), 1u);

  screen->launchFailed(kConnectionLostMessage);
  env_.tasks().fastForwardBy(1);
  auto alert = screen->failureAlert();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(std::dynamic_pointer_cast<ui::DocumentPickerViewController>(
      alert->presentingViewController()))
      << "shown over the picker whose dialog is still open";

  // The user cancels the dialog.
  std::exchange(dialogs.open, {}).front()(std::nullopt);
  env_.tasks().fastForwardBy(1);
  auto chain = presented(*screen);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain.front(), library->navigationController());
  EXPECT_EQ(chain.back(), alert) << "the alert is back in front";
  EXPECT_EQ(screen->failureAlert(), alert) << "one alert, not a second";
  okLeavesToThePage(*screen, alert);
}

// A key-layout editor over the library when the session ends: the alert says whether edits are
// lost with it, from a new plan's name prompt as from an untouched plan.
TEST_F(StreamRuntimeSessionEndTest, TheAlertSaysWhenALayoutEditorsEditsAreLost) {
  struct Case {
    const char* name;
    bool newPlan;
    std::string message;
  };
  const Case cases[] = {
      {"a new plan, in its name prompt", true,
       std::string("Closed By Host.\n") + StreamRuntimeViewController::kUnsavedEditsNotice},
      {"an existing plan, untouched", false, "Closed By Host."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.transport().clearCalls();
    auto screen = push();
    ASSERT_TRUE(screen);
    auto library = openLibrary(*screen);
    ASSERT_TRUE(library);
    if (c.newPlan) {
      tap(library->addButton());
    } else {
      const std::string current = VirtualControlLayoutStore::currentPlan()->identifier();
      std::shared_ptr<VirtualControlLayoutPlanCardCell> card;
      for (size_t i = 0; i < library->plans().size(); ++i) {
        if (library->plans()[i]->identifier() != current) continue;
        const ui::IndexPath path = ui::IndexPath::forItem(i, 0);
        library->collectionView()->scrollToItem(path, ui::kCollectionViewScrollPositionTop, false);
        window_->layoutIfNeeded();
        card = std::static_pointer_cast<VirtualControlLayoutPlanCardCell>(
            library->collectionView()->cellForItem(path));
      }
      ASSERT_TRUE(card);
      tap(card->editButton());
    }
    auto chain = presented(*screen);
    ASSERT_EQ(chain.size(), 2u);
    auto editorNavigation = std::dynamic_pointer_cast<ui::NavigationController>(chain.back());
    ASSERT_TRUE(editorNavigation);
    auto editor = std::dynamic_pointer_cast<StreamKeyboardLayoutEditorViewController>(
        editorNavigation->topViewController());
    ASSERT_TRUE(editor);
    if (c.newPlan) {
      tap(editor->saveToolbarButton());
      ASSERT_TRUE(std::dynamic_pointer_cast<ui::AlertController>(presented(*screen).back()))
          << "the name prompt";
    }

    screen->launchFailed("Closed By Host.");
    env_.tasks().fastForwardBy(1);
    auto alert = screen->failureAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(presented(*screen).back(), alert);
    EXPECT_EQ(alert->message(), c.message);
    okLeavesToThePage(*screen, alert);
  }
}

}  // namespace
}  // namespace farview
