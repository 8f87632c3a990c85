// Test support: real H.264 and HEVC streams made with libavcodec's encoders, and samples built
// from them the way the renderer builds them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "media/FormatDescription.h"
#include "media/SampleBuffer.h"

namespace media::testing {

struct EncodedStream {
  std::vector<uint8_t> vps;  // HEVC only
  std::vector<uint8_t> sps;
  std::vector<uint8_t> pps;
  // Each frame's units other than parameter sets, in Annex B with 4-byte start codes.
  std::vector<std::vector<uint8_t>> frames;

  std::shared_ptr<const FormatDescription> formatDescription(CodecType codec) const {
    return codec == CodecType::h264
               ? FormatDescription::createFromH264ParameterSets(sps, pps, 4)
               : FormatDescription::createFromHevcParameterSets(vps, sps, pps, 4);
  }
};

class TestEncoder {
 public:
  struct Options {
    int frames = 1;
    AspectRatio sampleAspectRatio;
    uint8_t luma = 128;  // flat picture, changed by one per frame so P frames carry data
    bool tenBit = false;
    // Frames coded ahead of pictures shown before them, so the decoder holds pictures back.
    int bFrames = 0;
  };

  // Returns nothing when the encoder is missing (or lacks 10-bit support when asked).
  static std::optional<EncodedStream> encode(CodecType codec, int width, int height,
                                             Options options) {
    av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics would drown the test output
    const AVCodec* encoder =
        avcodec_find_encoder_by_name(codec == CodecType::h264 ? "libx264" : "libx265");
    if (!encoder) return std::nullopt;
    const AVPixelFormat format = options.tenBit ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    if (!supports(encoder, format)) return std::nullopt;

    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
        avcodec_alloc_context3(encoder), [](AVCodecContext* c) { avcodec_free_context(&c); });
    context->width = width;
    context->height = height;
    context->pix_fmt = format;
    context->time_base = {1, 60};
    context->gop_size = 600;
    context->max_b_frames = options.bFrames;
    context->sample_aspect_ratio = {static_cast<int>(options.sampleAspectRatio.numerator),
                                    static_cast<int>(options.sampleAspectRatio.denominator)};
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    if (options.bFrames == 0) av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    if (codec == CodecType::hevc) {
      const std::string params =
          "log-level=none" + (options.bFrames > 0 ? ":bframes=" + std::to_string(options.bFrames) +
                                                        ":b-adapt=0:lookahead-slices=0"
                                                  : std::string());
      av_opt_set(context->priv_data, "x265-params", params.c_str(), 0);
    }
    if (avcodec_open2(context.get(), encoder, nullptr) < 0) return std::nullopt;

    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return std::nullopt;

