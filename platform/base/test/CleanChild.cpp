#include "base/test/CleanChild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

extern char** environ;

namespace base::test {
namespace {

constexpr char kHelperVariable[] = "FARVIEW_CLEAN_CHILD_HELPER";
constexpr char kHelperTest[] = "CleanChildHelper.Serve";

std::map<std::string, CleanChildBody>& bodies() {
  static auto* registered = new std::map<std::string, CleanChildBody>;
  return *registered;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One line from `fd` (without its newline), waiting `limitSeconds` at most; false at the end, an
// error or the limit.
bool readLine(int fd, std::string& line, int limitSeconds) {
  line.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (limitSeconds > 0 && left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    const int n = ::poll(&ready, 1, limitSeconds > 0 ? static_cast<int>(left.count()) : -1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (c == '\n') return true;
    line.push_back(c);
  }
}

// Every thread's stack of a stuck child: gdb's when it is installed, else the kernel's.
void printStacks(pid_t child, int limitSeconds) {
  std::fprintf(stderr, "child %d still running after %d s; its threads:\n", child, limitSeconds);
  std::fflush(stderr);
  if (::access("/usr/bin/gdb", X_OK) == 0) {
    const std::string command = "timeout 60 /usr/bin/gdb -nx -batch -ex 'thread apply all bt' -p " +
                                std::to_string(child) + " 1>&2 2>/dev/null";
    if (std::system(command.c_str()) == 0) return;
  }
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/task", error)) {
    std::ifstream in(task.path() / "stack");
    std::fprintf(stderr, "thread %s:\n%s", task.path().filename().c_str(),
                 std::string(std::istreambuf_iterator<char>(in), {}).c_str());
  }
}

// In the helper: forks the child for one run and waits for it.
CleanChildResult runHere(const std::string& name, const std::string& argument, int limitSeconds) {
  CleanChildResult result;
  auto found = bodies().find(name);
  if (found == bodies().end()) {
    std::fprintf(stderr, "no clean child body named %s\n", name.c_str());
    return result;
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return result;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    ::close(report[0]);
    std::fflush(nullptr);
    ::_exit(found->second(argument, report[1]));
  }
  ::close(report[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.hung = true;
      break;
    }
    pollfd ready{report[0], POLLIN, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(report[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the child is gone
    result.report.append(buffer, static_cast<size_t>(got));
  }
  ::close(report[0]);
  if (result.hung) {
    printStacks(child, limitSeconds);
    ::kill(child, SIGKILL);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!result.hung) {
    if (WIFSIGNALED(status)) {
      result.signal = WTERMSIG(status);
    } else {
      result.exitCode = WEXITSTATUS(status);
    }
  }
  return result;
}

// The test process's end of the helper.
struct Helper {
  std::mutex mutex;
  pid_t pid = -1;
  int commands = -1;  // written here
  int results = -1;   // read here

  bool start() {
    int toHelper[2], fromHelper[2];
    if (::pipe(toHelper) != 0) return false;
    if (::pipe(fromHelper) != 0) return false;
    // The helper keeps its ends across exec; ours are closed in every other child.
    ::fcntl(toHelper[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(fromHelper[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args = {"/proc/self/exe", std::string("--gtest_filter=") + kHelperTest};
    std::vector<std::string> environment = {std::string(kHelperVariable) + "=" +
                                            std::to_string(toHelper[0]) + "," +
                                            std::to_string(fromHelper[1])};
    // Every test of the helper runs, whatever shard of the suite this process is.
    for (char** e = environ; *e; ++e) {
      const std::string variable = *e;
      if (!variable.starts_with("GTEST_SHARD_INDEX=") && !variable.starts_with("GTEST_TOTAL_SHARDS=")) {
        environment.push_back(variable);
      }
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data());
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    if (spawned != 0) {
      ::close(toHelper[1]);
      ::close(fromHelper[0]);
      pid = -1;
      return false;
    }
    commands = toHelper[1];
    results = fromHelper[0];
    return true;
  }
};

Helper& helper() {
  // Never destroyed: it lives as long as the test process, and goes with it (the helper reads the
  // end of its commands and leaves).
  static auto* instance = new Helper;
  return *instance;
}

}  // namespace

bool registerCleanChild(const std::string& name, CleanChildBody body) {
  bodies()[name] = std::move(body);
  return true;
}

CleanChildResult runCleanChild(const std::string& name, const std::string& argument,
                               int limitSeconds) {
  Helper& h = helper();
  std::lock_guard lock(h.mutex);
  CleanChildResult result;
  if (h.pid < 0 && !h.start()) return result;
  std::string line;
  // The helper answers within the limit (and the stack dump); beyond that it is gone.
  if (!writeAll(h.commands, name + "\t" + hex(argument) + "\t" + std::to_string(limitSeconds) + "\n") ||
      !readLine(h.results, line, limitSeconds + 120)) {
    std::fprintf(stderr, "the clean child helper does not answer\n");
    result.hung = true;
    return result;
  }
  std::istringstream fields(line);
  std::string report;
  fields >> result.exitCode >> result.signal >> result.hung >> report;
  result.report = unhex(report);
  return result;
}

void serveCleanChildrenIfHelper() {
  const char* fds = std::getenv(kHelperVariable);
  if (!fds) return;
  int in = -1, out = -1;
  if (std::sscanf(fds, "%d,%d", &in, &out) != 2) ::_exit(2);
  std::string line;
  while (readLine(in, line, 0)) {
    const size_t first = line.find('\t');
    const size_t second = line.find('\t', first + 1);
    if (first == std::string::npos || second == std::string::npos) ::_exit(3);
    const CleanChildResult result =
        runHere(line.substr(0, first), unhex(line.substr(first + 1, second - first - 1)),
                std::atoi(line.c_str() + second + 1));
    // A report may be empty: "-" stands for it, so that every field reads back.
    const std::string report = result.report.empty() ? "-" : hex(result.report);
    if (!writeAll(out, std::to_string(result.exitCode) + " " + std::to_string(result.signal) + " " +
                           (result.hung ? "1" : "0") + " " + report + "\n")) {
      break;
    }
  }
  ::_exit(0);
}

}  // namespace base::test
