#include "base/CallGate.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace base {
namespace {

// Callbacks nested deeper than a thread's inline record of them (a notification posted from an
// observer, and so on), each gate entered more than once: closing any of them from inside returns
// at once (only this thread's own calls are running), and every closed gate stays shut.
TEST(CallGateTest, ClosingFromInsideNestedCallsNeverWaitsOnItself) {
  constexpr size_t kGates = 20;
  constexpr size_t kDepth = 45;  // each gate entered two or three times
  std::vector<std::unique_ptr<CallGate>> gates;
  for (size_t i = 0; i < kGates; ++i) gates.push_back(std::make_unique<CallGate>());
  for (size_t depth = 0; depth < kDepth; ++depth) ASSERT_TRUE(gates[depth % kGates]->enter());
  for (size_t i = 0; i < kGates; i += 3) gates[i]->close();
  for (size_t depth = kDepth; depth-- > 0;) gates[depth % kGates]->exit();
  for (size_t i = 0; i < kGates; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gates[i]->isClosed(), i % 3 == 0);
    if (i % 3 != 0) {
      ASSERT_TRUE(gates[i]->enter());
      gates[i]->exit();
      gates[i]->close();
    }
    EXPECT_FALSE(gates[i]->enter());
  }
}

}  // namespace
}  // namespace base