    EncodedStream stream;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* p) { av_packet_free(&p); });
    for (int i = 0; i <= options.frames; ++i) {
      if (i < options.frames) {
        fill(*frame, static_cast<uint8_t>(options.luma + i), options.tenBit);
        frame->pts = i;
        if (avcodec_send_frame(context.get(), frame.get()) < 0) return std::nullopt;
      } else {
        avcodec_send_frame(context.get(), nullptr);
      }
      while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
        collect(codec, {packet->data, static_cast<size_t>(packet->size)}, stream);
        av_packet_unref(packet.get());
      }
    }
    if (stream.sps.empty() || stream.pps.empty() || stream.frames.empty()) return std::nullopt;
    return stream;
  }

  // NAL units of an Annex B byte stream (3- or 4-byte start codes), without start codes.
  static std::vector<std::span<const uint8_t>> splitAnnexB(std::span<const uint8_t> bytes) {
    std::vector<std::span<const uint8_t>> units;
    size_t start = SIZE_MAX;
    for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
      if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
      if (start != SIZE_MAX) units.push_back(trimmed(bytes.subspan(start, i - start)));
      start = i + 3;
      i += 2;
    }
    if (start != SIZE_MAX && start < bytes.size()) units.push_back(trimmed(bytes.subspan(start)));
    return units;
  }

  // A sample built as the renderer builds one: the Annex B frame is copied once into a malloc'd
  // buffer that the block buffer takes over; the first unit's length is written over its 4-byte
  // start code, and each further unit gets a separate 4-byte length block in front of its bytes,
  // which stay where they are in the frame buffer. The deallocator (free by default) releases
  // the frame buffer.
  static std::shared_ptr<SampleBuffer> makeSample(std::span<const uint8_t> annexB,
                                                  std::shared_ptr<const FormatDescription> format,
                                                  bool sync,
                                                  BlockBuffer::Deallocator deallocator = nullptr) {
    auto* memory = static_cast<uint8_t*>(std::malloc(annexB.size()));
    std::memcpy(memory, annexB.data(), annexB.size());
    auto block = BlockBuffer::createEmpty();
    const std::span<const uint8_t> frame(memory, annexB.size());
    bool first = true;
    for (std::span<const uint8_t> unit : splitAnnexB(frame)) {
      const size_t offset = static_cast<size_t>(unit.data() - memory);
      const uint8_t length[4] = {
          static_cast<uint8_t>(unit.size() >> 24), static_cast<uint8_t>(unit.size() >> 16),
          static_cast<uint8_t>(unit.size() >> 8), static_cast<uint8_t>(unit.size())};
      if (first) {
        block->appendMemoryBlock(memory, annexB.size(),
                                 deallocator ? deallocator : BlockBuffer::freeDeallocator(),
                                 offset - 4, unit.size() + 4);
        block->replaceDataBytes(length, 0, 4);
        first = false;
      } else {
        const size_t at = block->dataLength();
        block->appendAllocatedBlock(4);
        block->replaceDataBytes(length, at, 4);
        block->appendMemoryBlock(memory, annexB.size(), nullptr, offset, unit.size());
      }
    }
    if (first) std::free(memory);
    auto sample = SampleBuffer::create(block, std::move(format));
    sample->attachments().displayImmediately = true;
    sample->attachments().notSync = !sync;
    sample->attachments().dependsOnOthers = !sync;
    return sample;
  }

 private:
  static bool supports(const AVCodec* encoder, AVPixelFormat format) {
    if (!encoder->pix_fmts) return format == AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
      if (*f == format) return true;
    }
    return false;
  }

  static void fill(AVFrame& frame, uint8_t luma, bool tenBit) {
    av_frame_make_writable(&frame);
    for (int plane = 0; plane < 3; ++plane) {
      const int rows = plane == 0 ? frame.height : (frame.height + 1) / 2;
      const int columns = plane == 0 ? frame.width : (frame.width + 1) / 2;
      const uint8_t value = plane == 0 ? luma : 128;
      for (int y = 0; y < rows; ++y) {
        uint8_t* row = frame.data[plane] + static_cast<ptrdiff_t>(y) * frame.linesize[plane];
        for (int x = 0; x < columns; ++x) {
          if (tenBit) {
            const uint16_t sample = static_cast<uint16_t>(value << 2);
            std::memcpy(row + 2 * x, &sample, 2);
          } else {
            row[x] = value;
          }
        }
      }
    }
  }

  // A following 4-byte start code leaves a zero at the end of the unit before it.
  static std::span<const uint8_t> trimmed(std::span<const uint8_t> unit) {
    while (!unit.empty() && unit.back() == 0) unit = unit.first(unit.size() - 1);
    return unit;
  }

  static void collect(CodecType codec, std::span<const uint8_t> packet, EncodedStream& stream) {
    std::vector<uint8_t> picture;
    for (std::span<const uint8_t> unit : splitAnnexB(packet)) {
      const int type = codec == CodecType::h264 ? (unit[0] & 0x1f) : ((unit[0] >> 1) & 0x3f);
      std::vector<uint8_t> bytes(unit.begin(), unit.end());
      if (codec == CodecType::h264 && type == 7) {
        stream.sps = std::move(bytes);
      } else if (codec == CodecType::h264 && type == 8) {
        stream.pps = std::move(bytes);
      } else if (codec == CodecType::hevc && type == 32) {
        stream.vps = std::move(bytes);
      } else if (codec == CodecType::hevc && type == 33) {
        stream.sps = std::move(bytes);
      } else if (codec == CodecType::hevc && type == 34) {
        stream.pps = std::move(bytes);
      } else {
        picture.insert(picture.end(), {0, 0, 0, 1});
        picture.insert(picture.end(), bytes.begin(), bytes.end());
      }
    }
    if (!picture.empty()) stream.frames.push_back(std::move(picture));
  }
};

}  // namespace media::testing
