// Farview for real on a private X server: the SDL window, WebKitGTK showing the shipped home page
// over it, the page talking to the app through the bridge, and the stream screen it asks for.
#include "shell/DesktopProgram.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Bundle.h"
#include "base/Clock.h"
#include "base/DispatchQueue.h"
#include "base/RunLoop.h"
#include "base/Timer.h"
#include "base/Value.h"
#include "base/test/ScopedTempContainer.h"
#include "desktop/DesktopHost.h"
#include "gfx/Image.h"
#include "shell/AppDelegate.h"
#include "shell/AppRouter.h"
#include "shell/StreamViewController.h"
#include "shell/WebShellViewController.h"
#include "ui/app/Application.h"
#include "ui/controller/NavigationController.h"
#include "ui/view/Window.h"
#include "web/WebView.h"
#include "web/e2e/XvfbDisplay.h"

namespace farview {
namespace {

// Generous: only a broken run takes this long, and the test then fails.
constexpr double kProgramDeadline = 90;

[[maybe_unused]] const bool g_desktopXvfb = web::e2e::useXvfbForTheWholeRun();

std::filesystem::path scratchFolder(const std::string& name) {
  auto folder = std::filesystem::temp_directory_path() /
                ("farview-app-e2e-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::string shippedVersion() {
  return base::asString(
      base::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleShortVersionString"));
}

// Pixels of the page's accent colour (its connect button and title): the page is drawn.
int accentPixels(const gfx::Image& image) {
  int count = 0;
  for (int y = 0; y < image.pixelHeight(); y += 2) {
    for (int x = 0; x < image.pixelWidth(); x += 2) {
      const gfx::Color::RGBA c = image.colorAt(x, y).rgba();
      auto near = [](double value, int target) { return std::abs(value * 255 - target) < 14; };
      if (near(c.red, 0x2f) && near(c.green, 0x6f) && near(c.blue, 0xed)) ++count;
    }
  }
  return count;
}

// At least a quarter of the picture is lit: the host's scene, not a black screen.
bool screenLit(const std::string& path) {
  auto image = gfx::Image::fromFile(path, 1);
  if (!image) return false;
  int lit = 0;
  for (int y = 0; y < image->pixelHeight(); y += 4) {
    for (int x = 0; x < image->pixelWidth(); x += 4) {
      const gfx::Color::RGBA c = image->colorAt(x, y).rgba();
      if (c.red + c.green + c.blue > 0.3) ++lit;
    }
  }
  return lit > image->pixelWidth() * image->pixelHeight() / 16 / 4;
}

class DesktopProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!web::e2e::XvfbTestEnvironment::available()) {
      GTEST_SKIP() << "no X display: install Xvfb (scripts/setup does) or set DISPLAY";
    }
  }
};

// In this process, through the same start as the program's main: the page's version request is
// answered, and its connect button pushes the stream screen into the (now landscape) SDL window.
TEST_F(DesktopProgramTest, HomePageGetsTheVersionAndConnectShowsTheStreamScreen) {
  base::test::ScopedTempContainer container;
  const std::filesystem::path folder = scratchFolder("in-process");
  DesktopProgram program(DesktopProgram::Options{});
  std::string error;
  ASSERT_TRUE(program.start(&error)) << error;

  const std::shared_ptr<ui::Window> window = program.delegate()->window();
  ASSERT_TRUE(window);
  auto root = AppRouter::sharedRouter()->rootNavigationController();
  ASSERT_TRUE(root);
  auto shell = std::dynamic_pointer_cast<WebShellViewController>(root->viewControllers().front());
  ASSERT_TRUE(shell);

  const std::string expectedVersion = "版本 " + shippedVersion();
  static constexpr char kVersionScript[] = "document.getElementById('version').textContent";
  enum class Stage {
    kWaitingForVersion,
    kConnecting,
    kWaitingForScreen,
    kOpeningOverlay,
    kLeaving,
    kWaitingForStatusCleared,
    kOpeningHelp,
    kDone
  };
  Stage stage = Stage::kWaitingForVersion;
  std::string versionText;
  bool scriptPending = false;
  double screenShownAt = 0;
  double pictureShownAt = 0;
  const std::string screenshot = (folder / "stream.png").string();
  bool saved = false;
  std::shared_ptr<StreamViewController> streamScreen;
  std::string pageStatus;  // the page's status line, as last read
  std::string statusWhileConnecting;
  std::string helpState;
  std::vector<std::string> opened;  // what went to the desktop's URL opener
  ui::Application::shared()->setURLOpener([&opened](const std::string& url) {
    opened.push_back(url);
    return false;
  });
  static constexpr char kStatusScript[] = "document.getElementById('status').textContent";
  static constexpr char kHelpScript[] =
      "document.getElementById('help').click();"
      "[document.getElementById('help-panel').hidden, document.getElementById('home').hidden,"
      " document.getElementById('help-panel').getBoundingClientRect().height > 200].join()";

  auto readVersion = [&](base::Value result, std::optional<web::Error>) {
    scriptPending = false;
    versionText = base::asString(result);
    if (versionText == expectedVersion) stage = Stage::kConnecting;
  };
  auto step = base::Timer::scheduledTimer(0.1, true, [&](base::Timer&) {
    switch (stage) {
      case Stage::kWaitingForVersion:
        // What the page shows of the 4001 answer it asked for when it loaded.
        if (shell->loadedMarkerView()->isHidden() || scriptPending) return;
        scriptPending = true;
        shell->webView()->evaluateJavaScript(kVersionScript, readVersion);
        return;
      case Stage::kConnecting:
        stage = Stage::kWaitingForScreen;
        shell->webView()->evaluateJavaScript(
            "document.getElementById('service-id').value = 'e2e-pc';"
            "document.getElementById('password').value = '1234';"
            "document.getElementById('connect').click();");
        return;
      case Stage::kWaitingForScreen: {
        const bool pushed =
            std::dynamic_pointer_cast<StreamViewController>(root->topViewController()) != nullptr;
        if (!pushed || !program.host().frontScreen().landscape) return;
        // Let the push and the turn finish on screen before looking.
        if (screenShownAt == 0) {
          screenShownAt = base::Clock::now();
          // What the (hidden) page says while the stream screen is in front.
          shell->webView()->evaluateJavaScript(kStatusScript,
                                               [&](base::Value result, std::optional<web::Error>) {
                                                 statusWhileConnecting = base::asString(result);
                                               });
        }
        if (base::Clock::now() - screenShownAt < 1.0) return;
        streamScreen = std::static_pointer_cast<StreamViewController>(root->topViewController());
        // The host's first picture is on screen before looking.
        if (streamScreen->indicator()->isAnimating()) return;
        if (pictureShownAt == 0) pictureShownAt = base::Clock::now();
        if (base::Clock::now() - pictureShownAt < 1.0) return;
        saved = program.host().saveScreenshot(screenshot);
        // A loaded machine can take longer to present the picture than to stop the spinner;
        // what counts is that it comes (the check below reads the last screenshot).
        if (!saved || (!screenLit(screenshot) && base::Clock::now() - pictureShownAt < 20.0)) return;
        stage = Stage::kOpeningOverlay;
        streamScreen->floatingMenu()->settingsAction()();
        return;
      }
      case Stage::kOpeningOverlay: {
        // Left through the settings overlay's exit.
        auto overlay = std::dynamic_pointer_cast<StreamSettingsViewController>(
            streamScreen->presentedViewController());
        if (!overlay || overlay->isBeingPresented()) return;
        stage = Stage::kLeaving;
        overlay->exitStreamTapped();
        return;
      }
      case Stage::kLeaving:
        // Back on the home page, in a portrait window.
        if (root->viewControllers().size() != 1 || program.host().frontScreen().landscape) return;
        stage = Stage::kWaitingForStatusCleared;
        return;
      case Stage::kWaitingForStatusCleared:
        // The page hears it is shown again and clears what it said about the stream.
        if (scriptPending) return;
        scriptPending = true;
        shell->webView()->evaluateJavaScript(
            kStatusScript, [&](base::Value result, std::optional<web::Error>) {
              scriptPending = false;
              pageStatus = base::asString(result, "(not a string)");
              if (pageStatus.empty() && stage == Stage::kWaitingForStatusCleared) {
                stage = Stage::kOpeningHelp;
              }
            });
        return;
      case Stage::kOpeningHelp:
        if (scriptPending) return;
        scriptPending = true;
        shell->webView()->evaluateJavaScript(
            kHelpScript, [&](base::Value result, std::optional<web::Error>) {
              scriptPending = false;
              helpState = base::asString(result);
              // Whatever the page did, the program had a turn to send the link away.
              if (stage != Stage::kOpeningHelp) return;
              stage = Stage::kDone;
              base::DispatchQueue::main().after(0.5, [&] {
                // Kept in the build tree for a person to look at.
                const auto kept = std::filesystem::current_path() / "home-window-e2e";
                std::filesystem::create_directories(kept);
                saved = saved && program.host().saveScreenshot((kept / "help.png").string());
                program.host().terminate();
              });
            });
        return;
      case Stage::kDone:
        return;
    }
  });
  auto deadline = base::Timer::scheduledTimer(kProgramDeadline, false, [&](base::Timer&) {
    ADD_FAILURE() << "stopped waiting at stage " << int(stage) << ", page version text '"
                  << versionText << "'";
    program.host().terminate();
  });
  EXPECT_EQ(program.run(), 0);
  step->invalidate();
  deadline->invalidate();

  EXPECT_EQ(versionText, expectedVersion);
  EXPECT_EQ(stage, Stage::kDone) << "the page still says '" << pageStatus << "'";
  EXPECT_TRUE(statusWhileConnecting == "正在连接…" || statusWhileConnecting == "连接成功")
      << statusWhileConnecting;
  EXPECT_EQ(pageStatus, "");
  // The help is shown in the page itself; nothing went to another program.
  EXPECT_EQ(helpState, "false,true,true");
  EXPECT_TRUE(opened.empty()) << opened.front();
  EXPECT_EQ(window->interfaceOrientation(), ui::InterfaceOrientation::kPortrait);
  const std::shared_ptr<StreamViewController> screen = streamScreen;
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->sessionConfig().serviceId(), "kelvo018e2e-pc");
  EXPECT_EQ(screen->sessionConfig().token(), "1234");

