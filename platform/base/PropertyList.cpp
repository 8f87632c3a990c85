#include "base/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "base/BinaryPlistCheck.h"
#include "base/Strings.h"

namespace base {
namespace {

// Property-list dates count from 2001-01-01.
constexpr double kReferenceDateOffset = 978307200.0;

using PlistRootPtr = std::unique_ptr<void, decltype(&plist_free)>;

// Text as either form can carry it and read it back: well-formed UTF-8 without NUL (the library
// takes strings NUL-terminated, and its binary writer mangles ill-formed UTF-8). Anything else
// becomes U+FFFD, as JSON text does.
std::string writableText(const std::string& text) {
  if (isValidUtf8(text) && text.find('\0') == std::string::npos) return text;
  std::string repaired = fromUtf16(toUtf16(text));
  std::string out;
  out.reserve(repaired.size());
  for (char c : repaired) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

// Strings that are not well-formed UTF-8 make the whole list unreadable: `valid` turns false.
Value toValue(plist_t node, bool& valid) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      // Integers are stored as 64-bit two's complement.
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return Value(static_cast<int64_t>(u));
    }
    case PLIST_UID: {
      uint64_t u = 0;
      plist_get_uid_val(node, &u);
      return Value(static_cast<int64_t>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      char* s = nullptr;
      if (plist_get_node_type(node) == PLIST_KEY) {
        plist_get_key_val(node, &s);
      } else {
        plist_get_string_val(node, &s);
      }
      Value v(s ? std::string(s) : std::string());
      std::free(s);
      if (!isValidUtf8(v.get_ref<const std::string&>())) valid = false;
      return v;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* data = plist_get_data_ptr(node, &length);
      const auto* bytes = reinterpret_cast<const uint8_t*>(data);
      return Value::binary(std::vector<uint8_t>(bytes, bytes + (data ? length : 0)));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return Value(double(sec) + double(usec) / 1e6 + kReferenceDateOffset);
    }
    case PLIST_ARRAY: {
      Value array = Value::array();
      uint32_t size = plist_array_get_size(node);
      for (uint32_t i = 0; i < size; ++i) {
        plist_t item = plist_array_get_item(node, i);
        if (item) array.push_back(toValue(item, valid));
      }
      return array;
    }
    case PLIST_DICT: {
      Value object = Value::object();
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      while (iter) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter, &key, &item);
        if (!key) break;
        if (item) object[key] = toValue(item, valid);
        if (!isValidUtf8(key)) valid = false;
        std::free(key);
      }
      std::free(iter);
      return object;
    }
    default:
      return Value();
  }
}

plist_t toPlist(const Value& value) {
  switch (value.type()) {
    case Value::value_t::boolean:
      return plist_new_bool(value.get<bool>() ? 1 : 0);
    case Value::value_t::number_integer:
      return plist_new_uint(static_cast<uint64_t>(value.get<int64_t>()));
    case Value::value_t::number_unsigned: {
      // The format holds signed 64-bit integers only.
      uint64_t u = value.get<uint64_t>();
      return plist_new_uint(std::min<uint64_t>(u, uint64_t(std::numeric_limits<int64_t>::max())));
    }
    case Value::value_t::number_float:
      return plist_new_real(value.get<double>());
    case Value::value_t::string:
      return plist_new_string(writableText(value.get_ref<const std::string&>()).c_str());
    case Value::value_t::binary: {
      const auto& bytes = value.get_binary();
      return plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case Value::value_t::array: {
      plist_t array = plist_new_array();
      for (const Value& item : value) {
        if (plist_t node = toPlist(item)) plist_array_append_item(array, node);
      }
      return array;
    }
    case Value::value_t::object: {
      plist_t dict = plist_new_dict();
      for (const auto& [key, item] : value.items()) {
        if (plist_t node = toPlist(item))
          plist_dict_set_item(dict, writableText(key).c_str(), node);
      }
      return dict;
    }
    default:
      return nullptr;
  }
}

std::optional<std::string> write(const Value& value, bool binary) {
  PlistRootPtr root(toPlist(value), &plist_free);
  if (!root) return std::nullopt;
  char* out = nullptr;
  uint32_t length = 0;
  if (binary) {
    plist_to_bin(root.get(), &out, &length);
  } else {
    plist_to_xml(root.get(), &out, &length);
  }
  if (!out) return std::nullopt;
  std::string result(out, length);
  binary ? plist_to_bin_free(out) : plist_to_xml_free(out);
  return result;
}

}  // namespace

std::optional<Value> PropertyList::parse(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  // The binary form can hold reference cycles and shared subtrees that the parser would follow
  // without end, so it is checked before parsing.
  auto data = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (bytes.starts_with("bplist")) {
    if (!isSafeBinaryPropertyList(data, 256)) return std::nullopt;
  } else if (bytes.find('\0') != std::string_view::npos) {
    // Text forms have no place for a NUL (XML forbids it even as a character reference), and the
    // library would hand it on inside a string and then assert on reading that string back.
    return std::nullopt;
  }
  plist_t node = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &node);
  if (!node) return std::nullopt;
  PlistRootPtr root(node, &plist_free);
  bool valid = true;
  Value value = toValue(root.get(), valid);
  if (!valid) return std::nullopt;
  return value;
}

std::optional<std::string> PropertyList::toXml(const Value& value) { return write(value, false); }

std::optional<std::string> PropertyList::toBinary(const Value& value) { return write(value, true); }

}  // namespace base
