#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "desktop/WebEngine.h"

namespace desktop {

namespace {

std::vector<std::filesystem::path> moduleCandidates() {
  std::vector<std::filesystem::path> candidates;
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

}  // namespace

std::unique_ptr<WebEngine> WebEngine::load(HostWindow& hostWindow,
                                           std::function<void(bool)> onFocus,
                                           std::string* problem) {
  // Loaded once and never unloaded: GTK and the engine cannot be taken out of a process.
  static void* module = nullptr;
  static std::string loadProblem;
  if (!module && loadProblem.empty()) {
    const std::vector<std::filesystem::path> candidates = moduleCandidates();
    for (const std::filesystem::path& candidate : candidates) {
      std::error_code error;
      if (!std::filesystem::exists(candidate, error)) continue;
      module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!module) loadProblem = dlerror();
      break;
    }
    if (!module && loadProblem.empty()) {
      loadProblem = std::string(kModuleName) + " is not beside the program" +
                    (candidates.empty() ? "" : " (" + candidates.front().string() + ")");
    }
  }
  auto fail = [problem](const std::string& reason) -> std::unique_ptr<WebEngine> {
    if (problem) *problem = reason;
    return nullptr;
  };
  if (!module) return fail(loadProblem);
  auto start = reinterpret_cast<StartFunction>(dlsym(module, kStartSymbol));
  if (!start) return fail(std::string(kModuleName) + " has no " + kStartSymbol);
  std::unique_ptr<WebEngine> engine(start(hostWindow, std::move(onFocus)));
  if (!engine) return fail("GTK could not open the display");
  return engine;
}

}  // namespace desktop
