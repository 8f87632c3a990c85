// Layout cost users feel: building a screen's constraints from nothing, against re-solving after
// one change (a window resize dragging 200 items along).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ui/layout/LayoutConstraint.h"
#include "ui/layout/LayoutEngine.h"
#include "ui/layout/LayoutItem.h"

namespace {

using ui::layout::LayoutAttribute;
using ui::layout::LayoutConstraint;
using ui::layout::LayoutEngine;
using ui::layout::LayoutItem;
using ui::layout::Relation;
using ui::layout::Strength;

constexpr int kRows = 20;
constexpr int kColumns = 10;

class Label : public LayoutItem {
 public:
  using LayoutItem::LayoutItem;
  gfx::Size intrinsicContentSize() const override { return {40, 20}; }
};

// 20 rows of 10 equal-width labels spaced 8 apart inside a container whose width follows the
// window (an edit variable), each row below the one above. Each label brings about four
// constraints of its own and four intrinsic-size ones.
struct Screen {
  std::vector<std::shared_ptr<LayoutItem>> items;
  std::shared_ptr<LayoutItem> container = std::make_shared<LayoutItem>("container");
  // Declared after the items so it is destroyed before them: the timed teardown then drops the
  // tableau whole instead of taking the items out one by one.
  std::shared_ptr<LayoutEngine> engine = LayoutEngine::create();
  int constraints = 0;

  void add(const std::shared_ptr<LayoutItem>& first, LayoutAttribute a, Relation r,
           const std::shared_ptr<LayoutItem>& second, LayoutAttribute b, double constant) {
    if (engine->activate(LayoutConstraint::create(first, a, r, second, b, 1, constant))) {
      std::abort();
    }
    ++constraints;
  }

  void resize(double width) {
    if (engine->solver().suggestValue(container->frameVariables().width, width)) std::abort();
  }

  Screen() {
    using A = LayoutAttribute;
    const auto none = A::NotAnAttribute;
    add(container, A::Left, Relation::Equal, nullptr, none, 0);
    add(container, A::Top, Relation::Equal, nullptr, none, 0);
    add(container, A::Width, Relation::GreaterOrEqual, nullptr, none, 0);
    if (engine->solver().addEditVariable(container->frameVariables().width,
                                         Strength::priority(999))) {
      std::abort();
    }
    resize(1024);
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        auto item =
            std::make_shared<Label>("r" + std::to_string(row) + "c" + std::to_string(column));
        if (column == 0) {
          add(item, A::Leading, Relation::Equal, container, A::Leading, 8);
        } else {
          add(item, A::Leading, Relation::Equal, items.back(), A::Trailing, 8);
          add(item, A::Width, Relation::Equal, items.back(), A::Width, 0);
        }
        if (column == kColumns - 1) {
          add(item, A::Trailing, Relation::Equal, container, A::Trailing, -8);
        }
        if (row == 0) {
          add(item, A::Top, Relation::Equal, container, A::Top, 8);
        } else {
          add(item, A::Top, Relation::Equal, items[items.size() - kColumns], A::Bottom, 8);
        }
        add(item, A::Height, Relation::Equal, nullptr, none, 30);
        items.push_back(item);
      }
    }
    add(container, A::Bottom, Relation::GreaterOrEqual, items.back(), A::Bottom, 8);
  }
};

void BM_LayoutBuildAndSolve(benchmark::State& state) {
  int constraints = 0;
  for (auto _ : state) {
    Screen screen;
    screen.engine->layout();
    benchmark::DoNotOptimize(screen.items.back()->solvedFrame());
    constraints = screen.constraints;
  }
  state.counters["items"] = kRows * kColumns;
  state.counters["constraints"] = constraints;
}
BENCHMARK(BM_LayoutBuildAndSolve)->Unit(benchmark::kMillisecond);

void BM_LayoutSuggestedEdit(benchmark::State& state) {
  Screen screen;
  double width = 1024;
  for (auto _ : state) {
    width = width == 1024 ? 800 : 1024;
    screen.resize(width);
    screen.engine->layout();
    benchmark::DoNotOptimize(screen.items.back()->solvedFrame());
  }
}
BENCHMARK(BM_LayoutSuggestedEdit)->Unit(benchmark::kMicrosecond);

}  // namespace
