#include "web/HeadlessBrowserBackend.h"

#include <utility>

#include "web/HeadlessWebBackend.h"

namespace web {

HeadlessBrowserBackend::HeadlessBrowserBackend(BrowserBackendClient& client,
                                               std::weak_ptr<HeadlessWebBackend> owner)
    : client_(client), owner_(std::move(owner)) {}

void HeadlessBrowserBackend::show(const std::string& url) {
  url_ = url;
  shown_ = true;
  if (auto owner = owner_.lock()) owner->browserURLs_.push_back(url);
}

void HeadlessBrowserBackend::close() { shown_ = false; }

void HeadlessBrowserBackend::closeByUser() {
  if (!shown_) return;
  shown_ = false;
  client_.browserBackendDidClose();
}

}  // namespace web
