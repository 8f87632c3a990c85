// A private X server for tests that open windows: Xvfb picks a free display itself (-displayfd),
// so parallel test runs never race for a display number, and windows never pop up on a desktop.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace web::e2e {

class XvfbDisplay {
 public:
  // Starts Xvfb with one screen of `screen` ("WIDTHxHEIGHTxDEPTH") and, with `exportDisplay`,
  // points DISPLAY at it; display() stays empty when that fails.
  explicit XvfbDisplay(const std::string& screen = "1280x1024x24", bool exportDisplay = true) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Dies with the test, even when the test crashes.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (fds[1] == 3) {
        fcntl(3, F_SETFD, 0);
      } else {
        dup2(fds[1], 3);
      }
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    // Xvfb writes its display number once it accepts clients; EOF means it did not start.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      stop();
      return;
    }
    display_ = ":" + number;
    if (exportDisplay) setenv("DISPLAY", display_.c_str(), 1);
  }
  ~XvfbDisplay() { stop(); }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  const std::string& display() const { return display_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string display_;
};

// One X server for the whole run of a test program whose tests open real windows. The runner
// picks SDL's dummy video driver for unit tests; these want X, so that choice is lifted. The
// server stays until the process ends: GTK keeps its connection open until then.
class XvfbTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    unsetenv("SDL_VIDEODRIVER");
    xvfb_ = std::make_unique<XvfbDisplay>();
  }
  static bool available() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
  }

 private:
  std::unique_ptr<XvfbDisplay> xvfb_;
};

// Registers the environment once per program, however many of its files ask.
inline bool useXvfbForTheWholeRun() {
  static const bool registered =
      (::testing::AddGlobalTestEnvironment(new XvfbTestEnvironment), true);
  return registered;
}

}  // namespace web::e2e

// Defined in the AddressSanitizer build, for the tests that look at memory or leaks.
#if defined(__SANITIZE_ADDRESS__)
#define FARVIEW_E2E_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FARVIEW_E2E_ASAN 1
#endif
#endif

// LeakSanitizer's check at the exit of a program that ran GTK, WebKit and the GL driver in its own
// process stops threads that it cannot always trace ("Tracer caught signal 11" after every test
// had passed, about one run in six, with or without waiting for the worker threads to settle).
// These programs skip their own check, and their test environment turns it off for the programs
// they start (one test turns it back on for the program a user starts); every unit test program
// keeps its check.
// Weak: several files of one program include this header.
extern "C" __attribute__((weak)) int __lsan_is_turned_off() { return 1; }
