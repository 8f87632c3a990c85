#include "gfx/GifDecoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <random>

#include "gfx/TestGifWriter.h"

namespace gfx {
namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kClear = 0;

// Palette: 0 red, 1 green, 2 blue, 3 white.
TestGifWriter writer(int w, int h) {
  return TestGifWriter(w, h, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
}

TestGifWriter::Frame solid(int left, int top, int w, int h, uint8_t index) {
  TestGifWriter::Frame f;
  f.left = left, f.top = top, f.width = w, f.height = h;
  f.indices.assign(static_cast<size_t>(w) * h, index);
  return f;
}

TEST(GifDecoderTest, DecodesEveryFrameWithItsStoredDelay) {
  TestGifWriter gif = writer(2, 2);
  auto first = solid(0, 0, 2, 2, 0);
  first.delayCs = 5;
  auto second = solid(0, 0, 2, 2, 2);
  second.delayCs = 10;
  gif.add(first);
  gif.add(second);

  auto anim = GifDecoder::decode(gif.bytes());
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->width, 2);
  EXPECT_EQ(anim->height, 2);
  ASSERT_EQ(anim->frames.size(), 2u);
  EXPECT_DOUBLE_EQ(anim->frames[0].delay, 0.05);
  EXPECT_DOUBLE_EQ(anim->frames[1].delay, 0.10);
  EXPECT_EQ(anim->frames[0].pixels, std::vector<uint32_t>(4, kRed));
  EXPECT_EQ(anim->frames[1].pixels, std::vector<uint32_t>(4, kBlue));
}

TEST(GifDecoderTest, ComposesPartialFramesWithTransparencyAndDisposal) {
  // 3x1 canvas. Frame 1 paints it red. Frame 2 paints the middle green (then disposed to
  // background), frame 3 paints nothing opaque (all transparent) so the disposal shows, frame 4
  // paints the left blue and is restored to the previous picture, which frame 5 shows.
  TestGifWriter gif = writer(3, 1);
  gif.add(solid(0, 0, 3, 1, 0));
  auto green = solid(1, 0, 1, 1, 1);
  green.disposal = 2;
  gif.add(green);
  auto see = solid(0, 0, 3, 1, 3);
  see.transparent = 3;
  gif.add(see);
  auto blue = solid(0, 0, 1, 1, 2);
  blue.disposal = 3;
  gif.add(blue);
  gif.add(see);

  auto anim = GifDecoder::decode(gif.bytes());
  ASSERT_TRUE(anim);
  ASSERT_EQ(anim->frames.size(), 5u);
  using P = std::vector<uint32_t>;
  EXPECT_EQ(anim->frames[0].pixels, (P{kRed, kRed, kRed}));
  EXPECT_EQ(anim->frames[1].pixels, (P{kRed, kGreen, kRed}));
  EXPECT_EQ(anim->frames[2].pixels, (P{kRed, kClear, kRed}));
  EXPECT_EQ(anim->frames[3].pixels, (P{kBlue, kClear, kRed}));
  EXPECT_EQ(anim->frames[4].pixels, (P{kRed, kClear, kRed}));
}

TEST(GifDecoderTest, PutsInterlacedRowsInPlace) {
  TestGifWriter gif = writer(1, 9);
  TestGifWriter::Frame f = solid(0, 0, 1, 9, 0);
  for (int y = 0; y < 9; ++y) f.indices[y] = static_cast<uint8_t>(y % 3);
  f.interlaced = true;
  gif.add(f);
  auto anim = GifDecoder::decode(gif.bytes());
  ASSERT_TRUE(anim);
  const uint32_t colors[] = {kRed, kGreen, kBlue};
  for (int y = 0; y < 9; ++y) EXPECT_EQ(anim->frames[0].pixels[y], colors[y % 3]) << "row " << y;
}

TEST(GifDecoderTest, FramePartsOutsideTheCanvasAreDropped) {
  TestGifWriter gif = writer(2, 2);
  gif.add(solid(1, 1, 3, 3, 2));
  auto anim = GifDecoder::decode(gif.bytes());
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->frames[0].pixels, (std::vector<uint32_t>{kClear, kClear, kClear, kBlue}));
}

TEST(GifDecoderTest, AcceptsAMissingTrailerAfterCompleteFrames) {
  TestGifWriter gif = writer(1, 1);
  gif.add(solid(0, 0, 1, 1, 0));
  auto anim = GifDecoder::decode(gif.bytes(/*trailer=*/false));
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->frames.size(), 1u);
}

