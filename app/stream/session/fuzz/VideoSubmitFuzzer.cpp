// Fuzz target for the renderer's submit path: the transport's buffers (parameter sets and
// pictures, H.264 or HEVC) go to VideoDecoderRenderer::submitDecodeBuffer as the connection hands
// them over, so that the parameter-set readers, the format description and the Annex-B splitting
// see arbitrary bytes. Splitting must give units inside the frame, in order.
//
// Input: one byte choosing the codec, then buffers of [type (0 picture, 1 SPS, 2 PPS, 3 VPS),
// length (2 bytes, big-endian), bytes].
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "base/test/TaskEnvironment.h"
#include "ferrolink/ferrolink.h"
#include "media/H264SequenceParameterSet.h"
#include "media/HevcSequenceParameterSet.h"
#include "stream/session/VideoDecoderRenderer.h"
#include "stream/session/testing/RecordingConnectionCallbacks.h"
#include "ui/view/View.h"

namespace {

using farview::VideoDecoderRenderer;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what);
  std::abort();
}

struct Stage {
  base::test::TaskEnvironment env;
  std::shared_ptr<ui::View> view = std::make_shared<ui::View>(gfx::Rect(0, 0, 1280, 720));
  std::shared_ptr<farview::testing::RecordingConnectionCallbacks> callbacks =
      std::make_shared<farview::testing::RecordingConnectionCallbacks>();
};

Stage* stage = nullptr;

void checkSplit(const uint8_t* data, size_t length) {
  size_t end = 0;
  for (const VideoDecoderRenderer::NalUnit& unit :
       VideoDecoderRenderer::splitNalUnits(data, length)) {
    if (unit.offset < end || unit.offset > length || unit.length > length - unit.offset) {
      fail("a unit lies outside its frame or before the one it follows");
    }
    end = unit.offset + unit.length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  stage = new Stage();  // the main thread's queue and a stream view, for the whole run
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t format = data[0] & 1 ? FERROLINK_VIDEO_FORMAT_H264 : FERROLINK_VIDEO_FORMAT_HEVC;
  std::shared_ptr<VideoDecoderRenderer> renderer =
      VideoDecoderRenderer::create(stage->view, stage->callbacks);
  renderer->setupWithVideoFormat(format, 60);
  size_t at = 1;
  while (at + 3 <= size) {
    const int32_t type = data[at] & 3;
    const size_t length =
        std::min<size_t>(size - at - 3, (size_t(data[at + 1]) << 8) | data[at + 2]);
    const uint8_t* bytes = data + at + 3;
    at += 3 + length;
    // The readers on their own, as the format description uses them.
    (void)media::H264SequenceParameterSet::parse(std::span(bytes, length));
    (void)media::HevcSequenceParameterSet::parse(std::span(bytes, length));
    if (type == 0) {
      checkSplit(bytes, length);
      // A picture is the renderer's from the call on, in malloc'd memory as the transport gives.
      char* picture = static_cast<char*>(std::malloc(length ? length : 1));
      if (length) std::memcpy(picture, bytes, length);
      renderer->submitDecodeBuffer(picture, static_cast<int32_t>(length), 0, data[0] >> 7, 0);
    } else {
      // Parameter sets stay the caller's.
      renderer->submitDecodeBuffer(reinterpret_cast<char*>(const_cast<uint8_t*>(bytes)),
                                   static_cast<int32_t>(length), type, 0, 0);
    }
  }
  renderer->cleanup();
  stage->env.runUntilIdle();
  renderer.reset();
  stage->env.runUntilIdle();
  return 0;
}
