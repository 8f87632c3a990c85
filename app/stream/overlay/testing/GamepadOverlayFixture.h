// A headless stream screen for the overlay's tests: a window of the stream's size holding the
// panel, the real controller support over a recording transport, the virtual clock, and a driver
// for fingers. The ledger tells what the host still holds.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/KeyValueStore.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/TaskEnvironment.h"
#include "ferrolink/HeldInputTracker.h"
#include "ferrolink/RecordingTransport.h"
#include "stream/input/ControllerSupport.h"
#include "stream/overlay/VirtualGamepadPanelViewController.h"
#include "stream/plans/VirtualControlItem.h"
#include "stream/plans/VirtualControlLayoutPlan.h"
#include "stream/session/TransportLibrary.h"
#include "ui/app/ImpactFeedbackGenerator.h"
#include "ui/testing/EventDriver.h"
#include "ui/testing/ScopedApplication.h"
#include "ui/view/Screen.h"
#include "ui/view/Window.h"

namespace farview::overlay_testing {

// One controller event as sent.
struct PadState {
  // Holds the button bits as an unsigned 16-bit value, see padEvents.
  int buttons = 0;
  int leftTrigger = 0, rightTrigger = 0;
  int lx = 0, ly = 0, rx = 0, ry = 0;
  // Lets a test compare a whole event, or a whole list of them, in one expectation.
  bool operator==(const PadState&) const = default;
};

// Used by the test library to print a mismatch. Buttons are in hex because they are bits, so 4096
// reads 0x1000; std::dec then sets the stream back, since the base would otherwise stick for the
// triggers and sticks.
inline std::ostream& operator<<(std::ostream& out, const PadState& s) {
  return out << "{buttons 0x" << std::hex << s.buttons << std::dec << " LT " << s.leftTrigger
             << " RT " << s.rightTrigger << " L " << s.lx << "," << s.ly << " R " << s.rx << ","
             << s.ry << "}";
}

// A plan item at a normalised place; a key's token goes in its name.
inline std::shared_ptr<VirtualControlItem> planItem(const std::string& identifier, double x,
                                                    double y, const std::string& name = "",
                                                    int64_t kind = VirtualControlKindButton) {
  // Width and height are fixed at a tenth in the same normalised measure as the place.
  auto item =
      VirtualControlItem::itemWithIdentifier(identifier, kind, std::nullopt, {x, y, 0.1, 0.1});
  // An empty name leaves the display name as the factory made it.
  if (!name.empty()) item->setDisplayName(name);
  return item;
}

inline std::shared_ptr<VirtualControlLayoutPlan> planWith(VirtualControlItemList items) {
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->setControlItems(std::move(items));
  return plan;
}

class GamepadOverlayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The transport is installed before the controller support is made, so whatever the support
    // sends already has somewhere to go. The optional lets the choice wait until a derived fixture
    // has set hostTransport_.
    if (!hostTransport_) {
      scopedTransport_.emplace(ferrolink::testing::RecordingTransport::functions());
    } else {
      scopedTransport_.emplace(*hostTransport_);
    }
    // Stored settings are dropped before the store is opened again, so that no test sees values
    // from the one before.
    base::KeyValueStore::resetForTesting();
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
    support_ = ControllerSupport::initWithConfig({}, nullptr);
  }
  void TearDown() override {
    // The panel was given the support, so the fixture lets go of it before the support is cleaned
    // up. The transport is a member and is still installed while both happen.
    panel_.reset();
    if (support_) support_->cleanup();
    base::KeyValueStore::resetForTesting();
  }

  // The stream screen's order: support, frame, plan, then the six options.
  void show(const VirtualControlLayoutPlan* plan, double width = 844, double height = 390) {
    // The screen takes the stream's size first, so that code asking the screen and code asking the
    // window get the same answer.
    ui::Screen::mainScreen()->setBounds({0, 0, width, height});
    window_ = std::make_shared<ui::Window>(gfx::Rect{0, 0, width, height});
    stream_ = std::make_shared<StreamStandIn>(gfx::Rect{0, 0, width, height});
    // Added before the panel's view, so it lies below the overlay and sees the touches the overlay
    // lets through.
    window_->addSubview(stream_);
    panel_ = std::make_shared<VirtualGamepadPanelViewController>();
    panel_->setControllerSupport(support_);
    panel_->view()->setFrame({0, 0, width, height});
    panel_->view()->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                        ui::kAutoresizingFlexibleHeight);
    panel_->applyKeyboardPlan(plan);
    panel_->applyButtonAlpha(1.0);
    panel_->applyImpactFeedbackEnabled(true);
    panel_->applyVirtualMouseMoveMode(0);
    panel_->applyVirtualMouseControlArea(1);
    panel_->applyAutoHideEnabled(false);
    panel_->applyDisableGameClick(false);
    panel_->prepareForDisplay();
    window_->addSubview(panel_->view());
    // Controls need their final frames before centreOf and pointIn can give places for fingers.
    window_->layoutIfNeeded();
    driver_ = std::make_unique<ui::testing::EventDriver>(window_);
    // Time that passes in a gesture moves the virtual clock, so timers run without real waiting.
    driver_->setTimeAdvancer([this](double s) { env_.fastForwardBy(s); });
    // Drops what was sent while the screen was built; a test then sees the results of its own
    // gestures.
    transport_.clearCalls();
  }

  // Null for an identifier the panel has not resolved, which lets a test check that a control is
  // absent.
  std::shared_ptr<ui::View> control(const std::string& identifier) {
    auto& map = panel_->resolvedControlViewMap();
    auto found = map.find(identifier);
    return found == map.end() ? nullptr : found->second;
  }
  gfx::Point centreOf(const std::string& identifier) {
    auto view = control(identifier);
    // An ASSERT cannot be used in a function that returns a value, so a missing control marks the
    // test as failed and the point falls back to the origin.
    EXPECT_TRUE(view) << identifier;
    if (!view) return {};
    return view->convertPoint(view->bounds().center(), nullptr);
  }
  // Where a point of a control (its own coordinates) is in the window.
  gfx::Point pointIn(const std::string& identifier, gfx::Point local) {
    auto view = control(identifier);
    EXPECT_TRUE(view) << identifier;
    return view ? view->convertPoint(local, nullptr) : gfx::Point{};
  }

  // Controller events since the last call.
  std::vector<PadState> padEvents() {
    std::vector<PadState> out;
    for (const auto& call : transport_.calls("vivuv_send_multi_controller_event")) {
      const auto& a = call.args;
      // The cast through uint16_t undoes a sign on the button bits: -32768 becomes 32768, or
      // 0x8000. Arguments 0 and 1 are left out of the state.
      out.push_back(
          {int(uint16_t(a[2])), int(a[3]), int(a[4]), int(a[5]), int(a[6]), int(a[7]), int(a[8])});
    }
    return out;
  }
  // Keyboard events as (code, action).
  std::vector<std::pair<int, int>> keyEvents() {
    std::vector<std::pair<int, int>> out;
    for (const auto& call : transport_.calls("vivuv_send_keyboard_event")) {
      // The pair has no room for modifiers, so any modifier other than zero fails the test here
      // instead of being lost.
      EXPECT_EQ(call.args[2], 0) << "modifiers";
      out.push_back({int(call.args[0]), int(call.args[1])});
    }
    return out;
  }
  std::vector<std::vector<int64_t>> argsOf(const char* function) {
    std::vector<std::vector<int64_t>> out;
    for (const auto& call : transport_.calls(function)) out.push_back(call.args);
    return out;
  }
  // Builds a new tracker for each question, so no state is carried from one answer to the next.
  ferrolink::testing::HeldInput held() const {
    return ferrolink::testing::HeldInputTracker(transport_).held();
  }

  // Counts what reaches the stream view below the overlay.
  class StreamStandIn : public ui::View {
   public:
    explicit StreamStandIn(gfx::Rect frame) : ui::View(frame) { setMultipleTouchEnabled(true); }
    // Counts fingers, not events: two landing together add 2.
    void touchesBegan(const ui::Touches& t, const ui::Event&) override { began += int(t.size()); }
    int began = 0;
  };

  // Members are destroyed in reverse order. The clock comes first because the driver's time
  // advancer uses it, and the recorder comes before the scoped transport that may point to its
  // functions.
  base::test::TaskEnvironment env_;
  base::test::ScopedTempContainer container_;
  ui::testing::ScopedApplication app_;
  ferrolink::testing::RecordingTransport transport_;
  // Set before SetUp to drive a real host instead of the recorder.
  const FerrolinkFunctions* hostTransport_ = nullptr;
  std::optional<ScopedTransport> scopedTransport_;
  ui::testing::ScopedImpactRecorder taps_;
  std::shared_ptr<ControllerSupport> support_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<StreamStandIn> stream_;
  std::shared_ptr<VirtualGamepadPanelViewController> panel_;
  std::unique_ptr<ui::testing::EventDriver> driver_;
};

}  // namespace farview::overlay_testing
