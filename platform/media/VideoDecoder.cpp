#include "media/VideoDecoder.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/FfmpegLibraries.h"

namespace media {

static_assert(VideoDecoder::kInputPadding >= AV_INPUT_BUFFER_PADDING_SIZE);

namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

// Keeps a sample's memory alive for as long as the decoder refers to a packet made from it.
void releaseSampleData(void* opaque, uint8_t*) {
  delete static_cast<std::shared_ptr<const BlockBuffer>*>(opaque);
}

std::string describeAvError(int status) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(status, text, sizeof text);
  return text;
}

DecodeError makeError(DecodeError::Code code, int status, std::string what) {
  if (status != 0) what += ": " + describeAvError(status);
  return {code, status, std::move(what)};
}

// Walks a block buffer's data front to back, across blocks, never past the end.
class BlockCursor {
 public:
  explicit BlockCursor(const BlockBuffer& buffer)
      : buffer_(buffer), remaining_(buffer.dataLength()) {}

  size_t remaining() const { return remaining_; }

  // Copies (or, with a null destination, skips) count bytes; false past the end.
  bool read(uint8_t* destination, size_t count) {
    if (count > remaining_) return false;
    remaining_ -= count;
    while (count > 0) {
      const std::span<const uint8_t> block = buffer_.block(blockIndex_);
      const size_t take = std::min(count, block.size() - offset_);
      if (destination) {
        std::memcpy(destination, block.data() + offset_, take);
        destination += take;
      }
      count -= take;
      offset_ += take;
      if (offset_ == block.size()) {
        ++blockIndex_;
        offset_ = 0;
      }
    }
    return true;
  }

 private:
  const BlockBuffer& buffer_;
  size_t remaining_;
  size_t blockIndex_ = 0;
  size_t offset_ = 0;
};

// Reads the big-endian length field in front of a NAL unit.
bool readLength(BlockCursor& cursor, int fieldSize, size_t& length) {
  uint8_t field[4] = {};
  if (!cursor.read(field, static_cast<size_t>(fieldSize))) return false;
  length = 0;
  for (int i = 0; i < fieldSize; ++i) length = (length << 8) | field[i];
  return true;
}

ColorMatrix matrixOf(const AVFrame& frame) {
  switch (frame.colorspace) {
    case AVCOL_SPC_BT709:
      return ColorMatrix::bt709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC:
      return ColorMatrix::bt601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return ColorMatrix::bt2020;
    default:
      // Unsignalled: what players assume, by picture size.
      return frame.height >= 720 ? ColorMatrix::bt709 : ColorMatrix::bt601;
  }
}

pid_t currentThread() { return pid_t(syscall(SYS_gettid)); }

// A thread's time on a core and waiting for one (ns), from the scheduler.
std::optional<double> scheduledSeconds(pid_t thread) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(thread));
  FILE* file = std::fopen(path, "re");
  if (!file) return std::nullopt;
  unsigned long long running = 0, waiting = 0;
  const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
  std::fclose(file);
  if (read != 2) return std::nullopt;
  return double(running + waiting) * 1e-9;
}

// The threads of this process now.
std::vector<pid_t> processThreads() {
  std::vector<pid_t> threads;
  if (DIR* folder = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(folder)) {
      if (entry->d_name[0] != '.') threads.push_back(pid_t(std::atoi(entry->d_name)));
    }
    closedir(folder);
  }
  std::sort(threads.begin(), threads.end());
  return threads;
}

}  // namespace

struct VideoDecoder::Threads {
  // The caller's, and those libavcodec started for frame threads.
  std::vector<pid_t> decoding;
  std::map<pid_t, double> lastRead;
  double total = 0;
};

// Nothing of FFmpeg is touched before the first open(), which finds out whether it can be.
VideoDecoder::VideoDecoder() : threads_(std::make_unique<Threads>()) {}

VideoDecoder::~VideoDecoder() {
  close();
  if (packet_) av_packet_free(&packet_);
  if (frame_) av_frame_free(&frame_);
  if (scaler_) sws_freeContext(scaler_);
}

void VideoDecoder::configureForLowLatency(AVCodecContext* context) {
  configure(context, {});
}

