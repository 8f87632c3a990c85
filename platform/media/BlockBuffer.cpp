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
  blocks_.reserve(blocks_.size() + 1);
  if (deallocator) owned_.push_back({memory, std::move(deallocator)});
  blocks_.push_back({{static_cast<uint8_t*>(memory) + offset, length}});
  dataLength_ += length;
  return MediaStatus::ok;
}

MediaStatus BlockBuffer::appendAllocatedBlock(size_t length) {
  if (length == 0) return MediaStatus::invalidArgument;
  allocated_.push_back(std::make_unique<uint8_t[]>(length));
  blocks_.push_back({{allocated_.back().get(), length}});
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
