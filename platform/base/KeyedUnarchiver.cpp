#include "base/KeyedUnarchiver.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "base/BinaryPlistCheck.h"
#include "base/KeyedArchiveFormat.h"
#include "base/KeyedArchiver.h"

namespace base {

namespace {

// ---------------------------------------------------------------------------------------------

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// The entries of one archived dictionary, sorted by key for lookup.
class Fields {
 public:
  // nullopt when the node is not a dictionary or repeats a key.
  static std::optional<Fields> of(plist_t node) {
    if (plist_get_node_type(node) != PLIST_DICT) return std::nullopt;
    Fields fields;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    if (!iter) return std::nullopt;
    while (true) {
      char* key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, iter, &key, &value);
      if (!value) {
        std::free(key);
        break;
      }
      fields.items_.emplace_back(key ? std::string(key) : std::string(), value);
      std::free(key);
    }
    std::free(iter);
    std::sort(fields.items_.begin(), fields.items_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < fields.items_.size(); ++i) {
      if (fields.items_[i - 1].first == fields.items_[i].first) return std::nullopt;
    }
    return fields;
  }

  plist_t find(std::string_view key) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), key,
                               [](const auto& item, std::string_view k) { return item.first < k; });
    return it != items_.end() && it->first == key ? it->second : nullptr;
  }

 private:
  std::vector<std::pair<std::string, plist_t>> items_;
};

std::string escapeKey(std::string_view key) {
  if (!key.empty() && key.front() == '$') return "$" + std::string(key);
  return std::string(key);
}

std::optional<std::string> stringOf(plist_t node) {
  plist_type type = plist_get_node_type(node);
  if (type != PLIST_STRING && type != PLIST_KEY) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (!text) return std::nullopt;
  return std::string(text, length);
}

std::optional<uint64_t> uidOf(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_UID) return std::nullopt;
  uint64_t uid = 0;
  plist_get_uid_val(node, &uid);
  return uid;
}

// A scalar property-list node as a number, or nullopt.
std::optional<ArchiveValue> numberOf(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      return ArchiveValue(flag != 0);
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return ArchiveValue(static_cast<int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return ArchiveValue(value);
    }
    default:
      return std::nullopt;
  }
}

struct ClassInfo {
  std::string name;
  std::vector<std::string> classes;
};

}  // namespace

struct KeyedUnarchiver::Impl {
  KeyedUnarchiver* owner = nullptr;  // what factories are handed
  const ArchiveClassRegistry* registry = nullptr;
  ClassAllowList allowed;
  PlistPtr root;
  std::vector<plist_t> objects;
  std::vector<std::optional<ClassInfo>> classCache;
  std::vector<bool> inProgress;
  std::vector<Fields> frames;  // the top and every object being decoded
  uint64_t budget = 0;         // values still allowed to be decoded
  int depth = 0;
  std::string error;

  bool failed() const { return !error.empty(); }

  void fail(std::string message) {
    if (error.empty()) error = message.empty() ? "unreadable archive" : std::move(message);
  }

  plist_t field(std::string_view key) const {
    if (failed() || frames.empty()) return nullptr;
    return frames.back().find(escapeKey(key));
  }

  const ClassInfo* classInfo(uint64_t uid) {
    if (uid == 0 || uid >= objects.size()) return nullptr;
    if (!classCache[uid]) {
      std::optional<Fields> fields = Fields::of(objects[uid]);
      if (!fields) return nullptr;
      plist_t nameNode = fields->find(keyed_archive::kClassNameKey);
      std::optional<std::string> name = nameNode ? stringOf(nameNode) : std::nullopt;
      if (!name || name->empty()) return nullptr;
      ClassInfo info{*name, {}};
      if (plist_t classes = fields->find(keyed_archive::kClassesKey)) {
        if (plist_get_node_type(classes) != PLIST_ARRAY) return nullptr;
        uint32_t size = plist_array_get_size(classes);
        for (uint32_t i = 0; i < size; ++i) {
          std::optional<std::string> ancestor = stringOf(plist_array_get_item(classes, i));
          if (!ancestor) return nullptr;
          info.classes.push_back(std::move(*ancestor));
        }
      }
      classCache[uid] = std::move(info);
    }
    return &*classCache[uid];
  }

