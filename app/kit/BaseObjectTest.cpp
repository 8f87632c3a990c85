#include "kit/BaseObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace farview {
namespace {

class Record : public BaseObject {
 public:
  std::string name = "pc 1";
  std::string token;
  int64_t port = 0;
  bool hasToken = false;

 protected:
  std::vector<std::string> ownPropertyNames() const override { return {"name", "token", "port"}; }
  std::optional<base::Value> readProperty(std::string_view key) const override {
    if (key == "name") return name;
    if (key == "token") return hasToken ? base::Value(token) : base::Value();
    if (key == "port") return port;
    return std::nullopt;
  }
  bool writeProperty(std::string_view key, const base::Value& value) override {
    if (key == "name") {
      name = base::asString(value);
    } else if (key == "port") {
      port = base::asInteger(value);
    } else {
      return false;
    }
    return true;
  }
};

class Detailed : public Record {
 public:
  std::string extra = "x";

 protected:
  // Only its own property shows; the base class's are not repeated.
  std::vector<std::string> ownPropertyNames() const override { return {"extra"}; }
  std::optional<base::Value> readProperty(std::string_view key) const override {
    if (key == "extra") return extra;
    return Record::readProperty(key);
  }
};

std::string addressOf(const void* object) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", object);
  return text;
}

TEST(BaseObjectTest, DescribesTheClassAddressAndItsOwnProperties) {
  Record record;
  record.port = 47989;
  EXPECT_EQ(record.debugDescription(), "<Record: " + addressOf(&record) +
                                           "> -- {\n    name = \"pc 1\";\n    token = nil;\n"
                                           "    port = 47989;\n}");
  Detailed detailed;
  EXPECT_EQ(detailed.debugDescription(),
            "<Detailed: " + addressOf(&detailed) + "> -- {\n    extra = x;\n}");
  BaseObject plain;
  EXPECT_EQ(plain.debugDescription(), "<BaseObject: " + addressOf(&plain) + "> -- {\n}");
}

TEST(BaseObjectTest, UnknownKeysNeitherFailNorChangeTheObject) {
  Record record;
  record.setValueForKey("pc 2", "name");
  record.setValueForKey(8080, "port");
  EXPECT_EQ(record.valueForKey("name"), "pc 2");
  EXPECT_EQ(record.valueForKey("port"), 8080);

  std::string before = record.debugDescription();
  record.setValueForKey("oops", "colour");
  record.setValueForKey(nullptr, "");
  EXPECT_TRUE(record.valueForKey("colour").is_null());
  EXPECT_TRUE(record.valueForKey("").is_null());
  EXPECT_EQ(record.debugDescription(), before);
}

}  // namespace
}  // namespace farview
