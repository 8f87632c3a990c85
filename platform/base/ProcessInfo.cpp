#include "base/ProcessInfo.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <unistd.h>

extern char** environ;

namespace base {
namespace {

std::vector<std::string> readCommandLine() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return arguments;
}

}  // namespace

ProcessInfo& ProcessInfo::processInfo() {
  static ProcessInfo* info = new ProcessInfo();  // never destroyed: used until exit
  return *info;
}

void ProcessInfo::setArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc && argv && argv[i]; ++i) arguments.emplace_back(argv[i]);
  setArguments(std::move(arguments));
}

void ProcessInfo::setArguments(std::vector<std::string> arguments) {
  std::lock_guard lock(mutex_);
  arguments_ = std::move(arguments);
}

std::vector<std::string> ProcessInfo::arguments() const {
  std::lock_guard lock(mutex_);
  if (!arguments_) arguments_ = readCommandLine();
  return *arguments_;
}

std::map<std::string, std::string> ProcessInfo::environment() const {
  std::map<std::string, std::string> result;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    result.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return result;
}

std::optional<std::string> ProcessInfo::environmentValue(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string ProcessInfo::processName() const {
  std::vector<std::string> args = arguments();
  if (args.empty()) return {};
  const std::string& path = args.front();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int ProcessInfo::processIdentifier() const { return int(getpid()); }

}  // namespace base