  // The UIDs of an array node, or nullopt.
  std::optional<std::vector<uint64_t>> uidArray(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_ARRAY) return std::nullopt;
    std::vector<uint64_t> uids;
    plist_array_iter iter = nullptr;
    plist_array_new_iter(node, &iter);
    if (!iter) return std::nullopt;
    while (true) {
      plist_t item = nullptr;
      plist_array_next_item(node, iter, &item);
      if (!item) break;
      std::optional<uint64_t> uid = uidOf(item);
      if (!uid) {
        std::free(iter);
        return std::nullopt;
      }
      uids.push_back(*uid);
    }
    std::free(iter);
    return uids;
  }

  ArchiveValue refuse(const char* message) {
    fail(message);
    return {};
  }

  ArchiveValue value(uint64_t uid) {
    if (failed()) return {};
    if (uid >= objects.size()) return refuse("reference out of range");
    if (uid == 0) return {};
    if (budget == 0) return refuse("archive expands too far");
    --budget;
    if (inProgress[uid]) return refuse("reference cycle");
    if (depth >= kMaxDepth) return refuse("nested too deeply");

    plist_t node = objects[uid];
    if (std::optional<ArchiveValue> number = numberOf(node)) return *number;
    switch (plist_get_node_type(node)) {
      case PLIST_STRING:
        return ArchiveValue(*stringOf(node));
      case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        const auto* begin = reinterpret_cast<const uint8_t*>(bytes);
        return ArchiveValue(ArchiveValue::Data(begin, begin ? begin + length : begin));
      }
      case PLIST_DICT:
        break;
      default:
        return refuse("unexpected object");
    }

    std::optional<Fields> fields = Fields::of(node);
    if (!fields) return refuse("malformed object");
    std::optional<uint64_t> classUid = uidOf(fields->find(keyed_archive::kClassKey));
    const ClassInfo* info = classUid ? classInfo(*classUid) : nullptr;
    if (!info) return refuse("object without a class");

    inProgress[uid] = true;
    ++depth;
    ArchiveValue result = objectValue(*info, std::move(*fields));
    --depth;
    inProgress[uid] = false;
    return failed() ? ArchiveValue() : result;
  }

  ArchiveValue objectValue(const ClassInfo& info, Fields fields) {
    namespace ka = keyed_archive;
    const std::string& name = info.name;
    if (name == ka::kArrayClass || name == ka::kMutableArrayClass) {
      std::optional<std::vector<uint64_t>> uids = uidArray(fields.find(ka::kObjectsKey));
      if (!uids) return refuse("malformed array");
      ArchiveValue::Array items;
      items.reserve(uids->size());
      for (uint64_t item : *uids) {
        items.push_back(value(item));
        if (failed()) return {};
      }
      return ArchiveValue(std::move(items));
    }
    if (name == ka::kDictionaryClass || name == ka::kMutableDictionaryClass) {
      std::optional<std::vector<uint64_t>> keys = uidArray(fields.find(ka::kKeysKey));
      std::optional<std::vector<uint64_t>> values = uidArray(fields.find(ka::kObjectsKey));
      if (!keys || !values || keys->size() != values->size()) return refuse("malformed dictionary");
      ArchiveValue::Dictionary items;
      for (size_t i = 0; i < keys->size(); ++i) {
        ArchiveValue key = value((*keys)[i]);
        if (failed()) return {};
        if (!key.string()) return refuse("dictionary key is not a string");
        ArchiveValue item = value((*values)[i]);
        if (failed()) return {};
        if (!items.emplace(*key.string(), std::move(item)).second) {
          return refuse("repeated dictionary key");
        }
      }
      return ArchiveValue(std::move(items));
    }
    if (name == ka::kDateClass) {
      plist_t time = fields.find(ka::kTimeKey);
      std::optional<ArchiveValue> seconds = time ? numberOf(time) : std::nullopt;
      std::optional<ArchiveDate> date =
          seconds ? ka::dateSinceReferenceDate(*seconds->doubleValue()) : std::nullopt;
      if (!date) return refuse("malformed date");
      return ArchiveValue(*date);
    }
    if (name == ka::kStringClass || name == ka::kMutableStringClass) {
      if (plist_t text = fields.find(ka::kStringKey)) {
        std::optional<std::string> string = stringOf(text);
        if (!string) return refuse("malformed string");
        return ArchiveValue(std::move(*string));
      }
      plist_t bytes = fields.find(ka::kBytesKey);
      if (!bytes || plist_get_node_type(bytes) != PLIST_DATA) return refuse("malformed string");
      uint64_t length = 0;
      const char* raw = plist_get_data_ptr(bytes, &length);
      return ArchiveValue(std::string(raw ? raw : "", raw ? length : 0));
    }
    if (name == ka::kDataClass || name == ka::kMutableDataClass) {
      plist_t bytes = fields.find(ka::kBytesKey);
      if (!bytes || plist_get_node_type(bytes) != PLIST_DATA) return refuse("malformed data");
      uint64_t length = 0;
      const auto* raw = reinterpret_cast<const uint8_t*>(plist_get_data_ptr(bytes, &length));
      return ArchiveValue(ArchiveValue::Data(raw, raw ? raw + length : raw));
    }

    ArchivableFactory factory = registry->factoryForClass(name);
    if (!factory) return ArchiveValue(OpaqueObject{name, info.classes});
    if (allowed.find(name) == allowed.end()) return refuse("class not allowed");
    frames.push_back(std::move(fields));
    std::shared_ptr<Archivable> object = factory(*owner);
    frames.pop_back();
    if (failed()) return {};
    if (!object) return refuse("object refused its data");
    return ArchiveValue(std::move(object));
  }

  // The value of a key of the current object: inline numbers as they are, references followed.
  ArchiveValue keyValue(std::string_view key) {
    plist_t node = field(key);
    if (!node) return {};
    if (std::optional<uint64_t> uid = uidOf(node)) return value(*uid);
    if (std::optional<ArchiveValue> number = numberOf(node)) return *number;
    return refuse("unexpected inline value");
  }

  // A number asked for by a scalar decode: absent or nil give nullopt, other kinds fail.
  std::optional<ArchiveValue> number(std::string_view key) {
    ArchiveValue found = keyValue(key);
    if (found.isNil()) return std::nullopt;
    if (!found.isNumber()) {
      fail("expected a number");
      return std::nullopt;
    }
    return found;
  }

  bool load(std::span<const uint8_t> data) {
    if (data.size() > std::numeric_limits<uint32_t>::max()) return false;
    // A keyed archive nests 4 or 5 levels deep.
    if (!isSafeBinaryPropertyList(data, 32)) return false;
    plist_t parsed = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size()),
                   &parsed);
    root.reset(parsed);
    std::optional<Fields> top = root ? Fields::of(root.get()) : std::nullopt;
    if (!top) return false;

    namespace ka = keyed_archive;
    plist_t archiver = top->find(ka::kArchiverKey);
    std::optional<std::string> archiverName = archiver ? stringOf(archiver) : std::nullopt;
    if (!archiverName || *archiverName != ka::kArchiverName) return false;
    plist_t version = top->find(ka::kVersionKey);
    if (!version || plist_get_node_type(version) != PLIST_UINT) return false;
    uint64_t versionValue = 0;
    plist_get_uint_val(version, &versionValue);
    if (versionValue != ka::kArchiverVersion) return false;

    plist_t objectArray = top->find(ka::kTopObjectsKey);
    if (!objectArray || plist_get_node_type(objectArray) != PLIST_ARRAY) return false;
    plist_array_iter iter = nullptr;
    plist_array_new_iter(objectArray, &iter);
    if (!iter) return false;
    uint64_t references = 0;
    while (true) {
      plist_t item = nullptr;
      plist_array_next_item(objectArray, iter, &item);
      if (!item) break;
      objects.push_back(item);
      references += countReferences(item);
    }
    std::free(iter);
    if (objects.empty() || stringOf(objects[0]) != std::string(ka::kNull)) return false;

    std::optional<Fields> topFields = Fields::of(top->find(ka::kTopKey));
    if (!topFields) return false;
    references += countReferences(top->find(ka::kTopKey));
    frames.push_back(std::move(*topFields));
    classCache.resize(objects.size());
    inProgress.assign(objects.size(), false);
    // Shared references may legitimately be decoded more than once, but only a few times over;
    // an archive that multiplies out beyond this is hostile.
    budget = 4 * (objects.size() + references) + 1024;
    return true;
  }

  // UIDs directly inside an object (its fields and their arrays).
  static uint64_t countReferences(plist_t node) {
    uint64_t count = 0;
    auto countIn = [&count](plist_t item) {
      if (plist_get_node_type(item) == PLIST_UID) {
        ++count;
      } else if (plist_get_node_type(item) == PLIST_ARRAY) {
        count += plist_array_get_size(item);
      }
    };
    if (plist_get_node_type(node) != PLIST_DICT) return 0;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    if (!iter) return 0;
    while (true) {
      char* key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, iter, &key, &value);
      std::free(key);
      if (!value) break;
      countIn(value);
    }
    std::free(iter);
    return count;
  }
};

