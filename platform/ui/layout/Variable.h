// A solver unknown: a shared handle, so copies name the same unknown and see the same value.
#pragma once

#include <memory>
#include <string>

namespace ui::layout {

class Variable {
 public:
  Variable();
  explicit Variable(std::string name);

  // For debugging output only; names need not be unique.
  const std::string& name() const { return data_->name; }

  // The value from the last Solver::updateVariables(), 0 before any.
  double value() const { return data_->value; }

  // Identity, not equality: operator== builds a constraint (see Expression.h).
  bool isSame(const Variable& other) const { return data_ == other.data_; }
  const void* id() const { return data_.get(); }

 private:
  friend class Solver;

  struct Data {
    std::string name;
    double value = 0;
  };

  void setValue(double value) const { data_->value = value; }

  std::shared_ptr<Data> data_;
};

}  // namespace ui::layout
