// The colour stops of a gradient. Without locations (or with a count that does not match the
// colours) the stops are spread evenly from 0 to 1.
#pragma once

#include <vector>

#include "gfx/Color.h"

namespace gfx {

class Gradient {
 public:
  struct Stop {
    double location;
    Color color;
  };

  explicit Gradient(std::vector<Color> colors, std::vector<double> locations = {});

  const std::vector<Stop>& stops() const { return stops_; }

 private:
  std::vector<Stop> stops_;
};

}  // namespace gfx
