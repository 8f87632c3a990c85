#include "media/FfmpegLibraries.h"

#include <atomic>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace media::ffmpeg {

// Each library by the name of the ABI its headers describe: the program reads their structures
// (frames, codec contexts) directly, so only that version will do. Never destroyed: decoder and
// audio threads may call in while the program exits.
base::LazyLibrary& avcodec() {
  static auto& lib =
      *new base::LazyLibrary("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
  return lib;
}

base::LazyLibrary& avutil() {
  static auto& lib = *new base::LazyLibrary("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
  return lib;
}

base::LazyLibrary& swscale() {
  static auto& lib =
      *new base::LazyLibrary("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR));
  return lib;
}

base::LazyLibrary& swresample() {
  static auto& lib =
      *new base::LazyLibrary("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR));
  return lib;
}

namespace {

// A stream shows no error of its own for these: stderr says why, once a run for each.
std::optional<std::string> sayOnce(std::optional<std::string> missing, std::atomic<bool>& said,
                                   const char* what) {
  if (missing && !said.exchange(true)) {
    std::fprintf(stderr, "farview: media: %s: %s\n", what, missing->c_str());
  }
  return missing;
}

}  // namespace

std::optional<std::string> decodingUnavailable() {
  static std::atomic<bool> said{false};
  return sayOnce(base::LazyLibrary::loadAll({&avutil(), &avcodec(), &swscale()}), said,
                 "no video can be decoded");
}

std::optional<std::string> scalingUnavailable() {
  static std::atomic<bool> said{false};
  return sayOnce(base::LazyLibrary::loadAll({&avutil(), &swscale()}), said,
                 "no picture can be scaled");
}

std::optional<std::string> resamplingUnavailable() {
  static std::atomic<bool> said{false};
  return sayOnce(base::LazyLibrary::loadAll({&avutil(), &swresample()}), said,
                 "sound plays at the host's pace, unresampled");
}

}  // namespace media::ffmpeg

using media::ffmpeg::avcodec;
using media::ffmpeg::avutil;
using media::ffmpeg::swresample;
using media::ffmpeg::swscale;

// libavcodec
FARVIEW_LAZY_FORWARD(avcodec(), const AVCodec*, avcodec_find_decoder, (AVCodecID id), (id))
FARVIEW_LAZY_FORWARD(avcodec(), AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec),
                     (codec))
FARVIEW_LAZY_FORWARD(avcodec(), int, avcodec_open2,
                     (AVCodecContext * context, const AVCodec* codec, AVDictionary** options),
                     (context, codec, options))
FARVIEW_LAZY_FORWARD(avcodec(), void, avcodec_free_context, (AVCodecContext * *context), (context))
FARVIEW_LAZY_FORWARD(avcodec(), void, avcodec_flush_buffers, (AVCodecContext * context), (context))
FARVIEW_LAZY_FORWARD(avcodec(), int, avcodec_send_packet,
                     (AVCodecContext * context, const AVPacket* packet), (context, packet))
FARVIEW_LAZY_FORWARD(avcodec(), int, avcodec_receive_frame,
                     (AVCodecContext * context, AVFrame* frame), (context, frame))
FARVIEW_LAZY_FORWARD(avcodec(), AVPacket*, av_packet_alloc, (), ())
FARVIEW_LAZY_FORWARD(avcodec(), void, av_packet_free, (AVPacket * *packet), (packet))
FARVIEW_LAZY_FORWARD(avcodec(), void, av_packet_unref, (AVPacket * packet), (packet))
FARVIEW_LAZY_FORWARD(avcodec(), int, av_new_packet, (AVPacket * packet, int size), (packet, size))

// libavutil
FARVIEW_LAZY_FORWARD(avutil(), AVBufferRef*, av_buffer_create,
                     (uint8_t * data, size_t size, void (*free)(void*, uint8_t*), void* opaque,
                      int flags),
                     (data, size, free, opaque, flags))
FARVIEW_LAZY_FORWARD(avutil(), void*, av_mallocz, (size_t size), (size))
FARVIEW_LAZY_FORWARD(avutil(), int, av_strerror, (int number, char* text, size_t size),
                     (number, text, size))
FARVIEW_LAZY_FORWARD(avutil(), AVFrame*, av_frame_alloc, (), ())
FARVIEW_LAZY_FORWARD(avutil(), AVFrame*, av_frame_clone, (const AVFrame* frame), (frame))
FARVIEW_LAZY_FORWARD(avutil(), void, av_frame_free, (AVFrame * *frame), (frame))
FARVIEW_LAZY_FORWARD(avutil(), void, av_frame_unref, (AVFrame * frame), (frame))
FARVIEW_LAZY_FORWARD(avutil(), int, av_frame_get_buffer, (AVFrame * frame, int align),
                     (frame, align))
FARVIEW_LAZY_FORWARD(avutil(), int, av_frame_copy_props, (AVFrame * to, const AVFrame* from),
                     (to, from))
FARVIEW_LAZY_FORWARD(avutil(), const char*, av_get_pix_fmt_name, (AVPixelFormat format), (format))
FARVIEW_LAZY_FORWARD(avutil(), int, av_opt_set_int,
                     (void* object, const char* name, int64_t value, int flags),
                     (object, name, value, flags))
FARVIEW_LAZY_FORWARD(avutil(), int, av_opt_set_sample_fmt,
                     (void* object, const char* name, AVSampleFormat value, int flags),
                     (object, name, value, flags))
FARVIEW_LAZY_FORWARD(avutil(), void, av_channel_layout_default,
                     (AVChannelLayout * layout, int channels), (layout, channels))
FARVIEW_LAZY_FORWARD(avutil(), void, av_channel_layout_uninit, (AVChannelLayout * layout), (layout))

// libswscale
FARVIEW_LAZY_FORWARD(swscale(), SwsContext*, sws_alloc_context, (), ())
FARVIEW_LAZY_FORWARD(swscale(), int, sws_init_context,
                     (SwsContext * context, SwsFilter* source, SwsFilter* destination),
                     (context, source, destination))
FARVIEW_LAZY_FORWARD(swscale(), void, sws_freeContext, (SwsContext * context), (context))
FARVIEW_LAZY_FORWARD(swscale(), SwsContext*, sws_getCachedContext,
                     (SwsContext * context, int sourceWidth, int sourceHeight,
                      AVPixelFormat sourceFormat, int width, int height, AVPixelFormat format,
                      int flags, SwsFilter* sourceFilter, SwsFilter* filter, const double* param),
                     (context, sourceWidth, sourceHeight, sourceFormat, width, height, format,
                      flags, sourceFilter, filter, param))
FARVIEW_LAZY_FORWARD(swscale(), int, sws_scale,
                     (SwsContext * context, const uint8_t* const source[], const int sourceStride[],
                      int sliceY, int sliceHeight, uint8_t* const destination[],
                      const int destinationStride[]),
                     (context, source, sourceStride, sliceY, sliceHeight, destination,
                      destinationStride))
FARVIEW_LAZY_FORWARD(swscale(), const int*, sws_getCoefficients, (int colorspace), (colorspace))
FARVIEW_LAZY_FORWARD(swscale(), int, sws_setColorspaceDetails,
                     (SwsContext * context, const int inverse[4], int sourceRange,
                      const int table[4], int range, int brightness, int contrast, int saturation),
                     (context, inverse, sourceRange, table, range, brightness, contrast,
                      saturation))

// libswresample
FARVIEW_LAZY_FORWARD(swresample(), int, swr_alloc_set_opts2,
                     (SwrContext * *context, AVChannelLayout* outLayout, AVSampleFormat outFormat,
                      int outRate, AVChannelLayout* inLayout, AVSampleFormat inFormat, int inRate,
                      int logOffset, void* logContext),
                     (context, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset,
                      logContext))
FARVIEW_LAZY_FORWARD(swresample(), int, swr_init, (SwrContext * context), (context))
FARVIEW_LAZY_FORWARD(swresample(), void, swr_free, (SwrContext * *context), (context))
FARVIEW_LAZY_FORWARD(swresample(), int64_t, swr_get_delay, (SwrContext * context, int64_t base),
                     (context, base))
FARVIEW_LAZY_FORWARD(swresample(), int, swr_get_out_samples, (SwrContext * context, int samples),
                     (context, samples))
FARVIEW_LAZY_FORWARD(swresample(), int, swr_set_compensation,
                     (SwrContext * context, int delta, int distance), (context, delta, distance))
FARVIEW_LAZY_FORWARD(swresample(), int, swr_convert,
                     (SwrContext * context, uint8_t** out, int outCount, const uint8_t** in,
                      int inCount),
                     (context, out, outCount, in, inCount))
