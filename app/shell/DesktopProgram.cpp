#include "shell/DesktopProgram.h"

#include <cstdio>
#include <cstdlib>

#include <malloc.h>
#include <unistd.h>

// Whether AddressSanitizer is compiled in (GCC says it with a macro, clang with a feature test).
#if defined(__SANITIZE_ADDRESS__)
#define FARVIEW_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FARVIEW_SANITIZED_BUILD 1
#endif
#endif

#include "base/Container.h"
#include "base/FolderLock.h"
#include "base/ProcessInfo.h"
#include "core/Zozod.h"
#include "desktop/ApplicationBinding.h"
#include "desktop/DesktopHost.h"
#include "shell/AppDelegate.h"
#include "shell/CompositorVideoPresenter.h"
#include "shell/selftest/AppLaunchToggle.h"
#include "ui/app/Application.h"
#include "ui/app/KeyboardManager.h"
#include "ui/view/Window.h"

namespace farview {

std::optional<DesktopProgram::Options> DesktopProgram::parseArguments(
    const std::vector<std::string>& arguments, std::string* error) {
  auto fail = [error](std::string message) -> std::optional<Options> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  desktop::HostOptions::Parsed parsed = desktop::HostOptions::parse(arguments);
  if (parsed.error) return fail(*parsed.error);
  Options options;
  options.host = parsed.options;
  options.help = parsed.options.help;
  const std::vector<std::string>& rest = parsed.remaining;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& argument = rest[i];
    if (argument == "--home") {
      if (i + 1 == rest.size() || rest[i + 1].empty()) return fail("--home needs a folder");
      options.home = rest[++i];
    } else if (argument.starts_with("--home=")) {
      options.home = argument.substr(7);
      if (options.home.empty()) return fail("--home needs a folder");
    } else if (argument.starts_with("--")) {
      return fail("unknown option " + argument);
    }
  }
  return options;
}

std::string DesktopProgram::helpText() {
  return std::string(
             "usage: farview [options] [-Key value ...]\n"
             "A remote-desktop and game-streaming client.\n\n"
             "Storage:\n"
             "  --home DIR               the app's data folder (default $FARVIEW_HOME, else\n"
             "                           $XDG_DATA_HOME/farview)\n"
             "Launch switches (\"-Key\" turns one on, \"-Key NO\" off; also as environment\n"
             "variables or user defaults):\n"
             "  -") +
         ComputerKeyboardSelfTestEnabled +
         "      start in the on-screen PC keyboard test\n"
         "  -" +
         StreamVisualSelfTestEnabled +
         "          start in the stream screen visuals test\n"
         "  -" +
         KeyboardEditorSelfTestEnabled +
         "        start in the key-layout editor test\n"
         "  -" +
         KeyboardPlanSettingsSelfTestEnabled + "  start in the plan settings test\n" +
         "  -" + ComputerKeyboardSelfTestHostOS +
         " mac|win  the PC keyboard test's host (default win)\n" +
         "  -BluetoothMouseEnabled                a Bluetooth LE mouse offering the vendor\n"
         "                                        mouse service drives the stream (as the\n"
         "                                        stored option does); needs BlueZ\n"
         "  -BluetoothMouseDebug                  its \"farview: bluetooth:\" lines carry the\n"
         "                                        system's own error text\n" +
         "  -ZozodBlockMonitorEnable            report main-thread stalls to the crash reporter\n"
         "  -ZozodBlockMonitorTimeout SECONDS   how long a stall lasts before it counts (3)\n"
         "  -ZozodUnexpectedTerminatingDetectionEnable\n"
         "                                      report a killed run at the next launch\n" +
         desktop::HostOptions::helpText();
}

namespace {

// The options' data folder, set as the container's root; false when the arguments are wrong or
// ask for help (nothing to arm then).
bool selectDataFolder(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::optional<DesktopProgram::Options> options =
      DesktopProgram::parseArguments(arguments, nullptr);
  if (!options || options->help) return false;
  if (!options->home.empty()) base::Container::setRoot(options->home);
  return true;
}

}  // namespace

void DesktopProgram::armCrashCaptureAtLoad(int argc, char** argv, char** envp) {
  if (selectDataFolder(argc, argv)) zozod::Zozod::armCrashCaptureAtLoad(envp);
}

