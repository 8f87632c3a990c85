#include "media/BlockBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace media {

BlockBuffer::Deallocator BlockBuffer::freeDeallocator() {
  return [](void* memory) { std::free(memory); };
}

BlockBuffer::~BlockBuffer() {
  for (OwnedMemory& owned : owned_) owned.deallocator(owned.memory);
}

MediaStatus BlockBuffer::appendMemoryBlock(void* memory, size_t blockLength,
                                           Deallocator deallocator, size_t offset, size_t length) {
  if (memory == nullptr || length == 0) return MediaStatus::invalidArgument;
  if (offset > blockLength || length > blockLength - offset) return MediaStatus::outOfRange;
  // Room first, so that a failing allocation cannot leave the memory owned but not appended;
  // grown geometrically, not by one.
  if (blocks_.size() == blocks_.capacity())
    blocks_.reserve(std::max<size_t>(4, 2 * blocks_.size()));
  if (deallocator) owned_.push_back({memory, std::move(deallocator)});
  blocks_.push_back({{static_cast<uint8_t*>(memory) + offset, length}});
  dataLength_ += length;
  return MediaStatus::ok;
}

void BlockBuffer::reserve(size_t blocks, size_t allocatedBytes) {
  blocks_.reserve(blocks_.size() + blocks);
  owned_.reserve(owned_.size() + 1);
  if (allocatedBytes > reservedSize_ - reservedUsed_) {
    // Earlier reserved bytes stay where they are: blocks may point into them.
    if (reserved_) allocated_.push_back(std::move(reserved_));
    reserved_ = std::make_unique<uint8_t[]>(allocatedBytes);
    reservedSize_ = allocatedBytes;
    reservedUsed_ = 0;
  }
}

MediaStatus BlockBuffer::appendAllocatedBlock(size_t length) {
  if (length == 0) return MediaStatus::invalidArgument;
  uint8_t* bytes = nullptr;
  if (reserved_ && length <= reservedSize_ - reservedUsed_) {
    bytes = reserved_.get() + reservedUsed_;
    reservedUsed_ += length;
  } else {
    allocated_.push_back(std::make_unique<uint8_t[]>(length));
    bytes = allocated_.back().get();
  }
  blocks_.push_back({{bytes, length}});
  dataLength_ += length;
  return MediaStatus::ok;
}

MediaStatus BlockBuffer::replaceDataBytes(const void* source, size_t offset, size_t length) {
  if (source == nullptr && length != 0) return MediaStatus::invalidArgument;
  if (offset > dataLength_ || length > dataLength_ - offset) return MediaStatus::outOfRange;
  const auto* from = static_cast<const uint8_t*>(source);
  for (const Block& block : blocks_) {
    if (length == 0) break;
    if (offset >= block.bytes.size()) {
      offset -= block.bytes.size();
      continue;
    }
    const size_t count = std::min(length, block.bytes.size() - offset);
    std::memcpy(block.bytes.data() + offset, from, count);
    from += count;
    length -= count;
    offset = 0;
  }
  return MediaStatus::ok;
}

MediaStatus BlockBuffer::copyDataBytes(size_t offset, size_t length, void* destination) const {
  if (destination == nullptr && length != 0) return MediaStatus::invalidArgument;
  if (offset > dataLength_ || length > dataLength_ - offset) return MediaStatus::outOfRange;
  auto* to = static_cast<uint8_t*>(destination);
  for (const Block& block : blocks_) {
    if (length == 0) break;
    if (offset >= block.bytes.size()) {
      offset -= block.bytes.size();
      continue;
    }
    const size_t count = std::min(length, block.bytes.size() - offset);
    std::memcpy(to, block.bytes.data() + offset, count);
    to += count;
    length -= count;
    offset = 0;
  }
  return MediaStatus::ok;
}

}  // namespace media
