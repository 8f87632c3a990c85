#include "media/VideoDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "media/testing/TestEncoder.h"

namespace media {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::TestEncoder;

// Splits bytes into a sample of several blocks at the given cut points, so that length fields
// and units straddle block boundaries.
std::shared_ptr<SampleBuffer> splitSample(const Bytes& bytes, std::vector<size_t> cuts,
                                          std::shared_ptr<const FormatDescription> format) {
  auto* memory = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), memory);
  auto block = BlockBuffer::createEmpty();
  cuts.push_back(0);
  cuts.push_back(bytes.size());
  std::sort(cuts.begin(), cuts.end());
  bool owned = false;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    if (cuts[i] == cuts[i + 1]) continue;
    block->appendMemoryBlock(memory, bytes.size(), owned ? nullptr : BlockBuffer::freeDeallocator(),
                             cuts[i], cuts[i + 1] - cuts[i]);
    owned = true;
  }
  if (!owned) std::free(memory);
  return SampleBuffer::create(block, std::move(format));
}

// Turns an Annex B frame into 4-byte length framing, as one contiguous byte string.
Bytes lengthFramed(const Bytes& annexB) {
  Bytes out;
  for (auto unit : TestEncoder::splitAnnexB(annexB)) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<uint8_t>(unit.size() >> shift));
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

TEST(VideoDecoderTest, DecodesWhateverTheBlockBoundaries) {
  const auto stream = TestEncoder::encode(CodecType::hevc, 320, 240, {.luma = 70});
  ASSERT_TRUE(stream);
  const auto format = stream->formatDescription(CodecType::hevc);
  const Bytes framed = lengthFramed(stream->frames[0]);
  // Cut inside the first length field, just after it, and one byte before the end.
  const std::vector<std::vector<size_t>> cutSets = {{}, {2}, {4, 5}, {1, 2, 3, framed.size() - 1}};
  for (const auto& cuts : cutSets) {
    VideoDecoder decoder;
    std::vector<std::shared_ptr<const DecodedFrame>> frames;
    EXPECT_FALSE(decoder.decode(*splitSample(framed, cuts, format), frames));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->dimensions, (Dimensions{320, 240}));
  }
}

// Random damage to the framing and the bytes either decodes or ends in an error; it never reads
// outside the sample (the sanitizer build checks), and the decoder recovers at a key frame.
TEST(VideoDecoderTest, DamagedSamplesFailCleanly) {
  const auto stream = TestEncoder::encode(CodecType::h264, 320, 240, {.frames = 2});
  ASSERT_TRUE(stream);
  const auto format = stream->formatDescription(CodecType::h264);
  const Bytes framed = lengthFramed(stream->frames[0]);
  std::mt19937 random(3);
  VideoDecoder decoder;
  std::vector<std::shared_ptr<const DecodedFrame>> frames;
  int failures = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes bytes = framed;
    const int damage = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < damage; ++i)
      bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    if (round % 3 == 0) bytes.resize(random() % bytes.size() + 1);
    std::vector<size_t> cuts;
    for (int i = static_cast<int>(random() % 4); i > 0; --i)
      cuts.push_back(random() % bytes.size());

    frames.clear();
    if (const auto error = decoder.decode(*splitSample(bytes, cuts, format), frames)) {
      ++failures;
      EXPECT_TRUE(error->code == DecodeError::Code::malformedSample ||
                  error->code == DecodeError::Code::decodeFailed);
      EXPECT_FALSE(error->description.empty());
      decoder.close();
    }
    for (const auto& frame : frames) EXPECT_EQ(frame->dimensions, (Dimensions{320, 240}));
  }
  EXPECT_GT(failures, 0);

  decoder.flush();
  frames.clear();
  EXPECT_FALSE(decoder.decode(*splitSample(framed, {}, format), frames));
  EXPECT_EQ(frames.size(), 1u);
}

}  // namespace
}  // namespace media
