// Decode-to-display cost of the stream path against raw libavcodec on the same stream: a 1080p60
// 20 Mbps stream (H.264, then HEVC) encoded once, decoded (a) by a plain send/receive loop and (b)
// through the transport's play callback, the renderer and the display layer, with the same decoder
// threads. Reports per-frame time (median, p99) and b/a, and the submit-to-decoded latency.
//
// BM_DecodeToPresent goes on to the screen: frames arrive in real time at 60 per second, the
// compositor (SDL's dummy video driver, software renderer) presents each picture from a main loop
// that is busy 5 ms of every frame (a screen's own drawing), and the compositor's observer gives
// the arrival-to-presented time. A second run makes decoding slower than arrival for 10 s and
// reports the largest number of frames that waited for the decoder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include <SDL.h>

#include "StreamFile.h"
#include "base/Clock.h"
#include "base/RunLoop.h"
#include "base/Timer.h"
#include "base/test/ScopedTempContainer.h"
#include "desktop/Compositor.h"
#include "desktop/FramePacer.h"
#include "media/VideoDecoder.h"
#include "media/testing/TestEncoder.h"
#include "shell/CompositorVideoPresenter.h"
#include "stream/session/Connection.h"
#include "stream/session/ConnectionCallbacks.h"
#include "stream/session/VideoDecoderRenderer.h"
#include "ui/view/View.h"
#include "ui/view/Window.h"

