// Test code only: a screen that hosts the stream view over a live session on the stand-in host,
// in a real desktop window, for end-to-end tests and benchmarks. The transport goes through a
// pass-through table that notes when each input call reaches it and catches the host's
// "host-state {json}" log lines (log_state = yes in the host configuration).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "HostTesting.h"
#include "base/KeyValueStore.h"
#include "base/RunLoop.h"
#include "base/Value.h"
#include "desktop/DesktopHost.h"
#include "desktop/HostWindow.h"
#include "shell/CompositorVideoPresenter.h"
#include "stream/input/ControllerSupport.h"
#include "stream/input/StreamView.h"
#include "stream/session/ConnectionCallbacks.h"
#include "stream/session/DeviceConfirmStreamConfigModel.h"
#include "stream/session/StreamSessionManager.h"
#include "stream/session/TransportLibrary.h"
#include "stream/session/VideoDecoderRenderer.h"
#include "stream/settings/Settings.h"
#include "ui/controller/ViewController.h"
#include "ui/view/Window.h"

namespace farview::testing {

// The host library's table with every input call noted on its way and the host's log caught.
class PassThroughTransport {
 public:
  using Clock = std::chrono::steady_clock;
  static PassThroughTransport& shared() {
    static PassThroughTransport* transport = new PassThroughTransport;
    return *transport;
  }

  // Loads the stand-in host once; null when it cannot be loaded.
  const FerrolinkFunctions* functions(std::string* error) {
    std::lock_guard lock(mutex_);
    if (!library_) {
      auto result = TransportLibrary::open(TransportLibrary::defaultPath());
      if (auto* failed = std::get_if<TransportLoadError>(&result)) {
        if (error) *error = failed->message();
        return nullptr;
      }
      library_ = std::get<std::shared_ptr<TransportLibrary>>(result);
      real_ = library_->functions();
      wrapped_ = real_;
      wrapped_.vivuv_connect = &connect;
      // Only the input calls are noted; the rest pass straight through.
      wrapInputCalls();
    }
    return &wrapped_;
  }

  // The latest host-state the host logged, and how many it logged so far.
  std::optional<base::Value> latestState() const {
    std::lock_guard lock(mutex_);
    if (state_.empty()) return std::nullopt;
    return base::Value::parse(state_, nullptr, false);
  }
  uint64_t stateCount() const { return stateCount_.load(); }

  // Called on the calling thread at each input call, with its name, before it is passed on.
  void setInputObserver(std::function<void(const char*)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
  }

 private:
  PassThroughTransport() = default;

  void note(const char* name) {
    std::function<void(const char*)> observer;
    {
      std::lock_guard lock(mutex_);
      observer = observer_;
    }
    if (observer) observer(name);
  }

  static void captureLog(const char* message) {
    if (!message) return;
    if (auto state = ferrolink::testing::stateFromLog(message)) {
      auto& self = shared();
      std::lock_guard lock(self.mutex_);
      self.state_ = *state;
      ++self.stateCount_;
    }
  }
  static int connect(_StreamParams* params) {
    if (params) params->log_func = &captureLog;
    return shared().real_.vivuv_connect(params);
  }

  void wrapInputCalls() {
    wrapped_.vivuv_send_keyboard_event = [](int16_t k, int32_t a, int32_t m) {
      shared().note("vivuv_send_keyboard_event");
      shared().real_.vivuv_send_keyboard_event(k, a, m);
    };
    wrapped_.vivuv_send_mouse_button = [](int32_t a, int32_t b) {
      shared().note("vivuv_send_mouse_button");
      shared().real_.vivuv_send_mouse_button(a, b);
    };
    wrapped_.vivuv_send_relative_mouse_pos = [](int16_t dx, int16_t dy) {
      shared().note("vivuv_send_relative_mouse_pos");
      shared().real_.vivuv_send_relative_mouse_pos(dx, dy);
    };
    wrapped_.vivuv_send_absolute_mouse_pos = [](int32_t x, int32_t y, int32_t w, int32_t h) {
      shared().note("vivuv_send_absolute_mouse_pos");
      shared().real_.vivuv_send_absolute_mouse_pos(x, y, w, h);
    };
    wrapped_.vivuv_send_scroll_amount = [](int16_t amount) {
      shared().note("vivuv_send_scroll_amount");
      shared().real_.vivuv_send_scroll_amount(amount);
    };
    wrapped_.vivuv_send_scroll_clicks = [](int32_t clicks) {
      shared().note("vivuv_send_scroll_clicks");
      shared().real_.vivuv_send_scroll_clicks(clicks);
    };
    wrapped_.vivuv_send_touch_events = [](const StreamTouchPoint* points, int32_t count) {
      shared().note("vivuv_send_touch_events");
      shared().real_.vivuv_send_touch_events(points, count);
    };
    wrapped_.vivuv_paste_text = [](const char* text, uint32_t length) {
      shared().note("vivuv_paste_text");
      shared().real_.vivuv_paste_text(text, length);
    };
  }

