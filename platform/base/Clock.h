// All time in the program comes from here, so that tests can replace it with a virtual clock.
#pragma once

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
  };

  // Installs `source` (nullptr restores the real clock) and returns the one it replaces. The
  // source must outlive its installation; install it before other threads start using the clock.
  static Source* setSource(Source* source);
  static Source* source();

  // The real clocks, whatever source is installed.
  static double realNow();
  static double realWallTime();
};

}  // namespace base
