#include "media/H264SequenceParameterSet.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "media/testing/BitWriter.h"
#include "media/testing/TestEncoder.h"

namespace media {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::BitWriter;
using testing::TestEncoder;

// Fields of a hand-written SPS; the defaults describe a 4:2:0 High profile 1920x1080 picture.
struct SpsFields {
  uint32_t profile = 100;
  uint64_t chromaFormat = 1;
  bool separateColourPlanes = false;
  uint64_t bitDepthMinus8 = 0;
  bool scalingLists = false;
  uint64_t pocType = 0;
  uint64_t pocCycle = 0;
  uint64_t widthInMbsMinus1 = 119;
  uint64_t heightInMapUnitsMinus1 = 67;
  bool frameMbsOnly = true;
  bool crop = true;
  uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 4;
  bool vui = false;
  uint32_t aspectIndicator = 0;
  uint32_t sarWidth = 0, sarHeight = 0;
};

Bytes writeSps(const SpsFields& f) {
  BitWriter w;
  w.bits(0x67, 8).bits(f.profile, 8).bits(0, 8).bits(40, 8).ue(0);
  if (f.profile == 100 || f.profile == 244) {
    w.ue(f.chromaFormat);
    if (f.chromaFormat == 3) w.flag(f.separateColourPlanes);
    w.ue(f.bitDepthMinus8).ue(f.bitDepthMinus8).flag(false).flag(f.scalingLists);
    if (f.scalingLists) {
      const int lists = f.chromaFormat == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        w.flag(true);
        // A 4x4 list ends early once a delta makes the next scale zero; an 8x8 list runs full.
        if (i < 6) {
          w.se(-8);
        } else {
          for (int j = 0; j < 64; ++j) w.se(j % 2 ? 3 : -3);
        }
      }
    }
  }
  w.ue(0).ue(f.pocType);
  if (f.pocType == 0) w.ue(2);
  if (f.pocType == 1) {
    w.flag(false).se(-2).se(1).ue(f.pocCycle);
    for (uint64_t i = 0; i < f.pocCycle; ++i) w.se(static_cast<int64_t>(i) - 3);
  }
  w.ue(1).flag(false).ue(f.widthInMbsMinus1).ue(f.heightInMapUnitsMinus1).flag(f.frameMbsOnly);
  if (!f.frameMbsOnly) w.flag(true);
  w.flag(true).flag(f.crop);
  if (f.crop) w.ue(f.cropLeft).ue(f.cropRight).ue(f.cropTop).ue(f.cropBottom);
  w.flag(f.vui);
  if (f.vui) {
    w.flag(true).bits(f.aspectIndicator, 8);
    if (f.aspectIndicator == 255) w.bits(f.sarWidth, 16).bits(f.sarHeight, 16);
    for (int i = 0; i < 8; ++i) w.flag(false);  // the remaining VUI sections, all absent
  }
  return w.finishNal();
}

TEST(H264SequenceParameterSetTest, ReadsSizeAndAspectFromEncodedStreams) {
  const struct {
    int width, height;
    AspectRatio sar;
    Dimensions coded;
  } cases[] = {
      {1920, 1080, {1, 1}, {1920, 1088}},
      {642, 362, {4, 3}, {656, 368}},      // cropped on the right and at the bottom
      {1280, 720, {40, 33}, {1280, 720}},  // no cropping; a table aspect ratio
      {320, 240, {7, 5}, {320, 240}},      // an explicit aspect ratio
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    const auto stream =
        TestEncoder::encode(CodecType::h264, c.width, c.height, {.sampleAspectRatio = c.sar});
    ASSERT_TRUE(stream);
    const auto sps = H264SequenceParameterSet::parse(stream->sps);
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->codedSize, c.coded);
    EXPECT_EQ(sps->croppedSize, (Dimensions{c.width, c.height}));
    EXPECT_EQ(sps->sampleAspectRatio, c.sar);
    EXPECT_EQ(sps->bitDepthLuma, 8u);
  }
}

