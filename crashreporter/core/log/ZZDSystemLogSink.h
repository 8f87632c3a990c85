// Where the system-log logger's records go: syslog by default, or whatever a test or host puts
// in its place.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zozod {

// Keys in order: "Level", "Message", "ReadUID", "ZZDLog".
using ZZDSystemLogRecord = std::vector<std::pair<std::string, std::string>>;

class ZZDSystemLogSink {
 public:
  virtual ~ZZDSystemLogSink() = default;
  virtual void send(const ZZDSystemLogRecord& record) = 0;

  // syslog(3): the message text at the record's level (3 error, 4 warning, 5 notice); syslog
  // keeps no other keys.
  static std::shared_ptr<ZZDSystemLogSink> syslogSink();
};

}  // namespace zozod
