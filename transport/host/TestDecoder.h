// Test support: decodes recorded frames with libavcodec, as a client would, to prove that what
// the host sends is a stream a real decoder accepts.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <utility>
#include <vector>

#include "CallbackRecorder.h"

namespace ferrolink::testing {

class TestDecoder {
 public:
  explicit TestDecoder(int videoFormat) {
    const AVCodec* codec = avcodec_find_decoder(
        videoFormat == FERROLINK_VIDEO_FORMAT_H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    context_ = avcodec_alloc_context3(codec);
    context_->thread_count = 1;
    // Report damage instead of hiding it.
    context_->err_recognition = AV_EF_EXPLODE;
    avcodec_open2(context_, codec, nullptr);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~TestDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }
  TestDecoder(const TestDecoder&) = delete;
  TestDecoder& operator=(const TestDecoder&) = delete;

  // Feeds one unit's buffers as one Annex-B packet; returns the sizes of the pictures that came
  // out, and counts units the decoder refused.
  std::vector<std::pair<int, int>> decode(const RecordedFrame& frame) {
    std::vector<uint8_t> bytes;
    for (const auto& b : frame.buffers) bytes.insert(bytes.end(), b.bytes.begin(), b.bytes.end());
    bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = bytes.data();
    packet_->size = static_cast<int>(bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    if (avcodec_send_packet(context_, packet_) < 0) ++errors_;
    std::vector<std::pair<int, int>> sizes = drain();
    packet_->data = nullptr;
    packet_->size = 0;
    return sizes;
  }

  // Flushes the decoder and returns what it still held.
  std::vector<std::pair<int, int>> finish() {
    avcodec_send_packet(context_, nullptr);
    return drain();
  }

  int errors() const { return errors_; }

 private:
  std::vector<std::pair<int, int>> drain() {
    std::vector<std::pair<int, int>> sizes;
    for (;;) {
      int rc = avcodec_receive_frame(context_, frame_);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
      if (rc < 0) {
        ++errors_;
        break;
      }
      if (frame_->decode_error_flags) ++errors_;
      sizes.emplace_back(frame_->width, frame_->height);
      av_frame_unref(frame_);
    }
    return sizes;
  }

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int errors_ = 0;
};

}  // namespace ferrolink::testing
