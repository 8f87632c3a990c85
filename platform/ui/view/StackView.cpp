#include "ui/view/StackView.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "ui/layout/LayoutAttribute.h"
#include "ui/layout/LayoutAxis.h"
#include "ui/layout/LayoutConstraint.h"
#include "ui/layout/LayoutPriority.h"
#include "ui/view/ViewConstraint.h"
#include "ui/view/ViewLayoutEngine.h"

namespace ui {

namespace {

bool horizontal(StackViewAxis axis) { return axis == StackViewAxis::kHorizontal; }

// A view placed by constraints of its own has the size they solved to (the engine runs before
// layoutSubviews()).
bool sizedByConstraints(const View& view) {
  return !view.translatesAutoresizingMaskIntoConstraints();
}

// The size a view asks for on one side: its intrinsic size there, else its frame's.
double naturalLength(const View& view, bool alongWidth) {
  gfx::Size size = view.bounds().size;
  if (!sizedByConstraints(view)) {
    gfx::Size intrinsic = view.intrinsicContentSize();
    double value = alongWidth ? intrinsic.width : intrinsic.height;
    if (value != View::kNoIntrinsicMetric) return value;
  }
  return alongWidth ? size.width : size.height;
}

// Whether the view keeps its size rather than taking up leftover room.
bool hasFixedLength(const View& view, bool alongWidth) {
  if (sizedByConstraints(view)) return true;
  gfx::Size intrinsic = view.intrinsicContentSize();
  return (alongWidth ? intrinsic.width : intrinsic.height) != View::kNoIntrinsicMetric;
}

// The view that takes the leftover room of a fill: the one that hugs its size least; among
// equals the first without a size of its own, else the last.
size_t fillTarget(const std::vector<View*>& views, bool alongWidth) {
  auto axis = alongWidth ? layout::LayoutAxis::Horizontal : layout::LayoutAxis::Vertical;
  double lowest = INFINITY;
  for (View* view : views) lowest = std::min(lowest, view->contentHuggingPriority(axis));
  std::optional<size_t> last;
  for (size_t i = 0; i < views.size(); ++i) {
    if (views[i]->contentHuggingPriority(axis) != lowest) continue;
    if (!hasFixedLength(*views[i], alongWidth)) return i;
    last = i;
  }
  return last.value_or(views.size() - 1);
}

// Just below required: the stack's placement gives way to the view's own required constraints.
constexpr double kPlacementPriority = layout::LayoutPriority::kRequired - 1;

}  // namespace

StackView::StackView(const gfx::Rect& frame) : View(frame) {}

StackView::~StackView() {
  while (!placements_.empty()) dropPlacement(placements_.begin()->first);
}

StackView::StackView(const std::vector<std::shared_ptr<View>>& arrangedSubviews) : View() {
  for (const auto& view : arrangedSubviews) addArrangedSubview(view);
}

void StackView::changed() {
  setNeedsLayout();
  invalidateIntrinsicContentSize();
  // A stack sized by its superview's layout may need a new size.
  if (auto parent = superview()) parent->setNeedsLayout();
}

void StackView::setAxis(StackViewAxis axis) {
  axis_ = axis;
  changed();
}

void StackView::setDistribution(StackViewDistribution distribution) {
  distribution_ = distribution;
  changed();
}

void StackView::setAlignment(StackViewAlignment alignment) {
  alignment_ = alignment;
  changed();
}

void StackView::setSpacing(double spacing) {
  spacing_ = spacing;
  changed();
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) {
  insertArrangedSubview(view, arranged_.size());
}

void StackView::insertArrangedSubview(const std::shared_ptr<View>& view, size_t index) {
  if (!view || view.get() == this) return;
  std::erase(arranged_, view);
  arranged_.insert(arranged_.begin() + std::min(index, arranged_.size()), view);
  if (view->superview().get() != this) addSubview(view);
  changed();
}

void StackView::removeArrangedSubview(const std::shared_ptr<View>& view) {
  dropPlacement(view.get());
  if (std::erase(arranged_, view) > 0) changed();
}

void StackView::willRemoveSubview(const std::shared_ptr<View>& subview) {
  View::willRemoveSubview(subview);
  View* gone = subview.get();
  dropPlacement(gone);
  if (std::erase_if(arranged_, [gone](const auto& v) { return v.get() == gone; }) > 0) changed();
}

void StackView::dropPlacement(const View* view) {
  auto found = placements_.find(view);
  if (found == placements_.end()) return;
  for (auto& part : found->second.parts) {
    if (part) layout::ViewLayoutEngine::uninstall(part);
  }
  placements_.erase(found);
}

void StackView::place(View& view, const gfx::Rect& frame) {
  view.setFrame(frame);
  if (!sizedByConstraints(view)) {
    dropPlacement(&view);
    return;
  }
  // Frames of constrained views are the engine's to set: say where through constraints too.
  const double constants[4] = {frame.minX(), frame.minY(), frame.width(), frame.height()};
  Placement& placement = placements_[&view];
  if (placement.parts[0] && placement.parts[0]->isActive()) {
    for (int i = 0; i < 4; ++i) {
      if (placement.parts[i]->constant() != constants[i]) {
        layout::ViewConstraint::setConstant(*placement.parts[i], constants[i]);
      }
    }
    return;
  }
  using layout::LayoutAttribute;
  using layout::LayoutConstraint;
  using layout::Relation;
  auto item = view.layoutItem();
  auto stack = layoutItem();
  placement.parts[0] = LayoutConstraint::create(item, LayoutAttribute::Left, Relation::Equal, stack,
                                                LayoutAttribute::Left, 1, constants[0]);
  placement.parts[1] = LayoutConstraint::create(item, LayoutAttribute::Top, Relation::Equal, stack,
                                                LayoutAttribute::Top, 1, constants[1]);
  placement.parts[2] =
      LayoutConstraint::create(item, LayoutAttribute::Width, Relation::Equal, nullptr,
                               LayoutAttribute::NotAnAttribute, 1, constants[2]);
  placement.parts[3] =
      LayoutConstraint::create(item, LayoutAttribute::Height, Relation::Equal, nullptr,
                               LayoutAttribute::NotAnAttribute, 1, constants[3]);
  for (auto& part : placement.parts) {
    (void)part->setPriority(kPlacementPriority);
    layout::ViewLayoutEngine::install(part);
  }
}

std::vector<View*> StackView::shownViews() const {
  std::vector<View*> shown;
  for (const auto& view : arranged_) {
    if (!view->isHidden()) shown.push_back(view.get());
  }
  return shown;
}

gfx::Size StackView::intrinsicContentSize() const {
  std::vector<View*> shown = shownViews();
  if (shown.empty()) return {0, 0};
  bool alongWidth = horizontal(axis_);
  double along = 0, largest = 0, across = 0;
  for (View* view : shown) {
    double length = naturalLength(*view, alongWidth);
    along += length;
    largest = std::max(largest, length);
    across = std::max(across, naturalLength(*view, !alongWidth));
  }
  // Equal sizes need room for the largest view in every slot.
  if (distribution_ == StackViewDistribution::kFillEqually) along = largest * shown.size();
  along += spacing_ * (shown.size() - 1);
  return alongWidth ? gfx::Size{along, across} : gfx::Size{across, along};
}

void StackView::layoutSubviews() {
  std::vector<View*> shown = shownViews();
  if (shown.empty()) {
    invalidateIntrinsicContentSize();
    return;
  }
  const bool alongWidth = horizontal(axis_);
  const gfx::Rect& b = bounds();
  const double available = alongWidth ? b.width() : b.height();
  const double crossAvailable = alongWidth ? b.height() : b.width();
  const size_t n = shown.size();
  const double gaps = spacing_ * (n - 1);

  std::vector<double> lengths(n);
  for (size_t i = 0; i < n; ++i) lengths[i] = naturalLength(*shown[i], alongWidth);
  const double natural = std::accumulate(lengths.begin(), lengths.end(), 0.0);

  // Lengths along the axis, and the gap before each view after the first.
  std::vector<double> gapBefore(n, spacing_);
  switch (distribution_) {
    case StackViewDistribution::kFill:
    case StackViewDistribution::kEqualSpacing:
    case StackViewDistribution::kEqualCentering: {
      double extra = available - natural - gaps;
      bool spreads = distribution_ != StackViewDistribution::kFill;
      if (spreads && extra >= 0 && n > 1) {
        if (distribution_ == StackViewDistribution::kEqualSpacing) {
          std::fill(gapBefore.begin(), gapBefore.end(), spacing_ + extra / (n - 1));
        } else {
          // Centres evenly spread from the first view's centre at its natural place to the last
          // view's centre at the far end, each gap kept at least the spacing.
          double step = (available - lengths.front() / 2 - lengths.back() / 2) / (n - 1);
          for (size_t i = 1; i < n; ++i) {
            step = std::max(step, (lengths[i - 1] + lengths[i]) / 2 + spacing_);
          }
          for (size_t i = 1; i < n; ++i) gapBefore[i] = step - (lengths[i - 1] + lengths[i]) / 2;
        }
        break;
      }
      if (spreads && n == 1) break;
      // Growing goes to one view; shrinking starts there and continues from the last view
      // backwards, never below zero.
      size_t target = fillTarget(shown, alongWidth);
      if (extra >= 0) {
        if (!spreads) lengths[target] += extra;
        break;
      }
      double missing = -extra;
      std::vector<size_t> order{target};
      for (size_t i = n; i-- > 0;) {
        if (i != target) order.push_back(i);
      }
      for (size_t i : order) {
        double take = std::min(missing, lengths[i]);
        lengths[i] -= take;
        missing -= take;
      }
      break;
    }
    case StackViewDistribution::kFillEqually:
      std::fill(lengths.begin(), lengths.end(), std::max(0.0, (available - gaps) / n));
      break;
    case StackViewDistribution::kFillProportionally: {
      double room = std::max(0.0, available - gaps);
      for (double& length : lengths) {
        length = natural > 0 ? room * length / natural : room / n;
      }
      break;
    }
  }

  double position = 0;
  for (size_t i = 0; i < n; ++i) {
    View* view = shown[i];
    if (i > 0) position += gapBefore[i];
    double crossLength = alignment_ == StackViewAlignment::kFill
                             ? crossAvailable
                             : naturalLength(*view, !alongWidth);
    double crossOrigin = 0;
    if (alignment_ == StackViewAlignment::kCenter) crossOrigin = (crossAvailable - crossLength) / 2;
    if (alignment_ == StackViewAlignment::kTrailing) crossOrigin = crossAvailable - crossLength;
    gfx::Rect frame =
        alongWidth
            ? gfx::Rect{b.minX() + position, b.minY() + crossOrigin, lengths[i], crossLength}
            : gfx::Rect{b.minX() + crossOrigin, b.minY() + position, crossLength, lengths[i]};
    place(*view, frame);
    position += lengths[i];
  }
  // The arranged views' own sizes may have changed what the stack needs; constraints on the
  // stack follow (a no-op when it did not change).
  invalidateIntrinsicContentSize();
}

}  // namespace ui
