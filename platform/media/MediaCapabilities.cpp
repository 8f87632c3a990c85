#include "media/MediaCapabilities.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/FfmpegLibraries.h"

namespace media {

bool MediaCapabilities::isDecodeSupported(CodecType codec) {
  if (ffmpeg::decodingUnavailable()) return false;
  return avcodec_find_decoder(codec == CodecType::h264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC) !=
         nullptr;
}

bool MediaCapabilities::isHardwareDecodeSupported(CodecType) { return false; }

uint32_t MediaCapabilities::availableHdrModes() { return 0; }

int MediaCapabilities::maximumOutputNumberOfChannels() { return 2; }

}  // namespace media
