#include "ReplaySource.h"

#include <ferrolink/ferrolink.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <tuple>

#include "AnnexB.h"

namespace ferrolink {
namespace {

enum NalType : uint8_t {
  kSlice = 1,
  kIdrSlice = 5,
  kSei = 6,
  kSps = 7,
  kPps = 8,
  kAccessUnitDelimiter = 9,
};

uint8_t nalType(std::span<const uint8_t> unit) { return unit[0] & 0x1f; }

// Exp-Golomb reading over a unit's payload with its emulation prevention bytes taken out. Reads
// past the end give zeros and set the overrun flag, so that a cut-off unit is refused, not read
// out of bounds.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> payload) {
    int zeros = 0;
    for (uint8_t b : payload) {
      if (zeros >= 2 && b == 3) {
        zeros = 0;
        continue;
      }
      zeros = b == 0 ? zeros + 1 : 0;
      bytes_.push_back(b);
    }
  }

  uint32_t bit() {
    if (position_ >= bytes_.size() * 8) {
      overrun_ = true;
      return 0;
    }
    uint32_t b = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1;
    ++position_;
    return b;
  }
  uint32_t bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | bit();
    return value;
  }
  uint32_t ue() {
    int leading = 0;
    while (bit() == 0) {
      if (++leading > 31 || overrun_) {
        overrun_ = true;
        return 0;
      }
    }
    return ((1u << leading) - 1) + bits(leading);
  }
  int32_t se() {
    uint32_t k = ue();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }
  bool overrun() const { return overrun_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
  bool overrun_ = false;
};

void skipScalingList(BitReader& r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) next = (last + r.se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

bool startsAccessUnit(uint8_t type) {
  return type == kSei || type == kSps || type == kPps || type == kAccessUnitDelimiter ||
         (type >= 14 && type <= 18);
}

}  // namespace

