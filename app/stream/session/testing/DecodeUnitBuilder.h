// Test support: a transport frame made of buffers, as the transport hands one to the play callback.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "ferrolink/ferrolink.h"

namespace farview::testing {

class DecodeUnitBuilder {
 public:
  DecodeUnitBuilder& add(uint32_t bufferType, std::span<const uint8_t> bytes) {
    storage_.emplace_back(bytes.begin(), bytes.end());
    entries_.push_back({nullptr, storage_.back().data(),
                        static_cast<int32_t>(storage_.back().size()), bufferType});
    return *this;
  }
  DecodeUnitBuilder& add(uint32_t bufferType, std::vector<uint8_t> bytes) {
    return add(bufferType, std::span<const uint8_t>(bytes));
  }

  // Links the buffers; fullLength is their sum unless given.
  DecodeUnit* build(uint32_t frameNumber, uint32_t frameType = 0,
                    std::optional<int32_t> fullLength = std::nullopt) {
    int32_t sum = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      entries_[i].next = i + 1 < entries_.size() ? &entries_[i + 1] : nullptr;
      sum += entries_[i].length;
    }
    unit_ = {};
    unit_.frameNumber = frameNumber;
    unit_.frameType = frameType;
    unit_.fullLength = fullLength.value_or(sum);
    unit_.bufferList = entries_.empty() ? nullptr : &entries_.front();
    return &unit_;
  }

  DecodeBufferEntry& entry(size_t index) { return entries_.at(index); }

 private:
  std::deque<std::vector<char>> storage_;
  std::deque<DecodeBufferEntry> entries_;
  DecodeUnit unit_{};
};

}  // namespace farview::testing
