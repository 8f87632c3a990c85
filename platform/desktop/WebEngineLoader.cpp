/*
 * Finds the web engine's module on disk, opens it with dlopen and calls the start function it
 * exports, so the engine need not be linked into the program. Both the sandbox trial and load()
 * open the module through one function, which keeps the handle or the reason for failure as long
 * as the process lives. load() gives back a started engine, or null with the reason in words.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "desktop/WebEngine.h"
#include "sys/DeviceFacts.h"
#include "web/WebSandbox.h"

namespace desktop {

namespace {

std::vector<std::filesystem::path> moduleCandidates() {
  std::vector<std::filesystem::path> candidates;
  // A path set here is the only candidate: if nothing exists there, the places near the program
  // are not tried. An empty value counts as unset.
  if (const char* path = std::getenv("FARVIEW_WEB_ENGINE"); path && *path) {
    candidates.emplace_back(path);
    return candidates;
  }
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return candidates;
  candidates.push_back(program.parent_path() / WebEngine::kModuleName);
  candidates.push_back(program.parent_path() / ".." / "lib" / WebEngine::kModuleName);
  return candidates;
}

// Loaded once and never unloaded: GTK and the engine cannot be taken out of a process. Null with
// the reason when it cannot be loaded.
void* openModule(std::string* problem) {
  // The first outcome stands: a handle or a non-empty reason keeps later calls from searching
  // again.
  static void* module = nullptr;
  static std::string loadProblem;
  if (!module && loadProblem.empty()) {
    const std::vector<std::filesystem::path> candidates = moduleCandidates();
    for (const std::filesystem::path& candidate : candidates) {
      std::error_code error;
      if (!std::filesystem::exists(candidate, error)) continue;
      // RTLD_NOW makes an unresolved function fail here, with a reason, instead of at its first
      // call. The first candidate that exists decides: if it cannot be opened, the next is not
      // tried.
      module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) loadProblem = dlerror();
      break;
    }
    if (!module && loadProblem.empty()) {
      loadProblem = std::string(WebEngine::kModuleName) + " is not beside the program" +
                    (candidates.empty() ? "" : " (" + candidates.front().string() + ")");
    }
  }
  if (!module && problem) *problem = loadProblem;
  return module;
}

}  // namespace

void WebEngine::runSandboxTrialIfAsked() {
  if (!std::getenv(web::sandbox::kTrialVariable)) return;
  std::string problem;
  openModule(&problem);
  // Loading the module ran the trial, which never returns.
  std::fprintf(stderr, "the page engine did not load for the trial: %s\n", problem.c_str());
  _exit(4);
}

void WebEngine::prepareEnvironment() {
  if (sys::DeviceFacts().hasGraphicsDevice()) return;
  for (const auto& [name, value] : kSoftwareEnvironment) setenv(name, value, 0);
}

std::unique_ptr<WebEngine> WebEngine::load(HostWindow& hostWindow,
                                           std::function<void(bool)> onFocus,
                                           std::string* problem) {
  auto fail = [problem](const std::string& reason) -> std::unique_ptr<WebEngine> {
    if (problem) *problem = reason;
    return nullptr;
  };
  // A program with the engine linked in (tests) starts it from itself.
  auto start = reinterpret_cast<StartFunction>(dlsym(RTLD_DEFAULT, kStartSymbol));
  if (!start) {
    std::string loadProblem;
    void* module = openModule(&loadProblem);
    if (!module) return fail(loadProblem);
    // RTLD_LOCAL keeps the module's symbols out of the RTLD_DEFAULT search above, so this one is
    // looked up through the handle.
    start = reinterpret_cast<StartFunction>(dlsym(module, kStartSymbol));
  }
  if (!start) return fail(std::string(kModuleName) + " has no " + kStartSymbol);
  std::unique_ptr<WebEngine> engine(start(hostWindow, std::move(onFocus)));
  if (!engine) return fail("GTK could not open the display");
  return engine;
}

}  // namespace desktop
