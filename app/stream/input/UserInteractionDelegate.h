// Told by the stream view when the user starts touching the stream and when touching has stopped
// for a while.
#pragma once

namespace farview {

class UserInteractionDelegate {
 public:
  virtual ~UserInteractionDelegate() = default;
  virtual void userInteractionBegan() = 0;
  virtual void userInteractionEnded() = 0;
};

}  // namespace farview
