// The streams the stream-screen benchmark plays: H.264 as raw Annex B files, made once with
// libavcodec (libx264) and kept in the build tree beside the benchmark, and the plain libavcodec
// decode of one that the program is compared against. The cheapest stream there is (CAVLC, no
// deblocking, several slices) beside what hosts' low-latency encoders send: CABAC, deblocking,
// one slice per picture.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "media/VideoDecoder.h"

namespace farview::bench {

constexpr int kStreamWidth = 1920;
constexpr int kStreamHeight = 1080;
constexpr int kStreamFps = 60;
// Ten seconds, a key frame every two: a loop of it shows a desktop-like picture that keeps moving.
constexpr int kStreamFrames = 600;
constexpr int kStreamGop = 120;
constexpr int64_t kStreamBitrate = 20'000'000;

struct StreamKind {
  const char* name;  // the file's name, without its extension
  int width;
  int height;
  int frames;
  int64_t bitrate;
  const char* preset;
  bool oneSlice;  // one slice per picture (the encoder's sliced threads off)
};
// libx264 ultrafast with zerolatency: CAVLC, no deblocking, a slice per encoder thread.
inline constexpr StreamKind kCheapStream{"stream-1080p60", kStreamWidth, kStreamHeight,
                                         kStreamFrames,    kStreamBitrate, "ultrafast", false};
// What a host's low-latency encoder sends: CABAC, deblocking, one slice per picture.
inline constexpr StreamKind kHostStream{
    "stream-1080p60-host", 1920, 1080, kStreamFrames, kStreamBitrate, "veryfast", true};
// The same at 4K: four seconds, since it is slow to make.
inline constexpr StreamKind kHost4kStream{
    "stream-2160p60-host", 3840, 2160, 240, 4 * kStreamBitrate, "superfast", true};

inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index =
      std::min(values.size() - 1, static_cast<size_t>(p * double(values.size() - 1) + 0.5));
  return values[index];
}

// The folder the running benchmark lives in (the build tree's bench folder).
inline std::filesystem::path executableFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

// A desktop-like moving picture with enough detail to use the bitrate: gradients, a moving block
// of noise and scrolling stripes.
inline void drawStreamFrame(AVFrame& frame, int index) {
  av_frame_make_writable(&frame);
  const int width = frame.width;
  const int height = frame.height;
  uint32_t seed = 12345u + static_cast<uint32_t>(index) * 2654435761u;
  const int blockX = (index * 8) % (width - 480);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
    for (int x = 0; x < width; ++x) {
      uint8_t value = static_cast<uint8_t>((x + y + index * 4) & 0xff);
      if (x >= blockX && x < blockX + 480 && y >= 300 && y < 600) {
        seed = seed * 1664525u + 1013904223u;
        value = static_cast<uint8_t>(seed >> 24);
      } else if (((y + index * 3) / 8) % 9 == 0) {
        value = static_cast<uint8_t>(255 - value);
      }
      row[x] = value;
    }
  }
  for (int plane = 1; plane < 3; ++plane) {
    for (int y = 0; y < height / 2; ++y) {
      uint8_t* row = frame.data[plane] + static_cast<ptrdiff_t>(y) * frame.linesize[plane];
      for (int x = 0; x < width / 2; ++x) {
        row[x] = static_cast<uint8_t>(128 + ((x * (plane == 1 ? 1 : -1) + y + index) & 0x3f) - 32);
      }
    }
  }
}