  mutable std::mutex mutex_;
  std::shared_ptr<TransportLibrary> library_;
  FerrolinkFunctions real_{};
  FerrolinkFunctions wrapped_{};
  std::string state_;
  std::atomic<uint64_t> stateCount_{0};
  std::function<void(const char*)> observer_;
};

// Connection callbacks the screen needs: the picture's size goes to the stream view.
class StreamInputScreenCallbacks : public ConnectionCallbacks {
 public:
  explicit StreamInputScreenCallbacks(std::weak_ptr<StreamView> view) : view_(std::move(view)) {}
  void connectionStarted() override {}
  void stageStarting(const char*) override {}
  void stageComplete(const char*) override {}
  void streamConnectionStatusChanged(const std::string&) override {}
  void hostOSDidChange(int64_t) override {}
  void launchFailed(const std::string& message) override { failure = message; }
  // As the stream screen does: on the transport's thread, straight to the controllers.
  void rumble(uint16_t controller, uint16_t lowFreqMotor, uint16_t highFreqMotor) override {
    if (auto support = controllerSupport.lock()) {
      support->rumble(controller, lowFreqMotor, highFreqMotor);
    }
  }
  void videoContentShown() override { shown = true; }
  void updateCursorWithData(const char*, const char*, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t) override {}
  void updateCursorMode(uint8_t) override {}
  void updateDisplayWidth(int32_t width, int32_t height) override {
    base::DispatchQueue::main().async([view = view_, width, height] {
      if (auto v = view.lock()) v->updateDisplaySize({double(width), double(height)});
    });
  }

 private:
  std::weak_ptr<StreamView> view_;

 public:
  std::atomic<bool> shown{false};
  std::string failure;
  std::weak_ptr<ControllerSupport> controllerSupport;
};

class StreamInputScreen {
 public:
  struct Options {
    gfx::Size size{640, 360};
    int64_t touchMode = StreamTouchModePad;
    bool touchEmulation = false;
    std::string hostConfig =
        "width = 320\nheight = 180\nfps = 30\nhandshake_ms = 0\n"
        "codec = h264\nlog_state = yes\n";
  };

  explicit StreamInputScreen(Options options) : options_(std::move(options)) {}
  ~StreamInputScreen() { stop(); }

  // Opens the window, puts the stream view in it and connects. False with a reason on failure.
  bool start(std::string* error) {
    const FerrolinkFunctions* functions = PassThroughTransport::shared().functions(error);
    if (!functions) return false;
    transport_.emplace(*functions);
    hostConfig_.emplace(options_.hostConfig);
    base::KeyValueStore::resetForTesting();
    base::KeyValueStore::initialize({}, base::KeyValueStoreLogLevel::None);
    base::KeyValueStore::defaultStore()->setString("kelvo018input", DLCCurrentConnectServiceId);
    Settings settings;
    settings.setTouchMode(options_.touchMode);
    settings.storeSettings();

    desktop::HostOptions hostOptions;
    hostOptions.landscapeSize = options_.size;
    hostOptions.touchEmulation = options_.touchEmulation;
    host_ = std::make_unique<desktop::DesktopHost>(hostOptions);
    if (!host_->start(error)) return false;
    // The decoded picture goes into the window's compositor, as in the program.
    presenter_ = std::make_shared<CompositorVideoPresenter>(host_->compositor());
    VideoPresenter::setShared(presenter_);
    window = std::make_shared<ui::Window>(gfx::Rect{{0, 0}, options_.size});
    view = std::make_shared<StreamView>(gfx::Rect{{0, 0}, options_.size});
    window->addSubview(view);
    host_->setFrontScreen({true, false});
    host_->setWindow(window);
    // What DesktopHost::run() does first; the screen serves the loop itself.
    host_->hostWindow().show();
    callbacks_ = std::make_shared<StreamInputScreenCallbacks>(view);
    controllerSupport = ControllerSupport::initWithConfig({}, nullptr);
    callbacks_->controllerSupport = controllerSupport;
    view->setupStreamView(nullptr, nullptr, nullptr);
    view->applyDisplayMode(4002);
    manager =
        std::make_shared<StreamSessionManager>(StreamConfiguration{320, 180, 30}, view, callbacks_);
    manager->didSelectTouchMode(options_.touchMode);
    auto identity = std::make_shared<DeviceConfirmStreamConfigModel>();
    identity->setClientId("client");
    identity->setServiceId("kelvo018input");
    identity->setToken("1234");
    manager->startWithStreamConfigModel(identity);
    return true;
  }

  desktop::DesktopHost& host() { return *host_; }
  // The first picture has been shown.
  bool isShowingVideo() const { return callbacks_ && callbacks_->shown; }

  // Lets go of the input, stops the session and waits until it has closed.
  void stop() {
    if (!manager) return;
    view->releaseAllInput();
    if (controllerSupport) controllerSupport->cleanup();
    std::weak_ptr<VideoDecoderRenderer> renderer = manager->renderer();
    manager->stopStream();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!renderer.expired() && std::chrono::steady_clock::now() < deadline) {
      base::RunLoop::main().runOnce(0.005);
    }
    manager.reset();
    VideoPresenter::setShared(nullptr);
    presenter_.reset();
    if (host_) host_->setWindow(nullptr);
    base::KeyValueStore::resetForTesting();
    transport_.reset();
    hostConfig_.reset();
  }

  std::shared_ptr<ui::Window> window;
  std::shared_ptr<StreamView> view;
  std::shared_ptr<StreamSessionManager> manager;
  // The game controllers of the session; the host's rumble goes to them.
  std::shared_ptr<ControllerSupport> controllerSupport;

 private:
  Options options_;
  std::optional<ScopedTransport> transport_;
  std::optional<ferrolink::testing::ScopedHostConfig> hostConfig_;
  std::unique_ptr<desktop::DesktopHost> host_;
  std::shared_ptr<StreamInputScreenCallbacks> callbacks_;
  std::shared_ptr<CompositorVideoPresenter> presenter_;
};

}  // namespace farview::testing
