#include "media/HevcSequenceParameterSet.h"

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

struct ShortTermSet {
  bool predicted = false;
  std::vector<bool> usedFlags;      // predicted: one per picture of the previous set, plus one
  std::vector<bool> useDeltaFlags;  // predicted: read where the used flag is 0
  uint64_t negative = 0, positive = 0;
};

// Fields of a hand-written SPS; the defaults describe a 4:2:0 Main 1920x1080 picture.
struct HevcSpsFields {
  uint64_t temporalIdPlus1 = 1;
  uint64_t maxSubLayersMinus1 = 0;
  uint64_t chromaFormat = 1;
  uint64_t width = 1920, height = 1088;
  bool window = true;
  uint64_t left = 0, right = 0, top = 0, bottom = 4;
  uint64_t bitDepthMinus8 = 0;
  bool scalingLists = false;
  bool pcm = false;
  std::vector<ShortTermSet> shortTermSets;
  uint64_t longTermPictures = 0;
  bool vui = false;
  uint32_t aspectIndicator = 0, sarWidth = 0, sarHeight = 0;
};

Bytes writeHevcSps(const HevcSpsFields& f) {
  BitWriter w;
  w.bits(0, 1).bits(33, 6).bits(0, 6).bits(f.temporalIdPlus1, 3);
  w.bits(0, 4).bits(f.maxSubLayersMinus1, 3).flag(true);
  // profile_tier_level: Main, level 4.1, then sub-layers alternately with profile and level.
  w.bits(0, 2).bits(0, 1).bits(1, 5).bits(0x60000000, 32).bits(0x9, 4).bits(0, 43).bits(0, 1);
  w.bits(123, 8);
  for (uint64_t i = 0; i < f.maxSubLayersMinus1; ++i) w.flag(i % 2 == 0).flag(true);
  if (f.maxSubLayersMinus1 > 0) w.bits(0, 2 * (8 - static_cast<int>(f.maxSubLayersMinus1)));
  for (uint64_t i = 0; i < f.maxSubLayersMinus1; ++i) {
    if (i % 2 == 0) w.bits(0x1234, 44).bits(0x5678, 44);
    w.bits(90, 8);
  }
  w.ue(0).ue(f.chromaFormat);
  if (f.chromaFormat == 3) w.flag(false);
  w.ue(f.width).ue(f.height).flag(f.window);
  if (f.window) w.ue(f.left).ue(f.right).ue(f.top).ue(f.bottom);
  w.ue(f.bitDepthMinus8).ue(f.bitDepthMinus8).ue(4);
  w.flag(true);
  for (uint64_t i = 0; i <= f.maxSubLayersMinus1; ++i) w.ue(4).ue(2).ue(0);
  w.ue(0).ue(3).ue(0).ue(3).ue(1).ue(1);
  w.flag(f.scalingLists);
  if (f.scalingLists) {
    w.flag(true);
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
      for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
        const bool explicitList = matrixId % 2 == 0;
        w.flag(explicitList);
        if (!explicitList) {
          w.ue(1);
          continue;
        }
        if (sizeId > 1) w.se(8);
        const int coefficients = std::min(64, 1 << (4 + (sizeId << 1)));
        for (int i = 0; i < coefficients; ++i) w.se(i % 3 - 1);
      }
    }
  }
  w.flag(true).flag(true).flag(f.pcm);
  if (f.pcm) w.bits(7, 4).bits(7, 4).ue(0).ue(1).flag(false);
  w.ue(f.shortTermSets.size());
  for (size_t i = 0; i < f.shortTermSets.size(); ++i) {
    const ShortTermSet& set = f.shortTermSets[i];
    if (i != 0) w.flag(set.predicted);
    if (set.predicted) {
      w.flag(false).ue(0);
      size_t useDelta = 0;
      for (bool used : set.usedFlags) {
        w.flag(used);
        if (!used) w.flag(set.useDeltaFlags.at(useDelta++));
      }
    } else {
      w.ue(set.negative).ue(set.positive);
      for (uint64_t j = 0; j < set.negative + set.positive; ++j) w.ue(j).flag(true);
    }
  }
  w.flag(f.longTermPictures > 0);
  if (f.longTermPictures > 0) {
    w.ue(f.longTermPictures);
    for (uint64_t i = 0; i < f.longTermPictures; ++i) w.bits(i, 8).flag(true);
  }
  w.flag(true).flag(true).flag(f.vui);
  if (f.vui) {
    w.flag(true).bits(f.aspectIndicator, 8);
    if (f.aspectIndicator == 255) w.bits(f.sarWidth, 16).bits(f.sarHeight, 16);
    for (int i = 0; i < 9; ++i) w.flag(false);  // the remaining VUI sections, all absent
  }
  w.flag(false);  // no extensions
  return w.finishNal();
}