  // The SDL window turned landscape and shows the host's scene, not a black screen.
  ASSERT_TRUE(saved);
  auto image = gfx::Image::fromFile(screenshot, 1);
  ASSERT_TRUE(image);
  EXPECT_GT(image->pixelWidth(), image->pixelHeight());
  EXPECT_TRUE(screenLit(screenshot)) << "a quarter of it lit; see " << screenshot;
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

// The built program itself: started as a user starts it, it shows the shipped page in its
// portrait window, takes the screenshots it is asked for and ends cleanly on SIGTERM.
TEST_F(DesktopProgramTest, TheProgramShowsTheShippedPage) {
  const std::filesystem::path folder = scratchFolder("program");
  const std::string shot = (folder / "shot.png").string();
  desktop::HostOptions expected;
  std::vector<std::string> arguments = {FARVIEW_PROGRAM, "--home", (folder / "home").string(),
                                        "--screenshot", shot};
  for (int second = 2; second <= 40; second += 2) {
    arguments.push_back("--screenshot-after");
    arguments.push_back(std::to_string(second));
    expected.screenshotTimes.push_back(second);
  }
  expected.screenshotPath = shot;

  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }

  // Each screenshot is looked at once it is there, until one shows the page.
  std::optional<gfx::Image> page;
  size_t next = 0;
  int status = 0;
  bool exited = false;
  const double deadline = base::Clock::now() + kProgramDeadline;
  while (!page && next < expected.screenshotTimes.size() && base::Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    base::RunLoop::main().runOnce(0.2);
    const std::string path = expected.screenshotPathFor(next);
    if (!std::filesystem::exists(path)) continue;
    // A file still being written does not read yet; the next turn reads it whole.
    std::optional<gfx::Image> image = gfx::Image::fromFile(path, 1);
    if (!image) continue;
    ++next;
    if (accentPixels(*image) > 500) page = std::move(image);
  }
  ASSERT_FALSE(exited) << "the program ended by itself with status " << status;
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  ASSERT_TRUE(page) << "no screenshot showed the home page";
  EXPECT_EQ(page->pixelWidth(), int(expected.portraitSize.width));
  EXPECT_EQ(page->pixelHeight(), int(expected.portraitSize.height));
  std::filesystem::remove_all(folder);
}

