// Runs one test of the current test binary in a child process (posix_spawn of /proc/self/exe with
// a gtest filter), for tests that kill a process mid-write. The child test reads its arguments
// from the environment and skips itself when they are absent, so it is inert in a normal run.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zozod::testing {

inline pid_t spawnTestChild(const std::string& testFilter,
                            const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=" + testFilter};
  std::vector<std::string> environment = extraEnvironment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) {
    return -1;
  }
  return pid;
}

// Kills with SIGKILL and reaps; true when the child died of it (it had not finished).
inline bool killTestChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace zozod::testing
