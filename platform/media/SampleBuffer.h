// One compressed video frame: its bytes (a block buffer), what they are (a format description)
// and how it may be shown (attachments).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "media/BlockBuffer.h"
#include "media/FormatDescription.h"
#include "media/MediaStatus.h"

namespace media {

struct SampleAttachments {
  // Show the picture as soon as it is decoded rather than at its presentation time.
  bool displayImmediately = false;
  // Not a sync (random access) sample: it cannot be decoded without earlier samples.
  bool notSync = false;
  bool dependsOnOthers = false;
  bool isDependedOnByOthers = true;
};

// Set up on one thread, then handed to a display layer, which only reads it.
class SampleBuffer {
 public:
  // A sample of one frame. Returns null (and sets *status) without data or a description.
  static std::shared_ptr<SampleBuffer> create(std::shared_ptr<BlockBuffer> data,
                                              std::shared_ptr<const FormatDescription> format,
                                              MediaStatus* status = nullptr);

  const std::shared_ptr<BlockBuffer>& dataBuffer() const { return data_; }
  const std::shared_ptr<const FormatDescription>& formatDescription() const { return format_; }

  SampleAttachments& attachments() { return attachments_; }
  const SampleAttachments& attachments() const { return attachments_; }

  // The whole frame as one Annex B byte run inside memory the data buffer owns, followed by at
  // least VideoDecoder::kInputPadding zeroed bytes: the decoder reads it in place instead of
  // writing the length-framed units out again. Empty unless set.
  std::span<const uint8_t> annexBData() const { return annexB_; }
  void setAnnexBData(std::span<const uint8_t> bytes) { annexB_ = bytes; }

  // Untimed unless set; a decoded frame carries the value back, in the same units.
  std::optional<int64_t> presentationTimeStamp() const { return presentationTimeStamp_; }
  void setPresentationTimeStamp(std::optional<int64_t> pts) { presentationTimeStamp_ = pts; }

 private:
  SampleBuffer() = default;

  std::shared_ptr<BlockBuffer> data_;
  std::shared_ptr<const FormatDescription> format_;
  SampleAttachments attachments_;
  std::optional<int64_t> presentationTimeStamp_;
  std::span<const uint8_t> annexB_;
};

}  // namespace media
