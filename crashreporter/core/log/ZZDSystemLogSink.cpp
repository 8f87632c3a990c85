#include "core/log/ZZDSystemLogSink.h"

#include <syslog.h>

#include "base/Strings.h"

namespace zozod {

namespace {

class SyslogSink : public ZZDSystemLogSink {
 public:
  void send(const ZZDSystemLogRecord& record) override {
    int priority = LOG_NOTICE;
    const std::string* message = nullptr;
    for (const auto& [key, value] : record) {
      if (key == "Level") priority = base::intValue(value);
      if (key == "Message") message = &value;
    }
    if (!message) return;
    if (priority < LOG_EMERG || priority > LOG_DEBUG) priority = LOG_NOTICE;
    syslog(LOG_USER | priority, "%s", message->c_str());
  }
};

}  // namespace

std::shared_ptr<ZZDSystemLogSink> ZZDSystemLogSink::syslogSink() {
  return std::make_shared<SyslogSink>();
}

}  // namespace zozod
