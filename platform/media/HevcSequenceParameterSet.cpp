#include "media/HevcSequenceParameterSet.h"

#include <algorithm>
#include <array>

#include "media/BitReader.h"
#include "media/CropWindow.h"

namespace media {
namespace {

constexpr uint32_t kHevcNalTypeSps = 33;
constexpr uint32_t kHevcMaxSideInPixels = 16384;
constexpr uint32_t kMaxShortTermRefPicSets = 64;
constexpr uint32_t kMaxDeltaPocs = 16;

void readProfileTierLevel(BitReader& reader, uint32_t maxSubLayersMinus1,
                          HevcSequenceParameterSet& sps) {
  reader.skipBits(2);  // general_profile_space
  sps.tierFlag = reader.readBits(1);
  sps.profileIdc = reader.readBits(5);
  reader.skipBits(32 + 4 + 43 + 1);  // compatibility flags, source and constraint flags
  sps.levelIdc = reader.readBits(8);

  std::array<bool, 8> profilePresent{};
  std::array<bool, 8> levelPresent{};
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = reader.readFlag();
    levelPresent[i] = reader.readFlag();
  }
  if (maxSubLayersMinus1 > 0) reader.skipBits(2 * (8 - maxSubLayersMinus1));  // reserved
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (profilePresent[i]) reader.skipBits(88);
    if (levelPresent[i]) reader.skipBits(8);
  }
}

void skipScalingListData(BitReader& reader) {
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
      if (reader.failed()) return;
      if (!reader.readFlag()) {
        reader.readUnsignedExpGolomb();  // scaling_list_pred_matrix_id_delta
        continue;
      }
      const int coefficients = std::min(64, 1 << (4 + (sizeId << 1)));
      if (sizeId > 1) reader.readSignedExpGolomb();  // dc coefficient
      for (int i = 0; i < coefficients; ++i) reader.readSignedExpGolomb();
    }
  }
}

// Reads every short-term reference picture set. Each one may be predicted from the one before
// it, so its number of pictures must be tracked to know how many flags follow.
bool skipShortTermRefPicSets(BitReader& reader, uint32_t count) {
  uint32_t previousDeltaPocs = 0;
  for (uint32_t index = 0; index < count; ++index) {
    uint32_t deltaPocs = 0;
    const bool predicted = index != 0 && reader.readFlag();
    if (predicted) {
      reader.skipBits(1);                                        // delta_rps_sign
      if (reader.readUnsignedExpGolomb() > 32767) return false;  // abs_delta_rps_minus1
      for (uint32_t j = 0; j <= previousDeltaPocs; ++j) {
        const bool used = reader.readFlag();
        const bool useDelta = used || reader.readFlag();
        if (useDelta) ++deltaPocs;
      }
    } else {
      const uint32_t negative = reader.readUnsignedExpGolomb();
      const uint32_t positive = reader.readUnsignedExpGolomb();
      if (negative > kMaxDeltaPocs || positive > kMaxDeltaPocs - negative) return false;
      for (uint32_t j = 0; j < negative + positive; ++j) {
        if (reader.readUnsignedExpGolomb() > 32767) return false;  // delta_poc_minus1
        reader.skipBits(1);                                        // used_by_curr_pic flag
      }
      deltaPocs = negative + positive;
    }
    if (reader.failed() || deltaPocs > kMaxDeltaPocs) return false;
    previousDeltaPocs = deltaPocs;
  }
  return true;
}

}  // namespace

