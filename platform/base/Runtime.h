// Methods reachable by selector text: each class that wants it registers its methods in an explicit
// table (with a parent chain), and callers send a selector with a list of arguments and get a boxed
// result. Type encodings are derived from the member pointers at compile time, so an argument of
// the wrong kind or a wrong count is refused before anything runs. Swizzling exchanges table
// entries, which every dispatch goes through.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "base/Object.h"

namespace base {
class RunLoop;

namespace runtime {

// The encoding of a structure type, for types that want to travel by value ("{CGRect=...}").
// Specialise with a static constexpr std::string_view value; the type must be trivially copyable.
template <typename T>
struct StructEncoding;

// A structure (or anything without a boxed form) as its bytes and full type encoding.
struct RawBytes {
  std::string bytes;
  std::string encoding;
  bool operator==(const RawBytes&) const = default;
  template <typename T>
  std::optional<T> as() const {
    if (encoding != StructEncoding<T>::value || bytes.size() != sizeof(T)) return std::nullopt;
    T out;
    std::memcpy(&out, bytes.data(), sizeof(T));
    return out;
  }
};

// A result: none, a typed number, an object, or raw bytes.
using Boxed = std::variant<std::monostate, bool, int8_t, uint8_t, int16_t, uint16_t, int32_t,
                           uint32_t, int64_t, uint64_t, float, double, std::shared_ptr<Object>,
                           RawBytes>;

// An argument as a caller passes it: integers promoted to 64 bits, floats to double, objects,
// pointers and structures.
using Argument = std::variant<int64_t, double, std::shared_ptr<Object>, const void*, RawBytes>;

template <typename T>
Argument makeArgument(T value) {
  using U = std::decay_t<T>;
  if constexpr (std::is_same_v<U, bool> || std::is_integral_v<U> || std::is_enum_v<U>) {
    return static_cast<int64_t>(value);
  } else if constexpr (std::is_floating_point_v<U>) {
    return static_cast<double>(value);
  } else if constexpr (std::is_pointer_v<U>) {
    return static_cast<const void*>(value);
  } else if constexpr (requires { std::static_pointer_cast<Object>(value); }) {
    return std::static_pointer_cast<Object>(value);
  } else {
    static_assert(std::is_trivially_copyable_v<U>, "structures travel by their bytes");
    return RawBytes{std::string(reinterpret_cast<const char*>(&value), sizeof(U)),
                    std::string(StructEncoding<U>::value)};
  }
}

template <typename... Args>
std::vector<Argument> arguments(Args... args) {
  return {makeArgument(args)...};
}

// The outcome of a send: the boxed result, or why nothing ran.
struct Result {
  bool ok = false;
  Boxed value;
  std::string error;
};

// The one-character encodings of the scalar and object types, and structures by their trait.
template <typename T>
constexpr std::string_view encodingOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_void_v<U>) return "v";
  else if constexpr (std::is_same_v<U, bool>) return "B";
  else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, signed char>) return "c";
  else if constexpr (std::is_same_v<U, unsigned char>) return "C";
  else if constexpr (std::is_same_v<U, short>) return "s";
  else if constexpr (std::is_same_v<U, unsigned short>) return "S";
  else if constexpr (std::is_same_v<U, int>) return "i";
  else if constexpr (std::is_same_v<U, unsigned int>) return "I";
  else if constexpr (std::is_same_v<U, long> || std::is_same_v<U, long long>) return "q";
  else if constexpr (std::is_same_v<U, unsigned long> || std::is_same_v<U, unsigned long long>)
    return "Q";
  else if constexpr (std::is_same_v<U, float>) return "f";
  else if constexpr (std::is_same_v<U, double>) return "d";
  else if constexpr (std::is_same_v<U, long double>) return "D";
  else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) return "*";
  else if constexpr (std::is_pointer_v<U>) return "^v";
  else if constexpr (requires { std::static_pointer_cast<Object>(std::declval<U>()); }) return "@";
  else return StructEncoding<U>::value;
}