TEST(GifDecoderTest, RefusesMalformedInput) {
  TestGifWriter good = writer(4, 4);
  good.add(solid(0, 0, 4, 4, 1));
  const std::vector<uint8_t> valid = good.bytes();

  auto withByte = [&](size_t at, uint8_t v) {
    auto copy = valid;
    copy[at] = v;
    return copy;
  };
  // Offsets: 6-9 canvas size, 13.. palette (12 bytes), 25.. control block, 33.. image descriptor,
  // 43 code size, 44.. image data.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"not a gif", {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"header only", {'G', 'I', 'F', '8', '9', 'a'}},
      {"zero width", withByte(6, 0)},
      {"no frames", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}},
      {"unknown block", withByte(25, 0x99)},
      {"code size too big", withByte(43, 12)},
      {"image data cut short", std::vector<uint8_t>(valid.begin(), valid.begin() + 47)},
      // A first code past the root codes cannot be expanded.
      {"bad first code", withByte(45, 0xFF)},
      {"canvas too large",
       [] {
         TestGifWriter huge(GifDecoder::kMaxSide + 1, 1, {0, 0, 0, 255, 255, 255});
         huge.add(solid(0, 0, 1, 1, 0));
         return huge.bytes();
       }()},
      // A tiny file declaring a 65535 x 65535 frame on a small canvas: refused up front rather
      // than reserving gigabytes for its indices.
      {"frame far larger than any canvas", [&] {
         auto copy = valid;
         copy[38] = copy[39] = copy[40] = copy[41] = 0xFF;
         return copy;
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(GifDecoder::decode(c.bytes)) << c.name;
  }
}

// A tiny header declaring a vast canvas, and a small file of many frames on a large canvas: both
// refused, and neither may cost more than a few hundred MB on the way (checked under an address
// space limit where no sanitizer reserves shadow memory).
TEST(GifDecoderTest, BombsAreRefusedWithinABoundedAmountOfMemory) {
  TestGifWriter vast(GifDecoder::kMaxSide, GifDecoder::kMaxSide, {0, 0, 0, 255, 255, 255});
  vast.add(solid(0, 0, 1, 1, 0));
  const std::vector<uint8_t> vastBytes = vast.bytes();
  EXPECT_LT(vastBytes.size(), 100u);
  TestGifWriter many(4096, 4096, {0, 0, 0, 255, 255, 255});
  for (int i = 0; i < 40; ++i) many.add(solid(i, i, 1, 1, 1));
  const std::vector<uint8_t> manyBytes = many.bytes();
  // Within the limits: a canvas of the largest size with two frames.
  TestGifWriter two(4096, 4096, {0, 0, 0, 255, 255, 255});
  two.add(solid(0, 0, 1, 1, 1));
  two.add(solid(1, 1, 1, 1, 1));

  auto decodeAll = [&] {
    return !GifDecoder::decode(vastBytes) && !GifDecoder::decode(manyBytes) &&
           GifDecoder::decode(two.bytes());
  };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  EXPECT_TRUE(decodeAll());
#else
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    size_t virtualKb = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmSize:")) virtualKb = std::stoul(line.substr(7));
    }
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = virtualKb * 1024 + (size_t{400} << 20);
    if (virtualKb == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    _exit(decodeAll() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(GifDecoderTest, SurvivesTruncationAndCorruptionAnywhere) {
  TestGifWriter gif = writer(5, 3);
  auto a = solid(0, 0, 5, 3, 0);
  auto b = solid(1, 1, 3, 2, 2);
  b.interlaced = true;
  gif.add(a);
  gif.add(b);
  const std::vector<uint8_t> valid = gif.bytes();
  // Every prefix either fails or yields only whole frames.
  for (size_t n = 0; n < valid.size(); ++n) {
    auto anim = GifDecoder::decode(std::span(valid.data(), n));
    if (anim) {
      EXPECT_LE(anim->frames.size(), 2u);
      for (const auto& f : anim->frames) EXPECT_EQ(f.pixels.size(), 15u);
    }
  }
  // Random damage must never read or write out of bounds (run under the sanitizers).
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    auto bytes = valid;
    for (int k = 0; k < 3; ++k) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    auto anim = GifDecoder::decode(bytes);
    if (anim) {
      for (const auto& f : anim->frames) {
        EXPECT_EQ(f.pixels.size(), static_cast<size_t>(anim->width) * anim->height);
      }
    }
  }
}

}  // namespace
}  // namespace gfx