std::optional<HevcSequenceParameterSet> HevcSequenceParameterSet::parse(
    std::span<const uint8_t> nal) {
  const std::vector<uint8_t> rbsp = BitReader::unescape(nal);
  BitReader reader(rbsp);
  if (reader.readBits(1) != 0) return std::nullopt;  // forbidden_zero_bit
  if (reader.readBits(6) != kHevcNalTypeSps) return std::nullopt;
  reader.skipBits(6);                                // nuh_layer_id
  if (reader.readBits(3) == 0) return std::nullopt;  // nuh_temporal_id_plus1

  HevcSequenceParameterSet sps;
  sps.videoParameterSetId = reader.readBits(4);
  const uint32_t maxSubLayersMinus1 = reader.readBits(3);
  if (maxSubLayersMinus1 > 6) return std::nullopt;
  sps.maxSubLayers = maxSubLayersMinus1 + 1;
  reader.skipBits(1);  // sps_temporal_id_nesting_flag
  readProfileTierLevel(reader, maxSubLayersMinus1, sps);

  sps.id = reader.readUnsignedExpGolomb();
  if (sps.id > 15) return std::nullopt;
  sps.chromaFormatIdc = reader.readUnsignedExpGolomb();
  if (sps.chromaFormatIdc > 3) return std::nullopt;
  const bool separateColourPlanes = sps.chromaFormatIdc == 3 && reader.readFlag();
  const uint32_t width = reader.readUnsignedExpGolomb();
  const uint32_t height = reader.readUnsignedExpGolomb();
  if (reader.failed() || width == 0 || height == 0 || width > kHevcMaxSideInPixels ||
      height > kHevcMaxSideInPixels) {
    return std::nullopt;
  }

  const uint32_t chromaArrayType = separateColourPlanes ? 0 : sps.chromaFormatIdc;
  if (reader.readFlag() && !readCropWindow(reader, sps, width, height, chromaArrayType)) {
    return std::nullopt;
  }

  const uint32_t lumaMinus8 = reader.readUnsignedExpGolomb();
  const uint32_t chromaMinus8 = reader.readUnsignedExpGolomb();
  if (lumaMinus8 > 8 || chromaMinus8 > 8) return std::nullopt;
  sps.bitDepthLuma = lumaMinus8 + 8;
  sps.bitDepthChroma = chromaMinus8 + 8;
  const uint32_t log2MaxPocLsbMinus4 = reader.readUnsignedExpGolomb();
  if (log2MaxPocLsbMinus4 > 12) return std::nullopt;

  const bool orderingForEachSubLayer = reader.readFlag();
  for (uint32_t i = orderingForEachSubLayer ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1;
       ++i) {
    reader.readUnsignedExpGolomb();  // max_dec_pic_buffering_minus1
    reader.readUnsignedExpGolomb();  // max_num_reorder_pics
    reader.readUnsignedExpGolomb();  // max_latency_increase_plus1
  }
  for (int i = 0; i < 6; ++i) reader.readUnsignedExpGolomb();  // block sizes and depths

  if (reader.readFlag() && reader.readFlag()) skipScalingListData(reader);
  reader.skipBits(2);       // amp_enabled_flag, sample_adaptive_offset_enabled_flag
  if (reader.readFlag()) {  // pcm_enabled_flag
    reader.skipBits(8);     // PCM bit depths
    reader.readUnsignedExpGolomb();
    reader.readUnsignedExpGolomb();
    reader.skipBits(1);
  }

  const uint32_t refPicSets = reader.readUnsignedExpGolomb();
  if (refPicSets > kMaxShortTermRefPicSets || !skipShortTermRefPicSets(reader, refPicSets)) {
    return std::nullopt;
  }
  if (reader.readFlag()) {  // long_term_ref_pics_present_flag
    const uint32_t longTerm = reader.readUnsignedExpGolomb();
    if (longTerm > 32) return std::nullopt;
    reader.skipBits(size_t{longTerm} * (log2MaxPocLsbMinus4 + 4 + 1));
  }
  reader.skipBits(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag

  sps.sampleAspectRatio = AspectRatio::readSignalled(reader);
  if (reader.failed()) return std::nullopt;

  sps.codedSize = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
  sps.croppedSize = {static_cast<int32_t>(width - sps.cropLeft - sps.cropRight),
                     static_cast<int32_t>(height - sps.cropTop - sps.cropBottom)};
  return sps;
}

}  // namespace media
