// Test-only hooks of the stand-in host; the app never includes this header. The library exports
// nothing but the transport's entry points, so tests steer it the way a user would, through its
// configuration (README.md), and read the host's state from the "host-state {json}" lines it
// logs when log_state is on.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace ferrolink::testing {

inline constexpr const char* kConfigVariable = "FERROLINK_HOST_CONFIG";
inline constexpr std::string_view kStatePrefix = "host-state ";

// Points FERROLINK_HOST_CONFIG at a file holding the given text, and hides FERROLINK_HOST_*
// variables of the surrounding environment, for the scope's lifetime. A session reads its
// configuration when it connects.
class ScopedHostConfig {
 public:
  explicit ScopedHostConfig(const std::string& text) {
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.rfind("FERROLINK_HOST_", 0) == 0) saved_.push_back(entry);
    }
    for (const std::string& entry : saved_) unsetenv(entry.substr(0, entry.find('=')).c_str());
    char path[] = "/tmp/ferrolink-host-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("cannot create a host configuration file");
    path_ = path;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      ::close(fd);
      throw std::runtime_error("cannot write the host configuration file");
    }
    ::close(fd);
    setenv(kConfigVariable, path_.c_str(), 1);
  }

  ~ScopedHostConfig() {
    unsetenv(kConfigVariable);
    for (const std::string& entry : saved_) {
      size_t equals = entry.find('=');
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    std::remove(path_.c_str());
  }

  ScopedHostConfig(const ScopedHostConfig&) = delete;
  ScopedHostConfig& operator=(const ScopedHostConfig&) = delete;

 private:
  std::string path_;
  std::vector<std::string> saved_;
};

// The JSON text of a host-state log line, or nothing for other log lines.
inline std::optional<std::string> stateFromLog(std::string_view message) {
  if (message.substr(0, kStatePrefix.size()) != kStatePrefix) return std::nullopt;
  return std::string(message.substr(kStatePrefix.size()));
}

}  // namespace ferrolink::testing
