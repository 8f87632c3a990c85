// Facts about the running process: its arguments, environment, name and id.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class ProcessInfo {
 public:
  static ProcessInfo& processInfo();

  // Called by the program's main. Until then the arguments are read from /proc/self/cmdline.
  void setArguments(int argc, const char* const* argv);
  void setArguments(std::vector<std::string> arguments);

  // The full command line, program path first.
  std::vector<std::string> arguments() const;
  // A snapshot of the environment as it is now.
  std::map<std::string, std::string> environment() const;
  std::optional<std::string> environmentValue(std::string_view name) const;
  // The file name of the program (the last component of the first argument).
  std::string processName() const;
  int processIdentifier() const;

 private:
  ProcessInfo() = default;

  mutable std::mutex mutex_;
  mutable std::optional<std::vector<std::string>> arguments_;
};

}  // namespace base
