// Encodes the host's pictures with libavcodec (libx264 or libx265) for the lowest latency: no
// B-frames, no look-ahead, one packet out per picture in, and key frames only when asked for.
// Each packet is split into its NAL units, parameter sets apart from the picture data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace ferrolink {

class VideoEncoder {
 public:
  enum class Codec { H264, Hevc };

  struct Settings {
    Codec codec = Codec::H264;
    int width = 1280;
    int height = 720;
    int fps = 60;
    int bitrateKbps = 8000;
  };

  struct ParameterSet {
    uint32_t bufferType;        // 3 VPS, 1 SPS, 2 PPS
    std::vector<uint8_t> data;  // with its 4-byte start code
  };

  struct Frame {
    bool key = false;
    std::vector<ParameterSet> parameterSets;  // on key frames: VPS (HEVC), SPS, PPS in order
    std::vector<uint8_t> picture;             // the other units, each after a 4-byte start code
  };

  VideoEncoder() = default;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;
  ~VideoEncoder();

  // Opens (or reopens) the encoder; the next picture is a key frame.
  bool open(const Settings& settings, std::string* error);
  bool isOpen() const { return context_ != nullptr; }
  const Settings& settings() const { return settings_; }

  // Encodes one picture of 32-bit B, G, R, X pixels at the opened size. False when the encoder
  // gave no packet.
  bool encode(const uint8_t* bgrx, int stride, bool forceKey, Frame* out);

  // The NAL units of an Annex-B stream without their start codes; the zero bytes before a
  // 4-byte start code and trailing zero bytes do not belong to the unit before them.
  static std::vector<std::span<const uint8_t>> splitAnnexB(std::span<const uint8_t> stream);

 private:
  void close();
  // 0 for picture data, else the buffer type of a parameter set.
  uint32_t bufferTypeOf(std::span<const uint8_t> unit) const;

  Settings settings_;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int64_t pts_ = 0;
  bool firstFrame_ = true;
  std::vector<ParameterSet> lastSets_;
};

}  // namespace ferrolink
