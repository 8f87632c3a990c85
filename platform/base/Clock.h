// All time in the program comes from here, so that tests can replace it with a virtual clock.
#pragma once

#include <memory>

namespace base {

class Clock {
 public:
  // Monotonic seconds since an arbitrary origin; never goes backwards.
  static double now();
  // Seconds since the Unix epoch (wall time; may jump when the system clock is set).
  static double wallTime();
  // Blocks the calling thread for `seconds` (nothing happens for zero, negative or NaN).
  static void sleepFor(double seconds);

  // A replacement time source. base::test::TaskEnvironment installs one for its lifetime: time
  // then moves only when the environment advances it, and sleepFor does not block real time. A
  // sleeping task is suspended at that point of virtual time while the main loop and other
  // background work go on; it resumes once virtual time reaches its wake time.
  class Source {
   public:
    virtual ~Source() = default;
    virtual double now() = 0;
    virtual double wallTime() = 0;
    virtual void sleepFor(double seconds) = 0;
    // Something that keeps this source usable for as long as it is held, or null. A sleep holds it
    // instead of delaying setSource, which waits out every other call on the replaced source.
    virtual std::shared_ptr<void> holdWhileSleeping() { return nullptr; }
  };

  // Installs `source` (nullptr restores the real clock) and returns the one it replaces, once no
  // thread is inside a call on the replaced source any more (but for sleeps holding it): then it
  // may be destroyed even while other threads go on reading the clock. A sleep on a source that
  // holds nothing delays the hand-over until it ends.
  static Source* setSource(Source* source);
  static Source* source();

  // The real clocks, whatever source is installed.
  static double realNow();
  static double realWallTime();
};

}  // namespace base
