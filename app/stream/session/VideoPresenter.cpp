#include "stream/session/VideoPresenter.h"

#include <mutex>

namespace farview {
namespace {

std::mutex sharedMutex;
std::weak_ptr<VideoPresenter> sharedPresenter;

}  // namespace

void VideoPresenter::setShared(const std::shared_ptr<VideoPresenter>& presenter) {
  std::lock_guard lock(sharedMutex);
  sharedPresenter = presenter;
}

std::shared_ptr<VideoPresenter> VideoPresenter::shared() {
  std::lock_guard lock(sharedMutex);
  return sharedPresenter.lock();
}

}  // namespace farview
