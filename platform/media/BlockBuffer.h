// A byte sequence made of blocks that refer to memory in place, so a frame can travel from the
// network to the decoder without its bytes being copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "media/MediaStatus.h"

namespace media {

// Built on one thread, then read-only: hand it over (through a queue or a sample) before reading
// it elsewhere.
class BlockBuffer {
 public:
  // Releases memory handed to the buffer; called once, when the buffer goes away.
  using Deallocator = std::function<void(void* memory)>;

  static std::shared_ptr<BlockBuffer> createEmpty() {
    return std::shared_ptr<BlockBuffer>(new BlockBuffer());
  }
  // For memory from malloc.
  static Deallocator freeDeallocator();

  ~BlockBuffer();
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  // Appends bytes [offset, offset + length) of the memory block without copying them. With a
  // deallocator the buffer owns the block from a successful call on and releases it when it goes
  // away; without one the block must outlive the buffer (e.g. a further range of a block the
  // buffer already owns). On failure nothing is taken over.
  MediaStatus appendMemoryBlock(void* memory, size_t blockLength, Deallocator deallocator,
                                size_t offset, size_t length);
  // Room for `blocks` blocks and `allocatedBytes` bytes of allocated blocks, made at once, so that
  // a frame of many units costs a fixed number of allocations.
  void reserve(size_t blocks, size_t allocatedBytes);
  // Appends length zeroed bytes that the buffer allocates and owns, to be filled in later with
  // replaceDataBytes (e.g. a NAL unit's length field). Taken from the reserved bytes while they
  // last.
  MediaStatus appendAllocatedBlock(size_t length);
  // Overwrites bytes at a position in the buffer's data, across blocks if need be.
  MediaStatus replaceDataBytes(const void* source, size_t offset, size_t length);
  MediaStatus copyDataBytes(size_t offset, size_t length, void* destination) const;

  size_t dataLength() const { return dataLength_; }
  size_t blockCount() const { return blocks_.size(); }
  // The bytes of one block, where they live.
  std::span<const uint8_t> block(size_t index) const { return blocks_.at(index).bytes; }

 private:
  BlockBuffer() = default;

  struct Block {
    std::span<uint8_t> bytes;
  };
  struct OwnedMemory {
    void* memory;
    Deallocator deallocator;
  };

  std::vector<Block> blocks_;
  std::vector<OwnedMemory> owned_;
  std::vector<std::unique_ptr<uint8_t[]>> allocated_;
  std::unique_ptr<uint8_t[]> reserved_;
  size_t reservedSize_ = 0;
  size_t reservedUsed_ = 0;
  size_t dataLength_ = 0;
};

}  // namespace media
