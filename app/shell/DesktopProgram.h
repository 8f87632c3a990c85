// Farview as a desktop program: the command line, the desktop host (window, input, web engine,
// main loop) and the application started in it.
//
//   DesktopProgram program(options);
//   if (!program.start(&error)) ...;   // host, then the application's launch
//   return program.run();              // until the window closes or a signal
//
// Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/HostOptions.h"

namespace desktop {
class ApplicationBinding;
class DesktopHost;
}  // namespace desktop

namespace farview {

class AppDelegate;
class VideoPresenter;

class DesktopProgram {
 public:
  struct Options {
    desktop::HostOptions host;
    // The app's container folder; empty for the default.
    std::filesystem::path home;
    bool help = false;
  };
  // The host's options and the program's own (--home DIR). Single-dash arguments are launch
  // switches and user defaults ("-Key value") and are left to them; an unknown "--" option is an
  // error.
  static std::optional<Options> parseArguments(const std::vector<std::string>& arguments,
                                               std::string* error);
  static std::string helpText();

  // Arms the crash reporter's capture in the data folder the arguments select (nothing when the
  // arguments are wrong or ask for help). At load: from the program's pre-initialisation function,
  // before any library's constructor and before the program's own static objects are made (so it
  // uses none of them), with the environment it was given; the stack walking is added by the
  // plain call, first thing in main.
  static void armCrashCaptureAtLoad(int argc, char** argv, char** envp);
  static void armCrashCapture(int argc, char** argv);
  // The program's entry: arguments, options, then start and run.
  static int main(int argc, char** argv);

  explicit DesktopProgram(Options options);
  ~DesktopProgram();
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  // Opens the window and launches the application in it; false with the reason when there is no
  // display to use.
  bool start(std::string* error);
  // Runs until the window closes or the process is asked to end; the exit status.
  int run();

  desktop::DesktopHost& host() const { return *host_; }
  const std::shared_ptr<AppDelegate>& delegate() const { return delegate_; }

 private:
  Options options_;
  std::unique_ptr<desktop::DesktopHost> host_;
  std::shared_ptr<AppDelegate> delegate_;
  // Shows the stream's pictures in the host's compositor; installed while the host lives.
  std::shared_ptr<VideoPresenter> presenter_;
  std::shared_ptr<desktop::ApplicationBinding> binding_;
};

}  // namespace farview
