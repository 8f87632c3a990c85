#include "VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <ferrolink/ferrolink.h>

#include <algorithm>

#include "AnnexB.h"

namespace ferrolink {
namespace {

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

VideoEncoder::~VideoEncoder() { close(); }

void VideoEncoder::close() {
  avcodec_free_context(&context_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  lastSets_.clear();
}

bool VideoEncoder::open(const Settings& settings, std::string* error) {
  close();
  settings_ = settings;
  const char* name = settings.codec == Codec::Hevc ? "libx265" : "libx264";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) {
    *error = std::string("no ") + name + " encoder in libavcodec";
    return false;
  }
  context_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!context_ || !frame_ || !packet_) {
    *error = "out of memory";
    close();
    return false;
  }
  int64_t bitrate = int64_t(settings.bitrateKbps) * 1000;
  context_->width = settings.width;
  context_->height = settings.height;
  context_->pix_fmt = AV_PIX_FMT_YUV420P;
  context_->time_base = AVRational{1, settings.fps};
  context_->framerate = AVRational{settings.fps, 1};
  context_->max_b_frames = 0;
  context_->bit_rate = bitrate;
  context_->rc_max_rate = bitrate;
  // A buffer of two frames keeps every frame close to its share of the rate: low delay.
  context_->rc_buffer_size = static_cast<int>(std::max<int64_t>(bitrate * 2 / settings.fps, 8000));
  // Small pictures gain nothing from threads; larger ones get two, to stay light beside the app.
  int threads = int64_t(settings.width) * settings.height > 640 * 480 ? 2 : 1;
  context_->thread_count = threads;
  av_opt_set(context_->priv_data, "preset", "ultrafast", 0);
  av_opt_set(context_->priv_data, "tune", "zerolatency", 0);
  av_opt_set_int(context_->priv_data, "forced-idr", 1, 0);
  // Key frames come only on request: at the start, after a refused or lost frame, and on a
  // change of settings. The receiver resets its zoom on each one.
  if (settings.codec == Codec::Hevc) {
    std::string params =
        "keyint=-1:scenecut=0:repeat-headers=1:log-level=error:frame-threads=1:"
        "pools=" +
        std::to_string(threads);
    av_opt_set(context_->priv_data, "x265-params", params.c_str(), 0);
  } else {
    av_opt_set(context_->priv_data, "x264-params",
               "keyint=infinite:scenecut=0:repeat-headers=1:log=-1", 0);
  }
  if (int rc = avcodec_open2(context_, codec, nullptr); rc < 0) {
    *error = std::string("cannot open ") + name + ": " + avError(rc);
    close();
    return false;
  }
  frame_->format = AV_PIX_FMT_YUV420P;
  frame_->width = settings.width;
  frame_->height = settings.height;
  if (int rc = av_frame_get_buffer(frame_, 0); rc < 0) {
    *error = "cannot allocate a picture: " + avError(rc);
    close();
    return false;
  }
  scaler_ =
      sws_getContext(settings.width, settings.height, AV_PIX_FMT_BGR0, settings.width,
                     settings.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler_) {
    *error = "cannot convert pictures to YUV";
    close();
    return false;
  }
  pts_ = 0;
  firstFrame_ = true;
  return true;
}

uint32_t VideoEncoder::bufferTypeOf(std::span<const uint8_t> unit) const {
  if (unit.empty()) return 0;
  if (settings_.codec == Codec::Hevc) {
    switch ((unit[0] >> 1) & 0x3f) {
      case 32:
        return FERROLINK_BUFFER_VPS;
      case 33:
        return FERROLINK_BUFFER_SPS;
      case 34:
        return FERROLINK_BUFFER_PPS;
      default:
        return 0;
    }
  }
  switch (unit[0] & 0x1f) {
    case 7:
      return FERROLINK_BUFFER_SPS;
    case 8:
      return FERROLINK_BUFFER_PPS;
    default:
      return 0;
  }
}

bool VideoEncoder::encode(const uint8_t* bgrx, int stride, bool forceKey, Frame* out) {
  if (!context_) return false;
  if (av_frame_make_writable(frame_) < 0) return false;
  const uint8_t* source[1] = {bgrx};
  int sourceStride[1] = {stride};
  sws_scale(scaler_, source, sourceStride, 0, settings_.height, frame_->data, frame_->linesize);
  frame_->pts = pts_++;
  frame_->pict_type = forceKey || firstFrame_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  firstFrame_ = false;
  if (avcodec_send_frame(context_, frame_) < 0) return false;
  if (avcodec_receive_packet(context_, packet_) < 0) return false;

  out->key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
  out->parameterSets.clear();
  out->picture.clear();
  std::vector<ParameterSet> sets;
  for (auto unit : splitAnnexB({packet_->data, static_cast<size_t>(packet_->size)})) {
    if (uint32_t type = bufferTypeOf(unit); type != 0) {
      ParameterSet set{type, {}};
      appendUnit(&set.data, unit);
      sets.push_back(std::move(set));
    } else {
      appendUnit(&out->picture, unit);
    }
  }
  av_packet_unref(packet_);
  if (!sets.empty()) lastSets_ = std::move(sets);
  if (out->key) {
    // Video parameter set first, then sequence, then picture parameter sets.
    out->parameterSets = lastSets_;
    std::stable_sort(out->parameterSets.begin(), out->parameterSets.end(),
                     [](const ParameterSet& a, const ParameterSet& b) {
                       auto rank = [](uint32_t t) { return t == FERROLINK_BUFFER_VPS ? 0u : t; };
                       return rank(a.bufferType) < rank(b.bufferType);
                     });
  }
  return !out->picture.empty();
}

std::vector<std::span<const uint8_t>> VideoEncoder::splitAnnexB(std::span<const uint8_t> stream) {
  std::vector<std::span<const uint8_t>> units;
  size_t n = stream.size();
  size_t start = SIZE_MAX;
  auto finish = [&](size_t end) {
    if (start == SIZE_MAX) return;
    while (end > start && stream[end - 1] == 0) --end;
    if (end > start) units.push_back(stream.subspan(start, end - start));
  };
  for (size_t i = 0; i + 2 < n;) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      finish(i);
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  finish(n);
  return units;
}

}  // namespace ferrolink
