/*
 * Pairs an operation's ending with its error: finishing runs under the operation's lock, while the
 * error sits behind its own mutex and is handed out as a copy.
 */
#include "core/upload/ZZDAbstractLogic.h"

namespace zozod {

void ZZDAbstractLogic::cancel() {
  if (isExecuting() || isCancelled() || isFinished()) return;
  base::Operation::cancel();
}

void ZZDAbstractLogic::finish() {
  // Recursive, so a thread already holding lock_ can finish too.
  std::lock_guard lock(lock_);
  base::Operation::finish();
}

std::optional<ZZDError> ZZDAbstractLogic::error() const {
  std::lock_guard lock(errorMutex_);
  return error_;
}

void ZZDAbstractLogic::setError(std::optional<ZZDError> error) {
  std::lock_guard lock(errorMutex_);
  error_ = std::move(error);
}

ZZDError ZZDAbstractLogic::errorWithDescription(std::string_view description) {
  return ZZDError::make(kErrorCode, description.empty() ? "unknown error" : std::string(description));
}

}  // namespace zozod
