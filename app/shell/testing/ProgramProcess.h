// The built program as a child process, for tests that start it as a user does: its arguments, its
// environment changes, and what it writes to stderr.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace farview::test {

class ProgramProcess {
 public:
  struct Options {
    std::vector<std::string> arguments;  // program first
    // Set (or, with nullopt, removed) in the child's environment.
    std::map<std::string, std::optional<std::string>> environment;
    // Runs as this user (when started as root), to meet permissions as a user would.
    std::optional<uid_t> user;
  };

  explicit ProgramProcess(Options options) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDERR_FILENO);
      for (const auto& [name, value] : options.environment) {
        if (value) {
          setenv(name.c_str(), value->c_str(), 1);
        } else {
          unsetenv(name.c_str());
        }
      }
      if (options.user && geteuid() == 0) {
        if (setgid(*options.user) != 0 || setuid(*options.user) != 0) _exit(126);
      }
      std::vector<char*> argv;
      for (std::string& argument : options.arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    errorPipe_ = fds[0];
    if (pid_ < 0) close(errorPipe_), errorPipe_ = -1;
  }
  ~ProgramProcess() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
    }
    if (errorPipe_ >= 0) close(errorPipe_);
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // The wait status once the process ended within `seconds`; nullopt if it still runs.
  std::optional<int> waitForExit(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!status_) {
      drainErrors(0);
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      drainErrors(5);
    }
    if (status_) drainErrors(0);
    return status_;
  }

  // Everything written to stderr so far.
  const std::string& errors() {
    drainErrors(0);
    return errors_;
  }

 private:
  void drainErrors(int timeoutMs) {
    if (errorPipe_ < 0) return;
    pollfd fd{errorPipe_, POLLIN, 0};
    while (poll(&fd, 1, timeoutMs) > 0) {
      char buffer[4096];
      const ssize_t n = read(errorPipe_, buffer, sizeof buffer);
      if (n <= 0) {
        close(errorPipe_);
        errorPipe_ = -1;
        return;
      }
      errors_.append(buffer, size_t(n));
      timeoutMs = 0;
    }
  }

  pid_t pid_ = -1;
  int errorPipe_ = -1;
  std::optional<int> status_;
  std::string errors_;
};

}  // namespace farview::test
