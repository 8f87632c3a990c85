#include "stream/session/PageEventSink.h"

#include <mutex>

namespace farview {
namespace {

std::mutex gMutex;
std::weak_ptr<PageEventSink> gShared;

}  // namespace

std::shared_ptr<PageEventSink> PageEventSink::shared() {
  std::lock_guard lock(gMutex);
  return gShared.lock();
}

void PageEventSink::setShared(const std::shared_ptr<PageEventSink>& sink) {
  std::lock_guard lock(gMutex);
  gShared = sink;
}

}  // namespace farview