TEST(HevcSequenceParameterSetTest, ReadsSizeAndAspectFromEncodedStreams) {
  const struct {
    int width, height;
    AspectRatio sar;
  } cases[] = {
      {1920, 1080, {1, 1}},
      {642, 362, {4, 3}},
      {1280, 720, {40, 33}},
      {320, 240, {7, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    const auto stream =
        TestEncoder::encode(CodecType::hevc, c.width, c.height, {.sampleAspectRatio = c.sar});
    ASSERT_TRUE(stream);
    const auto sps = HevcSequenceParameterSet::parse(stream->sps);
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->croppedSize, (Dimensions{c.width, c.height}));
    EXPECT_GE(sps->codedSize.width, c.width);
    EXPECT_GE(sps->codedSize.height, c.height);
    EXPECT_EQ(sps->sampleAspectRatio, c.sar);
    EXPECT_EQ(sps->profileIdc, 1u);  // Main
  }
}

// The paths an encoder at default settings leaves out: sub-layers, scaling lists, PCM,
// predicted reference picture sets and long-term pictures all lie between the size and the
// aspect ratio, so one miscounted bit shows up as a wrong ratio or a rejection.
TEST(HevcSequenceParameterSetTest, ReadsHandWrittenLayouts) {
  const std::vector<ShortTermSet> predictedSets = {
      {.negative = 2, .positive = 1},
      // Three pictures before it, so four used flags; two kept with use_delta.
      {.predicted = true, .usedFlags = {true, false, false, true}, .useDeltaFlags = {true, false}},
      {.predicted = true, .usedFlags = {true, false, true, false}, .useDeltaFlags = {false, true}},
  };
  const struct {
    const char* name;
    HevcSpsFields fields;
    Dimensions cropped;
    AspectRatio sar;
  } cases[] = {
      {"defaults", {}, {1920, 1080}, {1, 1}},
      {"sub-layers",
       {.maxSubLayersMinus1 = 3, .vui = true, .aspectIndicator = 14},
       {1920, 1080},
       {4, 3}},
      {"seven sub-layers",
       {.maxSubLayersMinus1 = 6, .vui = true, .aspectIndicator = 2},
       {1920, 1080},
       {12, 11}},
      {"scaling lists and pcm",
       {.scalingLists = true, .pcm = true, .vui = true, .aspectIndicator = 16},
       {1920, 1080},
       {2, 1}},
      {"predicted reference sets",
       {.shortTermSets = predictedSets,
        .vui = true,
        .aspectIndicator = 255,
        .sarWidth = 10,
        .sarHeight = 11},
       {1920, 1080},
       {10, 11}},
      {"long-term pictures",
       {.longTermPictures = 3, .vui = true, .aspectIndicator = 15},
       {1920, 1080},
       {3, 2}},
      {"4:4:4", {.chromaFormat = 3, .right = 6, .bottom = 8}, {1914, 1080}, {1, 1}},
      {"4:2:2", {.chromaFormat = 2, .left = 3, .bottom = 8}, {1914, 1080}, {1, 1}},
      {"no window", {.window = false}, {1920, 1088}, {1, 1}},
      {"10-bit", {.bitDepthMinus8 = 2}, {1920, 1080}, {1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sps = HevcSequenceParameterSet::parse(writeHevcSps(c.fields));
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->croppedSize, c.cropped);
    EXPECT_EQ(sps->sampleAspectRatio, c.sar);
  }
}

TEST(HevcSequenceParameterSetTest, RejectsHostileSets) {
  const ShortTermSet tooManyNegative = {.negative = 17};
  const ShortTermSet full = {.negative = 16};
  // Predicting from a full set with every flag set would give 17 pictures.
  const ShortTermSet overfull = {.predicted = true, .usedFlags = std::vector<bool>(17, true)};
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"a VPS", {0x40, 0x01, 0x0c, 0x01}},
      {"header only", {0x42, 0x01}},
      {"temporal id zero", writeHevcSps({.temporalIdPlus1 = 0})},
      {"eight sub-layers", writeHevcSps({.maxSubLayersMinus1 = 7})},
      {"chroma format 4", writeHevcSps({.chromaFormat = 4})},
      {"zero width", writeHevcSps({.width = 0})},
      {"too tall", writeHevcSps({.height = 16392})},
      {"window wider than picture", writeHevcSps({.left = 500, .right = 460})},
      {"window offsets that wrap", writeHevcSps({.top = 0xfffffffe, .bottom = 2})},
      {"bit depth 17", writeHevcSps({.bitDepthMinus8 = 9})},
      {"17 negative pictures", writeHevcSps({.shortTermSets = {tooManyNegative}})},
      {"predicted set too large", writeHevcSps({.shortTermSets = {full, overfull}})},
      {"65 reference sets", writeHevcSps({.shortTermSets = std::vector<ShortTermSet>(65)})},
      {"33 long-term pictures", writeHevcSps({.longTermPictures = 33})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(HevcSequenceParameterSet::parse(c.bytes));
  }
}

TEST(HevcSequenceParameterSetTest, TruncatedSetsNeverGiveAWrongAnswer) {
  const auto stream = TestEncoder::encode(CodecType::hevc, 642, 362, {.sampleAspectRatio = {4, 3}});
  ASSERT_TRUE(stream);
  const auto full = HevcSequenceParameterSet::parse(stream->sps);
  ASSERT_TRUE(full);
  for (size_t length = 0; length < stream->sps.size(); ++length) {
    const auto cut = HevcSequenceParameterSet::parse({stream->sps.data(), length});
    if (length <= 16) {  // profile, tier and level alone take 15
      EXPECT_FALSE(cut) << length;
    }
    if (cut) {
      EXPECT_EQ(cut->croppedSize, full->croppedSize) << length;
      EXPECT_EQ(cut->sampleAspectRatio, full->sampleAspectRatio) << length;
    }
  }
}

TEST(HevcSequenceParameterSetTest, DamagedSetsStayWithinBounds) {
  const auto stream = TestEncoder::encode(CodecType::hevc, 1920, 1080, {});
  ASSERT_TRUE(stream);
  std::mt19937 random(11);
  for (int round = 0; round < 20000; ++round) {
    Bytes bytes = stream->sps;
    const int damage = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < damage; ++i)
      bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    bytes.resize(1 + random() % bytes.size());
    if (const auto sps = HevcSequenceParameterSet::parse(bytes)) {
      EXPECT_GT(sps->croppedSize.width, 0);
      EXPECT_GT(sps->croppedSize.height, 0);
      EXPECT_LE(sps->codedSize.width, 16384);
      EXPECT_LE(sps->codedSize.height, 16384);
    }
  }
}

}  // namespace
}  // namespace media
