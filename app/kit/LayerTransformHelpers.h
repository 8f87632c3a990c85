// A layer's transform read and written by component: rotation, scale and translation key paths
// decompose the 4x4 transform and compose it again with one component changed.
#pragma once

#include <optional>
#include <string_view>

#include "ui/Layer.h"

namespace farview::kit {

// "transform.rotation[.x|.y|.z]" ("transform.rotation" is z), "transform.scale[.x|.y|.z]"
// ("transform.scale" reads the mean of the three and sets all three) and
// "transform.translation.{x,y,z}". An unknown key path reads empty and sets nothing.
std::optional<double> transformValue(const ui::Layer& layer, std::string_view keyPath);
bool setTransformValue(ui::Layer& layer, std::string_view keyPath, double value);

double transformRotation(const ui::Layer& layer);
void setTransformRotation(ui::Layer& layer, double v);
double transformRotationX(const ui::Layer& layer);
void setTransformRotationX(ui::Layer& layer, double v);
double transformRotationY(const ui::Layer& layer);
void setTransformRotationY(ui::Layer& layer, double v);
double transformRotationZ(const ui::Layer& layer);
void setTransformRotationZ(ui::Layer& layer, double v);
double transformScale(const ui::Layer& layer);
void setTransformScale(ui::Layer& layer, double v);
double transformScaleX(const ui::Layer& layer);
void setTransformScaleX(ui::Layer& layer, double v);
double transformScaleY(const ui::Layer& layer);
void setTransformScaleY(ui::Layer& layer, double v);
double transformScaleZ(const ui::Layer& layer);
void setTransformScaleZ(ui::Layer& layer, double v);
double transformTranslationX(const ui::Layer& layer);
void setTransformTranslationX(ui::Layer& layer, double v);
double transformTranslationY(const ui::Layer& layer);
void setTransformTranslationY(ui::Layer& layer, double v);
double transformTranslationZ(const ui::Layer& layer);
void setTransformTranslationZ(ui::Layer& layer, double v);
// The perspective term (m34); the setter changes only that entry.
double transformDepth(const ui::Layer& layer);
void setTransformDepth(ui::Layer& layer, double v);

}  // namespace farview::kit
