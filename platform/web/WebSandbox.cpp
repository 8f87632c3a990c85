#include "web/WebSandbox.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "base/Strings.h"

extern char** environ;

namespace web::sandbox {

namespace {

namespace fs = std::filesystem;

// The child gives up on its page after kTrialChildSeconds, and the parent on the child a little
// later: only a broken environment takes so long, even on a busy machine.
constexpr double kTrialParentSeconds = kTrialChildSeconds + 5;
// What the engine asks the session bus for, as GTK's own accessibility does.
constexpr int kBusCallMilliseconds = 2000;

bool exists(const std::string& path) {
  struct stat status;
  return !path.empty() && stat(path.c_str(), &status) == 0;
}

std::string missingProgram() {
  for (const char* program : {"bwrap", "xdg-dbus-proxy"}) {
    gchar* path = g_find_program_in_path(program);
    if (!path) return std::string(program) + " is not installed (scripts/setup installs it)";
    g_free(path);
  }
  return "";
}

// What the engine asks of bwrap: new namespaces of every kind, which containers often refuse. Run
// without waiting (spawned, not forked: a fork would copy the whole program's page tables);
// namespacesProblem() takes its answer.
struct NamespacesTrial {
  pid_t pid = -1;
  int errors = -1;
  std::string startProblem;
};

NamespacesTrial startNamespacesTrial() {
  NamespacesTrial trial;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    trial.startProblem = std::string("bwrap did not start: ") + std::strerror(errno);
    return trial;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  char* argv[] = {const_cast<char*>("bwrap"),         const_cast<char*>("--ro-bind"),
                  const_cast<char*>("/"),             const_cast<char*>("/"),
                  const_cast<char*>("--unshare-all"), const_cast<char*>("--die-with-parent"),
                  const_cast<char*>("true"),          nullptr};
  const int spawned = posix_spawnp(&trial.pid, "bwrap", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    trial.pid = -1;
    trial.startProblem = std::string("bwrap did not start: ") + std::strerror(spawned);
    return trial;
  }
  trial.errors = fds[0];
  return trial;
}

std::string namespacesProblem(NamespacesTrial trial) {
  if (!trial.startProblem.empty()) return trial.startProblem;
  int status = 0;
  while (waitpid(trial.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // It has ended: what it wrote is all in the pipe.
  std::string errors;
  fcntl(trial.errors, F_SETFL, O_NONBLOCK);
  for (char buffer[4096]; errors.size() < 65536;) {
    const ssize_t n = read(trial.errors, buffer, sizeof buffer);
    if (n <= 0) break;
    errors.append(buffer, size_t(n));
  }
  close(trial.errors);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return "bwrap cannot make namespaces here: " + base::trim(errors);
}

// The session bus's answer for the accessibility bus, asked without waiting: the reply comes on a
// context of its own, so waiting for it later serves nothing else of the program's.
class AccessibilityBusQuestion {
 public:
  explicit AccessibilityBusQuestion(GDBusConnection* bus) : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    g_dbus_connection_call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                           nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                           kBusCallMilliseconds, nullptr, &AccessibilityBusQuestion::answered,
                           this);
    g_main_context_pop_thread_default(context_);
  }
  ~AccessibilityBusQuestion() {
    // The call ends within its time-out; its callback must not outlive this.
    while (!done_) g_main_context_iteration(context_, TRUE);
    g_main_context_unref(context_);
  }
  AccessibilityBusQuestion(const AccessibilityBusQuestion&) = delete;
  AccessibilityBusQuestion& operator=(const AccessibilityBusQuestion&) = delete;

  std::string answer() {
    while (!done_) g_main_context_iteration(context_, TRUE);
    return address_;
  }

 private:
  static void answered(GObject* bus, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<AccessibilityBusQuestion*>(data);
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr)) {
      const gchar* text = nullptr;
      g_variant_get(reply, "(&s)", &text);
      self->address_ = text ? text : "";
      g_variant_unref(reply);
    }
    self->done_ = true;
  }

  GMainContext* context_;
  bool done_ = false;
  std::string address_;
};

struct Ahead {
  NamespacesTrial namespaces;
  std::unique_ptr<AccessibilityBusQuestion> accessibility;
};

std::unique_ptr<Ahead>& ahead() {
  static std::unique_ptr<Ahead> started;
  return started;
}

// The line of the child's output that says what went wrong: the engine's error or the sandbox
// launcher's complaint, else the last line.
std::string reasonFrom(const std::string& output) {
  std::istringstream lines(output);
  std::string chosen;
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    line = base::trim(line);
    if (line.empty()) continue;
    last = line;
    if (line.find("ERROR") != std::string::npos || line.rfind("bwrap:", 0) == 0) chosen = line;
  }
  return base::logExcerpt(chosen.empty() ? last : chosen);
}

std::string trialProblem(const std::vector<fs::path>& folders) {
  std::string spec;
  for (const fs::path& folder : folders) spec += folder.string() + "\n";
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) {
    if (std::string_view(*variable).starts_with(std::string(kTrialVariable) + "=")) continue;
    environment.emplace_back(*variable);
  }
  environment.push_back(std::string(kTrialVariable) + "=" + spec);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe for the trial page";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  char name[] = "farview-web-sandbox-trial";
  char* argv[] = {name, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return std::string("the trial page did not start: ") + std::strerror(spawned);
  }

  // Its output is read as it comes: the engine's own processes may hold the pipe open after the
  // child is gone, so the child's end, not the pipe's, is what is waited for.
  std::string output;
  std::optional<int> status;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kTrialParentSeconds);
  while (!status) {
    pollfd readable{fds[0], POLLIN, 0};
    if (poll(&readable, 1, 50) > 0 && (readable.revents & POLLIN)) {
      char buffer[4096];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n > 0 && output.size() < 65536) output.append(buffer, size_t(n));
    }
    int wait = 0;
    const pid_t ended = waitpid(pid, &wait, WNOHANG);
    if (ended == pid) {
      status = wait;
    } else if (ended < 0 && errno != EINTR) {
      close(fds[0]);
      return std::string("the trial page's process was lost: ") + std::strerror(errno);
    } else if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait, 0);
      close(fds[0]);
      return "the trial page did not load in time";
    }
  }
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  for (char buffer[4096]; output.size() < 65536;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, size_t(n));
  }
  close(fds[0]);
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return "";
  std::string problem = "a trial page with the sandbox ";
  if (WIFSIGNALED(*status)) {
    problem += std::string("crashed (") + strsignal(WTERMSIG(*status)) + ")";
  } else {
    problem += "failed";
  }
  const std::string reason = reasonFrom(output);
  if (!reason.empty()) problem += ": " + reason;
  return problem;
}