namespace detail {

template <typename P>
std::optional<P> convertArgument(const Argument& argument) {
  using U = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<U, bool>) {
    if (auto* v = std::get_if<int64_t>(&argument)) return *v != 0;
  } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
    if (auto* v = std::get_if<int64_t>(&argument)) return static_cast<U>(*v);  // the low bits
  } else if constexpr (std::is_floating_point_v<U>) {
    if (auto* v = std::get_if<double>(&argument)) return static_cast<U>(*v);  // narrowed
  } else if constexpr (std::is_pointer_v<U>) {
    if (auto* v = std::get_if<const void*>(&argument)) {
      return static_cast<U>(const_cast<void*>(*v));
    }
  } else if constexpr (requires { std::static_pointer_cast<Object>(std::declval<U>()); }) {
    if (auto* v = std::get_if<std::shared_ptr<Object>>(&argument)) {
      if (!*v) return U();
      if (auto typed = std::dynamic_pointer_cast<typename U::element_type>(*v)) return typed;
    }
  } else {
    if (auto* v = std::get_if<RawBytes>(&argument)) return v->template as<U>();
  }
  return std::nullopt;
}

template <typename R>
Boxed box(R value) {
  using U = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<U, bool>) return value;
  else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, signed char>)
    return static_cast<int8_t>(value);
  else if constexpr (std::is_same_v<U, unsigned char>) return static_cast<uint8_t>(value);
  else if constexpr (std::is_same_v<U, short>) return static_cast<int16_t>(value);
  else if constexpr (std::is_same_v<U, unsigned short>) return static_cast<uint16_t>(value);
  else if constexpr (std::is_same_v<U, int>) return static_cast<int32_t>(value);
  else if constexpr (std::is_same_v<U, unsigned int>) return static_cast<uint32_t>(value);
  else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) return static_cast<int64_t>(value);
  else if constexpr (std::is_integral_v<U>) return static_cast<uint64_t>(value);
  else if constexpr (std::is_same_v<U, float>) return value;
  else if constexpr (std::is_floating_point_v<U>) return static_cast<double>(value);
  else if constexpr (requires { std::static_pointer_cast<Object>(value); })
    return std::static_pointer_cast<Object>(value);
  else if constexpr (std::is_pointer_v<U>)
    return RawBytes{std::string(reinterpret_cast<const char*>(&value), sizeof(U)),
                    std::string(encodingOf<U>())};
  else
    return RawBytes{std::string(reinterpret_cast<const char*>(&value), sizeof(U)),
                    std::string(StructEncoding<U>::value)};
}

template <typename R, typename... Args, typename Call, size_t... I>
Result invokeWith(std::span<const Argument> args, Call&& call, std::index_sequence<I...>) {
  if (args.size() != sizeof...(Args)) {
    return {false, {}, "expected " + std::to_string(sizeof...(Args)) + " arguments, got " +
                           std::to_string(args.size())};
  }
  std::tuple<std::optional<std::remove_cvref_t<Args>>...> converted{
      convertArgument<Args>(args[I])...};
  bool complete = (std::get<I>(converted).has_value() && ...);
  if (!complete) return {false, {}, "an argument of the wrong kind"};
  if constexpr (std::is_void_v<R>) {
    call(std::move(*std::get<I>(converted))...);
    return {true, std::monostate{}, {}};
  } else {
    return {true, box<R>(call(std::move(*std::get<I>(converted))...)), {}};
  }
}

template <typename R, typename... Args>
std::string signature() {
  std::string out(encodingOf<R>());
  out += "@:";
  ((out += encodingOf<Args>()), ...);
  return out;
}

}  // namespace detail

// One method: its type encoding ("B@:id{CGRect=...}") and how to call it.
struct Method {
  std::string encoding;
  std::function<Result(Object* self, std::span<const Argument> args)> call;
};

class Class {
 public:
  // The class registered for T, made on first use under `name` with an optional parent.
  template <typename T>
  static Class& registerClass(std::string name, Class* parent = nullptr) {
    return registerType(std::type_index(typeid(T)), std::move(name), parent);
  }
  template <typename T>
  static Class* classOf() {
    return lookup(std::type_index(typeid(T)));
  }
  // The registered class of an object's dynamic type, or null.
  static Class* classOf(const Object& object) { return lookup(std::type_index(typeid(object))); }
  static Class* named(std::string_view name);

  const std::string& name() const { return name_; }
  Class* parent() const { return parent_; }

  template <auto Member>
  void addInstanceMethod(std::string selector);
  template <auto Function>
  void addClassMethod(std::string selector);