TEST(H264SequenceParameterSetTest, ReadsHandWrittenLayouts) {
  const struct {
    const char* name;
    SpsFields fields;
    Dimensions cropped;
    AspectRatio sar;
  } cases[] = {
      {"defaults", {}, {1920, 1080}, {1, 1}},
      // Field pictures: map units are field pairs and vertical crop units double.
      {"interlaced",
       {.heightInMapUnitsMinus1 = 33, .frameMbsOnly = false, .cropBottom = 2},
       {1920, 1080},
       {1, 1}},
      {"4:2:2", {.chromaFormat = 2, .cropLeft = 4, .cropBottom = 8}, {1912, 1080}, {1, 1}},
      {"4:4:4 with scaling lists",
       {.profile = 244, .chromaFormat = 3, .scalingLists = true, .cropRight = 3, .cropBottom = 8},
       {1917, 1080},
       {1, 1}},
      {"separate colour planes",
       {.profile = 244,
        .chromaFormat = 3,
        .separateColourPlanes = true,
        .cropRight = 3,
        .cropBottom = 8},
       {1917, 1080},
       {1, 1}},
      {"monochrome", {.chromaFormat = 0, .cropBottom = 8}, {1920, 1080}, {1, 1}},
      {"poc type 1", {.pocType = 1, .pocCycle = 5}, {1920, 1080}, {1, 1}},
      {"baseline", {.profile = 66}, {1920, 1080}, {1, 1}},
      {"no cropping", {.crop = false}, {1920, 1088}, {1, 1}},
      {"table aspect", {.vui = true, .aspectIndicator = 14}, {1920, 1080}, {4, 3}},
      {"explicit aspect",
       {.vui = true, .aspectIndicator = 255, .sarWidth = 64, .sarHeight = 48},
       {1920, 1080},
       {4, 3}},
      {"zero explicit aspect",
       {.vui = true, .aspectIndicator = 255, .sarWidth = 0, .sarHeight = 9},
       {1920, 1080},
       {1, 1}},
      {"reserved aspect", {.vui = true, .aspectIndicator = 200}, {1920, 1080}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sps = H264SequenceParameterSet::parse(writeSps(c.fields));
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->croppedSize, c.cropped);
    EXPECT_EQ(sps->sampleAspectRatio, c.sar);
  }
}

TEST(H264SequenceParameterSetTest, RejectsHostileSets) {
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"a PPS", {0x68, 0xce, 0x3c, 0x80}},
      {"forbidden bit", {0xe7, 0x42, 0x00, 0x1e}},
      {"header only", {0x67}},
      {"chroma format 4", writeSps({.chromaFormat = 4})},
      {"bit depth 15", writeSps({.bitDepthMinus8 = 7})},
      {"poc type 3", writeSps({.pocType = 3})},
      {"poc cycle 256", writeSps({.pocType = 1, .pocCycle = 256})},
      {"too wide", writeSps({.widthInMbsMinus1 = 1024})},
      {"huge height", writeSps({.heightInMapUnitsMinus1 = 0xfffffffe})},
      {"crop wider than picture", writeSps({.cropLeft = 480, .cropRight = 480})},
      {"crop taller than picture", writeSps({.cropTop = 300, .cropBottom = 300})},
      {"crop offsets that wrap", writeSps({.cropLeft = 0xfffffffe, .cropRight = 2})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(H264SequenceParameterSet::parse(c.bytes));
  }
}

// Cutting a set short anywhere either fails or still yields the full set's answer: a truncated
// set never produces a wrong size.
TEST(H264SequenceParameterSetTest, TruncatedSetsNeverGiveAWrongAnswer) {
  const auto stream = TestEncoder::encode(CodecType::h264, 642, 362, {.sampleAspectRatio = {4, 3}});
  ASSERT_TRUE(stream);
  const auto full = H264SequenceParameterSet::parse(stream->sps);
  ASSERT_TRUE(full);
  for (size_t length = 0; length < stream->sps.size(); ++length) {
    const auto cut = H264SequenceParameterSet::parse({stream->sps.data(), length});
    if (length <= 8) {  // the size fields are not complete yet
      EXPECT_FALSE(cut) << length;
    }
    if (cut) {
      EXPECT_EQ(cut->croppedSize, full->croppedSize) << length;
      EXPECT_EQ(cut->sampleAspectRatio, full->sampleAspectRatio) << length;
    }
  }
}

// Random damage must never read out of bounds (the sanitizer build checks) or give a size that
// no decoder could allocate.
TEST(H264SequenceParameterSetTest, DamagedSetsStayWithinBounds) {
  const auto stream = TestEncoder::encode(CodecType::h264, 1920, 1080, {});
  ASSERT_TRUE(stream);
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    Bytes bytes = stream->sps;
    const int damage = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < damage; ++i)
      bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    bytes.resize(1 + random() % bytes.size());
    if (const auto sps = H264SequenceParameterSet::parse(bytes)) {
      EXPECT_GT(sps->croppedSize.width, 0);
      EXPECT_GT(sps->croppedSize.height, 0);
      EXPECT_LE(sps->codedSize.width, 16384);
      EXPECT_LE(sps->codedSize.height, 16384);
    }
  }
}

}  // namespace
}  // namespace media
