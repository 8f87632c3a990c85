// Decodes samples with libavcodec. Used by the display layer on its decoder thread; not
// thread-safe itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/DecodePace.h"
#include "media/DecodedFrame.h"
#include "media/SampleBuffer.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace media {

struct DecodeError {
  enum class Code {
    decoderUnavailable,  // no decoder for the codec, or it would not open
    malformedSample,     // NAL unit lengths that do not add up to the sample's data
    decodeFailed,        // the decoder rejected the bitstream
    conversionFailed,    // a picture format that cannot be turned into 8-bit 4:2:0
  };
  Code code = Code::decodeFailed;
  int decoderStatus = 0;  // libavcodec's error number, 0 when it is not involved
  std::string description;
};

class VideoDecoder {
 public:
  // Zeroed bytes a sample's Annex B data must have after its end to be read in place (the
  // decoder's bitstream readers read ahead by up to this much).
  static constexpr size_t kInputPadding = 64;

  VideoDecoder();
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Threads and flags for the shortest time from packet to picture: slice threads (frame threads
  // hold pictures back by one frame per thread) and low-delay output. Shared with the benchmarks
  // so that both measure the same decoder.
  static void configureForLowLatency(AVCodecContext* context);
  // The threads and flags of a mode; slice threads alone are configureForLowLatency's.
  static void configure(AVCodecContext* context, const DecodeMode& mode);

  // The fast settings change at once; a change of threads waits for the next sync sample, where
  // the decoder is opened again (after giving up the pictures the old one held back), since a
  // new decoder can only start there.
  void setMode(const DecodeMode& mode);
  // The mode decoding uses now.
  const DecodeMode& mode() const { return mode_; }
  // Seconds the threads that decode with this decoder (the caller's and libavcodec's) spent
  // running or waiting for a core, by the scheduler's account, since the first call: what
  // decoding costs on one core on this machine now, where a call's own time hides the work
  // frame threads do in parallel. Unset where the system keeps no such account. Caller's thread.
  std::optional<double> threadSeconds();
  // Whether the last decode() opened the decoder.
  bool openedInLastDecode() const { return openedInLastDecode_; }

  // Decodes one sample and appends the pictures it yields. Opens the decoder on first use and
  // again when the format description changes, after taking the pictures the old one still held.
  // Until a sync sample arrives (after opening or a flush), samples marked notSync are skipped:
  // they could only decode to garbage.
  std::optional<DecodeError> decode(const SampleBuffer& sample,
                                    std::vector<std::shared_ptr<const DecodedFrame>>& frames);
  // Forgets reference pictures; the next picture comes from a sync sample.
  void flush();
  // flush(), after taking the pictures frame threads still hold back: when samples are dropped
  // they would otherwise come out only with the next sync sample, long after their time.
  void drainAndFlush(std::vector<std::shared_ptr<const DecodedFrame>>& frames);
  // Closes the decoder; the next sample opens a new one.
  void close();

 private:
  static void applyFast(AVCodecContext* context, bool fast);
  std::optional<DecodeError> open(const std::shared_ptr<const FormatDescription>& format);
  std::optional<DecodeError> fillPacket(const SampleBuffer& sample);
  // The pictures the decoder holds back for reordering, before it is closed.
  void drain(std::vector<std::shared_ptr<const DecodedFrame>>& frames);
  std::optional<DecodeError> receiveFrames(
      std::vector<std::shared_ptr<const DecodedFrame>>& frames);
  std::shared_ptr<const DecodedFrame> wrap(AVFrame* frame, DecodeError& error);

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::shared_ptr<const FormatDescription> format_;
  bool waitingForSync_ = true;
  DecodeMode mode_;
  DecodeMode wantedMode_;
  bool openedInLastDecode_ = false;
  // The threads decoding runs on and what they spent.
  struct Threads;
  std::unique_ptr<Threads> threads_;
};

}  // namespace media
