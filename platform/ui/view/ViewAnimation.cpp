/*
 * Moves layer properties from old to new values by drawing presentation values over a model that
 * already holds the result. animate() opens a transaction and runs the caller's block, during
 * which layerWillChange(), the layers' change observer, notes starting values in the innermost
 * transaction. After the block, animate() turns those notes into running records that share one
 * group, and tick() redraws them on each display-link frame until they end or are interrupted. The
 * group counts its records down and gives up its completion with the last. All of this hangs on
 * one global state without locks, so calls must stay on one thread.
 */
#include "ui/view/ViewAnimation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "base/DisplayLink.h"
#include "base/RunLoop.h"

namespace ui {

namespace {

using Property = Layer::AnimatableProperty;
using Values = Layer::AnimatableValues;

// Shared by the records of one animate() call. `remaining` counts those still running; `finished`
// stays false once one of them is cut short.
struct Group {
  ViewAnimation::Completion completion;
  int remaining = 0;
  bool finished = true;
  bool allowsInteraction = false;
};

// One property of one layer on the move. `key` is only compared, never dereferenced, because the
// layer may be gone; access goes through the weak pointer.
struct Running {
  std::weak_ptr<Layer> layer;
  const Layer* key;
  Property property;
  // Whole sets of values, of which only the member for `property` matters.
  Values from, to;
  // `begin` is a Clock time with the delay already added.
  double begin, duration;
  TimingFunction timing;
  std::shared_ptr<Group> group;
};

struct Recorded {
  std::weak_ptr<Layer> layer;
  const Layer* key;
  Property property;
  Values from;
};

// Lives on the stack of animate() or performWithoutAnimation() while the caller's block runs.
struct Transaction {
  bool animates;
  std::vector<Recorded> recorded;
};

struct AnimationState {
  std::vector<Running> running;
  std::vector<Transaction*> transactions;  // innermost last
  std::shared_ptr<base::DisplayLink> link;
  // The loop the animations run on; a test's loop goes with its environment, and so do they.
  std::weak_ptr<base::RunLoop> loop;
  bool observing = false;
};

AnimationState& animationState() {
  // Never destroyed: layers may still report changes at exit.
  static AnimationState& s = *new AnimationState;
  return s;
}

double lerp(double a, double b, double k) { return a + (b - a) * k; }

// An affine transform as scale, shear, rotation and translation, which interpolate sensibly
// (interpolating the matrix would shrink a turning view half-way).
struct TransformParts {
  double sx, sy, shear, angle, tx, ty;

  static TransformParts of(const gfx::AffineTransform& m) {
    TransformParts p{};
    // The first column (a, b) is the turned x axis: its length is the x scale, its direction the
    // angle. Turning the second column (c, d) back by that angle leaves shear and y scale. A
    // quarter turn (0, 1, -1, 0) gives sx 1, angle pi/2, shear 0 and sy 1; a mirrored matrix gets
    // a negative sy.
    p.sx = std::hypot(m.a, m.b);
    p.angle = p.sx > 0 ? std::atan2(m.b, m.a) : 0;
    const double c = std::cos(p.angle), s = std::sin(p.angle);
    p.shear = c * m.c + s * m.d;
    p.sy = -s * m.c + c * m.d;
    p.tx = m.tx;
    p.ty = m.ty;
    return p;
  }

