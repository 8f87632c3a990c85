#include "media/FormatDescription.h"

#include <algorithm>

#include "media/BitReader.h"
#include "media/H264SequenceParameterSet.h"
#include "media/HevcSequenceParameterSet.h"

namespace media {
namespace {

bool isValidNalUnitHeaderLength(int length) { return length == 1 || length == 2 || length == 4; }

std::shared_ptr<const FormatDescription> fail(MediaStatus* status, MediaStatus value) {
  if (status) *status = value;
  return nullptr;
}

// The PPS must be one and must name the SPS it is given with, or the decoder would reject every
// picture later on.
bool h264PpsMatches(std::span<const uint8_t> pps, uint32_t spsId) {
  const std::vector<uint8_t> rbsp = BitReader::unescape(pps);
  BitReader reader(rbsp);
  if (reader.readBits(1) != 0) return false;
  reader.skipBits(2);
  if (reader.readBits(5) != 8) return false;
  const uint32_t ppsId = reader.readUnsignedExpGolomb();
  const uint32_t referencedSps = reader.readUnsignedExpGolomb();
  return !reader.failed() && ppsId <= 255 && referencedSps == spsId;
}

bool hevcPpsMatches(std::span<const uint8_t> pps, uint32_t spsId) {
  const std::vector<uint8_t> rbsp = BitReader::unescape(pps);
  BitReader reader(rbsp);
  if (reader.readBits(1) != 0 || reader.readBits(6) != 34) return false;
  reader.skipBits(9);
  const uint32_t ppsId = reader.readUnsignedExpGolomb();
  const uint32_t referencedSps = reader.readUnsignedExpGolomb();
  return !reader.failed() && ppsId <= 63 && referencedSps == spsId;
}

bool hevcVpsMatches(std::span<const uint8_t> vps, uint32_t vpsId) {
  BitReader reader(vps.first(std::min<size_t>(vps.size(), 3)));
  if (reader.readBits(1) != 0 || reader.readBits(6) != 32) return false;
  reader.skipBits(9);
  const uint32_t id = reader.readBits(4);
  return !reader.failed() && id == vpsId;
}

std::vector<uint8_t> copyOf(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

std::shared_ptr<const FormatDescription> FormatDescription::createFromH264ParameterSets(
    std::span<const uint8_t> sps, std::span<const uint8_t> pps, int nalUnitHeaderLength,
    MediaStatus* status) {
  if (sps.empty() || pps.empty() || !isValidNalUnitHeaderLength(nalUnitHeaderLength)) {
    return fail(status, MediaStatus::invalidArgument);
  }
  const auto parsed = H264SequenceParameterSet::parse(sps);
  if (!parsed || !h264PpsMatches(pps, parsed->id)) {
    return fail(status, MediaStatus::invalidParameterSet);
  }
  std::shared_ptr<FormatDescription> description(new FormatDescription());
  description->codecType_ = CodecType::h264;
  description->nalUnitHeaderLength_ = nalUnitHeaderLength;
  description->codedDimensions_ = parsed->codedSize;
  description->dimensions_ = parsed->croppedSize;
  description->sampleAspectRatio_ = parsed->sampleAspectRatio;
  description->bitDepth_ = parsed->bitDepthLuma;
  description->parameterSets_ = {copyOf(sps), copyOf(pps)};
  if (status) *status = MediaStatus::ok;
  return description;
}

std::shared_ptr<const FormatDescription> FormatDescription::createFromHevcParameterSets(
    std::span<const uint8_t> vps, std::span<const uint8_t> sps, std::span<const uint8_t> pps,
    int nalUnitHeaderLength, MediaStatus* status) {
  if (vps.empty() || sps.empty() || pps.empty() ||
      !isValidNalUnitHeaderLength(nalUnitHeaderLength)) {
    return fail(status, MediaStatus::invalidArgument);
  }
  const auto parsed = HevcSequenceParameterSet::parse(sps);
  if (!parsed || !hevcPpsMatches(pps, parsed->id) ||
      !hevcVpsMatches(vps, parsed->videoParameterSetId)) {
    return fail(status, MediaStatus::invalidParameterSet);
  }
  std::shared_ptr<FormatDescription> description(new FormatDescription());
  description->codecType_ = CodecType::hevc;
  description->nalUnitHeaderLength_ = nalUnitHeaderLength;
  description->codedDimensions_ = parsed->codedSize;
  description->dimensions_ = parsed->croppedSize;
  description->sampleAspectRatio_ = parsed->sampleAspectRatio;
  description->bitDepth_ = parsed->bitDepthLuma;
  description->parameterSets_ = {copyOf(vps), copyOf(sps), copyOf(pps)};
  if (status) *status = MediaStatus::ok;
  return description;
}

Size FormatDescription::presentationSize() const {
  return {static_cast<double>(dimensions_.width) * sampleAspectRatio_.numerator /
              sampleAspectRatio_.denominator,
          static_cast<double>(dimensions_.height)};
}

}  // namespace media
