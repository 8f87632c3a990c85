// Lets an owner veto or pair gesture recognizers without subclassing them. Every answer has a
// default, so an implementer overrides only what it needs.
#pragma once

namespace ui {

class GestureRecognizer;
class Touch;

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;

  // Asked when the recognizer is about to leave the possible state; false makes it fail.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }
  // Asked when a touch lands; false keeps the touch away from the recognizer.
  virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer,
                                                   const Touch& touch) {
    return true;
  }
  // Asked when one of two recognizers on the same touches would block the other; true from
  // either side's delegate lets both recognize.
  virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& recognizer,
                                                              GestureRecognizer& other) {
    return false;
  }
};

}  // namespace ui
