#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "TestDecoder.h"

namespace ferrolink::testing {
namespace {

bool hasStartCode(const std::vector<uint8_t>& b) {
  return b.size() > 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1;
}

std::vector<uint32_t> bufferTypes(const RecordedFrame& f) {
  std::vector<uint32_t> types;
  for (const auto& b : f.buffers) types.push_back(b.type);
  return types;
}

struct CodecCase {
  const char* name;
  int32_t recordCodecs;
  const char* config;
  int expectedFormat;

  friend void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.name; }
};

class KeyFrameTest : public SessionFixture, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(KeyFrameTest, StreamStartsWithADecodableKeyFrameAndNumbersFromOne) {
  const CodecCase& c = GetParam();
  connect("office-pc", "1234", c.config, c.recordCodecs);
  ASSERT_TRUE(waitForFrames(8));
  Record r = recorder().snapshot();

  ASSERT_EQ(r.videoStarts.size(), 1u);
  EXPECT_EQ(r.videoStarts[0].format, c.expectedFormat);
  EXPECT_EQ(r.videoStarts[0].width, 320);
  EXPECT_EQ(r.videoStarts[0].height, 240);
  EXPECT_EQ(r.videoStarts[0].fps, 30);

  const RecordedFrame& key = r.frames[0];
  EXPECT_EQ(key.number, 1u);
  EXPECT_EQ(key.type, 1u);
  bool hevc = c.expectedFormat == FERROLINK_VIDEO_FORMAT_HEVC;
  std::vector<uint32_t> expected = {FERROLINK_BUFFER_SPS, FERROLINK_BUFFER_PPS,
                                    FERROLINK_BUFFER_PICDATA};
  if (hevc) expected.insert(expected.begin(), FERROLINK_BUFFER_VPS);
  EXPECT_EQ(bufferTypes(key), expected);

  TestDecoder decoder(c.expectedFormat);
  for (size_t i = 0; i < r.frames.size(); ++i) {
    const RecordedFrame& f = r.frames[i];
    SCOPED_TRACE("frame " + std::to_string(f.number));
    EXPECT_EQ(f.number, i + 1);
    if (i > 0) {
      EXPECT_EQ(f.type, 0u);
      EXPECT_EQ(bufferTypes(f), std::vector<uint32_t>{FERROLINK_BUFFER_PICDATA});
    }
    int32_t total = 0;
    for (const auto& b : f.buffers) {
      EXPECT_TRUE(hasStartCode(b.bytes));
      total += static_cast<int32_t>(b.bytes.size());
    }
    EXPECT_EQ(f.fullLength, total);
    auto pictures = decoder.decode(f);
    if (i == 0) {
      // A low-latency stream shows its first picture at once.
      ASSERT_EQ(pictures.size(), 1u);
      EXPECT_EQ(pictures[0], std::make_pair(320, 240));
    }
  }
  EXPECT_EQ(decoder.errors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, KeyFrameTest,
    ::testing::Values(
        CodecCase{"H264FromRecord", FERROLINK_VIDEO_FORMAT_H264, "", FERROLINK_VIDEO_FORMAT_H264},
        CodecCase{"HevcFromRecord", FERROLINK_VIDEO_FORMAT_HEVC, "", FERROLINK_VIDEO_FORMAT_HEVC},
        CodecCase{"H264Configured", FERROLINK_VIDEO_FORMAT_HEVC, "codec = h264\n",
                  FERROLINK_VIDEO_FORMAT_H264},
        CodecCase{"HevcConfigured", FERROLINK_VIDEO_FORMAT_H264, "codec = hevc\n",
                  FERROLINK_VIDEO_FORMAT_HEVC}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return info.param.name; });

using VideoStreamTest = SessionFixture;

TEST_F(VideoStreamTest, RefusedFramesBringKeyFramesNoMoreThanTwiceASecond) {
  // The client refuses everything from frame 5 on, as a decoder waiting for a fresh start does.
  recorder().onVideoPlay = [](const DecodeUnit* unit) { return unit->frameNumber >= 5 ? -1 : 0; };
  connect("office-pc");
  ASSERT_TRUE(waitFor([](const Record& r) {
    int keys = 0;
    for (const auto& f : r.frames) keys += f.number > 1 && f.type == 1;
    return keys >= 3;
  }));
  Record r = recorder().snapshot();
  std::vector<const RecordedFrame*> keys;
  for (const auto& f : r.frames) {
    if (f.type == 1) keys.push_back(&f);
  }
  for (size_t i = 1; i < keys.size(); ++i) {
    EXPECT_GE(keys[i]->presentationTime - keys[i - 1]->presentationTime, 499u);
    EXPECT_EQ(bufferTypes(*keys[i]),
              (std::vector<uint32_t>{FERROLINK_BUFFER_SPS, FERROLINK_BUFFER_PPS,
                                     FERROLINK_BUFFER_PICDATA}));
  }
}

TEST_F(VideoStreamTest, AFixedKeyFrameIntervalIgnoresRequests) {
  recorder().onVideoPlay = [](const DecodeUnit* unit) { return unit->frameNumber >= 2 ? -1 : 0; };
  connect("office-pc", "1234", "key_frame_every = 10\n");
  ASSERT_TRUE(waitForFrames(25));
  Record r = recorder().snapshot();
  for (const auto& f : r.frames) {
    EXPECT_EQ(f.type == 1, f.number % 10 == 1) << "frame " << f.number;
  }
}

TEST_F(VideoStreamTest, ResolutionChangeRestartsTheStreamAtTheNewSize) {
  connect("office-pc", "1234", "", FERROLINK_VIDEO_FORMAT_HEVC);
  ASSERT_TRUE(waitForFrames(3));
  vivuv_update_resolution(400, 300);
  ASSERT_TRUE(waitFor([](const Record& r) {
    return r.videoStarts.size() == 2 && r.frames.size() > r.videoStarts[1].framesBefore + 2;
  }));
  Record r = recorder().snapshot();
  EXPECT_EQ(r.videoStops, 1);
  const RecordedVideoStart& restart = r.videoStarts[1];
  EXPECT_EQ(restart.format, FERROLINK_VIDEO_FORMAT_HEVC);
  EXPECT_EQ(restart.width, 400);
  EXPECT_EQ(restart.height, 300);
  // The stop came before the new start, between the old frames and the new ones.
  std::vector<std::string> media;
  for (const auto& t : r.timeline) {
    if (t.rfind("video", 0) == 0) media.push_back(t);
  }
  EXPECT_EQ(media, (std::vector<std::string>{"video start", "video stop", "video start"}));

  const RecordedFrame& first = r.frames[restart.framesBefore];
  EXPECT_EQ(first.number, 1u);
  EXPECT_EQ(first.type, 1u);
  EXPECT_EQ(bufferTypes(first).size(), 4u);
  TestDecoder decoder(FERROLINK_VIDEO_FORMAT_HEVC);
  auto pictures = decoder.decode(first);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0], std::make_pair(400, 300));
}

