// How the application starts the crash reporter. Made with the reporter's defaults; the
// application sets only the channel and the version it reports.
#pragma once

#include <string>
#include <utility>

namespace zozod {

class ZozodConfig {
 public:
  ZozodConfig() = default;

  // Empty means not set: the reporter then falls back to its own source for the value.
  const std::string& channel() const { return channel_; }
  void setChannel(std::string channel) { channel_ = std::move(channel); }
  const std::string& version() const { return version_; }
  void setVersion(std::string version) { version_ = std::move(version); }

 private:
  std::string channel_;
  std::string version_;
};

}  // namespace zozod
