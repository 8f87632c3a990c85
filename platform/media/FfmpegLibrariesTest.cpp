#include "media/FfmpegLibraries.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "media/MediaCapabilities.h"
#include "media/PictureScaler.h"
#include "media/SampleBufferDisplayLayer.h"
#include "media/VideoDecoder.h"
#include "media/testing/TestEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace media {
namespace {

using testing::TestEncoder;

std::string fileHolding(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return "";
  char resolved[PATH_MAX];
  return realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
}

// This program links FFmpeg itself (its encoder for the tests) and has the forwarders as well:
// its calls go to the forwarders, and they to the libraries' own functions, never to themselves.
TEST(FfmpegLibrariesTest, InAProgramThatAlsoLinksFfmpegForwardersReachTheLibrariesOwnFunctions) {
  ASSERT_EQ(ffmpeg::decodingUnavailable(), std::nullopt);
  ASSERT_EQ(ffmpeg::resamplingUnavailable(), std::nullopt);
  char program[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  ASSERT_GT(length, 0);
  program[length] = 0;
  struct Case {
    base::LazyLibrary& library;
    const char* name;
    const void* forwarder;
  };
  const Case cases[] = {
      {ffmpeg::avcodec(), "avcodec_find_decoder", reinterpret_cast<void*>(&avcodec_find_decoder)},
      {ffmpeg::avutil(), "av_frame_alloc", reinterpret_cast<void*>(&av_frame_alloc)},
      {ffmpeg::swscale(), "sws_alloc_context", reinterpret_cast<void*>(&sws_alloc_context)},
      {ffmpeg::swresample(), "swr_init", reinterpret_cast<void*>(&swr_init)},
  };
  for (const Case& c : cases) {
    void* handle = dlopen(c.library.soname().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(handle) << c.name;
    const void* own = dlsym(handle, c.name);
    EXPECT_EQ(fileHolding(c.forwarder), program) << c.name;
    EXPECT_NE(own, c.forwarder) << c.name;
    EXPECT_NE(fileHolding(own).find(c.library.soname()), std::string::npos)
        << c.name << ": " << fileHolding(own);
    dlclose(handle);
  }
  // Called through the forwarders, they do their work.
  EXPECT_NE(avcodec_find_decoder(AV_CODEC_ID_H264), nullptr);
  AVFrame* frame = av_frame_alloc();
  EXPECT_NE(frame, nullptr);
  av_frame_free(&frame);
  SwsContext* scaler = sws_alloc_context();
  EXPECT_NE(scaler, nullptr);
  sws_freeContext(scaler);
}

// Each library decoding needs, missing: the decoder fails at its start with the library named,
// the capability says no, and nothing calls into what is not there.
TEST(FfmpegLibrariesTest, WithoutALibraryVideoFailsAtItsStartNamingIt) {
  const auto stream = TestEncoder::encode(CodecType::h264, 64, 48, {});
  ASSERT_TRUE(stream);
  const auto format = stream->formatDescription(CodecType::h264);
  for (base::LazyLibrary* library : {&ffmpeg::avcodec(), &ffmpeg::avutil(), &ffmpeg::swscale()}) {
    base::ScopedMissingLibraryForTesting missing(*library);
    SCOPED_TRACE(library->soname());
    EXPECT_FALSE(MediaCapabilities::isDecodeSupported(CodecType::h264));
    {
      VideoDecoder decoder;
      std::vector<std::shared_ptr<const DecodedFrame>> frames;
      const auto error =
          decoder.decode(*TestEncoder::makeSample(stream->frames[0], format, true), frames);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code, DecodeError::Code::decoderUnavailable);
      EXPECT_NE(error->description.find(library->soname()), std::string::npos)
          << error->description;
      EXPECT_TRUE(frames.empty());
    }
    // The display layer fails with that reason rather than show anything.
    SampleBufferDisplayLayer layer;
    layer.enqueueSampleBuffer(TestEncoder::makeSample(stream->frames[0], format, true));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (layer.status() != SampleBufferDisplayLayer::Status::failed &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(layer.status(), SampleBufferDisplayLayer::Status::failed);
    ASSERT_TRUE(layer.error());
    EXPECT_NE(layer.error()->description.find(library->soname()), std::string::npos);
  }
  EXPECT_TRUE(MediaCapabilities::isDecodeSupported(CodecType::h264));
}

TEST(FfmpegLibrariesTest, WithoutTheScalingLibraryNoPictureIsScaled) {
  std::vector<uint8_t> plane(64 * 48, 128);
  auto frame = std::make_shared<DecodedFrame>();
  frame->dimensions = {64, 48};
  frame->planes = {
      {{plane.data(), 64, 64, 48}, {plane.data(), 32, 32, 24}, {plane.data(), 32, 32, 24}}};
  for (base::LazyLibrary* library : {&ffmpeg::swscale(), &ffmpeg::avutil()}) {
    base::ScopedMissingLibraryForTesting missing(*library);
    EXPECT_NE(ffmpeg::scalingUnavailable()->find(library->soname()), std::string::npos);
    PictureScaler scaler;
    EXPECT_EQ(scaler.scale(frame, 32, 24), nullptr) << library->soname();
  }
  EXPECT_NE(PictureScaler().scale(frame, 32, 24), nullptr);
}

// Reached with its library missing (a caller that skipped the check), a forwarder ends the
// process naming the library and why, never calling through nothing. Nothing is loaded before.
TEST(FfmpegLibrariesTest, AForwarderReachedWithoutItsLibraryEndsTheProcessSayingWhy) {
  base::ScopedMissingLibraryForTesting missing(ffmpeg::swresample());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(swr_init(nullptr),
               "missing-libswresample.so.[0-9]+ is needed for swr_init.*No such file");
}

}  // namespace
}  // namespace media
