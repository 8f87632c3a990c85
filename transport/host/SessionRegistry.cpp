#include "SessionRegistry.h"

#include <cstring>

namespace ferrolink {
namespace {

// Set while this thread runs a connect or close, whose stop callbacks may call back in.
thread_local bool t_inLifecycle = false;

class LifecycleScope {
 public:
  LifecycleScope() { t_inLifecycle = true; }
  ~LifecycleScope() { t_inLifecycle = false; }
};

}  // namespace

SessionRegistry& SessionRegistry::instance() {
  // Never destroyed: a session thread may still be ending while the process exits.
  static auto* registry = new SessionRegistry;
  return *registry;
}

std::shared_ptr<Session> SessionRegistry::current() const {
  std::lock_guard lock(slot_);
  return current_;
}

void SessionRegistry::reapStopped() {
  std::vector<std::shared_ptr<Session>> stopped;
  {
    std::lock_guard lock(slot_);
    stopped.swap(stopped_);
  }
  for (auto& session : stopped) session->stopFromOutside();
}

int SessionRegistry::connect(_StreamParams* params) {
  // A connect from a session's own thread or from a stop callback cannot wait for that session.
  if (!params || Session::current() || t_inLifecycle) return -1;
  std::lock_guard lifecycle(lifecycle_);
  LifecycleScope scope;
  std::shared_ptr<Session> old;
  {
    std::lock_guard lock(slot_);
    old = std::move(current_);
  }
  // A new session replaces the old one, as if it had been closed first.
  if (old) old->stopFromOutside();
  reapStopped();
  std::string serviceId(params->service_id, strnlen(params->service_id, sizeof params->service_id));
  std::string token(params->auth_token, strnlen(params->auth_token, sizeof params->auth_token));
  auto session = Session::create(*params, HostDirectory::instance().lookup(serviceId, token));
  {
    std::lock_guard lock(slot_);
    current_ = session;
  }
  session->start();
  return 0;
}

void SessionRegistry::close() {
  if (Session* self = Session::current()) {
    {
      std::lock_guard lock(slot_);
      if (current_.get() == self) stopped_.push_back(std::move(current_));
    }
    self->stopFromInside();
    return;
  }
  if (t_inLifecycle) return;  // a stop callback of the close in progress
  std::lock_guard lifecycle(lifecycle_);
  LifecycleScope scope;
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(slot_);
    session = std::move(current_);
  }
  if (session) session->stopFromOutside();
  reapStopped();
}

}  // namespace ferrolink
