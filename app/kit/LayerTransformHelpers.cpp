#include "kit/LayerTransformHelpers.h"

#include <array>

namespace farview::kit {

namespace {

struct Target {
  enum Kind { kRotation, kScale, kTranslation } kind;
  int axis;  // 0 x, 1 y, 2 z, -1 all three (scale only)
};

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
      if (kind == Target::kRotation) return Target{kind, 2};
      if (kind == Target::kScale) return Target{kind, -1};
      return std::nullopt;
    }
    if (auto axis = axisOf(rest)) return Target{kind, *axis};
    return std::nullopt;
  }
  return std::nullopt;
}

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

double read(const ui::Layer& layer, std::string_view keyPath) {
  return transformValue(layer, keyPath).value_or(0);
}

}  // namespace

std::optional<double> transformValue(const ui::Layer& layer, std::string_view keyPath) {
  auto target = parse(keyPath);
  if (!target) return std::nullopt;
  auto components = layer.transform().decompose();
  const auto& values = part(components, target->kind);
  if (target->axis < 0) return (values[0] + values[1] + values[2]) / 3;
  return values[target->axis];
}

bool setTransformValue(ui::Layer& layer, std::string_view keyPath, double value) {
  auto target = parse(keyPath);
  if (!target) return false;
  const gfx::Transform3D current = layer.transform();
  auto components = current.decompose();
  auto& values = part(components, target->kind);
  if (target->axis < 0) {
    values = {value, value, value};
  } else {
    values[target->axis] = value;
  }
  layer.setTransform(gfx::Transform3D::compose(components, current.m34));
  return true;
}

double transformRotation(const ui::Layer& l) { return read(l, "transform.rotation"); }
void setTransformRotation(ui::Layer& l, double v) { setTransformValue(l, "transform.rotation", v); }
double transformRotationX(const ui::Layer& l) { return read(l, "transform.rotation.x"); }
void setTransformRotationX(ui::Layer& l, double v) {
  setTransformValue(l, "transform.rotation.x", v);
}
double transformRotationY(const ui::Layer& l) { return read(l, "transform.rotation.y"); }
void setTransformRotationY(ui::Layer& l, double v) {
  setTransformValue(l, "transform.rotation.y", v);
}
double transformRotationZ(const ui::Layer& l) { return read(l, "transform.rotation.z"); }
void setTransformRotationZ(ui::Layer& l, double v) {
  setTransformValue(l, "transform.rotation.z", v);
}
double transformScale(const ui::Layer& l) { return read(l, "transform.scale"); }
void setTransformScale(ui::Layer& l, double v) { setTransformValue(l, "transform.scale", v); }
double transformScaleX(const ui::Layer& l) { return read(l, "transform.scale.x"); }
void setTransformScaleX(ui::Layer& l, double v) { setTransformValue(l, "transform.scale.x", v); }
double transformScaleY(const ui::Layer& l) { return read(l, "transform.scale.y"); }
void setTransformScaleY(ui::Layer& l, double v) { setTransformValue(l, "transform.scale.y", v); }
double transformScaleZ(const ui::Layer& l) { return read(l, "transform.scale.z"); }
void setTransformScaleZ(ui::Layer& l, double v) { setTransformValue(l, "transform.scale.z", v); }
double transformTranslationX(const ui::Layer& l) { return read(l, "transform.translation.x"); }
void setTransformTranslationX(ui::Layer& l, double v) {
  setTransformValue(l, "transform.translation.x", v);
}
double transformTranslationY(const ui::Layer& l) { return read(l, "transform.translation.y"); }
void setTransformTranslationY(ui::Layer& l, double v) {
  setTransformValue(l, "transform.translation.y", v);
}
double transformTranslationZ(const ui::Layer& l) { return read(l, "transform.translation.z"); }
void setTransformTranslationZ(ui::Layer& l, double v) {
  setTransformValue(l, "transform.translation.z", v);
}

double transformDepth(const ui::Layer& layer) { return layer.transform().m34; }
void setTransformDepth(ui::Layer& layer, double v) {
  gfx::Transform3D t = layer.transform();
  t.m34 = v;
  layer.setTransform(t);
}

}  // namespace farview::kit
