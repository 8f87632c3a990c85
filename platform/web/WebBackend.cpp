#include "web/WebBackend.h"

#include <mutex>
#include <utility>

#include "web/HeadlessWebBackend.h"

namespace web {

namespace {

std::mutex g_mutex;
std::shared_ptr<WebBackend> g_current;

}  // namespace

std::shared_ptr<WebBackend> WebBackend::current() {
  std::lock_guard lock(g_mutex);
  if (!g_current) g_current = std::make_shared<HeadlessWebBackend>();
  return g_current;
}

std::shared_ptr<WebBackend> WebBackend::install(std::shared_ptr<WebBackend> backend) {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_current, std::move(backend));
}

}  // namespace web