KeyedUnarchiver::KeyedUnarchiver() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

KeyedUnarchiver::~KeyedUnarchiver() = default;

std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::create(std::span<const uint8_t> data,
                                                         ClassAllowList allowedClasses,
                                                         const ArchiveClassRegistry& registry) {
  std::unique_ptr<KeyedUnarchiver> unarchiver(new KeyedUnarchiver);
  unarchiver->impl_->registry = &registry;
  unarchiver->impl_->allowed = std::move(allowedClasses);
  if (!unarchiver->impl_->load(data)) return nullptr;
  return unarchiver;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
  return impl_->field(key) != nullptr;
}

int64_t KeyedUnarchiver::decodeInt64ForKey(std::string_view key) {
  std::optional<ArchiveValue> number = impl_->number(key);
  if (!number) return 0;
  std::optional<int64_t> value = number->integerValue();
  if (!value) impl_->fail("not an integer");
  return value.value_or(0);
}

bool KeyedUnarchiver::decodeBoolForKey(std::string_view key) {
  std::optional<ArchiveValue> number = impl_->number(key);
  return number ? number->boolValue().value_or(false) : false;
}

float KeyedUnarchiver::decodeFloatForKey(std::string_view key) {
  double value = decodeDoubleForKey(key);
  // Out of float range is undefined behaviour for a plain conversion.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

double KeyedUnarchiver::decodeDoubleForKey(std::string_view key) {
  std::optional<ArchiveValue> number = impl_->number(key);
  return number ? number->doubleValue().value_or(0.0) : 0.0;
}

std::optional<std::string> KeyedUnarchiver::decodeStringForKey(std::string_view key) {
  ArchiveValue found = impl_->keyValue(key);
  if (found.isNil()) return std::nullopt;
  if (!found.string()) {
    impl_->fail("expected a string");
    return std::nullopt;
  }
  return *found.string();
}

std::optional<std::vector<uint8_t>> KeyedUnarchiver::decodeDataForKey(std::string_view key) {
  ArchiveValue found = impl_->keyValue(key);
  if (found.isNil()) return std::nullopt;
  if (!found.data()) {
    impl_->fail("expected data");
    return std::nullopt;
  }
  return *found.data();
}

std::optional<ArchiveDate> KeyedUnarchiver::decodeDateForKey(std::string_view key) {
  ArchiveValue found = impl_->keyValue(key);
  if (found.isNil()) return std::nullopt;
  std::optional<ArchiveDate> date = found.date();
  if (!date) impl_->fail("expected a date");
  return date;
}

ArchiveValue KeyedUnarchiver::decodeObjectForKey(std::string_view key) {
  return impl_->keyValue(key);
}

void KeyedUnarchiver::failWithError(std::string message) { impl_->fail(std::move(message)); }

bool KeyedUnarchiver::failed() const { return impl_->failed(); }

const std::string& KeyedUnarchiver::error() const { return impl_->error; }

std::optional<ArchiveValue> KeyedUnarchiver::unarchivedValue(std::span<const uint8_t> data,
                                                             ClassAllowList allowedClasses,
                                                             const ArchiveClassRegistry& registry) {
  std::unique_ptr<KeyedUnarchiver> unarchiver = create(data, std::move(allowedClasses), registry);
  if (!unarchiver) return std::nullopt;
  ArchiveValue root = unarchiver->decodeObjectForKey(KeyedArchiver::kRootKey);
  if (unarchiver->failed()) return std::nullopt;
  return root;
}

}  // namespace base
