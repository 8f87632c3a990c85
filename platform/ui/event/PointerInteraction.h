// How the pointer behaves over a view: as it hovers, the view's interaction asks its delegate for
// the region the pointer is in (or none) and the style of the pointer in that region. The window
// keeps the resulting style; the host draws its pointer by it (or hides it).
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "gfx/Point.h"
#include "gfx/Rect.h"

namespace ui {

class PointerInteraction;
class View;

// A part of the interaction's view, in its bounds coordinates.
struct PointerRegion {
  gfx::Rect rect;
  std::string identifier;
  friend bool operator==(const PointerRegion&, const PointerRegion&) = default;
};

enum class PointerStyle {
  kDefault,  // the system pointer
  kHidden,   // no pointer drawn
};

// Every method is optional.
class PointerInteractionDelegate {
 public:
  virtual ~PointerInteractionDelegate() = default;
  // The region at `location` (the view's coordinates); `defaultRegion` is the view's bounds.
  // None, or a region the location is not in, means the pointer is in no region: the style falls
  // back to the default.
  virtual std::optional<PointerRegion> regionForRequest(PointerInteraction& /*interaction*/,
                                                        gfx::Point /*location*/,
                                                        const PointerRegion& defaultRegion) {
    return defaultRegion;
  }
  virtual PointerStyle styleForRegion(PointerInteraction& /*interaction*/,
                                      const PointerRegion& /*region*/) {
    return PointerStyle::kDefault;
  }
};

class PointerInteraction {
 public:
  explicit PointerInteraction(const std::shared_ptr<PointerInteractionDelegate>& delegate)
      : delegate_(delegate) {}

  std::shared_ptr<PointerInteractionDelegate> delegate() const { return delegate_.lock(); }
  std::shared_ptr<View> view() const { return view_.lock(); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  // The style for the pointer at `location` (the view's coordinates), or none when the pointer is
  // in no region of this interaction.
  std::optional<PointerStyle> styleAt(gfx::Point location);

 private:
  friend class View;
  std::weak_ptr<PointerInteractionDelegate> delegate_;
  std::weak_ptr<View> view_;
  bool enabled_ = true;
};

}  // namespace ui
