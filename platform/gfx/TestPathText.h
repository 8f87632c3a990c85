// Test helper: a compact text form of a path, so a case reads as one line:
// "M0,0 L10,0 Q1,2 3,4 C1,2 3,4 5,6 Z".
#pragma once

#include <cstdio>
#include <string>

#include "gfx/Path.h"

namespace gfx {

inline std::string describePath(const Path& path) {
  std::string out;
  auto points = [&](const Path::Element& e, int count) {
    for (int i = 0; i < count; ++i) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%s%g,%g", i ? " " : "", e.points[i].x, e.points[i].y);
      out += buffer;
    }
  };
  for (const auto& e : path.elements()) {
    if (!out.empty()) out += ' ';
    switch (e.kind) {
      case Path::Kind::kMoveTo: out += 'M'; points(e, 1); break;
      case Path::Kind::kLineTo: out += 'L'; points(e, 1); break;
      case Path::Kind::kQuadTo: out += 'Q'; points(e, 2); break;
      case Path::Kind::kCubicTo: out += 'C'; points(e, 3); break;
      case Path::Kind::kClose: out += 'Z'; break;
    }
  }
  return out;
}

}  // namespace gfx
