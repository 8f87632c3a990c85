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

// Frame threads and the fast settings along a stream: the fast settings change at once, threads
// only at a sync sample, where the old decoder's held-back pictures come out first. Every picture
// arrives once, in order and intact, whatever the mode, the last ones when drained.
TEST(VideoDecoderTest, ModeChangesKeepEveryPictureInOrder) {
  const auto stream = TestEncoder::encode(CodecType::h264, 320, 240, {.frames = 8, .luma = 40});
  ASSERT_TRUE(stream);
  const auto format = stream->formatDescription(CodecType::h264);
  struct Step {
    DecodeMode wanted;
    int frames;           // the stream's first this many frames, its key frame first
    DecodeMode expected;  // the mode once they are in
  };
  const Step steps[] = {
      {{}, 8, {}},
      {{0, true}, 3, {0, true}},    // fast at once
      {{2, true}, 0, {0, true}},    // threads wait for a sync sample...
      {{2, true}, 8, {2, true}},    // ...and change at it
      {{3, false}, 8, {3, false}},  // more threads
      {{}, 5, {}},                  // back to slice threads alone
      {{2, false}, 4, {2, false}},
  };
  VideoDecoder decoder;
  std::vector<std::shared_ptr<const DecodedFrame>> frames;
  std::vector<int64_t> sent;
  std::vector<int> lumas;  // each sent picture's
  int64_t pts = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "to " << step.wanted.frameThreads << " threads, fast "
                                      << step.wanted.fast);
    decoder.setMode(step.wanted);
    if (step.frames == 0) {
      // A dependent sample goes on with the threads it has.
      auto sample = TestEncoder::makeSample(stream->frames[3], format, false);
      sample->setPresentationTimeStamp(pts);
      EXPECT_FALSE(decoder.decode(*sample, frames));
      sent.push_back(pts++);
      lumas.push_back(40 + 3);
    }
    for (int i = 0; i < step.frames; ++i) {
      auto sample = TestEncoder::makeSample(stream->frames[size_t(i)], format, i == 0);
      sample->setPresentationTimeStamp(pts);
      ASSERT_FALSE(decoder.decode(*sample, frames));
      sent.push_back(pts++);
      lumas.push_back(40 + i);
    }
    EXPECT_EQ(decoder.mode(), step.expected);
  }
  // Frame threads hold pictures back, each thread but one a picture, until drained; then the
  // decoder waits for a sync sample.
  ASSERT_EQ(frames.size() + size_t(decoder.mode().frameThreads - 1), sent.size());
  decoder.drainAndFlush(frames);
  ASSERT_EQ(frames.size(), sent.size());
  std::vector<std::shared_ptr<const DecodedFrame>> after;
  EXPECT_FALSE(decoder.decode(*TestEncoder::makeSample(stream->frames[4], format, false), after));
  EXPECT_FALSE(decoder.decode(*TestEncoder::makeSample(stream->frames[0], format, true), after));
  decoder.drainAndFlush(after);
  EXPECT_EQ(after.size(), 1u) << "the dependent sample was skipped";
  std::vector<int64_t> shown;
  for (const auto& frame : frames) {
    shown.push_back(*frame->presentationTimeStamp);
    const DecodedFrame::Plane& luma = frame->planes[0];
    EXPECT_NEAR(luma.data[ptrdiff_t(luma.height / 2) * luma.stride + luma.width / 2],
                lumas.at(size_t(shown.back())), 2)
        << shown.back();
  }
  EXPECT_EQ(shown, sent);
}

// What the decoding threads spent, all of them, for judging what slice threads alone would take:
// it grows with decoding on frame threads and keeps what closed threads spent.
TEST(VideoDecoderTest, ThreadSecondsCountEveryDecodingThread) {
  const auto stream = TestEncoder::encode(CodecType::h264, 640, 480, {.frames = 8});
  ASSERT_TRUE(stream);
  const auto format = stream->formatDescription(CodecType::h264);
  VideoDecoder decoder;
  const std::optional<double> start = decoder.threadSeconds();
  if (!start) GTEST_SKIP() << "the system keeps no scheduler account";
  decoder.setMode({2, false});
  std::vector<std::shared_ptr<const DecodedFrame>> frames;
  double last = *start;
  for (int i = 0; i < 8; ++i) {
    ASSERT_FALSE(decoder.decode(
        *TestEncoder::makeSample(stream->frames[size_t(i)], format, i == 0), frames));
    const std::optional<double> now = decoder.threadSeconds();
    ASSERT_TRUE(now);
    EXPECT_GE(*now, last);
    last = *now;
  }
  EXPECT_EQ(decoder.mode().frameThreads, 2);
  EXPECT_GT(last, *start);
  decoder.close();
  const std::optional<double> closed = decoder.threadSeconds();
  ASSERT_TRUE(closed);
  EXPECT_GE(*closed, last);
}

}  // namespace
}  // namespace media