  // Own or inherited, as it stands now.
  std::optional<Method> instanceMethod(std::string_view selector) const;
  std::optional<Method> classMethod(std::string_view selector) const;

  // Both must exist (instance methods may be inherited: they are first copied into this class, so
  // a parent keeps its own); then their bodies change places. False changes nothing.
  bool swizzleInstanceMethod(std::string_view original, std::string_view replacement);
  bool swizzleClassMethod(std::string_view original, std::string_view replacement);

  Result sendClassMessage(std::string_view selector, std::span<const Argument> args) const;

 private:
  Class(std::string name, Class* parent) : name_(std::move(name)), parent_(parent) {}
  static Class& registerType(std::type_index type, std::string name, Class* parent);
  static Class* lookup(std::type_index type);
  void add(bool classSide, std::string selector, Method method);

  std::string name_;
  Class* parent_;
  std::map<std::string, Method, std::less<>> instanceMethods_;
  std::map<std::string, Method, std::less<>> classMethods_;
};

// The registered name of an object's class, else its C++ type name.
std::string className(const Object& object);

// Sends `selector` to `target` now. An unknown selector or a wrong argument list is an error
// result (and a log line); nothing runs then.
Result performSelectorWithArgs(Object& target, std::string_view selector,
                               std::span<const Argument> args);
// Later on the current thread's running loop, or on the main loop when this thread's loop is not
// running. The arguments (and the target) are kept until then.
void performSelectorWithArgsAfterDelay(std::shared_ptr<Object> target, std::string selector,
                                       double delay, std::vector<Argument> args);
// On the main loop; waiting returns the result (inline when already on the main thread), not
// waiting returns an empty result at once.
Result performSelectorWithArgsOnMainThread(std::shared_ptr<Object> target, std::string selector,
                                           bool waitUntilDone, std::vector<Argument> args);
// On the given loop; a wait on the caller's own loop runs inline.
Result performSelectorWithArgsOnThread(std::shared_ptr<Object> target, std::string selector,
                                       RunLoop& loop, bool waitUntilDone,
                                       std::vector<Argument> args);
void performSelectorWithArgsInBackground(std::shared_ptr<Object> target, std::string selector,
                                         std::vector<Argument> args);
// The selector with one null object argument, after the delay.
void performSelectorAfterDelay(std::shared_ptr<Object> target, std::string selector, double delay);

template <auto Member>
void Class::addInstanceMethod(std::string selector) {
  auto make = []<typename T, typename R, typename... Args>(R (T::*)(Args...)) {
    return Method{detail::signature<R, Args...>(),
                  [](Object* self, std::span<const Argument> args) -> Result {
                    auto* typed = dynamic_cast<T*>(self);
                    if (!typed) return {false, {}, "the receiver is of another class"};
                    return detail::invokeWith<R, Args...>(
                        args, [typed](auto&&... a) { return (typed->*Member)(std::move(a)...); },
                        std::index_sequence_for<Args...>{});
                  }};
  };
  auto makeConst = []<typename T, typename R, typename... Args>(R (T::*)(Args...) const) {
    return Method{detail::signature<R, Args...>(),
                  [](Object* self, std::span<const Argument> args) -> Result {
                    auto* typed = dynamic_cast<T*>(self);
                    if (!typed) return {false, {}, "the receiver is of another class"};
                    return detail::invokeWith<R, Args...>(
                        args, [typed](auto&&... a) { return (typed->*Member)(std::move(a)...); },
                        std::index_sequence_for<Args...>{});
                  }};
  };
  if constexpr (requires { makeConst(Member); }) {
    add(false, std::move(selector), makeConst(Member));
  } else {
    add(false, std::move(selector), make(Member));
  }
}

template <auto Function>
void Class::addClassMethod(std::string selector) {
  auto make = []<typename R, typename... Args>(R (*)(Args...)) {
    return Method{detail::signature<R, Args...>(),
                  [](Object*, std::span<const Argument> args) -> Result {
                    return detail::invokeWith<R, Args...>(
                        args, [](auto&&... a) { return Function(std::move(a)...); },
                        std::index_sequence_for<Args...>{});
                  }};
  };
  add(true, std::move(selector), make(Function));
}

}  // namespace runtime
}  // namespace base