// Something in the preferences' place that is no preferences file (2 GB, /dev/zero, a folder, a
// FIFO): the program starts and shows its page, says one line, sets it aside and saves settings
// in its place; and SIGTERM while such a start runs ends the program.
TEST_F(DesktopProgramTest, ASpecialPreferencesFileNeitherHoldsTheStartNorTheSignal) {
  const std::filesystem::path folder = scratchFolder("preferences");
  const std::string identifier = "org.farview.client";
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"2 GB", [](const std::filesystem::path& at) {
         { std::ofstream(at) << "<plist><dict/></plist>"; }
         std::filesystem::resize_file(at, uintmax_t{2} << 30);
       }},
      {"/dev/zero", [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); }},
      {"a folder", [](const std::filesystem::path& at) { std::filesystem::create_directories(at / "x"); }},
      {"a FIFO", [](const std::filesystem::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
  };
  auto start = [&](const std::filesystem::path& home, const std::string& shot) {
    std::vector<std::string> arguments = {FARVIEW_PROGRAM, "--home", home.string(), "--screenshot",
                                          shot};
    for (int second = 2; second <= 40; second += 2) {
      arguments.push_back("--screenshot-after");
      arguments.push_back(std::to_string(second));
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string errors = (home.parent_path() / (home.filename().string() + ".stderr")).string();
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path home = folder / ("home" + std::to_string(index++));
    const std::filesystem::path preferences = home / "Library" / "Preferences";
    std::filesystem::create_directories(preferences);
    c.make(preferences / (identifier + ".plist"));
    desktop::HostOptions expected;
    const std::string shot = (home.parent_path() / (home.filename().string() + ".png")).string();
    expected.screenshotPath = shot;
    for (int second = 2; second <= 40; second += 2) expected.screenshotTimes.push_back(second);
    const pid_t pid = start(home, shot);
    ASSERT_GT(pid, 0);
    bool shown = false;
    int status = 0;
    const double deadline = base::Clock::now() + kProgramDeadline;
    for (size_t next = 0; !shown && next < expected.screenshotTimes.size() &&
                          base::Clock::now() < deadline;) {
      ASSERT_NE(waitpid(pid, &status, WNOHANG), pid) << "the program ended with status " << status;
      base::RunLoop::main().runOnce(0.2);
      auto image = gfx::Image::fromFile(expected.screenshotPathFor(next), 1);
      if (!image) continue;
      ++next;
      shown = accentPixels(*image) > 500;
    }
    kill(pid, SIGTERM);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(shown) << "the home page was not shown";
    std::ifstream errors(home.parent_path() / (home.filename().string() + ".stderr"));
    int lines = 0;
    for (std::string line; std::getline(errors, line);) {
      lines += line.find("UserDefaults: ") == 0 && line.find("moved aside to") != std::string::npos;
    }
    EXPECT_EQ(lines, 1);
    // A regular preferences file took its place (the crash reporter's start saves a setting).
    EXPECT_TRUE(std::filesystem::is_regular_file(preferences / (identifier + ".plist")));

    // SIGTERM while such a start runs ends the program (a bound far beyond a second: a loaded
    // machine, the sanitizers).
    std::filesystem::remove(preferences / (identifier + ".plist"));
    c.make(preferences / (identifier + ".plist"));
    const pid_t again = start(home, shot + "-again");
    ASSERT_GT(again, 0);
    base::RunLoop::main().runOnce(0.3);
    kill(again, SIGTERM);
    bool ended = false;
    for (const double end = base::Clock::now() + 30; !ended && base::Clock::now() < end;) {
      ended = waitpid(again, &status, WNOHANG) == again;
      if (!ended) base::RunLoop::main().runOnce(0.05);
    }
    if (!ended) {
      kill(again, SIGKILL);
      waitpid(again, &status, 0);
    }
    EXPECT_TRUE(ended) << "SIGTERM did not end the start";
  }
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace farview
