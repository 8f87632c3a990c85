#include "media/SampleBuffer.h"

namespace media {

std::shared_ptr<SampleBuffer> SampleBuffer::create(std::shared_ptr<BlockBuffer> data,
                                                   std::shared_ptr<const FormatDescription> format,
                                                   MediaStatus* status) {
  if (!data || !format) {
    if (status) *status = MediaStatus::invalidArgument;
    return nullptr;
  }
  std::shared_ptr<SampleBuffer> sample(new SampleBuffer());
  sample->data_ = std::move(data);
  sample->format_ = std::move(format);
  if (status) *status = MediaStatus::ok;
  return sample;
}

}  // namespace media