void VideoDecoder::configure(AVCodecContext* context, const DecodeMode& mode) {
  if (mode.frameThreads > 0) {
    // Low delay would turn frame threads off.
    context->thread_type = FF_THREAD_FRAME;
    context->thread_count = mode.frameThreads;
    context->flags &= ~AV_CODEC_FLAG_LOW_DELAY;
  } else {
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = 0;  // one per core
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  }
  applyFast(context, mode.fast);
}

// Both are read per picture, so they may change on an open decoder.
void VideoDecoder::applyFast(AVCodecContext* context, bool fast) {
  context->skip_loop_filter = fast ? AVDISCARD_NONKEY : AVDISCARD_DEFAULT;
  if (fast) {
    context->flags2 |= AV_CODEC_FLAG2_FAST;
  } else {
    context->flags2 &= ~AV_CODEC_FLAG2_FAST;
  }
}

void VideoDecoder::setMode(const DecodeMode& mode) {
  wantedMode_ = mode;
  if (mode.fast == mode_.fast) return;
  mode_.fast = mode.fast;
  if (context_) applyFast(context_, mode_.fast);
}

std::optional<double> VideoDecoder::threadSeconds() {
  Threads& threads = *threads_;
  const pid_t caller = currentThread();
  if (std::find(threads.decoding.begin(), threads.decoding.end(), caller) ==
      threads.decoding.end()) {
    threads.decoding.push_back(caller);
  }
  bool known = false;
  for (auto it = threads.decoding.begin(); it != threads.decoding.end();) {
    const std::optional<double> seconds = scheduledSeconds(*it);
    if (!seconds) {
      // Gone with a closed decoder: its last reading stands.
      threads.lastRead.erase(*it);
      it = threads.decoding.erase(it);
      continue;
    }
    if (*it == caller) known = true;
    auto [last, first] = threads.lastRead.try_emplace(*it, *seconds);
    // Counted from the first reading; a number the system gave again starts afresh.
    if (!first && *seconds >= last->second) threads.total += *seconds - last->second;
    last->second = *seconds;
    ++it;
  }
  if (!known) return std::nullopt;
  return threads.total;
}

void VideoDecoder::close() {
  // The time libavcodec's threads spent up to now, before they go.
  if (context_ && mode_.frameThreads > 0) threadSeconds();
  if (context_) avcodec_free_context(&context_);
  format_.reset();
  waitingForSync_ = true;
}

void VideoDecoder::flush() {
  if (context_) avcodec_flush_buffers(context_);
  waitingForSync_ = true;
}

void VideoDecoder::drainAndFlush(std::vector<std::shared_ptr<const DecodedFrame>>& frames) {
  // Slice threads hold nothing back.
  if (mode_.frameThreads > 0) drain(frames);
  flush();
}

std::optional<DecodeError> VideoDecoder::open(
    const std::shared_ptr<const FormatDescription>& format) {
  close();
  if (const auto missing = ffmpeg::decodingUnavailable()) {
    return makeError(DecodeError::Code::decoderUnavailable, 0, "no decoder: " + *missing);
  }
  if (!packet_) packet_ = av_packet_alloc();
  if (!frame_) frame_ = av_frame_alloc();
  if (!packet_ || !frame_) {
    return makeError(DecodeError::Code::decoderUnavailable, 0, "out of memory");
  }
  const AVCodecID id = format->codecType() == CodecType::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return makeError(DecodeError::Code::decoderUnavailable, 0, "no decoder");
  context_ = avcodec_alloc_context3(codec);
  if (!context_) return makeError(DecodeError::Code::decoderUnavailable, 0, "out of memory");
  mode_ = wantedMode_;
  configure(context_, mode_);
  // Report damage instead of concealing it, so a corrupt stream fails the layer and the renderer
  // asks for a new key frame rather than showing smeared pictures.
  context_->err_recognition |= AV_EF_EXPLODE;

  // The parameter sets go in as an Annex B header, which both decoders accept as extradata.
  size_t size = 0;
  for (const auto& set : format->parameterSets()) size += sizeof kStartCode + set.size();
  context_->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!context_->extradata) {
    close();
    return makeError(DecodeError::Code::decoderUnavailable, 0, "out of memory");
  }
  context_->extradata_size = static_cast<int>(size);
  uint8_t* out = context_->extradata;
  for (const auto& set : format->parameterSets()) {
    out = std::copy(std::begin(kStartCode), std::end(kStartCode), out);
    out = std::copy(set.begin(), set.end(), out);
  }

  // Frame threads are libavcodec's own: the ones that opening starts.
  const std::vector<pid_t> before = mode_.frameThreads > 0 ? processThreads() : std::vector<pid_t>{};
  const int status = avcodec_open2(context_, codec, nullptr);
  if (mode_.frameThreads > 0) {
    for (pid_t thread : processThreads()) {
      if (!std::binary_search(before.begin(), before.end(), thread)) {
        // New: all they spend is decoding.
        threads_->decoding.push_back(thread);
        threads_->lastRead[thread] = 0;
      }
    }
  }
  if (status < 0) {
    close();
    return makeError(DecodeError::Code::decoderUnavailable, status, "cannot open decoder");
  }
  format_ = format;
  waitingForSync_ = true;
  return std::nullopt;
}

