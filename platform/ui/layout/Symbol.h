// A tableau column: a user variable (External, unrestricted) or one of the solver's own
// non-negative helpers. Ids grow with creation and give the tableau its fixed order, which the
// pivot rules use to break ties.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ui::layout::detail {

struct Symbol {
  enum class Kind : uint8_t { Invalid, External, Slack, Error, Dummy };

  uint64_t id = 0;  // 64 bits: ids are never reused, and a long session churns through many
  Kind kind = Kind::Invalid;

  bool isValid() const { return kind != Kind::Invalid; }
  // Every kind but External is restricted to values >= 0; Dummy is pinned at 0.
  bool isRestricted() const { return kind != Kind::External; }
  bool isPivotable() const { return kind == Kind::Slack || kind == Kind::Error; }

  friend bool operator==(Symbol a, Symbol b) { return a.id == b.id; }
  friend bool operator<(Symbol a, Symbol b) { return a.id < b.id; }
};

struct SymbolHash {
  size_t operator()(Symbol s) const { return static_cast<size_t>(s.id); }
};

}  // namespace ui::layout::detail
