/*
 * Keeps the process-wide table of registered classes and sends selectors to objects, at once,
 * after a delay, or on another thread. A send finds the class of the target's dynamic type, looks
 * the selector up along the parent chain, and calls the method's stored closure, which checks the
 * arguments itself. The delayed and cross-thread variants hold the target and arguments in a task
 * that ends in the same immediate send. One shared lock guards both the registry and the method
 * tables of its classes, and it is released before a method body runs.
 */
#include "base/Runtime.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/DispatchQueue.h"
#include "base/RunLoop.h"
#include "base/Timer.h"

namespace base::runtime {
namespace {

// byType owns the classes and byName points at the same objects. Nothing here erases an entry, so
// a Class pointer stays valid once handed out.
struct Registry {
  std::shared_mutex lock;  // lookups share it; registration and swizzling take it alone
  std::unordered_map<std::type_index, std::unique_ptr<Class>> byType;
  std::map<std::string, Class*, std::less<>> byName;
};

Registry& registry() {
  static Registry* shared = new Registry;  // lives until exit: classes are reached from anywhere
  return *shared;
}

Result unrecognised(std::string_view className, std::string_view selector) {
  std::string error = "unrecognized selector " + std::string(selector) + " sent to an instance of " +
                      std::string(className);
  std::fprintf(stderr, "runtime: %s\n", error.c_str());
  return {false, {}, std::move(error)};
}

}  // namespace

// The first registration of a type wins: a later call returns the existing class and ignores its
// name and parent. Two types registered under one name both exist, but the name then finds the
// later one.
Class& Class::registerType(std::type_index type, std::string name, Class* parent) {
  auto& r = registry();
  std::unique_lock guard(r.lock);
  auto& slot = r.byType[type];
  if (!slot) {
    // The name is copied here because the next line moves it into the index.
    slot.reset(new Class(name, parent));
    r.byName[std::move(name)] = slot.get();
  }
  return *slot;
}

Class* Class::lookup(std::type_index type) {
  auto& r = registry();
  std::shared_lock guard(r.lock);
  auto found = r.byType.find(type);
  return found == r.byType.end() ? nullptr : found->second.get();
}

Class* Class::named(std::string_view name) {
  auto& r = registry();
  std::shared_lock guard(r.lock);
  auto found = r.byName.find(name);
  return found == r.byName.end() ? nullptr : found->second;
}

// A selector already in this class's table is replaced, and a parent's entry of the same name is
// hidden, not changed.
void Class::add(bool classSide, std::string selector, Method method) {
  std::unique_lock guard(registry().lock);
  (classSide ? classMethods_ : instanceMethods_)[std::move(selector)] = std::move(method);
}

// The nearest class in the chain wins. The method is returned as a copy, so the caller can run it
// without the lock, and a body may itself register or swizzle without blocking on it.
std::optional<Method> Class::instanceMethod(std::string_view selector) const {
  std::shared_lock guard(registry().lock);
  for (const Class* c = this; c; c = c->parent_) {
    auto found = c->instanceMethods_.find(selector);
    if (found != c->instanceMethods_.end()) return found->second;
  }
  return std::nullopt;
}

std::optional<Method> Class::classMethod(std::string_view selector) const {
  std::shared_lock guard(registry().lock);
  for (const Class* c = this; c; c = c->parent_) {
    auto found = c->classMethods_.find(selector);
    if (found != c->classMethods_.end()) return found->second;
  }
  return std::nullopt;
}

bool Class::swizzleInstanceMethod(std::string_view original, std::string_view replacement) {
  // Both lookups come before the exclusive lock, since each takes the same non-recursive lock.
  auto a = instanceMethod(original);
  auto b = instanceMethod(replacement);
  if (!a || !b) return false;
  std::unique_lock guard(registry().lock);
  // Copied in first (a no-op for this class's own methods), so an inherited one changes here only.
  instanceMethods_.try_emplace(std::string(original), *a);
  instanceMethods_.try_emplace(std::string(replacement), *b);
  // Encoding and body move together. If the parent has "a" and this class has "b", this class ends
  // with "a" running the old "b" and "b" running the parent's "a".
  std::swap(instanceMethods_.find(original)->second, instanceMethods_.find(replacement)->second);
  return true;
}

// Searches this class's own table, so an inherited class method gives false and nothing changes.
bool Class::swizzleClassMethod(std::string_view original, std::string_view replacement) {
  std::unique_lock guard(registry().lock);
  auto a = classMethods_.find(original);
  auto b = classMethods_.find(replacement);
  if (a == classMethods_.end() || b == classMethods_.end()) return false;
  std::swap(a->second, b->second);
  return true;
}

Result Class::sendClassMessage(std::string_view selector, std::span<const Argument> args) const {
  auto method = classMethod(selector);
  if (!method) return unrecognised(name_, selector);
  // Class methods have no receiver, and their closures ignore the null passed here.
  return method->call(nullptr, args);
}

std::string className(const Object& object) {
  if (Class* c = Class::classOf(object)) return c->name();
  int status = 0;
  const char* mangled = typeid(object).name();
  // The result is allocated with malloc, or null on failure, when the mangled name is used
  // instead; free accepts both.
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return name;
}

Result performSelectorWithArgs(Object& target, std::string_view selector,
                               std::span<const Argument> args) {
  // Looks up the exact dynamic type. An object of an unregistered subclass finds no class, even if
  // its base is registered, and every selector is then unrecognised.
  Class* c = Class::classOf(target);
  auto method = c ? c->instanceMethod(selector) : std::nullopt;
  if (!method) return unrecognised(className(target), selector);
  Result result = method->call(&target, args);
  // The selector is a view that need not end in a null character, so its length is passed along.
  if (!result.ok) std::fprintf(stderr, "runtime: %.*s: %s\n", static_cast<int>(selector.size()),
                               selector.data(), result.error.c_str());
  return result;
}

void performSelectorWithArgsAfterDelay(std::shared_ptr<Object> target, std::string selector,
                                       double delay, std::vector<Argument> args) {
  auto task = [target = std::move(target), selector = std::move(selector),
               args = std::move(args)] {
    if (target) performSelectorWithArgs(*target, selector, args);
  };
  RunLoop& loop = RunLoop::current();
  // The main thread takes the other branch even while its loop runs; both ways lead to the main
  // loop.
  if (&loop != &RunLoop::main() && loop.isRunning()) {
    // The loop keeps the timer alive, so no reference is needed here.
    loop.addTimer(Timer::create(delay, false, [task](Timer&) { task(); }));
  } else {
    // A thread whose loop is not running would never fire it: the main loop does instead.
    DispatchQueue::main().after(delay, task);
  }
}

Result performSelectorWithArgsOnMainThread(std::shared_ptr<Object> target, std::string selector,
                                           bool waitUntilDone, std::vector<Argument> args) {
  if (!target) return {false, {}, "no target"};
  if (!waitUntilDone) {
    DispatchQueue::main().async([target, selector = std::move(selector), args = std::move(args)] {
      performSelectorWithArgs(*target, selector, args);
    });
    // Success here means queued. If the send fails later, that appears in the log and not in this
    // result.
    return {true, std::monostate{}, {}};
  }
  Result result;
  // Capturing by reference works because this call waits for the block to finish.
  DispatchQueue::main().sync([&] { result = performSelectorWithArgs(*target, selector, args); });
  return result;
}

Result performSelectorWithArgsOnThread(std::shared_ptr<Object> target, std::string selector,
                                       RunLoop& loop, bool waitUntilDone,
                                       std::vector<Argument> args) {
  if (!target) return {false, {}, "no target"};
  if (&loop == &RunLoop::main()) {
    return performSelectorWithArgsOnMainThread(std::move(target), std::move(selector),
                                               waitUntilDone, std::move(args));
  }
  // Waiting for a task posted to the caller's own loop would block the very thread that has to run
  // it.
  if (waitUntilDone && loop.isOwnerThread()) return performSelectorWithArgs(*target, selector, args);
  if (!waitUntilDone) {
    loop.post([target, selector = std::move(selector), args = std::move(args)] {
      performSelectorWithArgs(*target, selector, args);
    });
    return {true, std::monostate{}, {}};
  }
  // A promise cannot be copied, but the closures a loop stores must be, so they share it through a
  // pointer.
  auto done = std::make_shared<std::promise<Result>>();
  auto future = done->get_future();
  loop.post([target, selector, args = std::move(args), done] {
    done->set_value(performSelectorWithArgs(*target, selector, args));
  });
  // Blocks until the loop's thread reaches the task, so that loop has to be running or be run
  // later.
  return future.get();
}

void performSelectorWithArgsInBackground(std::shared_ptr<Object> target, std::string selector,
                                         std::vector<Argument> args) {
  // With no result to return, a null target is dropped silently.
  if (!target) return;
  DispatchQueue::global().async(
      [target = std::move(target), selector = std::move(selector), args = std::move(args)] {
        performSelectorWithArgs(*target, selector, args);
      });
}

void performSelectorAfterDelay(std::shared_ptr<Object> target, std::string selector,
                               double delay) {
  // The method receives a null pointer for its one object parameter. A method without parameters
  // is refused: "expected 0 arguments, got 1".
  performSelectorWithArgsAfterDelay(std::move(target), std::move(selector), delay,
                                    {Argument(std::shared_ptr<Object>())});
}

}  // namespace base::runtime
