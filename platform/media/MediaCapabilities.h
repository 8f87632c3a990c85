// What this machine can decode and show, answered as a desktop without video hardware: decoding
// is done in software, pictures are 8-bit SDR and sound is stereo.
#pragma once

#include <cstdint>

#include "media/FormatDescription.h"

namespace media {

// Bits of availableHdrModes().
enum HdrMode : uint32_t {
  kHdrModeHdr10 = 2,
};

class MediaCapabilities {
 public:
  // True when a decoder for the codec is present (libavcodec's software decoders).
  static bool isDecodeSupported(CodecType codec);
  // Always false: nothing is decoded by dedicated hardware.
  static bool isHardwareDecodeSupported(CodecType codec);
  // The HDR modes the display can show: none, since pictures are composited as 8-bit.
  static uint32_t availableHdrModes();
  // Output channels the audio device is driven with.
  static int maximumOutputNumberOfChannels();
};

}  // namespace media
