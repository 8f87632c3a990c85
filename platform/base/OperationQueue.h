// Runs operations on threads of their own, with an optional limit on how many run at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Operation.h"

namespace base {

class OperationQueue {
 public:
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;  // no limit

  explicit OperationQueue(std::string name = {});
  // Operations already added still run to the end.
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // Operations start in the order added. An operation already added to a queue, or already
  // started, is ignored.
  void addOperation(std::shared_ptr<Operation> operation);
  std::shared_ptr<Operation> addOperationWithBlock(std::function<void()> block);

  // A negative count means no limit; zero holds every pending operation back.
  void setMaxConcurrentOperationCount(int count);
  int maxConcurrentOperationCount() const;

  // Blocks until every operation added so far (and any added meanwhile) has finished.
  void waitUntilAllOperationsAreFinished();
  // Cancels every pending and running operation (see Operation::cancel).
  void cancelAllOperations();

  // Pending and running operations.
  size_t operationCount() const;
  std::vector<std::shared_ptr<Operation>> operations() const;
  const std::string& name() const { return name_; }

 private:
  struct State;
  class StartJob;
  const std::string name_;
  std::shared_ptr<State> state_;
};

}  // namespace base
