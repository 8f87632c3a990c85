// Installs a web backend for the life of a test and puts the previous one back.
#pragma once

#include <memory>
#include <utility>

#include "web/HeadlessWebBackend.h"
#include "web/WebBackend.h"

namespace web::testing {

template <typename Backend = HeadlessWebBackend>
class ScopedWebBackend {
 public:
  explicit ScopedWebBackend(std::shared_ptr<Backend> backend = std::make_shared<Backend>())
      : backend_(std::move(backend)), previous_(WebBackend::install(backend_)) {}
  ~ScopedWebBackend() { WebBackend::install(std::move(previous_)); }
  ScopedWebBackend(const ScopedWebBackend&) = delete;
  ScopedWebBackend& operator=(const ScopedWebBackend&) = delete;

  Backend& operator*() const { return *backend_; }
  Backend* operator->() const { return backend_.get(); }

 private:
  std::shared_ptr<Backend> backend_;
  std::shared_ptr<WebBackend> previous_;
};

}  // namespace web::testing
