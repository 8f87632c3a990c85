#include "kit/RuntimeHelpers.h"

#include <cmath>

#include "base/KeyedArchiver.h"
#include "base/KeyedUnarchiver.h"

namespace farview::kit {

void dy_DeallocExecute(base::Object& object, base::Object::DestroyCallback block) {
  object.addDestroyCallback(std::move(block));
}

std::shared_ptr<base::Archivable> deepCopy(const base::Archivable& object) {
  auto bytes = base::KeyedArchiver::archivedData(object);
  if (!bytes) return nullptr;
  auto root = base::KeyedUnarchiver::unarchivedValue(*bytes, {object.archiveClassName()});
  return root ? root->object<base::Archivable>() : nullptr;
}

std::optional<base::Value> findEquivalentNumber(double number, const SwitchCases& cases) {
  for (const auto& [key, block] : cases) {
    if (key.is_number() && std::fabs(key.get<double>() - number) < 1e-8) return key;
  }
  return std::nullopt;
}

void switchInCases(const base::Value& value, const SwitchCases& cases,
                   const std::function<void()>& fallback) {
  const std::function<void()>* chosen = nullptr;
  if (value.is_number()) {
    for (const auto& [key, block] : cases) {
      if (key.is_number() && std::fabs(key.get<double>() - value.get<double>()) < 1e-8) {
        chosen = &block;
        break;
      }
    }
  } else {
    for (const auto& [key, block] : cases) {
      if (key == value) {
        chosen = &block;
        break;
      }
    }
  }
  if (chosen && *chosen) {
    (*chosen)();
  } else if (fallback) {
    fallback();
  }
}

}  // namespace farview::kit
