#include "media/MediaCapabilities.h"

#include <gtest/gtest.h>

namespace media {
namespace {

// Both codecs decode in software; nothing claims hardware or HDR, so the session asks for
// neither.
TEST(MediaCapabilitiesTest, AnswersAsADesktopWithoutVideoHardware) {
  for (CodecType codec : {CodecType::h264, CodecType::hevc}) {
    EXPECT_TRUE(MediaCapabilities::isDecodeSupported(codec));
    EXPECT_FALSE(MediaCapabilities::isHardwareDecodeSupported(codec));
  }
  EXPECT_EQ(MediaCapabilities::availableHdrModes() & kHdrModeHdr10, 0u);
  EXPECT_EQ(MediaCapabilities::maximumOutputNumberOfChannels(), 2);
}

}  // namespace
}  // namespace media