// The decoder wants one contiguous, padded Annex B packet, so the length-framed units are written
// out once, each behind a start code. Lengths are checked before anything is written.
std::optional<DecodeError> VideoDecoder::fillPacket(const SampleBuffer& sample) {
  av_packet_unref(packet_);
  if (const std::span<const uint8_t> annexB = sample.annexBData(); !annexB.empty()) {
    // In place: the packet refers to the sample's own memory, padding included.
    if (annexB.size() > static_cast<size_t>(INT32_MAX - kInputPadding)) {
      return makeError(DecodeError::Code::malformedSample, 0, "sample too large");
    }
    auto* owner = new std::shared_ptr<const BlockBuffer>(sample.dataBuffer());
    packet_->buf =
        av_buffer_create(const_cast<uint8_t*>(annexB.data()), annexB.size() + kInputPadding,
                         releaseSampleData, owner, AV_BUFFER_FLAG_READONLY);
    if (!packet_->buf) {
      delete owner;
      return makeError(DecodeError::Code::decodeFailed, AVERROR(ENOMEM), "cannot wrap sample");
    }
    packet_->data = const_cast<uint8_t*>(annexB.data());
    packet_->size = static_cast<int>(annexB.size());
    packet_->pts = sample.presentationTimeStamp().value_or(AV_NOPTS_VALUE);
    if (!sample.attachments().notSync) packet_->flags |= AV_PKT_FLAG_KEY;
    return std::nullopt;
  }

  const BlockBuffer& data = *sample.dataBuffer();
  const int fieldSize = format_->nalUnitHeaderLength();

  size_t packetSize = 0;
  BlockCursor measure(data);
  while (measure.remaining() > 0) {
    size_t length = 0;
    if (!readLength(measure, fieldSize, length) || !measure.read(nullptr, length)) {
      return makeError(DecodeError::Code::malformedSample, 0,
                       "NAL unit lengths exceed the sample's data");
    }
    if (length > 0) packetSize += sizeof kStartCode + length;
  }
  if (packetSize > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    return makeError(DecodeError::Code::malformedSample, 0, "sample too large");
  }

  if (const int status = av_new_packet(packet_, static_cast<int>(packetSize)); status < 0) {
    return makeError(DecodeError::Code::decodeFailed, status, "cannot allocate packet");
  }
  uint8_t* out = packet_->data;
  BlockCursor copy(data);
  while (copy.remaining() > 0) {
    size_t length = 0;
    readLength(copy, fieldSize, length);
    if (length == 0) continue;
    std::memcpy(out, kStartCode, sizeof kStartCode);
    copy.read(out + sizeof kStartCode, length);
    out += sizeof kStartCode + length;
  }
  packet_->pts = sample.presentationTimeStamp().value_or(AV_NOPTS_VALUE);
  if (!sample.attachments().notSync) packet_->flags |= AV_PKT_FLAG_KEY;
  return std::nullopt;
}

std::optional<DecodeError> VideoDecoder::decode(
    const SampleBuffer& sample, std::vector<std::shared_ptr<const DecodedFrame>>& frames) {
  const auto& format = sample.formatDescription();
  const bool newThreads =
      wantedMode_.frameThreads != mode_.frameThreads && !sample.attachments().notSync;
  openedInLastDecode_ = false;
  if (!context_ || newThreads || (format_ != format && !(*format_ == *format))) {
    // A new size, codec or thread mode: the old decoder's last pictures come first.
    drain(frames);
    openedInLastDecode_ = true;
    if (auto error = open(format)) return error;
  }
  if (waitingForSync_ && sample.attachments().notSync) return std::nullopt;
  if (auto error = fillPacket(sample)) return error;
  if (packet_->size == 0) return std::nullopt;  // no NAL units: nothing to decode
  waitingForSync_ = false;

  const int status = avcodec_send_packet(context_, packet_);
  av_packet_unref(packet_);
  if (status < 0) return makeError(DecodeError::Code::decodeFailed, status, "decoding failed");
  return receiveFrames(frames);
}

