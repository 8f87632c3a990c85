#include "media/BlockBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/SampleBuffer.h"
#include "media/testing/TestEncoder.h"

namespace media {
namespace {

using Bytes = std::vector<uint8_t>;

// Frees like free() and counts the calls.
struct CountingFree {
  int calls = 0;
  BlockBuffer::Deallocator deallocator() {
    return [this](void* memory) {
      ++calls;
      std::free(memory);
    };
  }
};

TEST(BlockBufferTest, ReferencesHandedOverMemoryAndFreesItOnceWithTheLastOwner) {
  CountingFree counter;
  auto* memory = static_cast<uint8_t*>(std::malloc(64));
  std::memset(memory, 0xab, 64);
  auto buffer = BlockBuffer::createEmpty();
  ASSERT_EQ(buffer->appendMemoryBlock(memory, 64, counter.deallocator(), 4, 20), MediaStatus::ok);
  ASSERT_EQ(buffer->appendMemoryBlock(memory, 64, nullptr, 40, 24), MediaStatus::ok);

  EXPECT_EQ(buffer->dataLength(), 44u);
  EXPECT_EQ(buffer->block(0).data(), memory + 4);  // in place, not a copy
  EXPECT_EQ(buffer->block(1).data(), memory + 40);

  const auto stream = testing::TestEncoder::encode(CodecType::h264, 64, 64, {});
  ASSERT_TRUE(stream);
  auto sample = SampleBuffer::create(buffer, stream->formatDescription(CodecType::h264));
  ASSERT_TRUE(sample);
  buffer.reset();
  EXPECT_EQ(counter.calls, 0);  // the sample still holds the data
  sample.reset();
  EXPECT_EQ(counter.calls, 1);
}

TEST(BlockBufferTest, RefusedAppendTakesNothingOver) {
  CountingFree counter;
  auto* memory = static_cast<uint8_t*>(std::malloc(16));
  {
    auto buffer = BlockBuffer::createEmpty();
    EXPECT_EQ(buffer->appendMemoryBlock(memory, 16, counter.deallocator(), 8, 9),
              MediaStatus::outOfRange);
    EXPECT_EQ(buffer->appendMemoryBlock(memory, 16, counter.deallocator(), 17, 0),
              MediaStatus::invalidArgument);
    EXPECT_EQ(buffer->appendMemoryBlock(memory, 16, counter.deallocator(), SIZE_MAX, 2),
              MediaStatus::outOfRange);
    EXPECT_EQ(buffer->appendMemoryBlock(nullptr, 16, nullptr, 0, 4), MediaStatus::invalidArgument);
    EXPECT_EQ(buffer->dataLength(), 0u);
  }
  EXPECT_EQ(counter.calls, 0);
  std::free(memory);
}

TEST(BlockBufferTest, ReplacesAndCopiesAcrossBlocks) {
  Bytes frame = {10, 11, 12, 13, 14, 15};
  auto buffer = BlockBuffer::createEmpty();
  ASSERT_EQ(buffer->appendAllocatedBlock(4), MediaStatus::ok);
  ASSERT_EQ(buffer->appendMemoryBlock(frame.data(), frame.size(), nullptr, 1, 3), MediaStatus::ok);
  ASSERT_EQ(buffer->appendAllocatedBlock(2), MediaStatus::ok);
  ASSERT_EQ(buffer->dataLength(), 9u);

  const uint8_t patch[] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(buffer->replaceDataBytes(patch, 2, 6), MediaStatus::ok);  // spans all three blocks
  Bytes out(9);
  ASSERT_EQ(buffer->copyDataBytes(0, 9, out.data()), MediaStatus::ok);
  EXPECT_EQ(out, (Bytes{0, 0, 1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(frame, (Bytes{10, 3, 4, 5, 14, 15}));  // written through to the referenced memory

  EXPECT_EQ(buffer->replaceDataBytes(patch, 4, 6), MediaStatus::outOfRange);
  EXPECT_EQ(buffer->copyDataBytes(9, 1, out.data()), MediaStatus::outOfRange);
  EXPECT_EQ(buffer->copyDataBytes(SIZE_MAX, 2, out.data()), MediaStatus::outOfRange);
  EXPECT_EQ(frame, (Bytes{10, 3, 4, 5, 14, 15}));  // a refused write changes nothing
}

// The renderer's way of building a sample keeps every picture byte in the frame buffer it was
// handed: only the length fields live elsewhere.
TEST(BlockBufferTest, RendererStyleSampleLeavesPictureBytesInPlace) {
  const Bytes frame = {0, 0, 0, 1, 0x65, 0xaa, 0xbb, 0, 0, 1, 0x41, 0xcc, 0, 0, 0, 1, 0x06, 0xdd};
  const auto stream = testing::TestEncoder::encode(CodecType::h264, 64, 64, {});
  ASSERT_TRUE(stream);
  const uint8_t* memory = nullptr;
  auto sample = testing::TestEncoder::makeSample(frame, stream->formatDescription(CodecType::h264),
                                                 true, [&](void* m) {
                                                   EXPECT_EQ(m, memory);
                                                   std::free(m);
                                                 });
  const BlockBuffer& data = *sample->dataBuffer();
  ASSERT_EQ(data.blockCount(), 5u);  // first unit with its length in place, then 2 x (length, unit)
  memory = data.block(0).data();
  EXPECT_EQ(data.block(2).data(), memory + 10);
  EXPECT_EQ(data.block(4).data(), memory + 16);

  Bytes all(data.dataLength());
  ASSERT_EQ(data.copyDataBytes(0, all.size(), all.data()), MediaStatus::ok);
  EXPECT_EQ(all,
            (Bytes{0, 0, 0, 3, 0x65, 0xaa, 0xbb, 0, 0, 0, 2, 0x41, 0xcc, 0, 0, 0, 2, 0x06, 0xdd}));
}

}  // namespace
}  // namespace media
