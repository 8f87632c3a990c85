#include "DecodeUnitBuilder.h"

namespace ferrolink {

void DecodeUnitBuilder::add(const std::vector<uint8_t>& bytes, uint32_t bufferType) {
  storage_.emplace_back(bytes.begin(), bytes.end());
  DecodeBufferEntry entry{};
  entry.length = static_cast<int32_t>(bytes.size());
  entry.bufferType = bufferType;
  entries_.push_back(entry);
}

DecodeUnit* DecodeUnitBuilder::build(const VideoEncoder::Frame& frame, uint32_t frameNumber,
                                     uint32_t presentationTimeMs) {
  storage_.clear();
  entries_.clear();
  for (const auto& set : frame.parameterSets) add(set.data, set.bufferType);
  add(frame.picture, FERROLINK_BUFFER_PICDATA);
  // Link only once the vectors stop growing, so that no pointer goes stale.
  int32_t total = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    entries_[i].data = storage_[i].data();
    entries_[i].next = i + 1 < entries_.size() ? &entries_[i + 1] : nullptr;
    total += entries_[i].length;
  }
  unit_ = DecodeUnit{};
  unit_.frameNumber = frameNumber;
  unit_.frameType = frame.key ? 1 : 0;
  unit_.presentationTime = presentationTimeMs;
  unit_.fullLength = total;
  unit_.bufferList = entries_.data();
  return &unit_;
}

}  // namespace ferrolink