TEST_F(VideoStreamTest, OddAndOutOfRangeSizesAreMadeEncodable) {
  connect("office-pc");
  ASSERT_TRUE(waitForFrames(1));
  vivuv_update_resolution(0, 300);  // ignored
  vivuv_update_resolution(333, 9999);
  ASSERT_TRUE(waitFor([](const Record& r) { return r.videoStarts.size() == 2; }));
  Record r = recorder().snapshot();
  EXPECT_EQ(r.videoStarts[1].width, 332);
  EXPECT_EQ(r.videoStarts[1].height, 4096);
}

TEST_F(VideoStreamTest, BitrateAndFrameRateReconfigureTheEncoderWithoutAStreamRestart) {
  connect("office-pc", "1234", "log_state = on\n");
  ASSERT_TRUE(waitForFrames(3));
  // Nothing else asks for a key frame after the first one.
  size_t before = recorder().snapshot().frames.size();
  vivuv_update_video_bitrate(2, 0);
  vivuv_update_refresh_rate(15);
  ASSERT_TRUE(waitFor([](const Record& r) {
    return r.state.find("\"bitrateKbps\":2000") != std::string::npos &&
           r.state.find("\"fps\":15") != std::string::npos;
  }));
  ASSERT_TRUE(waitFor([&](const Record& r) {
    for (size_t i = before; i < r.frames.size(); ++i) {
      if (r.frames[i].type == 1) return true;
    }
    return false;
  }));
  // A request above the configured ceiling stays at the ceiling.
  vivuv_update_refresh_rate(120);
  vivuv_update_video_bitrate(0, 1);
  ASSERT_TRUE(waitFor([](const Record& r) {
    return r.state.find("\"fps\":30") != std::string::npos &&
           r.state.find("\"automaticBitrate\":true") != std::string::npos;
  }));
  EXPECT_EQ(recorder().snapshot().videoStarts.size(), 1u);
}

}  // namespace
}  // namespace ferrolink::testing
