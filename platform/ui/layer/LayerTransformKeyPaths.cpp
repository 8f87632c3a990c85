// The layer's transform read and written by component (rotation, scale and translation key
// paths and the perspective term).
#include <array>

#include "ui/layer/Layer.h"

namespace ui {

namespace {

// A parsed key path: which group of components it names and which entry of that group.
struct Target {
  enum Kind { kRotation, kScale, kTranslation } kind;
  int axis;  // 0 x, 1 y, 2 z, -1 all three (scale only)
};

// Strips the prefix, matches the group's name and reads what is left as the axis. For
// "transform.scale.y" the rest is ".y", which gives scale and axis 1. Anything else after the
// name, as in "transform.scaleY", yields nullopt.
std::optional<Target> parse(std::string_view keyPath) {
  constexpr std::string_view kPrefix = "transform.";
  if (!keyPath.starts_with(kPrefix)) return std::nullopt;
  keyPath.remove_prefix(kPrefix.size());
  auto axisOf = [](std::string_view rest) -> std::optional<int> {
    if (rest == ".x") return 0;
    if (rest == ".y") return 1;
    if (rest == ".z") return 2;
    return std::nullopt;
  };
  for (auto [name, kind] : {std::pair{std::string_view("rotation"), Target::kRotation},
                            std::pair{std::string_view("scale"), Target::kScale},
                            std::pair{std::string_view("translation"), Target::kTranslation}}) {
    if (!keyPath.starts_with(name)) continue;
    std::string_view rest = keyPath.substr(name.size());
    if (rest.empty()) {
      // Rotation without an axis means a turn about z, the one seen in the plane.
      if (kind == Target::kRotation) return Target{kind, 2};
      if (kind == Target::kScale) return Target{kind, -1};
      // A translation without an axis has no single number to stand for it, so it is refused.
      return std::nullopt;
    }
    if (auto axis = axisOf(rest)) return Target{kind, *axis};
    return std::nullopt;
  }
  return std::nullopt;
}

// Returns a reference into the caller's components, so writing through it changes them; they must
// outlive its use.
std::array<double, 3>& part(gfx::Transform3D::Components& c, Target::Kind kind) {
  switch (kind) {
    case Target::kRotation:
      return c.rotation;
    case Target::kScale:
      return c.scale;
    case Target::kTranslation:
      break;
  }
  return c.translation;
}

}  // namespace

// Decomposes the whole matrix on each read. Returns nullopt for a path that parse refuses.
std::optional<double> Layer::transformValue(std::string_view keyPath) const {
  auto target = parse(keyPath);
  if (!target) return std::nullopt;
  auto components = transform().decompose();
  const auto& values = part(components, target->kind);
  // The plain scale reads as the mean of the axes: 5, 2 and 2 give 3.
  if (target->axis < 0) return (values[0] + values[1] + values[2]) / 3;
  return values[target->axis];
}

// Takes the current matrix apart, replaces the named entry and composes it again, so the other
// components keep their values only as far as decomposing recovers them. An unknown path returns
// false and leaves the layer untouched.
bool Layer::setTransformValue(std::string_view keyPath, double value) {
  auto target = parse(keyPath);
  if (!target) return false;
  const gfx::Transform3D current = transform();
  auto components = current.decompose();
  auto& values = part(components, target->kind);
  if (target->axis < 0) {
    // Writes all three axes, so a mean read back afterwards gives this value, and earlier
    // differences between the axes are lost.
    values = {value, value, value};
  } else {
    values[target->axis] = value;
  }
  // The perspective term is handed over separately from the components; without it, setting a
  // rotation would lose the depth.
  setTransform(gfx::Transform3D::compose(components, current.m34));
  return true;
}

// The paths spelled out in these accessors all parse, so the fallback of 0 is not reached and the
// setters can ignore the returned bool. Rotations are in radians, and the plain rotation is the
// same value as rotation z.
double Layer::transformRotation() const { return transformValue("transform.rotation").value_or(0); }
void Layer::setTransformRotation(double v) { setTransformValue("transform.rotation", v); }
double Layer::transformRotationX() const {
  return transformValue("transform.rotation.x").value_or(0);
}
void Layer::setTransformRotationX(double v) { setTransformValue("transform.rotation.x", v); }
double Layer::transformRotationY() const {
  return transformValue("transform.rotation.y").value_or(0);
}
void Layer::setTransformRotationY(double v) { setTransformValue("transform.rotation.y", v); }
double Layer::transformRotationZ() const {
  return transformValue("transform.rotation.z").value_or(0);
}
void Layer::setTransformRotationZ(double v) { setTransformValue("transform.rotation.z", v); }
double Layer::transformScale() const { return transformValue("transform.scale").value_or(0); }
void Layer::setTransformScale(double v) { setTransformValue("transform.scale", v); }
double Layer::transformScaleX() const { return transformValue("transform.scale.x").value_or(0); }
void Layer::setTransformScaleX(double v) { setTransformValue("transform.scale.x", v); }
double Layer::transformScaleY() const { return transformValue("transform.scale.y").value_or(0); }
void Layer::setTransformScaleY(double v) { setTransformValue("transform.scale.y", v); }
double Layer::transformScaleZ() const { return transformValue("transform.scale.z").value_or(0); }
void Layer::setTransformScaleZ(double v) { setTransformValue("transform.scale.z", v); }
double Layer::transformTranslationX() const {
  return transformValue("transform.translation.x").value_or(0);
}
void Layer::setTransformTranslationX(double v) { setTransformValue("transform.translation.x", v); }
double Layer::transformTranslationY() const {
  return transformValue("transform.translation.y").value_or(0);
}
void Layer::setTransformTranslationY(double v) { setTransformValue("transform.translation.y", v); }
double Layer::transformTranslationZ() const {
  return transformValue("transform.translation.z").value_or(0);
}
void Layer::setTransformTranslationZ(double v) { setTransformValue("transform.translation.z", v); }

// The depth is the raw matrix entry m34, not a distance: a viewer 500 points away is written as
// -1.0 / 500.
double Layer::transformDepth() const { return transform().m34; }
void Layer::setTransformDepth(double v) {
  // Changes the entry in a copy and sets it without decomposing, so the other entries stay exactly
  // as they were.
  gfx::Transform3D t = transform();
  t.m34 = v;
  setTransform(t);
}

}  // namespace ui
