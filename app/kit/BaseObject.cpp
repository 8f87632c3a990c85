#include "kit/BaseObject.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace farview {

namespace {

// The class's own name, without its namespaces.
std::string className(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// A value the way a dictionary dump shows it: plain words bare, other text quoted.
std::string describeValue(const base::Value& value) {
  if (value.is_null()) return "nil";
  if (!value.is_string()) return value.dump(-1, ' ', false, base::Value::error_handler_t::replace);
  const auto& text = value.get_ref<const std::string&>();
  bool bare = !text.empty();
  for (unsigned char c : text) {
    if (!(std::isalnum(c) || c == '_' || c == '.')) bare = false;
  }
  return bare ? text : value.dump(-1, ' ', false, base::Value::error_handler_t::replace);
}

}  // namespace

std::string BaseObject::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return "<" + className(typeid(*this)) + ": " + address + ">";
}

std::string BaseObject::debugDescription() const {
  std::string text = description() + " -- {\n";
  for (const std::string& name : ownPropertyNames()) {
    std::optional<base::Value> value = readProperty(name);
    std::string shown = describeValue(value ? *value : base::Value());
    if (isSecretProperty(name) && value && !value->is_null() &&
        !(value->is_string() && value->get_ref<const std::string&>().empty())) {
      shown = "<hidden>";
    }
    text += "    " + name + " = " + shown + ";\n";
  }
  return text + "}";
}

base::Value BaseObject::valueForKey(std::string_view key) const {
  if (std::optional<base::Value> value = readProperty(key)) return *value;
  return valueForUndefinedKey(key);
}

void BaseObject::setValueForKey(const base::Value& value, std::string_view key) {
  if (!writeProperty(key, value)) setValueForUndefinedKey(value, key);
}

}  // namespace farview
