#include "web/BrowserViewController.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "web/WebBackend.h"

namespace web {

namespace {

// The presented browsers, kept alive until they close.
std::vector<std::shared_ptr<BrowserViewController>>& presentedBrowsers() {
  static std::vector<std::shared_ptr<BrowserViewController>> browsers;
  return browsers;
}

}  // namespace

std::shared_ptr<BrowserViewController> BrowserViewController::create(std::string url) {
  return std::shared_ptr<BrowserViewController>(new BrowserViewController(std::move(url)));
}

BrowserViewController::BrowserViewController(std::string url)
    : url_(std::move(url)), backend_(WebBackend::current()->createBrowserBackend(*this)) {}

BrowserViewController::~BrowserViewController() = default;

void BrowserViewController::present() {
  if (presented_) return;
  presented_ = true;
  presentedBrowsers().push_back(shared_from_this());
  backend_->show(url_);
}

void BrowserViewController::dismiss() {
  if (!presented_) return;
  backend_->close();
  release();
}

void BrowserViewController::browserBackendDidClose() {
  if (presented_) release();
}

void BrowserViewController::release() {
  presented_ = false;
  // Held to the end of this call, whoever else lets go.
  auto self = shared_from_this();
  std::erase(presentedBrowsers(), self);
}

}  // namespace web
