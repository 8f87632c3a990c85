// Common ancestor of the app's model objects (session identity records and the like).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Value.h"

namespace farview {

// Models are handed around through pointers to this class or to the interfaces they implement,
// so destruction must go through the most derived class.
class BaseObject {
 public:
  BaseObject() = default;
  BaseObject(const BaseObject&) = default;
  BaseObject& operator=(const BaseObject&) = default;
  virtual ~BaseObject() = default;

  // "<Class: 0x…>": the class and the address.
  std::string description() const;
  // "<Class: 0x…> -- {…}": the class, the address and each property the object's own class
  // declares (not its bases') with its value, "nil" for a null one. For logs and debugging, so a
  // secret property shows only whether it is set ("<hidden>" or an empty string).
  std::string debugDescription() const;

  // Properties by name, for records filled from outside data. A key the class does not have
  // never fails: by default reading it gives null and writing it changes nothing.
  base::Value valueForKey(std::string_view key) const;
  void setValueForKey(const base::Value& value, std::string_view key);
  virtual base::Value valueForUndefinedKey(std::string_view /*key*/) const { return nullptr; }
  virtual void setValueForUndefinedKey(const base::Value& /*value*/, std::string_view /*key*/) {}

 protected:
  // A class that exposes properties lists the ones it declares itself, in order, and reads and
  // writes them; nullopt and false mean it has no such key.
  virtual std::vector<std::string> ownPropertyNames() const { return {}; }
  virtual std::optional<base::Value> readProperty(std::string_view /*key*/) const {
    return std::nullopt;
  }
  virtual bool writeProperty(std::string_view /*key*/, const base::Value& /*value*/) {
    return false;
  }
  // Properties whose values never go into a description (passwords, tokens).
  virtual bool isSecretProperty(std::string_view /*key*/) const { return false; }
};

}  // namespace farview
