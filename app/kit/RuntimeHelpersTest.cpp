#include "kit/RuntimeHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ArchiveClassRegistry.h"
#include "base/KeyedArchiver.h"
#include "base/KeyedUnarchiver.h"

namespace farview::kit {
namespace {

class Note : public base::Archivable {
 public:
  std::string text;
  std::string archiveClassName() const override { return "RuntimeHelpersTestNote"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override {
    coder.encodeString("text", text);
  }
  static std::shared_ptr<Note> initWithCoder(base::KeyedUnarchiver& coder) {
    auto note = std::make_shared<Note>();
    note->text = coder.decodeStringForKey("text").value_or("");
    return note;
  }
};
const base::ArchiveClassRegistration<Note> kRegistration("RuntimeHelpersTestNote",
                                                         &Note::initWithCoder);

class Unregistered : public Note {
 public:
  std::string archiveClassName() const override { return "RuntimeHelpersTestUnregistered"; }
};

TEST(RuntimeHelpersTest, DeepCopiesAreEqualButDistinct) {
  Note note;
  note.text = "键盘";
  auto copy = std::dynamic_pointer_cast<Note>(deepCopy(note));
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), &note);
  EXPECT_EQ(copy->text, "键盘");
  Unregistered stranger;
  EXPECT_EQ(deepCopy(stranger), nullptr);
}

TEST(RuntimeHelpersTest, SwitchOnNumbersAndText) {
  std::vector<std::string> ran;
  SwitchCases cases = {
      {2, [&] { ran.push_back("two"); }},
      {"2", [&] { ran.push_back("text two"); }},
      {0.5, [&] { ran.push_back("half"); }},
  };
  auto fallback = [&] { ran.push_back("default"); };
  switchInCases(2.0, cases, fallback);
  switchInCases(0.5 + 1e-9, cases, fallback);
  switchInCases(0.5 + 1e-7, cases, fallback);
  switchInCases("2", cases, fallback);
  switchInCases("3", cases);  // no default: nothing
  EXPECT_EQ(ran, (std::vector<std::string>{"two", "half", "default", "text two"}));
  EXPECT_EQ(findEquivalentNumber(2.0000000001, cases), base::Value(2));
  EXPECT_FALSE(findEquivalentNumber(3, cases));
}

TEST(RuntimeHelpersTest, DeallocBlocksRunInOrderAfterTheObject) {
  std::vector<std::string> log;
  {
    base::Object owner;
    dy_DeallocExecute(owner, [&](const base::Object&) { log.push_back("first"); });
    dy_DeallocExecute(owner, [&](const base::Object&) { log.push_back("second"); });
    owner.removeAssociatedValues();
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

// Geometry travels by value through selector sends under the platform's structure encodings.
class Placer : public base::Object {
 public:
  gfx::Rect moved(gfx::Rect r, gfx::Point by) { return r.offsetBy(by.x, by.y); }
};

TEST(RuntimeHelpersTest, GeometryTravelsThroughSends) {
  auto& c = base::runtime::Class::registerClass<Placer>("Placer");
  c.addInstanceMethod<&Placer::moved>("moved:by:");
  EXPECT_EQ(c.instanceMethod("moved:by:")->encoding,
            "{CGRect={CGPoint=dd}{CGSize=dd}}@:{CGRect={CGPoint=dd}{CGSize=dd}}{CGPoint=dd}");
  Placer placer;
  auto result = base::runtime::performSelectorWithArgs(
      placer, "moved:by:", base::runtime::arguments(gfx::Rect{1, 2, 3, 4}, gfx::Point{10, 20}));
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(std::get<base::runtime::RawBytes>(result.value).as<gfx::Rect>(),
            (gfx::Rect{11, 22, 3, 4}));
}

}  // namespace
}  // namespace farview::kit