  gfx::AffineTransform transform() const {
    const double c = std::cos(angle), s = std::sin(angle);
    return {c * sx, s * sx, c * shear - s * sy, s * shear + c * sy, tx, ty};
  }
};

gfx::AffineTransform lerpTransform(const gfx::AffineTransform& a, const gfx::AffineTransform& b,
                                   double k) {
  TransformParts pa = TransformParts::of(a), pb = TransformParts::of(b);
  double turn = pb.angle - pa.angle;  // the short way round
  // Both angles lie within -pi..pi, so one correction is enough. From 170 to -170 degrees the
  // difference is -340, which becomes a turn of 20.
  if (turn > std::numbers::pi) turn -= 2 * std::numbers::pi;
  if (turn < -std::numbers::pi) turn += 2 * std::numbers::pi;
  return TransformParts{lerp(pa.sx, pb.sx, k), lerp(pa.sy, pb.sy, k), lerp(pa.shear, pb.shear, k),
                        pa.angle + turn * k,   lerp(pa.tx, pb.tx, k), lerp(pa.ty, pb.ty, k)}
      .transform();
}

std::optional<gfx::Color> lerpColor(const std::optional<gfx::Color>& a,
                                    const std::optional<gfx::Color>& b, double k) {
  // Past this point at least one side has a colour, which the dereferences below rely on.
  if (!a && !b) return std::nullopt;
  // No colour is the other colour made clear, so a fade does not pass through black.
  const gfx::Color ca = a ? *a : b->withAlpha(0);
  const gfx::Color cb = b ? *b : a->withAlpha(0);
  return gfx::Color::fromRGBA(lerp(ca.red(), cb.red(), k), lerp(ca.green(), cb.green(), k),
                              lerp(ca.blue(), cb.blue(), k), lerp(ca.alpha(), cb.alpha(), k));
}

void copyProperty(Property property, const Values& from, Values& to) {
  switch (property) {
    case Layer::kAnimatableBounds:
      to.bounds = from.bounds;
      break;
    case Layer::kAnimatablePosition:
      to.position = from.position;
      break;
    case Layer::kAnimatableTransform:
      to.transform = from.transform;
      break;
    case Layer::kAnimatableOpacity:
      to.opacity = from.opacity;
      break;
    case Layer::kAnimatableBackgroundColor:
      to.backgroundColor = from.backgroundColor;
      break;
    case Layer::kAnimatableCornerRadius:
      to.cornerRadius = from.cornerRadius;
      break;
  }
}

bool sameProperty(Property property, const Values& a, const Values& b) {
  switch (property) {
    case Layer::kAnimatableBounds:
      return a.bounds == b.bounds;
    case Layer::kAnimatablePosition:
      return a.position == b.position;
    case Layer::kAnimatableTransform:
      return a.transform == b.transform;
    case Layer::kAnimatableOpacity:
      return a.opacity == b.opacity;
    case Layer::kAnimatableBackgroundColor:
      return a.backgroundColor == b.backgroundColor;
    case Layer::kAnimatableCornerRadius:
      return a.cornerRadius == b.cornerRadius;
  }
  // A property not listed counts as unchanged, so animate() would not start anything for it.
  return true;
}

// The property's value `k` of the way from `a` to `b`, written into `out`. A spring's k may pass 1.
void interpolate(Property property, const Values& a, const Values& b, double k, Values& out) {
  switch (property) {
    case Layer::kAnimatableBounds:
      // Position and transform may overshoot, but sizes, radius and opacity are held in range: a
      // width going from 20 to 0 would be -2 at k = 1.1 and becomes 0.
      out.bounds = {lerp(a.bounds.origin.x, b.bounds.origin.x, k),
                    lerp(a.bounds.origin.y, b.bounds.origin.y, k),
                    std::max(0.0, lerp(a.bounds.size.width, b.bounds.size.width, k)),
                    std::max(0.0, lerp(a.bounds.size.height, b.bounds.size.height, k))};
      break;
    case Layer::kAnimatablePosition:
      out.position = {lerp(a.position.x, b.position.x, k), lerp(a.position.y, b.position.y, k)};
      break;
    case Layer::kAnimatableTransform:
      out.transform = lerpTransform(a.transform, b.transform, k);
      break;
    case Layer::kAnimatableOpacity:
      out.opacity = std::clamp(lerp(a.opacity, b.opacity, k), 0.0, 1.0);
      break;
    case Layer::kAnimatableBackgroundColor:
      out.backgroundColor = lerpColor(a.backgroundColor, b.backgroundColor, k);
      break;
    case Layer::kAnimatableCornerRadius:
      out.cornerRadius = std::max(0.0, lerp(a.cornerRadius, b.cornerRadius, k));
      break;
  }
}

// Shows `values` for the property (or the model again, without values).
void present(Layer& layer, Property property, const Values* values) {
  // Other properties of the layer may be moving too, so their shown values are carried over and
  // only this one is replaced.
  Values shown = layer.presentationValues();
  if (!values) {
    layer.setPresentationValues(layer.presentationMask() & ~unsigned(property), shown);
    return;
  }
  copyProperty(property, *values, shown);
  layer.setPresentationValues(layer.presentationMask() | property, shown);
}

// At most one live record matches, because animate() interrupts the old one before adding another.
// The iterator holds only until `running` changes.
std::vector<Running>::iterator findRunning(const Layer* key, Property property) {
  auto& running = animationState().running;
  // A gone layer's address may have been reused, so its records never match.
  return std::find_if(running.begin(), running.end(), [&](const Running& r) {
    return r.key == key && r.property == property && !r.layer.expired();
  });
}

// One member of the group is done; returns the group's completion once all are.
void memberDone(Group& group, bool finished,
                std::vector<std::pair<ViewAnimation::Completion, bool>>& completions) {
  // One interrupted member decides for the whole group: with two members, the first cut short and
  // the second run to its end, `remaining` goes 2, 1, 0 and the completion gets false.
  group.finished = group.finished && finished;
  if (--group.remaining > 0 || !group.completion) return;
  completions.emplace_back(std::move(group.completion), group.finished);
  // A moved-from function is not sure to be empty, so it is cleared.
  group.completion = nullptr;
}

void postCompletions(std::vector<std::pair<ViewAnimation::Completion, bool>> completions) {
  // Never from inside the change that interrupted them: on the next run-loop turn.
  for (auto& [completion, finished] : completions) {
    base::RunLoop::main().post(
        [completion = std::move(completion), finished = finished] { completion(finished); });
  }
}

// Ends a running animation unfinished; the layer shows its model value for the property.
void interrupt(std::vector<Running>::iterator it,
               std::vector<std::pair<ViewAnimation::Completion, bool>>& completions) {
  // Moved out first, because the erase invalidates `it` while the layer and group are still
  // needed.
  Running r = std::move(*it);
  animationState().running.erase(it);
  if (auto layer = r.layer.lock()) present(*layer, r.property, nullptr);
  memberDone(*r.group, false, completions);
}

void stopLink() {
  AnimationState& s = animationState();
  if (!s.link) return;
  s.link->invalidate();
  s.link.reset();
}

// Animations started on a loop that has gone (a finished test) are dropped without completions,
// as that loop's posted tasks were.
void followMainLoop() {
  AnimationState& s = animationState();
  base::RunLoop& main = base::RunLoop::main();
  // A weak pointer rather than an address: a new loop placed where the old one was still counts as
  // different. On first use it is empty, so the current loop is adopted.
  if (s.loop.lock().get() == &main) return;
  for (auto& r : s.running) {
    if (auto layer = r.layer.lock()) present(*layer, r.property, nullptr);
  }
  s.running.clear();
  s.link.reset();  // its timer went with the old loop
  // Relies on a shared_ptr owning the main loop; otherwise this stays empty and the next call
  // would drop the animations again.
  s.loop = main.weak_from_this();
}

// Draws one frame and retires records that have ended or lost their layer. The index advances only
// past a record that stays, since an erase moves the next one into its place.
void tick() {
  AnimationState& s = animationState();
  followMainLoop();
  const double now = base::Clock::now();
  std::vector<std::pair<ViewAnimation::Completion, bool>> completions;
  for (size_t i = 0; i < s.running.size();) {
    Running& r = s.running[i];
    auto layer = r.layer.lock();
    const bool ended = now >= r.begin + r.duration;
    if (!layer || ended) {
      if (layer) present(*layer, r.property, nullptr);
      // `r` refers into the vector, so the group is copied out before the erase. A vanished layer
      // then counts as unfinished.
      auto group = r.group;
      s.running.erase(s.running.begin() + i);
      memberDone(*group, layer != nullptr, completions);
      continue;
    }
    // During a delay t is negative, and the curve has to hold the old value. With a duration of
    // zero, t stays 0 until `begin`, which avoids the division.
    const double t = r.duration > 0 ? (now - r.begin) / r.duration : 0;
    Values shown = r.to;
    interpolate(r.property, r.from, r.to, r.timing.progress(t), shown);
    present(*layer, r.property, &shown);
    ++i;
  }
  if (s.running.empty()) stopLink();
  // After every layer is up to date: a completion may start the next animation.
  for (auto& [completion, finished] : completions) completion(finished);
}

void startLink() {
  AnimationState& s = animationState();
  if (s.link) return;
  s.link = base::DisplayLink::create([](base::DisplayLink&) { tick(); });
  s.link->addToRunLoop(base::RunLoop::main());
}

// Runs before the property takes its new value, so modelValues() still gives the old one. An
// animating innermost transaction records the property; otherwise the change ends any running
// animation of it.
void layerWillChange(Layer& layer, Property property) {
  AnimationState& s = animationState();
  if (s.transactions.empty() && s.running.empty()) return;
  // Has to come before findRunning(), as it may clear `running` and invalidate the iterator.
  followMainLoop();
  Transaction* transaction = s.transactions.empty() ? nullptr : s.transactions.back();
  auto running = findRunning(&layer, property);
  if (transaction && transaction->animates) {
    // The first record wins: alpha set to 0.5 and then 0.2 in one block animates from its value
    // before the block to 0.2.
    for (const auto& recorded : transaction->recorded) {
      if (recorded.key == &layer && recorded.property == property) return;
    }
    // A property already moving starts again from where it is drawn.
    transaction->recorded.push_back(
        {layer.weak_from_this(), &layer, property,
         running != s.running.end() ? layer.presentationValues() : layer.modelValues()});
    // The earlier animation stays in place for now; animate() interrupts it after the block.
    return;
  }
  if (running == s.running.end()) return;
  std::vector<std::pair<ViewAnimation::Completion, bool>> completions;
  interrupt(running, completions);
  if (s.running.empty()) stopLink();
  postCompletions(std::move(completions));
}

void observeLayers() {
  AnimationState& s = animationState();
  if (s.observing) return;
  Layer::setAnimatableChangeObserver(&layerWillChange);
  s.observing = true;
}

void postCompletion(ViewAnimation::Completion completion, bool finished) {
  if (completion) postCompletions({{std::move(completion), finished}});
}

}  // namespace

void ViewAnimation::animate(double duration, double delay, unsigned options,
                            const TimingFunction& timing, const Changes& changes,
                            Completion completion) {
  AnimationState& s = animationState();
  observeLayers();
  followMainLoop();
  // The negated test turns NaN into zero as well as negative numbers.
  if (!(duration > 0)) duration = 0;
  if (!(delay > 0)) delay = 0;
  // A delay alone does not qualify: the old value must stay on screen until it has passed.
  if (duration == 0 && delay == 0) {
    performWithoutAnimation(changes);
    postCompletion(std::move(completion), true);
    return;
  }

  Transaction transaction{true, {}};
  // Nested calls push their own transaction on top, so each change goes to the innermost block.
  s.transactions.push_back(&transaction);
  if (changes) changes();
  s.transactions.pop_back();

  auto group = std::make_shared<Group>();
  group->completion = std::move(completion);
  group->allowsInteraction = options & kAnimationOptionAllowUserInteraction;
  // Read after the block, so time spent in it does not shorten the animation; the shared value
  // keeps all its properties in step.
  const double begin = base::Clock::now() + delay;
  std::vector<std::pair<Completion, bool>> interrupted;
  for (const Recorded& recorded : transaction.recorded) {
    auto layer = recorded.layer.lock();
    if (!layer) continue;
    // interrupt() puts the model value back on screen, but recorded.from was saved earlier and
    // still holds the drawn one, which present() below restores.
    if (auto it = findRunning(recorded.key, recorded.property); it != s.running.end()) {
      interrupt(it, interrupted);
    }
    const Values to = layer->modelValues();
    if (sameProperty(recorded.property, recorded.from, to)) continue;
    s.running.push_back({recorded.layer, recorded.key, recorded.property, recorded.from, to, begin,
                         duration, timing, group});
    ++group->remaining;
    // Without this the layer would show its final value until the first tick.
    present(*layer, recorded.property, &recorded.from);
  }
  postCompletions(std::move(interrupted));
  // Nothing moves, so memberDone() will never run for this group and the completion is posted
  // here. The interrupts may have taken the last running record, hence the link check.
  if (group->remaining == 0) {
    postCompletion(std::move(group->completion), true);
    if (s.running.empty()) stopLink();
    return;
  }
  startLink();
}

// The non-animating transaction hides any outer one from layerWillChange() until it is popped.
void ViewAnimation::performWithoutAnimation(const Changes& changes) {
  AnimationState& s = animationState();
  Transaction transaction{false, {}};
  s.transactions.push_back(&transaction);
  if (changes) changes();
  s.transactions.pop_back();
}

void ViewAnimation::removeAllAnimations(Layer& layer) {
  AnimationState& s = animationState();
  std::vector<std::pair<Completion, bool>> completions;
  for (auto it = s.running.begin(); it != s.running.end();) {
    if (it->key == &layer && !it->layer.expired()) {
      interrupt(it, completions);
      it = s.running.begin();  // erased; start over
    } else {
      ++it;
    }
  }
  if (s.running.empty()) stopLink();
  postCompletions(std::move(completions));
}

// Also true during the delay, since the record exists as soon as animate() returns.
bool ViewAnimation::isAnimating(const Layer& layer) {
  const auto& running = animationState().running;
  return std::any_of(running.begin(), running.end(),
                     [&](const Running& r) { return r.key == &layer && !r.layer.expired(); });
}

// One animation that does not allow touches is enough, whatever the layer's others allow.
bool ViewAnimation::blocksInteraction(const Layer& layer) {
  const auto& running = animationState().running;
  return std::any_of(running.begin(), running.end(), [&](const Running& r) {
    return r.key == &layer && !r.layer.expired() && !r.group->allowsInteraction;
  });
}

}  // namespace ui