std::optional<std::pair<int, int>> ReplaySource::pictureSize(std::span<const uint8_t> sps) {
  if (sps.size() < 4 || nalType(sps) != kSps) return std::nullopt;
  BitReader r(sps.subspan(1));
  uint32_t profile = r.bits(8);
  r.bits(16);  // constraint flags, level
  r.ue();      // seq_parameter_set_id
  uint32_t chromaFormat = 1;
  bool separateColourPlanes = false;
  static constexpr uint32_t kHighProfiles[] = {100, 110, 122, 244, 44,  83, 86,
                                               118, 128, 138, 139, 134, 135};
  if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) !=
      std::end(kHighProfiles)) {
    chromaFormat = r.ue();
    if (chromaFormat > 3) return std::nullopt;
    if (chromaFormat == 3) separateColourPlanes = r.bit();
    r.ue();   // bit depth luma
    r.ue();   // bit depth chroma
    r.bit();  // transform bypass
    if (r.bit()) {
      for (int i = 0; i < (chromaFormat != 3 ? 8 : 12); ++i) {
        if (r.bit()) skipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  r.ue();  // log2_max_frame_num_minus4
  uint32_t pocType = r.ue();
  if (pocType == 0) {
    r.ue();
  } else if (pocType == 1) {
    r.bit();
    r.se();
    r.se();
    uint32_t cycle = r.ue();
    if (cycle > 255) return std::nullopt;
    for (uint32_t i = 0; i < cycle; ++i) r.se();
  }
  r.ue();   // max_num_ref_frames
  r.bit();  // gaps_in_frame_num_allowed
  int64_t widthMbs = int64_t(r.ue()) + 1;
  int64_t heightMapUnits = int64_t(r.ue()) + 1;
  bool frameMbsOnly = r.bit();
  if (!frameMbsOnly) r.bit();  // mb_adaptive_frame_field
  r.bit();                     // direct_8x8_inference
  int64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  if (r.bit()) {
    cropLeft = r.ue();
    cropRight = r.ue();
    cropTop = r.ue();
    cropBottom = r.ue();
  }
  if (r.overrun()) return std::nullopt;
  // Cropping counts chroma samples: two luma columns (rows) per unit where chroma is halved.
  int64_t unitX = 1, unitY = frameMbsOnly ? 1 : 2;
  if (chromaFormat != 0 && !separateColourPlanes) {
    unitX *= chromaFormat == 3 ? 1 : 2;
    unitY *= chromaFormat == 1 ? 2 : 1;
  }
  int64_t width = widthMbs * 16 - unitX * (cropLeft + cropRight);
  int64_t height = (frameMbsOnly ? 1 : 2) * heightMapUnits * 16 - unitY * (cropTop + cropBottom);
  if (width < 16 || height < 16 || width > 8192 || height > 8192) return std::nullopt;
  return std::make_pair(static_cast<int>(width), static_cast<int>(height));
}

std::optional<ReplaySource> ReplaySource::load(const std::string& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  return parse(bytes, error);
}

std::optional<ReplaySource> ReplaySource::parse(std::span<const uint8_t> stream,
                                                std::string* error) {
  // Access units: a new one begins at a slice that starts a picture (first_mb_in_slice 0, whose
  // exp-Golomb code is a single 1 bit) or at a non-picture unit that may only precede a picture,
  // once the current unit holds a picture.
  struct Unit {
    std::vector<std::span<const uint8_t>> nals;
    bool hasPicture = false;
  };
  std::vector<Unit> units(1);
  for (std::span<const uint8_t> nal : VideoEncoder::splitAnnexB(stream)) {
    uint8_t type = nalType(nal);
    bool picture = type == kSlice || type == kIdrSlice;
    bool begins = picture ? nal.size() > 1 && (nal[1] & 0x80) : startsAccessUnit(type);
    if (begins && units.back().hasPicture) units.emplace_back();
    units.back().nals.push_back(nal);
    units.back().hasPicture |= picture;
  }

  ReplaySource source;
  std::vector<VideoEncoder::ParameterSet> sets;  // the ones in force
  for (const Unit& unit : units) {
    if (!unit.hasPicture) continue;  // parameter sets or stray units at the very end
    VideoEncoder::Frame frame;
    std::vector<VideoEncoder::ParameterSet> own;
    for (std::span<const uint8_t> nal : unit.nals) {
      uint8_t type = nalType(nal);
      if (type == kSps || type == kPps) {
        VideoEncoder::ParameterSet set{
            type == kSps ? uint32_t(FERROLINK_BUFFER_SPS) : uint32_t(FERROLINK_BUFFER_PPS), {}};
        appendUnit(&set.data, nal);
        own.push_back(std::move(set));
        if (type == kSps && source.width_ == 0) {
          if (auto size = pictureSize(nal)) std::tie(source.width_, source.height_) = *size;
        }
      } else if (type == kAccessUnitDelimiter) {
        continue;  // the unit's own boundaries say the same
      } else {
        appendUnit(&frame.picture, nal);
        frame.key |= type == kIdrSlice;
      }
    }
    if (!own.empty()) {
      std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) {
        return a.bufferType < b.bufferType;  // sequence before picture parameter sets
      });
      sets = own;
    }
    if (frame.key) {
      if (sets.empty()) {
        *error = "a key frame comes before any parameter set";
        return std::nullopt;
      }
      frame.parameterSets = sets;
    }
    source.frames_.push_back(std::move(frame));
  }
  if (source.frames_.empty()) {
    *error = "no H.264 picture in the stream";
    return std::nullopt;
  }
  if (source.width_ == 0) {
    *error = "no readable sequence parameter set";
    return std::nullopt;
  }
  if (std::none_of(source.frames_.begin(), source.frames_.end(),
                   [](const VideoEncoder::Frame& f) { return f.key; })) {
    *error = "no key frame (IDR) in the stream";
    return std::nullopt;
  }
  return source;
}

size_t ReplaySource::keyFrameFrom(size_t index) const {
  for (size_t i = 0; i < frames_.size(); ++i) {
    size_t at = (index + i) % frames_.size();
    if (frames_[at].key) return at;
  }
  return 0;  // not reached: parse refuses a stream without a key frame
}

}  // namespace ferrolink