namespace farview {
namespace {

using media::CodecType;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
// At kFps this is four seconds of video. With gop_size at 120, key frames are at most 120 pictures
// apart, so presentDecode has a later one to jump to after a refusal.
constexpr int kFrames = 240;
constexpr int64_t kBitrate = 20'000'000;
// An odd number of rounds gives the per-round ratios a true middle value: percentile() picks index
// 2 of 5.
constexpr int kRounds = 5;

// One encoded clip, split up so that playFrame can put the parameter sets in front of key frames
// itself. `frames` and `key` run in parallel, one entry per picture. An empty `frames` means that
// encoding failed, and the benchmarks check for that before they use anything else.
struct Stream {
  std::vector<uint8_t> vps, sps, pps;        // without start codes
  std::vector<std::vector<uint8_t>> frames;  // Annex B pictures, no parameter sets
  std::vector<bool> key;
  double megabitsPerSecond = 0;
};

// Both the renderer and the connection take a ConnectionCallbacks. The bodies stay empty so that
// handling these events adds no work to the measured times.
struct NullCallbacks : ConnectionCallbacks {
  void connectionStarted() override {}
  void stageStarting(const char*) override {}
  void stageComplete(const char*) override {}
  void streamConnectionStatusChanged(const std::string&) override {}
  void hostOSDidChange(int64_t) override {}
  void launchFailed(const std::string&) override {}
  void rumble(uint16_t, uint16_t, uint16_t) override {}
  void videoContentShown() override {}
  void updateCursorWithData(const char*, const char*, int32_t, int32_t, int32_t, int32_t, int32_t,
                            int32_t) override {}
  void updateCursorMode(uint8_t) override {}
  void updateDisplayWidth(int32_t, int32_t) override {}
};

// Draws kFrames synthetic pictures, encodes them and sorts the resulting NAL units into parameter
// sets and slices. Returns an empty Stream if the encoder is not built in or will not open.
Stream encode(CodecType codec) {
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* encoder =
      avcodec_find_encoder_by_name(codec == CodecType::h264 ? "libx264" : "libx265");
  if (!encoder) return {};
  AVCodecContext* context = avcodec_alloc_context3(encoder);
  context->width = kWidth;
  context->height = kHeight;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = {1, kFps};
  context->framerate = {kFps, 1};
  context->gop_size = 120;
  // Without B-frames, decode order equals display order. The measuring code relies on this when it
  // pairs the i-th decoded picture with the i-th submitted frame.
  context->max_b_frames = 0;
  context->bit_rate = kBitrate;
  context->rc_max_rate = kBitrate;
  // The rate buffer holds half a second at the peak rate, 10,000,000 bits, which limits how far a
  // single large picture can stray from the average.
  context->rc_buffer_size = static_cast<int>(kBitrate / 2);
  av_opt_set(context->priv_data, "preset", "ultrafast", 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  if (codec == CodecType::hevc) av_opt_set(context->priv_data, "x265-params", "log-level=none", 0);
  Stream stream;
  if (avcodec_open2(context, encoder, nullptr) < 0) return {};
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  size_t bytes = 0;
  // The loop makes one pass more than there are pictures: the last pass sends a null frame, which
  // puts the encoder into draining mode so that packets it still holds come out.
  for (int i = 0; i <= kFrames; ++i) {
    if (i < kFrames) {
      bench::drawStreamFrame(*frame, i);
      frame->pts = i;
      avcodec_send_frame(context, frame);
    } else {
      avcodec_send_frame(context, nullptr);
    }
    while (avcodec_receive_packet(context, packet) == 0) {
      std::vector<uint8_t> picture;
      bool key = false;
      for (std::span<const uint8_t> unit : media::testing::TestEncoder::splitAnnexB(
               {packet->data, static_cast<size_t>(packet->size)})) {
        // The NAL type sits in the low five bits of the first byte in H.264 and in the six bits
        // after the top one in HEVC. For example, 0x67 & 0x1f gives 7 and (0x42 >> 1) & 0x3f gives
        // 33, both of them an SPS.
        const int type = codec == CodecType::h264 ? (unit[0] & 0x1f) : ((unit[0] >> 1) & 0x3f);
        std::vector<uint8_t> copy(unit.begin(), unit.end());
        // Parameter sets are kept out of the picture, and a repeated set replaces the earlier one.
        // One copy of each therefore has to fit the whole stream, as it does here with a single
        // encoder configuration.
        if (codec == CodecType::h264 ? type == 7 : type == 33) {
          stream.sps = std::move(copy);
        } else if (codec == CodecType::h264 ? type == 8 : type == 34) {
          stream.pps = std::move(copy);
        } else if (codec == CodecType::hevc && type == 32) {
          // Type 32 is tested only for HEVC, so `vps` stays empty for H.264, and later code takes
          // that as nothing to send.
          stream.vps = std::move(copy);
        } else if (codec == CodecType::h264 ? (type == 1 || type == 5) : type < 32) {
          // A picture may consist of several slices, so each is appended and one key slice marks
          // the whole picture: IDR (5) in H.264, the random access types 16 to 21 in HEVC. Units
          // that match no branch, such as SEI, are dropped.
          key = key || (codec == CodecType::h264 ? type == 5 : (type >= 16 && type <= 21));
          picture.insert(picture.end(), {0, 0, 0, 1});
          picture.insert(picture.end(), copy.begin(), copy.end());
        }
      }
      bytes += picture.size();
      stream.frames.push_back(std::move(picture));
      stream.key.push_back(key);
      av_packet_unref(packet);
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  // Mean bits per picture times the frame rate. 10,000,000 bytes over 240 pictures would give
  // 80,000,000 * 60 / 240 / 1e6 = 20. Parameter sets are not counted.
  stream.megabitsPerSecond = bytes * 8.0 * kFps / stream.frames.size() / 1e6;
  return stream;
}

// Encodes on first use and keeps the result for the life of the process, so both benchmarks of a
// codec measure the same bytes. References stay valid when the other codec is added, because
// std::map does not move its elements. An empty result is kept too and not retried. The lookup
// takes no lock.
const Stream& streamFor(CodecType codec) {
  static std::map<CodecType, Stream> streams;
  auto found = streams.find(codec);
  if (found == streams.end()) found = streams.emplace(codec, encode(codec)).first;
  return found->second;
}

// Sorts its own copy and takes the nearest rank without interpolating. With 240 values and p =
// 0.99, 0.99 * 239 + 0.5 = 237.11 selects index 237. No values give 0, which in a counter looks
// like a measured zero.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index =
      std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[index];
}

// Puts the four-byte start code 0 0 0 1 in front of a unit: the vector starts zeroed, so only the
// fourth byte needs setting. A 3-byte unit becomes 7 bytes.
std::vector<uint8_t> annexB(const std::vector<uint8_t>& unit) {
  std::vector<uint8_t> bytes(unit.size() + 4, 0);
  bytes[3] = 1;
  std::copy(unit.begin(), unit.end(), bytes.begin() + 4);
  return bytes;
}

// (a) The plain loop: one packet in, one picture out, per frame.
std::vector<double> plainDecode(const Stream& stream, CodecType codec) {
  const AVCodec* decoder =
      avcodec_find_decoder(codec == CodecType::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
  AVCodecContext* context = avcodec_alloc_context3(decoder);
  // The baseline takes its settings from media::VideoDecoder's own helper instead of repeating
  // them here, so the two sides do not drift apart when those settings change.
  media::VideoDecoder::configureForLowLatency(context);
  // Asks the decoder to fail on damaged input, so a broken picture yields no sample instead of a
  // misleading time.
  context->err_recognition |= AV_EF_EXPLODE;
  std::vector<uint8_t> extradata;
  // The pictures carry no parameter sets, so the decoder has to get them up front as extradata, in
  // the order VPS, SPS, PPS. The VPS is skipped for H.264.
  for (const auto* set : {&stream.vps, &stream.sps, &stream.pps}) {
    if (set->empty()) continue;
    std::vector<uint8_t> bytes = annexB(*set);
    extradata.insert(extradata.end(), bytes.begin(), bytes.end());
  }
  // This must come from libavutil's allocator because avcodec_free_context frees it. The zeroed
  // padding is required by libavcodec and is left out of extradata_size.
  context->extradata =
      static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(context->extradata, extradata.data(), extradata.size());
  context->extradata_size = static_cast<int>(extradata.size());
  avcodec_open2(context, decoder, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Padded copies made before timing, as the decoder reads a little past the end.
  std::vector<std::vector<uint8_t>> padded;
  for (const auto& f : stream.frames) {
    padded.emplace_back(f);
    padded.back().resize(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  }
  std::vector<double> times;
  for (size_t i = 0; i < padded.size(); ++i) {
    const double start = base::Clock::realNow();
    packet->data = padded[i].data();
    // The size is that of the real picture, without the padding. The packet only borrows the
    // bytes: its `buf` stays null, so `padded` remains the owner and must outlive the loop.
    packet->size = static_cast<int>(stream.frames[i].size());
    avcodec_send_packet(context, packet);
    // One receive follows each send, and the clock covers both. A packet that yields no picture at
    // once adds no sample, so the result can be shorter than the stream.
    const bool got = avcodec_receive_frame(context, frame) == 0;
    const double end = base::Clock::realNow();
    if (got) {
      times.push_back(end - start);
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return times;
}

// Hands frame `index` of the stream to the play callback as the transport would: parameter sets
// in front of key frames, numbered `number`.
int playFrame(const _StreamParams& record, const Stream& stream, size_t index, uint32_t number) {
  // These own the parameter set bytes that the entries point at, so they have to live until
  // on_play returns.
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<uint32_t> types;
  if (stream.key[index]) {
    if (!stream.vps.empty()) {
      buffers.push_back(annexB(stream.vps));
      types.push_back(FERROLINK_BUFFER_VPS);
    }
    buffers.push_back(annexB(stream.sps));
    types.push_back(FERROLINK_BUFFER_SPS);
    buffers.push_back(annexB(stream.pps));
    types.push_back(FERROLINK_BUFFER_PPS);
  }
  // Sized once, with one extra slot for the picture, because the entries point at each other and
  // growing the vector would leave those links dangling. An H.264 key frame uses three entries:
  // SPS, PPS, picture.
  std::vector<DecodeBufferEntry> entries(buffers.size() + 1);
  int32_t full = 0;
  for (size_t b = 0; b < buffers.size(); ++b) {
    // Each entry links to the next slot, so the last parameter set leads to the picture's entry,
    // which ends the list with a null link.
    entries[b] = {&entries[b + 1], reinterpret_cast<char*>(buffers[b].data()),
                  static_cast<int32_t>(buffers[b].size()), types[b]};
    full += entries[b].length;
  }
  // The entry wants a mutable pointer, but these bytes belong to the cached stream that later
  // rounds replay, so the callback must not write to them.
  auto& picture = const_cast<std::vector<uint8_t>&>(stream.frames[index]);
  entries.back() = {nullptr, reinterpret_cast<char*>(picture.data()),
                    static_cast<int32_t>(picture.size()), FERROLINK_BUFFER_PICDATA};
  // The total covers the whole list, start codes included: an SPS of 34 bytes, a PPS of 10 and a
  // picture of 40,000 give 40,044.
  full += entries.back().length;
  DecodeUnit unit{};
  unit.frameNumber = number;
  unit.frameType = stream.key[index] ? 1 : 0;
  unit.fullLength = full;
  unit.bufferList = entries.data();
  // The unit, its list and the parameter set copies are locals, so their pointers are good only
  // during this call. Callers treat a nonzero result as a refusal.
  return record.video_callbacks.on_play(&unit);
}

// (b) The stream path: the play callback on a transport thread, the renderer and the display
// layer's decoder thread. With `lockstep`, each frame waits for the one before to be decoded
// (latency); otherwise each frame goes in as soon as the layer has room for it (at most two wait),
// which keeps the decoder busy (per-frame time).
struct PipelineResult {
  std::vector<double> intervals;  // between consecutive decoded pictures
  std::vector<double> latencies;  // from the play call to the decoded picture
};

// Three parties work together here: the transport thread submits frames, the frame sink stamps
// each decoded picture and wakes that thread, and the calling thread turns the main run loop until
// every frame is decoded or refused.
PipelineResult pipelineDecode(const Stream& stream, CodecType codec, bool lockstep) {
  auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, kWidth, kHeight));
  auto callbacks = std::make_shared<NullCallbacks>();
  auto renderer = VideoDecoderRenderer::create(view, callbacks);
  auto connection =
      std::make_shared<Connection>(StreamConfiguration{kWidth, kHeight, kFps}, renderer, callbacks);
  connection->start();  // no transport is loaded: the callbacks are ours, nothing connects
  const _StreamParams& record = connection->params();

  const size_t count = stream.frames.size();
  // Sized up front and written by the transport thread without the mutex. This works because it is
  // read only after the join.
  std::vector<double> submitted(count, 0);
  std::vector<double> decoded;
  decoded.reserve(count);
  std::mutex mutex;
  std::condition_variable changed;
  renderer->setFrameSink([&](std::shared_ptr<const media::DecodedFrame> frame) {
    if (!frame) return;
    // The time is taken before the lock, so waiting for the mutex does not count as decoding time.
    const double now = base::Clock::realNow();
    std::lock_guard lock(mutex);
    decoded.push_back(now);
    changed.notify_all();
  });

  std::atomic<bool> done{false};
  std::atomic<int> refused{0};
  std::thread transport([&] {
    record.video_callbacks.on_start(codec == CodecType::h264 ? 1 : 256, kWidth, kHeight, kFps);
    for (size_t i = 0; i < count; ++i) {
      {
        // One frame ahead of the decoder: it never waits, and the queue never overflows.
        const size_t waiting = lockstep ? 0 : 1;
        std::unique_lock lock(mutex);
        // For i = 5, lockstep waits until frames 0 to 4 are decoded, while the throughput run
        // needs only four pictures and so submits while one is still outstanding.
        changed.wait(lock, [&] { return decoded.size() + waiting >= i; });
      }
      submitted[i] = base::Clock::realNow();
      if (playFrame(record, stream, i, static_cast<uint32_t>(i + 1)) != 0) refused.fetch_add(1);
    }
    done = true;
  });

  const double deadline = base::Clock::realNow() + 120;
  while (base::Clock::realNow() < deadline) {
    base::RunLoop::main().runOnce(0.0005);
    // Taken only after runOnce returns, so the sink is not held up while the main loop works.
    std::lock_guard lock(mutex);
    if (done && decoded.size() + static_cast<size_t>(refused.load()) >= count) break;
  }
  // The thread uses this function's locals by reference, so it has to end before anything is torn
  // down.
  transport.join();
  // The sink captures `mutex`, `decoded` and `changed` by reference and must be removed before
  // they go out of scope.
  renderer->setFrameSink(nullptr);
  connection->terminate();
  renderer.reset();
  // Turns the main loop for another second so that work posted to it during teardown can run now
  // and not disturb the next round's timing.
  const double drainUntil = base::Clock::realNow() + 1;
  while (base::Clock::realNow() < drainUntil) base::RunLoop::main().runOnce(0.01);

  PipelineResult result;
  std::lock_guard lock(mutex);
  for (size_t i = 1; i < decoded.size(); ++i)
    result.intervals.push_back(decoded[i] - decoded[i - 1]);
  // Pairs by position, which assumes that pictures come out in submission order with none missing.
  // The second bound keeps the index inside `submitted`.
  for (size_t i = 0; i < decoded.size() && i < count; ++i) {
    result.latencies.push_back(decoded[i] - submitted[i]);
  }
  return result;
}

// (c) Up to the screen, in real time.
struct PresentResult {
  // All times here are in seconds; the benchmark converts them to milliseconds when it reports.
  std::vector<double> arrivalToPresented;
  std::vector<double> decodedToPresented;
  std::vector<double> drawTimes;  // the compositor's frames, main thread
  // The transport thread changes this and `refused` without a lock, so they may be read only after
  // it has been joined. `presented` is changed under the mutex.
  size_t submitted = 0;
  size_t refused = 0;
  size_t presented = 0;
  size_t largestQueueDepth = 0;
};

constexpr double kBusyMainSeconds = 0.005;

// Plays the stream at its real frame rate through to the compositor. `extraDecodeSeconds` slows
// every decode, and a `runSeconds` of 0 means one pass over the stream. Without a compositor the
// result stays all zeros.
PresentResult presentDecode(const Stream& stream, CodecType codec, double extraDecodeSeconds,
                            double runSeconds) {
  PresentResult result;
  SDL_Window* sdlWindow = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_HIDDEN);
  std::unique_ptr<desktop::Compositor> compositor = desktop::Compositor::create(sdlWindow);
  if (!compositor) return result;
  compositor->setViewport(desktop::Viewport({1280, 720}, {1280, 720}, {1280, 720}, 1));
  auto window = std::make_shared<ui::Window>(gfx::Rect{0, 0, 1280, 720});
  auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, 1280, 720));
  window->addSubview(view);
  compositor->setWindow(window);
  // A new picture wakes the main loop. Otherwise the loop could sit out its wait, up to 50 ms in
  // the loop below, and that would show up as presentation latency.
  compositor->setFrameArrivalHandler([] { base::RunLoop::main().wakeUp(); });
  auto presenter = std::make_shared<CompositorVideoPresenter>(*compositor);
  VideoPresenter::setShared(presenter);
  // Both callbacks capture `compositor` and `result` by reference, so the pacer has to leave the
  // run loop before the compositor is destroyed.
  auto pacer = std::make_shared<desktop::FramePacer>(
      [&] { return compositor->needsFrame(); },
      [&] {
        const double start = base::Clock::realNow();
        compositor->drawFrame();
        result.drawTimes.push_back(base::Clock::realNow() - start);
      });
  pacer->setFramesPerSecond(kFps);
  base::RunLoop& loop = base::RunLoop::main();
  loop.addSource(pacer);
  // The screen's own work: 5 ms of every frame on the main thread.
  auto busy = base::Timer::create(1.0 / kFps, true, [](base::Timer&) {
    const double until = base::Clock::realNow() + kBusyMainSeconds;
    while (base::Clock::realNow() < until) {
    }
  });
  loop.addTimer(busy);

  auto callbacks = std::make_shared<NullCallbacks>();
  auto renderer = VideoDecoderRenderer::create(view, callbacks);
  auto connection =
      std::make_shared<Connection>(StreamConfiguration{kWidth, kHeight, kFps}, renderer, callbacks);
  connection->start();
  const _StreamParams& record = connection->params();
  std::shared_ptr<media::SampleBufferDisplayLayer> layer = renderer->displayLayer();
  if (extraDecodeSeconds > 0) {
    // Sleeping makes each decode take longer without using up a core that the other threads need.
    layer->setBeforeDecodeForTesting([extraDecodeSeconds] {
      std::this_thread::sleep_for(std::chrono::duration<double>(extraDecodeSeconds));
    });
  }

  std::mutex mutex;
  // Both maps are keyed by the frame number that the transport loop assigns. The sink stores under
  // the picture's timestamp, so a match in the observer depends on that timestamp being the frame
  // number.
  std::map<int64_t, double> arrived;
  std::map<int64_t, double> decoded;
  renderer->setFrameSink([&](std::shared_ptr<const media::DecodedFrame> frame) {
    if (!frame || !frame->presentationTimeStamp) return;
    const double now = base::Clock::realNow();
    std::lock_guard lock(mutex);
    decoded[*frame->presentationTimeStamp] = now;
  });
  compositor->setPresentationObserver([&](const desktop::Compositor::PresentedPicture& picture) {
    if (!picture.frameNumber) return;
    std::lock_guard lock(mutex);
    // Counted before the lookups, so a picture without a recorded arrival or decode time still
    // counts as presented but adds no latency sample.
    ++result.presented;
    auto arrival = arrived.find(*picture.frameNumber);
    auto decode = decoded.find(*picture.frameNumber);
    if (arrival != arrived.end())
      result.arrivalToPresented.push_back(picture.time - arrival->second);
    if (decode != decoded.end()) result.decodedToPresented.push_back(picture.time - decode->second);
  });

  std::atomic<bool> done{false};
  std::thread transport([&] {
    record.video_callbacks.on_start(codec == CodecType::h264 ? 1 : 256, kWidth, kHeight, kFps);
    const double start = base::Clock::realNow();
    // Ten seconds give 600 frames, so a 240-picture stream is replayed two and a half times.
    const size_t frames =
        runSeconds > 0 ? static_cast<size_t>(runSeconds * kFps) : stream.frames.size();
    size_t index = 0;
    for (size_t i = 0; i < frames; ++i) {
      // Due times are counted from the start and not from the previous frame, so delays do not add
      // up: frame 90 is due at 1.5 s however late frame 89 was. A late frame goes out at once.
      const double due = start + static_cast<double>(i) / kFps;
      const double wait = due - base::Clock::realNow();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
      // The number keeps rising while `index` wraps around, so replayed pictures do not overwrite
      // earlier entries in the maps.
      const uint32_t number = static_cast<uint32_t>(i + 1);
      {
        // The arrival is stored before the frame is handed over, so the observer can find it
        // however soon the picture is shown. The lock is released before playFrame, since the sink
        // and the observer take the same mutex.
        std::lock_guard lock(mutex);
        arrived[number] = base::Clock::realNow();
      }
      ++result.submitted;
      if (playFrame(record, stream, index, number) != 0) {
        ++result.refused;
        // The transport answers a refusal with a key frame: the stream's next one stands in.
        do {
          // Steps at least once, then on to the next key frame, wrapping at the end. With key
          // frames at 0 and 120, a refusal at 50 continues at 120 and one at 130 continues at 0.
          // The loop needs at least one key frame in the stream to finish.
          index = (index + 1) % stream.frames.size();
        } while (!stream.key[index]);
      } else {
        index = (index + 1) % stream.frames.size();
      }
    }
    done = true;
  });
  while (!done) loop.runOnce(0.05);
  transport.join();
  // Gives pictures still in flight half a second to be decoded and shown, so that they are counted
  // before the observer is removed.
  const double drainUntil = base::Clock::realNow() + 0.5;
  while (base::Clock::realNow() < drainUntil) loop.runOnce(0.01);

  result.largestQueueDepth = layer->largestQueueDepth();
  layer->setBeforeDecodeForTesting(nullptr);
  // The sink and the observer capture the mutex and the maps by reference, so both are detached
  // before this function returns.
  renderer->setFrameSink(nullptr);
  compositor->setPresentationObserver(nullptr);
  busy->invalidate();
  loop.removeSource(pacer);
  connection->terminate();
  renderer.reset();
  layer.reset();
  const double settleUntil = base::Clock::realNow() + 0.5;
  while (base::Clock::realNow() < settleUntil) loop.runOnce(0.01);
  // Teardown runs against the order of creation: the presenter refers to the compositor and the
  // compositor was built on the window, so each goes before what it depends on.
  VideoPresenter::setShared(nullptr);
  presenter.reset();
  compositor.reset();
  SDL_DestroyWindow(sdlWindow);
  return result;
}

void BM_DecodeToPresent(benchmark::State& state, CodecType codec) {
  // The last argument, 0, keeps a value that is already set in the environment, so a run can still
  // pick another driver.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  base::test::ScopedTempContainer container;
  const Stream& stream = streamFor(codec);
  if (stream.frames.empty()) {
    state.SkipWithError("encoder missing");
    return;
  }
  // SDL counts subsystem starts, so this one is paired with the SDL_QuitSubSystem at the end of
  // the function.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no SDL video");
    return;
  }
  for (auto _ : state) {
    const std::vector<double> plain = plainDecode(stream, codec);
    const PresentResult live = presentDecode(stream, codec, 0, 0);
    // Slower than arrival: each picture takes a frame and a half to decode.
    const PresentResult slow = presentDecode(stream, codec, 1.5 / kFps, 10);
    const double ms = 1000;
    state.counters["decode_median_ms"] = percentile(plain, 0.5) * ms;
    state.counters["decode_p99_ms"] = percentile(plain, 0.99) * ms;
    state.counters["presented_median_ms"] = percentile(live.arrivalToPresented, 0.5) * ms;
    state.counters["presented_p99_ms"] = percentile(live.arrivalToPresented, 0.99) * ms;
    // Subtracting the plain decode time leaves what the path to the screen adds, including the
    // wait for the next drawn frame.
    state.counters["median_over_decode_ms"] =
        (percentile(live.arrivalToPresented, 0.5) - percentile(plain, 0.5)) * ms;
    state.counters["p99_over_decode_p99_ms"] =
        (percentile(live.arrivalToPresented, 0.99) - percentile(plain, 0.99)) * ms;
    state.counters["decoded_to_presented_median_ms"] =
        percentile(live.decodedToPresented, 0.5) * ms;
    state.counters["draw_median_ms"] = percentile(live.drawTimes, 0.5) * ms;
    // `submitted` is 0 when no compositor could be created, and the check avoids dividing by it.
    state.counters["presented_share"] =
        live.submitted ? static_cast<double>(live.presented) / live.submitted : 0;
    state.counters["refused_live"] = static_cast<double>(live.refused);
    state.counters["slow_largest_queue"] = static_cast<double>(slow.largestQueueDepth);
    state.counters["slow_refused"] = static_cast<double>(slow.refused);
    state.counters["slow_presented"] = static_cast<double>(slow.presented);
    state.counters["slow_p99_ms"] = percentile(slow.arrivalToPresented, 0.99) * ms;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_DecodeToDisplay(benchmark::State& state, CodecType codec) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  base::test::ScopedTempContainer container;
  const Stream& stream = streamFor(codec);
  if (stream.frames.empty()) {
    state.SkipWithError("encoder missing");
    return;
  }
  for (auto _ : state) {
    // Interleaved rounds, so that a change in the machine's load falls on both sides.
    std::vector<double> plain;
    PipelineResult throughput;
    PipelineResult lockstep;
    // Ratios within each round, whose median shrugs off rounds disturbed by other work.
    std::vector<double> medianRatios;
    std::vector<double> p99Ratios;
    for (int round = 0; round < kRounds; ++round) {
      std::vector<double> a = plainDecode(stream, codec);
      PipelineResult b = pipelineDecode(stream, codec, false);
      PipelineResult c = pipelineDecode(stream, codec, true);
      // Above 1 means the stream path takes longer per picture than the plain loop: 4.4 ms against
      // 4.0 ms gives 1.1.
      medianRatios.push_back(percentile(b.intervals, 0.5) / percentile(a, 0.5));
      p99Ratios.push_back(percentile(b.intervals, 0.99) / percentile(a, 0.99));
      plain.insert(plain.end(), a.begin(), a.end());
      throughput.intervals.insert(throughput.intervals.end(), b.intervals.begin(),
                                  b.intervals.end());
      lockstep.latencies.insert(lockstep.latencies.end(), c.latencies.begin(), c.latencies.end());
    }

    const double ms = 1000;
    state.counters["stream_Mbps"] = stream.megabitsPerSecond;
    // Each round has one interval fewer than decoded pictures, so one per round is added back: 5 *
    // 239 + 5 = 1200 when all are decoded.
    state.counters["frames_decoded_b"] = static_cast<double>(throughput.intervals.size() + kRounds);
    state.counters["a_plain_median_ms"] = percentile(plain, 0.5) * ms;
    state.counters["a_plain_p99_ms"] = percentile(plain, 0.99) * ms;
    state.counters["b_stream_median_ms"] = percentile(throughput.intervals, 0.5) * ms;
    state.counters["b_stream_p99_ms"] = percentile(throughput.intervals, 0.99) * ms;
    state.counters["ratio_median_b_a"] = percentile(medianRatios, 0.5);
    state.counters["ratio_p99_b_a"] = percentile(p99Ratios, 0.5);
    state.counters["latency_median_ms"] = percentile(lockstep.latencies, 0.5) * ms;
    state.counters["latency_p99_ms"] = percentile(lockstep.latencies, 0.99) * ms;
    state.counters["latency_over_decode_ms"] =
        (percentile(lockstep.latencies, 0.5) - percentile(plain, 0.5)) * ms;
  }
}

// One iteration is enough because the body repeats its own rounds, and the counters are
// overwritten on each pass. Real time is used since much of the work runs on threads other than
// the benchmark's.
BENCHMARK_CAPTURE(BM_DecodeToDisplay, H264_1080p60_20Mbps, CodecType::h264)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeToDisplay, Hevc_1080p60_20Mbps, CodecType::hevc)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_CAPTURE(BM_DecodeToPresent, H264_1080p60_20Mbps, CodecType::h264)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DecodeToPresent, Hevc_1080p60_20Mbps, CodecType::hevc)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace farview
