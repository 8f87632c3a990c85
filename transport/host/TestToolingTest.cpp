// The host's test tooling: a replayed H.264 file in place of the drawn desktop, and the state
// file a test outside the process reads.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "SessionFixture.h"
#include "TestDecoder.h"

namespace ferrolink::testing {
namespace {

using Units = std::vector<std::vector<uint8_t>>;

// The NAL units of Annex-B bytes, whatever the length of their start codes.
Units nalUnits(const std::vector<uint8_t>& b) {
  Units units;
  size_t start = SIZE_MAX;
  auto finish = [&](size_t end) {
    while (start != SIZE_MAX && end > start && b[end - 1] == 0) --end;
    if (start != SIZE_MAX && end > start) units.emplace_back(b.begin() + start, b.begin() + end);
  };
  for (size_t i = 0; i + 2 < b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      finish(i);
      start = i + 3;
      i += 2;
    }
  }
  finish(b.size());
  return units;
}

Units nalUnits(const RecordedFrame& frame) {
  std::vector<uint8_t> all;
  for (const auto& buffer : frame.buffers) all.insert(all.end(), buffer.bytes.begin(), buffer.bytes.end());
  return nalUnits(all);
}

std::filesystem::path scratch(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("ferrolink-tooling-" + std::to_string(getpid()) + "-" + name);
}

// A High-profile stream as a person would make one with libavcodec: B-frames, SEI, a size that
// needs cropping (200 x 120 in whole macroblocks of 208 x 128) and an IDR every `gop` frames.
// Returns the packets; the file is their concatenation.
std::vector<std::vector<uint8_t>> encodeFile(const std::filesystem::path& path, int frames,
                                             int gop) {
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = 200;
  c->height = 120;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = {1, 30};
  c->framerate = {30, 1};
  c->gop_size = gop;
  c->max_b_frames = 2;
  c->thread_count = 1;
  av_opt_set(c->priv_data, "preset", "veryfast", 0);
  av_opt_set(c->priv_data, "profile", "high", 0);
  av_opt_set(c->priv_data, "x264-params", "scenecut=0:open-gop=0", 0);
  EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
  AVFrame* f = av_frame_alloc();
  f->format = c->pix_fmt;
  f->width = c->width;
  f->height = c->height;
  av_frame_get_buffer(f, 0);
  AVPacket* p = av_packet_alloc();
  std::vector<std::vector<uint8_t>> packets;
  auto drain = [&] {
    while (avcodec_receive_packet(c, p) == 0) {
      packets.emplace_back(p->data, p->data + p->size);
      av_packet_unref(p);
    }
  };
  for (int i = 0; i < frames; ++i) {
    av_frame_make_writable(f);
    for (int y = 0; y < c->height; ++y) {
      for (int x = 0; x < c->width; ++x) f->data[0][y * f->linesize[0] + x] = uint8_t(x + y + 5 * i);
    }
    for (int plane = 1; plane < 3; ++plane) {
      for (int y = 0; y < c->height / 2; ++y) {
        for (int x = 0; x < c->width / 2; ++x) f->data[plane][y * f->linesize[plane] + x] = uint8_t(128 + plane * i);
      }
    }
    f->pts = i;
    avcodec_send_frame(c, f);
    drain();
  }
  avcodec_send_frame(c, nullptr);
  drain();
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  std::ofstream out(path, std::ios::binary);
  for (const auto& packet : packets) out.write(reinterpret_cast<const char*>(packet.data()), packet.size());
  return packets;
}

bool isKeyPacket(const std::vector<uint8_t>& packet) {
  for (const auto& unit : nalUnits(packet)) {
    if ((unit[0] & 0x1f) == 5) return true;
  }
  return false;
}

class ReplayTest : public SessionFixture {
 protected:
  void TearDown() override {
    SessionFixture::TearDown();
    std::filesystem::remove(file_);
  }
  std::filesystem::path file_ = scratch("replay.h264");
};

TEST_F(ReplayTest, LoopsTheFileFrameByFrameWithParameterSetsApartAndIdrsAsKeyFrames) {
  const auto packets = encodeFile(file_, 24, 12);
  ASSERT_EQ(packets.size(), 24u);
  // The configured size is the file's business: it is not scaled.
  connect("replay-pc", "1234", "replay = " + file_.string() + "\nwidth = 640\nheight = 480\n");
  ASSERT_TRUE(waitForFrames(60));
  close();
  Record r = recorder().snapshot();
  ASSERT_EQ(r.videoStarts.size(), 1u);
  EXPECT_EQ(r.videoStarts[0].format, FERROLINK_VIDEO_FORMAT_H264);
  EXPECT_EQ(r.videoStarts[0].width, 200);
  EXPECT_EQ(r.videoStarts[0].height, 120);
  EXPECT_EQ(r.videoStarts[0].fps, 30);

  TestDecoder decoder(FERROLINK_VIDEO_FORMAT_H264);
  int pictures = 0;
  for (size_t i = 0; i < r.frames.size(); ++i) {
    const RecordedFrame& frame = r.frames[i];
    const auto& packet = packets[i % packets.size()];
    SCOPED_TRACE("frame " + std::to_string(frame.number));
    EXPECT_EQ(frame.number, i + 1);
    // The same units as the file's access unit, in order, each after a 4-byte start code.
    EXPECT_EQ(nalUnits(frame), nalUnits(packet));
    std::vector<uint32_t> types;
    for (const auto& b : frame.buffers) {
      types.push_back(b.type);
      ASSERT_GE(b.bytes.size(), 5u);
      EXPECT_EQ(std::vector<uint8_t>(b.bytes.begin(), b.bytes.begin() + 4),
                (std::vector<uint8_t>{0, 0, 0, 1}));
    }
    int32_t total = 0;
    for (const auto& b : frame.buffers) total += static_cast<int32_t>(b.bytes.size());
    EXPECT_EQ(frame.fullLength, total);
    if (isKeyPacket(packet)) {
      EXPECT_EQ(frame.type, 1u);
      EXPECT_EQ(types, (std::vector<uint32_t>{FERROLINK_BUFFER_SPS, FERROLINK_BUFFER_PPS,
                                              FERROLINK_BUFFER_PICDATA}));
    } else {
      EXPECT_EQ(frame.type, 0u);
      EXPECT_EQ(types, std::vector<uint32_t>{FERROLINK_BUFFER_PICDATA});
    }
    for (const auto& size : decoder.decode(frame)) {
      EXPECT_EQ(size, std::make_pair(200, 120));
      ++pictures;
    }
  }
  for (const auto& size : decoder.finish()) {
    EXPECT_EQ(size, std::make_pair(200, 120));
    ++pictures;
  }
  // Round the loop and back: every frame decodes.
  EXPECT_EQ(decoder.errors(), 0);
  EXPECT_EQ(pictures, static_cast<int>(r.frames.size()));
}

TEST_F(ReplayTest, ARefusedFrameIsFollowedByTheFilesNextKeyFrame) {
  const auto packets = encodeFile(file_, 30, 20);  // IDRs at 0 and 20
  ASSERT_TRUE(isKeyPacket(packets[0]) && isKeyPacket(packets[20]));
  // At 20 fps the 13th frame comes 600 ms after the first key frame, past the 500 ms spacing.
  recorder().onVideoPlay = [](const DecodeUnit* unit) { return unit->frameNumber == 13 ? 1 : 0; };
  connect("replay-pc", "1234", "replay = " + file_.string() + "\nfps = 20\n");
  ASSERT_TRUE(waitForFrames(16));
  close();
  Record r = recorder().snapshot();
  ASSERT_GE(r.frames.size(), 16u);
  EXPECT_EQ(nalUnits(r.frames[12]), nalUnits(packets[12]));
  // Frame 14 is the file's frame 20, not its 13th; the file goes on from there.
  EXPECT_EQ(r.frames[13].type, 1u);
  EXPECT_EQ(nalUnits(r.frames[13]), nalUnits(packets[20]));
  EXPECT_EQ(nalUnits(r.frames[14]), nalUnits(packets[21]));
}

TEST_F(ReplayTest, AFileWithoutAStreamSendsNoVideoAndSaysWhy) {
  struct Case {
    const char* name;
    std::string content;  // nothing: the file does not exist
    bool exists;
    const char* reason;
  };
  for (const Case& c : {Case{"missing", "", false, "cannot read"},
                        Case{"empty", "", true, "no H.264 picture"},
                        Case{"text", "this is not video\n", true, "no H.264 picture"}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file_);
    if (c.exists) std::ofstream(file_) << c.content;
    recorder().reset();
    connect("replay-pc", "1234", "replay = " + file_.string() + "\n");
    ASSERT_TRUE(waitFor([](const Record& r) {
      for (const auto& line : r.logs) {
        if (line.find("cannot replay") != std::string::npos) return true;
      }
      return false;
    }));
    // The rest of the session goes on: sound still plays.
    ASSERT_TRUE(waitFor([](const Record& r) { return r.audioBlocks.size() >= 3; }));
    close();
    Record r = recorder().snapshot();
    EXPECT_TRUE(r.videoStarts.empty());
    EXPECT_TRUE(r.frames.empty());
    std::string all;
    for (const auto& line : r.logs) all += line + "\n";
    EXPECT_NE(all.find(c.reason), std::string::npos) << all;
  }
}

class StateFileTest : public SessionFixture {
 protected:
  void TearDown() override {
    SessionFixture::TearDown();
    std::filesystem::remove(file_);
  }
  nlohmann::json read() const {
    std::ifstream in(file_);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
  }
  bool waitForState(const std::function<bool(const nlohmann::json&)>& done) {
    return waitFor([&](const Record&) {
      nlohmann::json s = read();
      return !s.is_discarded() && done(s);
    });
  }
  std::filesystem::path file_ = scratch("state.json");
};

TEST_F(StateFileTest, HeldKeysModifiersAndButtonsAfterEachBatchAndAtTheClose) {
  connect("state-pc", "1234", "state_file = " + file_.string() + "\n");
  ASSERT_TRUE(waitForFrames(1));
  vivuv_send_keyboard_event(16, 3, 0);             // Shift down
  vivuv_send_keyboard_event(int16_t(0x8041), 3, 0);  // A down, from a hardware keyboard
  vivuv_send_mouse_button(7, 1);
  ASSERT_TRUE(waitForState([](const nlohmann::json& s) {
    return s["heldKeys"] == nlohmann::json::array({16, 65}) && s["heldModifiers"] == 1 &&
           s["buttons"] == 1 && s["text"] == "A";
  })) << read().dump();
  EXPECT_EQ(read()["closed"], false);

  // What was sent just before the close still reaches the host; the rest stays held.
  vivuv_send_keyboard_event(65, 4, 0);
  vivuv_send_mouse_button(8, 1);
  vivuv_send_mouse_button(7, 3);
  close();
  nlohmann::json s = read();
  EXPECT_EQ(s["closed"], true) << s.dump();
  EXPECT_EQ(s["heldKeys"], nlohmann::json::array({16})) << s.dump();
  EXPECT_EQ(s["heldModifiers"], 1);
  EXPECT_EQ(s["buttons"], 4);
  EXPECT_FALSE(std::filesystem::exists(file_.string() + ".tmp"));
}

TEST_F(StateFileTest, AFailedConnectIsClosedWithNothingHeld) {
  connect("state-pc", "wrong", "state_file = " + file_.string() + "\n");
  ASSERT_TRUE(waitFor([](const Record& r) { return hasEvent(r, FERROLINK_EVENT_AUTH_FAILED); }));
  vivuv_send_keyboard_event(65, 3, 0);  // never reaches a host that refused the code
  close();
  nlohmann::json s = read();
  EXPECT_EQ(s["closed"], true) << s.dump();
  EXPECT_EQ(s["heldKeys"], nlohmann::json::array());
  EXPECT_EQ(s["buttons"], 0);
}

TEST_F(StateFileTest, BitrateAsksReachTheStateFile) {
  connect("state-pc", "1234", "state_file = " + file_.string() + "\n");
  ASSERT_TRUE(waitForFrames(1));
  vivuv_update_video_bitrate(8, 0);
  EXPECT_TRUE(waitForState([](const nlohmann::json& s) {
    return s["bitrateKbps"] == 8000 && s["automaticBitrate"] == false;
  })) << read().dump();
}

}  // namespace
}  // namespace ferrolink::testing