void DesktopProgram::armCrashCapture(int argc, char** argv) {
  if (selectDataFolder(argc, argv)) zozod::Zozod::armCrashCapture();
}

int DesktopProgram::main(int argc, char** argv) {
  base::ProcessInfo::processInfo().setArguments(argc, argv);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string error;
  std::optional<Options> options = parseArguments(arguments, &error);
  if (!options) {
    std::fprintf(stderr, "farview: %s (see farview --help)\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(helpText().c_str(), stdout);
    return 0;
  }
  // A data folder that takes no files would let the user work and then save nothing: refused
  // before any window opens.
  if (!options->home.empty()) base::Container::setRoot(options->home);
  if (std::string reason; !base::Container::createDirectories(&reason)) {
    const bool given = !options->home.empty();
    const bool fromEnvironment =
        !given && std::getenv("FARVIEW_HOME") && *std::getenv("FARVIEW_HOME");
    const std::string root =
        (given ? base::Container::rootOverride() : base::Container::defaultRoot()).string();
    std::fprintf(stderr, "farview: cannot use %s as the data folder%s: %s\n", root.c_str(),
                 given             ? " (--home)"
                 : fromEnvironment ? " (FARVIEW_HOME)"
                                   : "",
                 reason.c_str());
    return 2;
  }
  // One running copy per data folder: the stores are rewritten whole from each process's memory,
  // so a second copy would undo the first one's changes.
  if (std::string reason; !base::FolderLock::acquire(base::Container::root(), &reason)) {
    std::fprintf(stderr, "farview: cannot use the data folder: %s\n", reason.c_str());
    return 2;
  }
  DesktopProgram program(std::move(*options));
  if (!program.start(&error)) {
    std::fprintf(stderr,
                 "farview: %s\n"
                 "On a machine without a display, scripts/run-headless runs Farview under Xvfb and "
                 "saves screenshots of what it shows.\n",
                 error.c_str());
    return 1;
  }
  const int status = program.run();
  // What the user's work needs is done once the loop returns: the application heard it is ending
  // (a stream left, with the host told, and the stores and defaults written). Taking down the
  // page engine, the GL driver and every library's caches piece by piece would keep the process
  // busy for half a second after its window has gone, so it ends here. The sanitizer builds take
  // the long way: their leak check runs at the end of an ordinary exit. A quick exit still runs
  // what was registered for it (the crash capture's clean-up of its unused report).
#if !defined(FARVIEW_SANITIZED_BUILD)
  std::fflush(nullptr);
  std::quick_exit(status);
#endif
  return status;
}

DesktopProgram::DesktopProgram(Options options) : options_(std::move(options)) {}

DesktopProgram::~DesktopProgram() {
  // Pictures stop going to the compositor before it goes; surfaces released later are left alone.
  VideoPresenter::setShared(nullptr);
  presenter_.reset();
  // The binding speaks to the host; it goes first.
  binding_.reset();
  host_.reset();
}

bool DesktopProgram::start(std::string* error) {
  // Each stream starts its decoder, conversion and transport threads afresh, and glibc hands new
  // threads new malloc arenas; their holes add up to tens of megabytes over a few dozen streams.
  // A handful of arenas is plenty for the threads that really allocate at the same time.
  mallopt(M_ARENA_MAX, 4);
  if (!options_.home.empty()) base::Container::setRoot(options_.home);
  host_ = std::make_unique<desktop::DesktopHost>(options_.host);
  // The host first: it tells the screen's size and scale, which the launch makes its window with.
  if (!host_->start(error)) return false;
  presenter_ = std::make_shared<CompositorVideoPresenter>(host_->compositor());
  VideoPresenter::setShared(presenter_);

  std::shared_ptr<ui::Application> application = ui::Application::shared();
  delegate_ = std::make_shared<AppDelegate>();
  application->setDelegate(delegate_);
  application->finishLaunching();
  std::shared_ptr<ui::Window> window = delegate_->window();
  if (!window) {
    if (error) *error = "the application made no window";
    return false;
  }
  binding_ = desktop::ApplicationBinding::attach(*host_, window, application);
  ui::KeyboardManager::shared().setEventDispatcher(host_->dispatcher());
  return true;
}

int DesktopProgram::run() { return host_ ? host_->run() : 1; }

}  // namespace farview