// What the trial's verdict depends on, as a name for the file that remembers it.
std::string environmentKey(const std::vector<fs::path>& folders, const std::string& engineVersion) {
  std::string key = std::to_string(getuid());
  key += '\n' + engineVersion;
  for (const char* program : {"bwrap", "xdg-dbus-proxy"}) {
    gchar* path = g_find_program_in_path(program);
    key += '\n' + std::string(path ? path : "");
    g_free(path);
  }
  // Not the display, nor the buses an X server's session brings (each test starts its own): their
  // sockets are checked at every start.
  for (const char* variable :
       {"HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
        "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "PATH"}) {
    const char* value = std::getenv(variable);
    key += '\n' + std::string(variable) + (value ? "=" + std::string(value) : "");
  }
  for (const fs::path& folder : folders) key += "\nfolder=" + folder.string();
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), -1);
  std::string name = digest;
  g_free(digest);
  return name.substr(0, 32);
}

}  // namespace

std::string socketPathOf(const std::string& address) {
  // Entries are separated by ';', keys by ','; values may be escaped with %XX.
  const std::string entry = address.substr(0, address.find(';'));
  if (!entry.starts_with("unix:")) return "";
  std::istringstream keys(entry.substr(5));
  for (std::string pair; std::getline(keys, pair, ',');) {
    if (!pair.starts_with("path=")) continue;
    std::optional<std::string> path = base::removingPercentEncoding(pair.substr(5));
    return path.value_or(pair.substr(5));
  }
  return "";
}

std::string accessibilityBusAddress() {
  const char* fromEnvironment = std::getenv("AT_SPI_BUS_ADDRESS");
  if (fromEnvironment && *fromEnvironment) return fromEnvironment;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return "";
  std::string address;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kBusCallMilliseconds, nullptr, nullptr);
  if (reply) {
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    address = text ? text : "";
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return address;
}

void checkPreconditionsAhead() {
  if (ahead() || !missingProgram().empty()) return;
  auto started = std::make_unique<Ahead>();
  started->namespaces = startNamespacesTrial();
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* accessibility = std::getenv("AT_SPI_BUS_ADDRESS");
  if (session && *session && !(accessibility && *accessibility)) {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      started->accessibility = std::make_unique<AccessibilityBusQuestion>(bus);
      g_object_unref(bus);
    }
  }
  ahead() = std::move(started);
}

std::string preconditionProblem() {
  std::unique_ptr<Ahead> started = std::move(ahead());
  // A launcher started ahead is waited for whatever the answer: no process is left behind.
  std::string namespaces = started ? namespacesProblem(started->namespaces) : std::string();
  if (std::string problem = missingProgram(); !problem.empty()) return problem;
  if (!started) namespaces = namespacesProblem(startNamespacesTrial());
  if (!namespaces.empty()) return namespaces;
  // The engine looks up the home folder's real path when it is given folders to share, and
  // crashes when there is none.
  const char* home = g_get_home_dir();
  std::error_code error;
  if (!home || !fs::is_directory(fs::canonical(home, error)) || error) {
    return std::string("the home folder ") + (home ? home : "(none)") + " does not exist";
  }
  // The engine's D-Bus proxy runs in a sandbox of its own that binds each bus's socket; a socket
  // that is gone stops it, and the engine then ends the process.
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string sessionSocket = socketPathOf(session ? session : "");
  if (!sessionSocket.empty() && !exists(sessionSocket)) {
    return "the session bus's socket " + sessionSocket + " does not exist";
  }
  const std::string accessibilitySocket =
      socketPathOf(started && started->accessibility ? started->accessibility->answer()
                                                     : accessibilityBusAddress());
  if (!accessibilitySocket.empty() && !exists(accessibilitySocket)) {
    return "the accessibility bus's socket " + accessibilitySocket + " does not exist";
  }
  return "";
}

std::string problem(const std::vector<fs::path>& folders, const std::string& engineVersion) {
  if (std::string found = preconditionProblem(); !found.empty()) return found;
  // Only a success is remembered: a failure may pass once the environment is mended, and a
  // sandbox turned off for good by one bad start would be worse than a slower start.
  gchar* cacheRoot = g_build_filename(g_get_user_cache_dir(), "farview", nullptr);
  const fs::path verdicts = cacheRoot;
  g_free(cacheRoot);
  const fs::path remembered = verdicts / ("web-sandbox-" + environmentKey(folders, engineVersion));
  std::error_code error;
  if (fs::is_regular_file(remembered, error)) return "";
  std::string found = trialProblem(folders);
  if (found.empty()) {
    fs::create_directories(verdicts, error);
    const fs::path partial = remembered.string() + ".partial";
    if (std::ofstream(partial) << "the sandbox worked here\n")
      fs::rename(partial, remembered, error);
  }
  return found;
}

}  // namespace web::sandbox
