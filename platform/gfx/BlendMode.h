// How drawn colour combines with what is already there: the separable and non-separable blend
// modes, then the Porter-Duff operators. For filled shapes and images a mode acts only where the
// shape or image is drawn; the area outside is never touched, even by the modes that would
// otherwise clear it (source-in, source-out, destination-in, destination-atop). Strokes and text
// follow Cairo's rule instead, under which those four also clear the rest of the clip.
#pragma once

namespace gfx {

enum class BlendMode {
  kNormal,
  kMultiply,
  kScreen,
  kOverlay,
  kDarken,
  kLighten,
  kColorDodge,
  kColorBurn,
  kSoftLight,
  kHardLight,
  kDifference,
  kExclusion,
  kHue,
  kSaturation,
  kColor,
  kLuminosity,
  kClear,
  kCopy,
  kSourceIn,
  kSourceOut,
  kSourceAtop,
  kDestinationOver,
  kDestinationIn,
  kDestinationOut,
  kDestinationAtop,
  kXOR,
  kPlusLighter,
};

}  // namespace gfx
