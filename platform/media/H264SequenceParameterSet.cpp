#include "media/H264SequenceParameterSet.h"

#include "media/BitReader.h"
#include "media/CropWindow.h"

namespace media {
namespace {

constexpr uint32_t kNalTypeSps = 7;
constexpr uint32_t kMaxSideInPixels = 16384;

bool hasChromaFormatFields(uint32_t profileIdc) {
  switch (profileIdc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

// Scaling lists change nothing we need, but must be read past.
void skipScalingList(BitReader& reader, int size) {
  int32_t last = 8;
  int32_t next = 8;
  for (int i = 0; i < size && !reader.failed(); ++i) {
    if (next != 0) {
      const int64_t delta = reader.readSignedExpGolomb();
      next = static_cast<int32_t>(((last + delta) % 256 + 256) % 256);
    }
    if (next != 0) last = next;
  }
}

}  // namespace

std::optional<H264SequenceParameterSet> H264SequenceParameterSet::parse(
    std::span<const uint8_t> nal) {
  const std::vector<uint8_t> rbsp = BitReader::unescape(nal);
  BitReader reader(rbsp);
  if (reader.readBits(1) != 0) return std::nullopt;  // forbidden_zero_bit
  reader.skipBits(2);                                // nal_ref_idc
  if (reader.readBits(5) != kNalTypeSps) return std::nullopt;

  H264SequenceParameterSet sps;
  sps.profileIdc = reader.readBits(8);
  reader.skipBits(8);  // constraint flags
  sps.levelIdc = reader.readBits(8);
  sps.id = reader.readUnsignedExpGolomb();
  if (sps.id > 31) return std::nullopt;

  bool separateColourPlanes = false;
  if (hasChromaFormatFields(sps.profileIdc)) {
    sps.chromaFormatIdc = reader.readUnsignedExpGolomb();
    if (sps.chromaFormatIdc > 3) return std::nullopt;
    if (sps.chromaFormatIdc == 3) separateColourPlanes = reader.readFlag();
    const uint32_t lumaMinus8 = reader.readUnsignedExpGolomb();
    const uint32_t chromaMinus8 = reader.readUnsignedExpGolomb();
    if (lumaMinus8 > 6 || chromaMinus8 > 6) return std::nullopt;
    sps.bitDepthLuma = lumaMinus8 + 8;
    sps.bitDepthChroma = chromaMinus8 + 8;
    reader.skipBits(1);  // qpprime_y_zero_transform_bypass_flag
    if (reader.readFlag()) {
      const int lists = sps.chromaFormatIdc == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (reader.readFlag()) skipScalingList(reader, i < 6 ? 16 : 64);
      }
    }
  }

  if (reader.readUnsignedExpGolomb() > 12) return std::nullopt;  // log2_max_frame_num_minus4
  const uint32_t pocType = reader.readUnsignedExpGolomb();
  if (pocType == 0) {
    if (reader.readUnsignedExpGolomb() > 12) return std::nullopt;
  } else if (pocType == 1) {
    reader.skipBits(1);  // delta_pic_order_always_zero_flag
    reader.readSignedExpGolomb();
    reader.readSignedExpGolomb();
    const uint32_t cycle = reader.readUnsignedExpGolomb();
    if (cycle > 255) return std::nullopt;
    for (uint32_t i = 0; i < cycle && !reader.failed(); ++i) reader.readSignedExpGolomb();
  } else if (pocType != 2) {
    return std::nullopt;
  }
  reader.readUnsignedExpGolomb();  // max_num_ref_frames
  reader.skipBits(1);              // gaps_in_frame_num_value_allowed_flag

  const uint32_t widthInMbsMinus1 = reader.readUnsignedExpGolomb();
  const uint32_t heightInMapUnitsMinus1 = reader.readUnsignedExpGolomb();
  const bool frameMbsOnly = reader.readFlag();
  if (!frameMbsOnly) reader.skipBits(1);  // mb_adaptive_frame_field_flag
  reader.skipBits(1);                     // direct_8x8_inference_flag
  if (reader.failed()) return std::nullopt;
  const uint32_t fieldFactor = frameMbsOnly ? 1 : 2;
  if (widthInMbsMinus1 >= kMaxSideInPixels / 16 ||
      heightInMapUnitsMinus1 >= kMaxSideInPixels / 16 / fieldFactor) {
    return std::nullopt;
  }
  const uint32_t width = (widthInMbsMinus1 + 1) * 16;
  const uint32_t height = (heightInMapUnitsMinus1 + 1) * 16 * fieldFactor;

  const uint32_t chromaArrayType = separateColourPlanes ? 0 : sps.chromaFormatIdc;
  if (reader.readFlag() &&
      !readCropWindow(reader, sps, width, height, chromaArrayType, fieldFactor)) {
    return std::nullopt;
  }

  sps.sampleAspectRatio = AspectRatio::readSignalled(reader);
  if (reader.failed()) return std::nullopt;

  sps.codedSize = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
  sps.croppedSize = {static_cast<int32_t>(width - sps.cropLeft - sps.cropRight),
                     static_cast<int32_t>(height - sps.cropTop - sps.cropBottom)};
  return sps;
}

}  // namespace media