// Encodes the stream into `path` (parameter sets in front of every key frame, no B frames).
inline bool encodeStreamFile(const std::filesystem::path& path, const StreamKind& kind,
                             std::string* error) {
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  if (!encoder) {
    *error = "libavcodec has no libx264 encoder";
    return false;
  }
  AVCodecContext* context = avcodec_alloc_context3(encoder);
  context->width = kind.width;
  context->height = kind.height;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = {1, kStreamFps};
  context->framerate = {kStreamFps, 1};
  context->gop_size = kStreamGop;
  context->max_b_frames = 0;
  context->bit_rate = kind.bitrate;
  context->rc_max_rate = kind.bitrate;
  context->rc_buffer_size = static_cast<int>(kind.bitrate / 2);
  av_opt_set(context->priv_data, "preset", kind.preset, 0);
  av_opt_set(context->priv_data, "tune", "zerolatency", 0);
  if (kind.oneSlice) av_opt_set(context->priv_data, "x264-params", "sliced-threads=0:slices=1", 0);
  if (avcodec_open2(context, encoder, nullptr) < 0) {
    avcodec_free_context(&context);
    *error = "libx264 did not open";
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kind.width;
  frame->height = kind.height;
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  for (int i = 0; i <= kind.frames; ++i) {
    if (i < kind.frames) {
      drawStreamFrame(*frame, i);
      frame->pts = i;
      avcodec_send_frame(context, frame);
    } else {
      avcodec_send_frame(context, nullptr);
    }
    while (avcodec_receive_packet(context, packet) == 0) {
      out.write(reinterpret_cast<const char*>(packet->data), packet->size);
      av_packet_unref(packet);
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  out.close();
  if (!out) *error = "could not write " + path.string();
  return bool(out);
}

// The stream file, made on first use; empty with the reason when it cannot be made.
inline std::filesystem::path streamFile(std::string* error, const StreamKind& kind = kCheapStream) {
  const std::filesystem::path path = executableFolder() / (std::string(kind.name) + ".h264");
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) > 0 && !ec) return path;
  // Made under another name and renamed, so a run cut short never leaves half a file behind.
  const std::filesystem::path partial = path.string() + ".partial-" + std::to_string(getpid());
  if (!encodeStreamFile(partial, kind, error)) {
    std::filesystem::remove(partial, ec);
    return {};
  }
  std::filesystem::rename(partial, path, ec);
  if (ec) {
    *error = ec.message();
    return {};
  }
  return path;
}

// The file cut into pictures by libavcodec's own parser, as a player reads it.
inline std::vector<std::vector<uint8_t>> accessUnits(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  std::vector<std::vector<uint8_t>> units;
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (!parser || !context) return units;
  bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const uint8_t* data = bytes.data();
  int left = static_cast<int>(bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
  for (;;) {
    uint8_t* out = nullptr;
    int outSize = 0;
    const int used = av_parser_parse2(parser, context, &out, &outSize, data, left, AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, 0);
    data += used;
    left -= used;
    if (outSize > 0) units.emplace_back(out, out + outSize);
    if (left == 0 && outSize == 0 && used == 0) break;
  }
  av_parser_close(parser);
  avcodec_free_context(&context);
  return units;
}

// Plain libavcodec on the file with the program's decoder settings (same threads): one picture in,
// one out, per picture, fed in real time at the stream's rate. Seconds per picture.
inline std::vector<double> plainDecodeTimes(const std::vector<std::vector<uint8_t>>& units) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  media::VideoDecoder::configureForLowLatency(context);
  std::vector<double> times;
  if (avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return times;
  }
  std::vector<std::vector<uint8_t>> padded;
  for (const auto& unit : units) {
    padded.emplace_back(unit);
    padded.back().resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const double start = base::Clock::realNow();
  for (size_t i = 0; i < padded.size(); ++i) {
    const double due = start + double(i) / kStreamFps;
    const double wait = due - base::Clock::realNow();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    const double begin = base::Clock::realNow();
    packet->data = padded[i].data();
    packet->size = static_cast<int>(units[i].size());
    avcodec_send_packet(context, packet);
    const bool got = avcodec_receive_frame(context, frame) == 0;
    const double end = base::Clock::realNow();
    if (got) {
      times.push_back(end - begin);
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return times;
}

}  // namespace farview::bench
