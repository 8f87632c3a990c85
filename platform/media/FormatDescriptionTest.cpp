#include "media/FormatDescription.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "media/testing/BitWriter.h"
#include "media/testing/TestEncoder.h"

namespace media {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::TestEncoder;

TEST(FormatDescriptionTest, DescribesEncodedStreams) {
  for (CodecType codec : {CodecType::h264, CodecType::hevc}) {
    SCOPED_TRACE(codec == CodecType::h264 ? "H.264" : "HEVC");
    auto stream = TestEncoder::encode(codec, 642, 362, {.sampleAspectRatio = {4, 3}});
    ASSERT_TRUE(stream);
    MediaStatus status = MediaStatus::invalidArgument;
    const auto description =
        codec == CodecType::h264
            ? FormatDescription::createFromH264ParameterSets(stream->sps, stream->pps, 4, &status)
            : FormatDescription::createFromHevcParameterSets(stream->vps, stream->sps, stream->pps,
                                                             4, &status);
    ASSERT_TRUE(description);
    EXPECT_EQ(status, MediaStatus::ok);
    EXPECT_EQ(description->codecType(), codec);
    EXPECT_EQ(description->nalUnitHeaderLength(), 4);
    EXPECT_EQ(description->dimensions(), (Dimensions{642, 362}));
    EXPECT_EQ(description->presentationSize(), (Size{856, 362}));
    EXPECT_EQ(description->bitDepth(), 8u);

    // The caller's buffers are gone once the renderer returns; the description kept copies.
    const std::vector<Bytes> expected =
        codec == CodecType::h264 ? std::vector<Bytes>{stream->sps, stream->pps}
                                 : std::vector<Bytes>{stream->vps, stream->sps, stream->pps};
    std::fill(stream->sps.begin(), stream->sps.end(), 0);
    EXPECT_EQ(description->parameterSets(), expected);
  }
}

TEST(FormatDescriptionTest, RefusesSetsThatDoNotBelongTogether) {
  const auto h264 = TestEncoder::encode(CodecType::h264, 320, 240, {});
  const auto hevc = TestEncoder::encode(CodecType::hevc, 320, 240, {});
  ASSERT_TRUE(h264 && hevc);
  // A PPS that names SPS 1 while the SPS is number 0.
  const Bytes otherSpsPps = testing::BitWriter().bits(0x68, 8).ue(0).ue(1).flag(false).finishNal();
  const Bytes cutSps(h264->sps.begin(), h264->sps.begin() + 6);

  using Create = std::function<std::shared_ptr<const FormatDescription>(MediaStatus*)>;
  const struct {
    const char* name;
    Create create;
    MediaStatus status;
  } cases[] = {
      {"empty PPS",
       [&](MediaStatus* s) {
         return FormatDescription::createFromH264ParameterSets(h264->sps, {}, 4, s);
       },
       MediaStatus::invalidArgument},
      {"3-byte lengths",
       [&](MediaStatus* s) {
         return FormatDescription::createFromH264ParameterSets(h264->sps, h264->pps, 3, s);
       },
       MediaStatus::invalidArgument},
      {"swapped",
       [&](MediaStatus* s) {
         return FormatDescription::createFromH264ParameterSets(h264->pps, h264->sps, 4, s);
       },
       MediaStatus::invalidParameterSet},
      {"cut SPS",
       [&](MediaStatus* s) {
         return FormatDescription::createFromH264ParameterSets(cutSps, h264->pps, 4, s);
       },
       MediaStatus::invalidParameterSet},
      {"PPS of another SPS",
       [&](MediaStatus* s) {
         return FormatDescription::createFromH264ParameterSets(h264->sps, otherSpsPps, 4, s);
       },
       MediaStatus::invalidParameterSet},
      {"H.264 sets as HEVC",
       [&](MediaStatus* s) {
         return FormatDescription::createFromHevcParameterSets(hevc->vps, h264->sps, h264->pps, 4,
                                                               s);
       },
       MediaStatus::invalidParameterSet},
      {"SPS in place of the VPS",
       [&](MediaStatus* s) {
         return FormatDescription::createFromHevcParameterSets(hevc->sps, hevc->sps, hevc->pps, 4,
                                                               s);
       },
       MediaStatus::invalidParameterSet},
      {"no VPS",
       [&](MediaStatus* s) {
         return FormatDescription::createFromHevcParameterSets({}, hevc->sps, hevc->pps, 4, s);
       },
       MediaStatus::invalidArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MediaStatus status = MediaStatus::ok;
    EXPECT_FALSE(c.create(&status));
    EXPECT_EQ(status, c.status);
    EXPECT_FALSE(c.create(nullptr));  // the status is optional
  }
}

TEST(FormatDescriptionTest, EqualWhenBuiltFromTheSameSets) {
  const auto a = TestEncoder::encode(CodecType::h264, 320, 240, {});
  const auto b = TestEncoder::encode(CodecType::h264, 640, 480, {});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a->formatDescription(CodecType::h264), *a->formatDescription(CodecType::h264));
  EXPECT_NE(*a->formatDescription(CodecType::h264), *b->formatDescription(CodecType::h264));
  EXPECT_NE(*a->formatDescription(CodecType::h264),
            *FormatDescription::createFromH264ParameterSets(a->sps, a->pps, 2));
}

}  // namespace
}  // namespace media
