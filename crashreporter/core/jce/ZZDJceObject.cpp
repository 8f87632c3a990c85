#include "core/jce/ZZDJceObject.h"

#include <atomic>
#include <cstdio>

#include "base/KeyedArchiver.h"
#include "core/jce/ZZDJceException.h"
#include "core/jce/ZZDJceInputStreamV2.h"
#include "core/jce/ZZDJceOutputStreamV2.h"

namespace zozod {

namespace {

void logToStandardError(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

std::atomic<ZZDJceObject::LogHandler> gLogHandler{&logToStandardError};

}  // namespace

void ZZDJceObject::setLogHandler(LogHandler handler) {
  gLogHandler.store(handler ? handler : &logToStandardError);
}

void ZZDJceObject::log(std::string_view line) { gLogHandler.load()(line); }

std::string jceIndent(int depth) { return std::string(static_cast<size_t>(depth) * 4, ' '); }

void ZZDJceObject::pack(ZZDJceOutputStreamV2&) const {
  wupFail("-[ZZDJceObject __pack:]", 85, "__objc_no");
}

void ZZDJceObject::unpack(ZZDJceInputStreamV2&) {
  wupFail("-[ZZDJceObject __unpack:]", 90, "__objc_no");
}

std::optional<Bytes> ZZDJceObject::toData() const {
  try {
    ZZDJceOutputStreamV2 out;
    pack(out);
    return out.data();
  } catch (const ZZDJceException& e) {
    log("[Zozod][Error] -[ZZDJceObject toData], " + e.reason());
  } catch (const std::bad_alloc&) {
    log("[Zozod][Error] -[ZZDJceObject toData], out of memory");
  }
  return std::nullopt;
}

bool ZZDJceObject::readFromData(ByteView data) {
  if (data.empty()) return false;
  try {
    ZZDJceInputStreamV2 in(data);
    unpack(in);
    return true;
  } catch (const ZZDJceException& e) {
    log("[Zozod][Error] -[ZZDJceObject fromData:], " + e.reason());
    log(e.name() + " , " + e.reason());
  } catch (const std::bad_alloc&) {
    log("[Zozod][Error] -[ZZDJceObject fromData:], out of memory");
  }
  return false;
}

void ZZDJceObject::encodeWithCoder(base::KeyedArchiver& coder) const {
  if (auto data = toData()) coder.encodeData(kArchiveDataKey, *data);
}

std::string ZZDJceObject::description(int depth) const {
  return "\r" + jceIndent(depth) + "{\r" + jceIndent(depth) + "}\r";
}

}  // namespace zozod
