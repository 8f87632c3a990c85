// Chooses how the decoder spends the machine's cores. Slice threads alone give the shortest time
// from packet to picture; frame threads hold one picture back per thread, and libavcodec's fast
// settings (no loop filter on non-key frames) cost picture quality, so both are used only while
// decoding measurably falls behind the stream (over a window, not for one dear sample), and
// given up once it has kept up for a while and slice threads alone are predicted to keep up
// with room: taking frame threads again needs a sync sample, which may be seconds away.
//
// Fed on the decoder thread with measured times; it keeps no clock of its own, so tests drive it
// in virtual time.
#pragma once

#include <deque>
#include <optional>

namespace media {

// The cores this process may run on: its CPU affinity mask, which may allow fewer than the
// machine has.
int availableCores();

struct DecodeMode {
  int frameThreads = 0;  // 0: slice threads alone; otherwise this many frame threads (2 or more)
  bool fast = false;     // skip the loop filter on non-key frames, libavcodec's fast flag
  bool operator==(const DecodeMode&) const = default;
};

// The stream's frame interval, from the times its samples arrived: the mean gap between recent
// arrivals. On a busy machine or network samples arrive in bursts after a stall, so one gap can
// be a thousandth of the interval; a stall counts in full up to a pause's length. Measured once
// enough gaps were seen.
class FrameIntervalMeter {
 public:
  void arrived(double time);
  bool measured() const { return measured_; }
  // 1/60 s until measured.
  double interval() const { return interval_; }

 private:
  std::optional<double> last_;
  std::deque<double> gaps_;  // each at most a pause's length
  double sum_ = 0;
  double interval_ = 1.0 / 60;
  bool measured_ = false;
};

class DecodePace {
 public:
  struct Settings {
    // Frame threads never outnumber the cores, nor this: each holds a picture back.
    int cores = 1;
    int mostFrameThreads = 4;
    double window = 0.5;  // seconds of stream the load is measured over
    // Load (decoding time / stream time, the window's dearest sample counted as an average one)
    // at which decoding is behind.
    double behind = 0.9;
    double keptUp = 0.5;   // load under which it keeps up with room to spare
    double keptUpFor = 5;  // how long that must last before slice threads alone come back
    // Frame threads go only when slice threads alone are predicted under this load: the
    // decoding threads' time (running or waiting to run) per stream time. Getting frame threads
    // back takes a sync sample, which a host may send only every few seconds.
    double sliceReturn = 0.6;
    double longestWait = 60;  // the most keptUpFor grows to when such returns fall behind again
  };

  explicit DecodePace(Settings settings);

  // One sample decoded: when it arrived, and when decoding it began and ended (seconds);
  // `threadSeconds`, what the decoding threads spent on it running or waiting to run, all of
  // them together (unknown: frame threads stay); `opened` when decoding it opened the decoder,
  // a cost the stream does not repeat.
  void sampleDecoded(double arrival, double begin, double end,
                     std::optional<double> threadSeconds = std::nullopt, bool opened = false);
  // What the decoder now uses: a change of threads waits for a sync sample.
  void applied(const DecodeMode& mode);

  const DecodeMode& wanted() const { return wanted_; }
  // The stream's frame interval, as the decoded samples' arrivals measure it.
  double frameInterval() const { return interval_.interval(); }
  bool frameIntervalMeasured() const { return interval_.measured(); }
  // The load over the last full window, for reports; unset until one was measured.
  std::optional<double> lastLoad() const { return lastLoad_; }
  // The load slice threads alone are predicted to have, from the last full window's thread
  // times; unset while unknown.
  std::optional<double> lastSliceLoad() const { return lastSliceLoad_; }

 private:
  struct Decoded {
    double arrival;
    double seconds;
    std::optional<double> threadSeconds;
  };
  void behind(double now);

  Settings settings_;
  DecodeMode wanted_;
  DecodeMode applied_;
  std::deque<Decoded> window_;
  std::optional<double> windowStart_;  // the first arrival measured in this mode
  FrameIntervalMeter interval_;
  std::optional<double> lastLoad_;
  std::optional<double> lastSliceLoad_;
  std::optional<double> keptUpSince_;
  // Since when slice threads alone are predicted to keep up (with frame threads applied).
  std::optional<double> returnClock_;
  // When slice threads alone came back, to see whether that return held.
  std::optional<double> returnedAt_;
  double keptUpFor_;
};

}  // namespace media