void VideoDecoder::drain(std::vector<std::shared_ptr<const DecodedFrame>>& frames) {
  if (!context_ || waitingForSync_) return;
  if (avcodec_send_packet(context_, nullptr) < 0) return;
  // Whatever a damaged end of stream yields is dropped with the decoder.
  std::vector<std::shared_ptr<const DecodedFrame>> drained;
  if (!receiveFrames(drained)) frames.insert(frames.end(), drained.begin(), drained.end());
}

std::optional<DecodeError> VideoDecoder::receiveFrames(
    std::vector<std::shared_ptr<const DecodedFrame>>& frames) {
  while (true) {
    const int status = avcodec_receive_frame(context_, frame_);
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return std::nullopt;
    if (status < 0) return makeError(DecodeError::Code::decodeFailed, status, "decoding failed");
    DecodeError error;
    auto decoded = wrap(frame_, error);
    av_frame_unref(frame_);
    if (!decoded) return error;
    frames.push_back(std::move(decoded));
  }
}

// 8-bit 4:2:0 pictures are passed on by reference; anything else (10-bit, 4:2:2, 4:4:4) is
// converted once, since the compositor only draws 8-bit 4:2:0.
std::shared_ptr<const DecodedFrame> VideoDecoder::wrap(AVFrame* source, DecodeError& error) {
  const auto format = static_cast<AVPixelFormat>(source->format);
  AVFrame* picture = nullptr;
  if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P) {
    picture = av_frame_clone(source);
  } else {
    scaler_ = sws_getCachedContext(scaler_, source->width, source->height, format, source->width,
                                   source->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
    picture = av_frame_alloc();
    if (scaler_ && picture) {
      picture->format = AV_PIX_FMT_YUV420P;
      picture->width = source->width;
      picture->height = source->height;
      if (av_frame_get_buffer(picture, 0) < 0 || av_frame_copy_props(picture, source) < 0 ||
          sws_scale(scaler_, source->data, source->linesize, 0, source->height, picture->data,
                    picture->linesize) != source->height) {
        av_frame_free(&picture);
      }
    } else {
      av_frame_free(&picture);
    }
    if (!picture) {
      const char* name = av_get_pix_fmt_name(format);
      error =
          makeError(DecodeError::Code::conversionFailed, 0,
                    std::string("cannot convert pictures of format ") + (name ? name : "unknown"));
      return nullptr;
    }
  }
  if (!picture) {
    error = makeError(DecodeError::Code::decodeFailed, 0, "out of memory");
    return nullptr;
  }

  auto decoded = std::make_shared<DecodedFrame>();
  decoded->dimensions = {picture->width, picture->height};
  const int chromaWidth = (picture->width + 1) / 2;
  const int chromaHeight = (picture->height + 1) / 2;
  for (int i = 0; i < 3; ++i) {
    decoded->planes[i] = {picture->data[i], picture->linesize[i],
                          i == 0 ? picture->width : chromaWidth,
                          i == 0 ? picture->height : chromaHeight};
  }
  if (picture->sample_aspect_ratio.num > 0 && picture->sample_aspect_ratio.den > 0) {
    decoded->sampleAspectRatio =
        AspectRatio::fromIndicator(255, static_cast<uint32_t>(picture->sample_aspect_ratio.num),
                                   static_cast<uint32_t>(picture->sample_aspect_ratio.den));
  }
  decoded->fullRange = format == AV_PIX_FMT_YUVJ420P || source->color_range == AVCOL_RANGE_JPEG;
  decoded->colorMatrix = matrixOf(*source);
  if (source->pts != AV_NOPTS_VALUE) decoded->presentationTimeStamp = source->pts;
  decoded->storage = std::shared_ptr<AVFrame>(picture, [](AVFrame* f) { av_frame_free(&f); });
  return decoded;
}

}  // namespace media
