/*
 * Exercises the plan library end to end against a temporary store: built-in documents and stored
 * plans go in, and the tests read back the plans, the selection and the stored bytes. Each test
 * builds its own ScopedPlanLibrary first, because the store's functions are static and share one
 * default key-value store. Bad states are planted through storeCustomPlans,
 * storeBuiltInOverridePlans or raw setData, which bypass the checks made by upsertPlan. Where a
 * test must show that nothing changed, it compares snapshots taken before and after; elsewhere it
 * reads through the raw functions, since the ordinary queries normalise storage themselves.
 */
#include "stream/plans/VirtualControlLayoutStore.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/KeyedArchiver.h"
#include "base/Strings.h"
#include "stream/plans/testing/ScopedPlanLibrary.h"

namespace farview {
namespace {

using Store = VirtualControlLayoutStore;
using testing::ScopedPlanLibrary;

// The 7 between the two plans is no document: the reader has to skip it and still give both plans,
// in this order. Other tests rely on two details here: "right_half" is read as control area 1, and
// asset_keys ships with exactly one control.
constexpr char kTwoBuiltIns[] = R"([
  {"planInfo": {"planId": "asset_joystick", "planName": "Joystick"},
   "inputBehavior": {"controlZone": "right_half"}},
  7,
  {"planInfo": {"planId": "asset_keys", "planName": "键位"},
   "virtualKeys": [{"keyId": "key_esc", "keyType": "keyboard_key",
                    "binding": {"androidKeyCode": 111}}]}
])";

// Keeps the order and any duplicates, so comparing the result with a literal list checks the
// sequence of plans as well as their presence.
std::vector<std::string> identifiersOf(const VirtualControlLayoutPlanList& plans) {
  std::vector<std::string> identifiers;
  for (const auto& plan : plans) identifiers.push_back(plan->identifier());
  return identifiers;
}

// Identifier and name are passed on as given, spaces and capitals included, so that the store has
// to do the trimming and lower-casing. Everything else keeps the plan's defaults.
std::shared_ptr<VirtualControlLayoutPlan> namedPlan(std::string identifier, std::string name) {
  auto plan = std::make_shared<VirtualControlLayoutPlan>();
  plan->setIdentifier(std::move(identifier));
  plan->setName(std::move(name));
  return plan;
}

// An object of a class this program does not know, as a newer program might store.
class FutureRecord : public base::Archivable {
 public:
  // No reader is registered under this name, so decoding cannot turn the object into a plan or a
  // control.
  std::string archiveClassName() const override { return "VirtualControlFuturePlan"; }
  void encodeWithCoder(base::KeyedArchiver& coder) const override {
    coder.encodeString("identifier", "future");
  }
};

// A plan as a newer program writes it: a field this version does not know, and beside a known
// control one of a class it cannot build.
class NewerPlan : public base::Archivable {
 public:
  explicit NewerPlan(std::shared_ptr<VirtualControlLayoutPlan> plan) : plan_(std::move(plan)) {}
  // Archiving under the real plan's class name makes the reader decode this as an ordinary plan
  // and meet the unfamiliar parts inside it, instead of dropping the whole element as it does a
  // FutureRecord.
  std::string archiveClassName() const override {
    return VirtualControlLayoutPlan::kArchiveClassName;
  }
  void encodeWithCoder(base::KeyedArchiver& coder) const override {
    coder.encodeString("identifier", plan_->identifier());
    coder.encodeString("name", plan_->name());
    // A key the plan's decoder does not read; it must not stop the identifier, name and controls
    // from being read.
    coder.encodeString("gyroAiming", "on");
    base::ArchiveValue::Array items;
    items.emplace_back(VirtualControlItem::itemWithIdentifier("key_a", VirtualControlKindButton,
                                                              std::nullopt, {0.1, 0.1, 0.1, 0.1}));
    // Of the two elements only key_a can be rebuilt, so a plan read from this archive shows one
    // control.
    items.emplace_back(std::make_shared<FutureRecord>());
    coder.encodeObject("controlItems", base::ArchiveValue(std::move(items)));
  }

 private:
  std::shared_ptr<VirtualControlLayoutPlan> plan_;
};

TEST(VirtualControlLayoutStoreTest, WithoutBuiltInDocumentsTheDefaultPlanStandsAlone) {
  // Each entry fails at a different stage: no file, an empty file, text that does not parse, a
  // document without plan content, an array holding no objects, and an empty array. All must end
  // in the same single plan.
  const char* documents[] = {nullptr, "", "{not json", R"({"planInfo": {}})", "[1, \"x\"]", "[]"};
  for (const char* document : documents) {
    SCOPED_TRACE(document ? document : "(no file)");
    // A missing file (nullopt) and an empty one ("") are separate cases, so the null pointer must
    // not be turned into an empty string.
    ScopedPlanLibrary library(document ? std::optional<std::string>(document) : std::nullopt);
    VirtualControlLayoutPlanList plans = Store::allPlans();
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0]->identifier(), "asset_joystick");
    EXPECT_EQ(plans[0]->name(), "Joystick");
    EXPECT_TRUE(plans[0]->isReadOnly());
    // The fallback plan has no control list at all, which differs from having an empty one.
    EXPECT_FALSE(plans[0]->controlItems());
    EXPECT_EQ(Store::currentPlan()->identifier(), "asset_joystick");
    // currentPlan() has just fallen back to the first plan; the selection must still read as
    // empty, since a fallback is not a choice.
    EXPECT_EQ(Store::selectedPlanIdentifier(), "");
  }
}

TEST(VirtualControlLayoutStoreTest, BuiltInPlansComeFromTheDocumentInOrder) {
  ScopedPlanLibrary library(kTwoBuiltIns);
  VirtualControlLayoutPlanList builtIns = Store::builtInPlans();
  EXPECT_EQ(identifiersOf(builtIns), (std::vector<std::string>{"asset_joystick", "asset_keys"}));
  EXPECT_FALSE(builtIns[0]->isReadOnly());  // as the reader makes them
  // Lookups put the identifier into canonical form first: " ASSET_KEYS " is trimmed and
  // lower-cased to "asset_keys" before it is compared.
  EXPECT_TRUE(Store::isBuiltInPlanIdentifier(" ASSET_KEYS "));
  EXPECT_TRUE(Store::isBuiltInPlanIdentifier("builtin.default.gamepad"));
  EXPECT_FALSE(Store::isBuiltInPlanIdentifier(""));
  for (const auto& plan : Store::allPlans()) EXPECT_TRUE(plan->isReadOnly());
}

TEST(VirtualControlLayoutStoreTest, SelectionIsCanonicalAndPerService) {
  ScopedPlanLibrary library(kTwoBuiltIns);
  auto kv = library.store();
  EXPECT_EQ(Store::selectedPlanStorageKey(), "VirtualControlLayoutPlanSelected_global");

  // Trimming and lower-casing must come before the alias lookup: this text first becomes
  // "builtin.default.gamepad", and only then matches the alias and gives "asset_joystick". Reading
  // the selection also writes the canonical form back, as the check on the stored string shows.
  kv->setString("  BUILTIN.DEFAULT.GAMEPAD \n", "VirtualControlLayoutPlanSelected_global");
  EXPECT_EQ(Store::selectedPlanIdentifier(), "asset_joystick");
  EXPECT_EQ(kv->getStringForKey("VirtualControlLayoutPlanSelected_global"), "asset_joystick");
  kv->setString("ASSET_KEYS", "VirtualControlLayoutPlanSelected_global");
  EXPECT_EQ(Store::selectedPlanIdentifier(), "asset_keys");
  EXPECT_EQ(kv->getStringForKey("VirtualControlLayoutPlanSelected_global"), "asset_keys");
  EXPECT_EQ(Store::currentPlan()->identifier(), "asset_keys");

  // The service identifier is part of the storage key, so changing it switches to another
  // selection and leaves the "_global" one in place for the last check of this test.
  kv->setString("service-1", "kCurrentServiceId");
  EXPECT_EQ(Store::selectedPlanStorageKey(), "VirtualControlLayoutPlanSelected_service-1");
  EXPECT_EQ(Store::selectedPlanIdentifier(), "");
  EXPECT_EQ(Store::currentPlan()->identifier(), "asset_joystick");  // the first plan, not stored
  EXPECT_FALSE(kv->containsKey("VirtualControlLayoutPlanSelected_service-1"));
  // No plan has this identifier. It is stored all the same, in canonical form, because selecting
  // does not check that the plan exists.
  Store::selectPlanIdentifier(" Some-Plan ");
  EXPECT_EQ(kv->getStringForKey("VirtualControlLayoutPlanSelected_service-1"), "some-plan");
  // Blank text trims to "", which is ignored and does not clear the earlier choice.
  Store::selectPlanIdentifier("  ");
  EXPECT_EQ(Store::selectedPlanIdentifier(), "some-plan");

  kv->setString("service-2", "kCurrentServiceId");
  Store::selectPlanIdentifier("asset_keys");
  kv->setString("service-1", "kCurrentServiceId");
  EXPECT_EQ(Store::selectedPlanIdentifier(), "some-plan");
  // An empty service identifier counts as none, so the "_global" entry applies again, still
  // holding the "asset_keys" stored before any service was set.
  kv->setString("", "kCurrentServiceId");
  EXPECT_EQ(Store::selectedPlanIdentifier(), "asset_keys");
}

TEST(VirtualControlLayoutStoreTest, SavingABuiltInPlanUnderItsOwnNameStoresAnOverride) {
  // Four names that all mean "this built-in plan itself": its alternate name, its own name, none,
  // and one that is empty once trimmed.
  for (const char* name : {"默认手柄", "Joystick", "", "  \n"}) {
    SCOPED_TRACE(name);
    ScopedPlanLibrary library(kTwoBuiltIns);
    auto edited = Store::allPlans()[0]->copy();
    edited->setName(name);
    // The alias in mixed case with spaces must lead to the override stored under "asset_joystick",
    // not to a new custom plan.
    edited->setIdentifier(" Builtin.Default.Gamepad ");
    edited->setMouseMoveMode(2);
    // An empty list means a layout without controls, while nullopt means no list. The override has
    // to keep that difference, so the checks below want a list that is present and empty.
    edited->setControlItems(VirtualControlItemList{});
    ASSERT_TRUE(Store::upsertPlan(edited.get(), true));
    EXPECT_TRUE(Store::hasBuiltInOverrideForIdentifier("asset_joystick"));
    EXPECT_TRUE(Store::customPlans().empty());
    EXPECT_EQ(Store::selectedPlanIdentifier(), "asset_joystick");
    auto shown = Store::currentPlan();
    // Whatever name was saved, the shown plan carries the built-in's own: an override brings
    // options and controls, never identity.
    EXPECT_EQ(shown->name(), "Joystick");
    EXPECT_TRUE(shown->isReadOnly());
    EXPECT_EQ(shown->mouseMoveMode(), 2);
    ASSERT_TRUE(shown->controlItems());
    EXPECT_TRUE(shown->controlItems()->empty());
  }
  // The default plan's other name only counts for the default plan.
  ScopedPlanLibrary library(kTwoBuiltIns);
  // For asset_keys the built-in name is "键位", so this name counts as a rename and the plan is
  // stored as a custom one.
  auto keys = namedPlan("asset_keys", "默认手柄");
  ASSERT_TRUE(Store::upsertPlan(keys.get(), false));
  EXPECT_FALSE(Store::hasBuiltInOverrideForIdentifier("asset_keys"));
  EXPECT_EQ(Store::customPlans().size(), 1u);
}

TEST(VirtualControlLayoutStoreTest, SavingABuiltInPlanUnderAnotherNameMakesANewPlan) {
  ScopedPlanLibrary library(kTwoBuiltIns);
  auto renamed = namedPlan("asset_joystick", " 我的手柄 ");
  // The flag belongs to built-in plans as listed. A custom plan saved from one must be editable,
  // so saving has to clear it.
  renamed->setReadOnly(true);
  ASSERT_TRUE(Store::upsertPlan(renamed.get(), true));
  VirtualControlLayoutPlanList plans = Store::allPlans();
  // Two built-ins come first and custom plans follow, which puts the new plan at index 2.
  ASSERT_EQ(plans.size(), 3u);
  const auto& custom = plans[2];
  EXPECT_NE(custom->identifier(), "asset_joystick");
  // A generated UUID has 32 hexadecimal digits and 4 hyphens, 36 characters in all.
  EXPECT_EQ(custom->identifier().size(), 36u);
  EXPECT_EQ(custom->name(), "我的手柄");
  EXPECT_FALSE(custom->isReadOnly());
  // The selection must follow the identifier generated during saving; taking the one passed in
  // would select the built-in plan instead.
  EXPECT_EQ(Store::selectedPlanIdentifier(), custom->identifier());
  EXPECT_FALSE(Store::hasBuiltInOverrideForIdentifier("asset_joystick"));
  EXPECT_EQ(plans[0]->controlArea(), 1);  // the built-in as shipped
}

TEST(VirtualControlLayoutStoreTest, CustomPlansAreSavedCanonicalAndReplacedInPlace) {
  ScopedPlanLibrary library(kTwoBuiltIns);
  // With neither identifier nor usable name, saving has to supply both: a generated identifier and
  // the name "自定义方案".
  auto blank = namedPlan("", "   ");
  ASSERT_TRUE(Store::upsertPlan(blank.get(), false));
  auto upper = namedPlan("  ABC-Def ", "Mine");
  ASSERT_TRUE(Store::upsertPlan(upper.get(), false));
  VirtualControlLayoutPlanList custom = Store::customPlans();
  ASSERT_EQ(custom.size(), 2u);
  EXPECT_EQ(custom[0]->identifier().size(), 36u);
  // Queries lower-case the identifier they are given, so a stored one with capitals could never be
  // matched.
  EXPECT_EQ(custom[0]->identifier(), base::toLower(custom[0]->identifier()));
  EXPECT_EQ(custom[0]->name(), "自定义方案");
  EXPECT_EQ(custom[1]->identifier(), "abc-def");
  EXPECT_EQ(Store::selectedPlanIdentifier(), "");  // not asked to select

  // The copy keeps the generated identifier, which is what makes this save replace the first plan
  // instead of adding a third.
  auto again = custom[0]->copy();
  again->setName("Renamed");
  ASSERT_TRUE(Store::upsertPlan(again.get(), false));
  custom = Store::customPlans();
  ASSERT_EQ(custom.size(), 2u);
  EXPECT_EQ(custom[0]->name(), "Renamed");  // same place
  EXPECT_FALSE(Store::upsertPlan(nullptr, true));
}

TEST(VirtualControlLayoutStoreTest, Deleting) {
  ScopedPlanLibrary library(kTwoBuiltIns);
  auto first = namedPlan("plan-a", "A");
  auto second = namedPlan("plan-b", "B");
  Store::upsertPlan(first.get(), false);
  // Leaves plan-b selected, so the deletions below cover both an unselected and a selected custom
  // plan.
  Store::upsertPlan(second.get(), true);

  // An identifier that names no plan, or none at all, changes nothing.
  auto before = library.snapshot();
  Store::deletePlanIdentifier("nothing");
  Store::deletePlanIdentifier("   ");
  Store::deletePlanIdentifier("asset_keys");  // a built-in without override
  EXPECT_EQ(library.snapshot(), before);

  // Capitals show that deletion canonicalises its argument too: this removes "plan-a".
  Store::deletePlanIdentifier("PLAN-A");  // not selected
  EXPECT_EQ(identifiersOf(Store::customPlans()), std::vector<std::string>{"plan-b"});
  EXPECT_EQ(Store::selectedPlanIdentifier(), "plan-b");
  Store::deletePlanIdentifier("plan-b");  // selected: the first built-in takes over
  EXPECT_TRUE(Store::customPlans().empty());
  EXPECT_EQ(Store::selectedPlanIdentifier(), "asset_joystick");

  // Deleting an override restores the shipped plan, which stays selected.
  auto edited = namedPlan("asset_keys", "");
  // The override has no control list while the shipped plan has one control, so the checks before
  // and after the deletion tell the two apart.
  edited->setControlItems(std::nullopt);
  Store::upsertPlan(edited.get(), true);
  EXPECT_FALSE(Store::currentPlan()->controlItems());
  Store::deletePlanIdentifier("asset_keys");
  EXPECT_FALSE(Store::hasBuiltInOverrideForIdentifier("asset_keys"));
  EXPECT_EQ(Store::selectedPlanIdentifier(), "asset_keys");
  ASSERT_TRUE(Store::currentPlan()->controlItems());
  EXPECT_EQ(Store::currentPlan()->controlItems()->size(), 1u);
}

// Each case plants a library that breaks the storage rules, normalises it once, and checks the
// names and override keys left behind.
TEST(VirtualControlLayoutStoreTest, NormalisingRepairsStoredLibraries) {
  struct Case {
    const char* what;
    VirtualControlLayoutPlanList custom;
    VirtualControlLayoutPlanMap overrides;
    std::vector<std::string> expectCustomNames;
    std::vector<std::string> expectOverrides;
  };
  std::vector<Case> cases;
  cases.push_back({"a custom plan under a built-in identifier with its name becomes its override",
                   {namedPlan("ASSET_KEYS", " 键位 "), namedPlan("mine", "Mine")},
                   {},
                   {"Mine"},
                   {"asset_keys"}});
  // The existing override wins and the unnamed custom plan gets the default name, so neither
  // layout is lost. The override's own "x" and "y" must also be replaced by the built-in's
  // identity, which the loop over the overrides checks.
  cases.push_back({"…unless an override exists: then it becomes a new custom plan",
                   {namedPlan("asset_keys", "")},
                   {{"asset_keys", namedPlan("x", "y")}},
                   {"自定义方案"},
                   {"asset_keys"}});
  cases.push_back({"another name makes it a new custom plan",
                   {namedPlan("asset_joystick", "Other")},
                   {},
                   {"Other"},
                   {}});
  // The second key trims and lower-cases to the alias and so ends up as "asset_joystick"; the
  // first matches no built-in plan and has nothing to override.
  cases.push_back(
      {"overrides under unknown keys disappear, keys become canonical",
       {},
       {{"no-such-plan", namedPlan("a", "b")}, {" BUILTIN.DEFAULT.GAMEPAD", namedPlan("c", "d")}},
       {},
       {"asset_joystick"}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedPlanLibrary library(kTwoBuiltIns);
    // These two calls write what they are given without repairing it, which is how the broken
    // state reaches storage.
    ASSERT_TRUE(Store::storeCustomPlans(c.custom));
    ASSERT_TRUE(Store::storeBuiltInOverridePlans(c.overrides));
    Store::normalizeStorageIfNeeded();
    std::vector<std::string> names;
    // The raw functions show what was actually written. customPlans() would normalise again and
    // could hide an incomplete first pass.
    for (const auto& plan : Store::rawCustomPlans()) {
      names.push_back(plan->name());
      EXPECT_FALSE(Store::isBuiltInPlanIdentifier(plan->identifier()));
      EXPECT_EQ(plan->identifier(), StreamKeyboardCanonicalBuiltInIdentifier(plan->identifier()));
    }
    EXPECT_EQ(names, c.expectCustomNames);
    std::vector<std::string> overrideKeys;
    for (const auto& [key, plan] : Store::rawBuiltInOverridePlans()) {
      overrideKeys.push_back(key);
      EXPECT_EQ(plan->identifier(), key);
      EXPECT_EQ(plan->name(), Store::builtInPlanForIdentifier(key)->name());
    }
    EXPECT_EQ(overrideKeys, c.expectOverrides);
    // Normalised storage is left alone the next time.
    auto before = library.snapshot();
    Store::normalizeStorageIfNeeded();
    EXPECT_EQ(library.snapshot(), before);
  }
  // A non-canonical custom identifier is repaired, so the plan can be selected.
  ScopedPlanLibrary library(kTwoBuiltIns);
  // The selection is stored as "mixed-case", which the stored " Mixed-Case " does not equal.
  // currentPlan() finds the plan only if the identifier is repaired before the two are compared.
  Store::storeCustomPlans({namedPlan(" Mixed-Case ", "M")});
  Store::selectPlanIdentifier("Mixed-Case");
  EXPECT_EQ(Store::currentPlan()->name(), "M");
}

// The bytes kept aside for `key`, oldest first.
std::vector<std::vector<uint8_t>> keptAside(base::KeyValueStore& kv, const std::string& key) {
  std::vector<std::string> keys;
  for (const std::string& stored : kv.allKeys()) {
    if (stored.starts_with(key + ".unreadable-")) keys.push_back(stored);
  }
  // The keys differ only in the UTC time at their end, so sorting them as text gives the order in
  // which the bytes were kept aside.
  std::sort(keys.begin(), keys.end());
  std::vector<std::vector<uint8_t>> values;
  for (const std::string& stored : keys) values.push_back(*kv.getDataForKey(stored));
  return values;
}

TEST(VirtualControlLayoutStoreTest, UnreadableAndForeignArchives) {
  ScopedPlanLibrary library(kTwoBuiltIns);
  auto kv = library.store();
  using Kept = std::vector<std::vector<uint8_t>>;
  // Starts with the signature of a binary property list, "bplist00", followed by bytes that form
  // no valid content, so looking at the signature alone would not reveal the damage.
  const std::vector<uint8_t> garbled = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
  kv->setData(garbled, Store::kPlanLibraryKey);
  EXPECT_EQ(Store::allPlans().size(), 2u);
  EXPECT_TRUE(Store::customPlans().empty());
  // Both allPlans() and customPlans() have read the damaged archive by now, yet a single copy
  // exists: the same bytes are not kept twice.
  EXPECT_EQ(keptAside(*kv, Store::kPlanLibraryKey), Kept{garbled});
  // Saving now replaces the library, while the damaged bytes stay aside (once).
  auto mine = namedPlan("mine", "Mine");
  ASSERT_TRUE(Store::upsertPlan(mine.get(), false));
  EXPECT_EQ(Store::customPlans().size(), 1u);
  EXPECT_EQ(keptAside(*kv, Store::kPlanLibraryKey), Kept{garbled});

  // A root of the wrong kind is unreadable too.
  auto wrongRoot = base::KeyedArchiver::archivedData(base::ArchiveValue("text"));
  // This archive decodes without trouble, but its root is a text where the overrides need a
  // dictionary.
  kv->setData(*wrongRoot, Store::kBuiltInOverrideKey);
  EXPECT_TRUE(Store::builtInOverridePlans().empty());
  EXPECT_EQ(keptAside(*kv, Store::kBuiltInOverrideKey), Kept{*wrongRoot});

  // An element of an unknown class is dropped and the rest kept.
  auto future = std::make_shared<FutureRecord>();
  auto kept = namedPlan("kept", "Kept");
  auto mixed = base::KeyedArchiver::archivedData(
      base::ArchiveValue(base::ArchiveValue::Array{future, kept, "text"}));
  kv->setData(*mixed, Store::kPlanLibraryKey);
  // Of the three elements, the unknown object and the text are dropped, and only the real plan
  // remains.
  EXPECT_EQ(identifiersOf(Store::customPlans()), std::vector<std::string>{"kept"});
  EXPECT_NE(kv->getDataForKey(Store::kPlanLibraryKey), *mixed);  // rewritten without it
  // ... and its bytes, with the newer program's plan, kept aside before the rewrite, beside the
  // earlier damaged bytes.
  EXPECT_EQ(keptAside(*kv, Store::kPlanLibraryKey), (Kept{garbled, *mixed}));
  auto foreignOverride = base::KeyedArchiver::archivedData(base::ArchiveValue(
      base::ArchiveValue::Dictionary{{"asset_joystick", base::ArchiveValue(future)}}));
  // The key is a valid built-in identifier, so it is the foreign class of the value alone that
  // makes this entry go.
  kv->setData(*foreignOverride, Store::kBuiltInOverrideKey);
  EXPECT_TRUE(Store::builtInOverridePlans().empty());
  EXPECT_EQ(keptAside(*kv, Store::kBuiltInOverrideKey), (Kept{*wrongRoot, *foreignOverride}));
}

// A lone surrogate in one stored plan's name (written by another program, or damaged) costs that
// character only: every plan stays listed.
TEST(VirtualControlLayoutStoreTest, ALoneSurrogateInOneNameHidesNoPlan) {
  ScopedPlanLibrary library(kTwoBuiltIns);
  // Only the middle name contains "线", so the byte search below can damage that one and leave its
  // neighbours intact.
  ASSERT_TRUE(Store::storeCustomPlans(
      {namedPlan("first", "第一"), namedPlan("second", "线路"), namedPlan("third", "第三")}));
  auto kv = library.store();
  std::vector<uint8_t> bytes = *kv->getDataForKey(Store::kPlanLibraryKey);
  // Binary property lists store text outside ASCII as big-endian UTF-16, hence the high byte
  // first.
  const std::vector<uint8_t> character = {0x7E, 0xBF};  // U+7EBF, "线", in UTF-16
  auto found = std::search(bytes.begin(), bytes.end(), character.begin(), character.end());
  ASSERT_NE(found, bytes.end());
  *found = 0xD8;  // now a high surrogate without its low half
  // Overwriting one byte in place keeps the archive's length and offsets valid. The pair 7E BF is
  // now D8 BF, a high surrogate, and the "路" after it (U+8DEF) lies outside the low range DC00 to
  // DFFF, so nothing completes the pair.
  ASSERT_TRUE(kv->setData(bytes, Store::kPlanLibraryKey));

  const VirtualControlLayoutPlanList plans = Store::customPlans();
  EXPECT_EQ(identifiersOf(plans), (std::vector<std::string>{"first", "second", "third"}));
  ASSERT_EQ(plans.size(), 3u);
  // EF BF BD is U+FFFD, the replacement character, in UTF-8; the second character of the name
  // survives.
  EXPECT_EQ(plans[1]->name(), "\xEF\xBF\xBD路");
  EXPECT_EQ(plans[0]->name(), "第一");
}

// What a newer program stored and this version cannot carry is kept as it was before any save
// writes the library without it.
TEST(VirtualControlLayoutStoreTest, ANewerProgramsPlanIsKeptAsItWasBeforeItIsRewritten) {
  ScopedPlanLibrary library(kTwoBuiltIns);
  auto kv = library.store();
  // The plain plan beside the newer one shows that its neighbour's unknown content does not affect
  // it.
  const auto newer = base::KeyedArchiver::archivedData(base::ArchiveValue(base::ArchiveValue::Array{
      std::make_shared<NewerPlan>(namedPlan("newer", "新的")), namedPlan("plain", "Plain")}));
  ASSERT_TRUE(newer);
  ASSERT_TRUE(kv->setData(*newer, Store::kPlanLibraryKey));

  const auto decoded = VirtualControlLayoutPlan::fromArchivedData(
      *base::KeyedArchiver::archivedData(NewerPlan(namedPlan("newer", "新的"))));
  ASSERT_TRUE(decoded);
  // The plan decodes, and the flag records that something was left behind. Without it a later save
  // would drop the unknown field and control with no sign that the old bytes are worth keeping.
  EXPECT_TRUE(decoded->holdsUnknownContent());
  EXPECT_FALSE(VirtualControlLayoutPlan::fromArchivedData(*namedPlan("plain", "P")->archivedData())
                   ->holdsUnknownContent());
  // Reading it keeps the archive as it was, before anything could rewrite it.
  const VirtualControlLayoutPlanList plans = Store::customPlans();
  // Checked before any save: the copy has to be made at reading time, because a save would already
  // write the reduced plan over the original.
  EXPECT_EQ(keptAside(*kv, Store::kPlanLibraryKey), std::vector<std::vector<uint8_t>>{*newer});
  ASSERT_EQ(identifiersOf(plans), (std::vector<std::string>{"newer", "plain"}));
  ASSERT_TRUE(plans[0]->controlItems());
  EXPECT_EQ(plans[0]->controlItems()->size(), 1u);  // the known control is there to edit
  // Saving another plan rewrites the library; the newer archive stays as it was, once.
  auto mine = namedPlan("mine", "Mine");
  ASSERT_TRUE(Store::upsertPlan(mine.get(), false));
  EXPECT_NE(kv->getDataForKey(Store::kPlanLibraryKey), *newer);
  EXPECT_EQ(keptAside(*kv, Store::kPlanLibraryKey), std::vector<std::vector<uint8_t>>{*newer});
  // One more read, now of the rewritten archive, must not add a second copy.
  Store::customPlans();
  EXPECT_EQ(keptAside(*kv, Store::kPlanLibraryKey).size(), 1u);
}

TEST(VirtualControlLayoutStoreTest, AFailedWriteLeavesTheLibraryAsItWas) {
  ScopedPlanLibrary library(kTwoBuiltIns);
  auto mine = namedPlan("mine", "Mine");
  ASSERT_TRUE(Store::upsertPlan(mine.get(), true));
  const auto before = library.snapshot();
  // Only writes of the library and the overrides fail from here on; the selection could still be
  // stored.
  Store::setWritesFailForTesting(true);
  auto other = namedPlan("other", "Other");
  EXPECT_FALSE(Store::upsertPlan(other.get(), true));
  // A built-in identifier without a name takes the override path, so this save fails at a
  // different key than the custom plan before it.
  auto joystick = namedPlan("asset_joystick", "");
  EXPECT_FALSE(Store::upsertPlan(joystick.get(), true));
  Store::deletePlanIdentifier("mine");
  EXPECT_EQ(library.snapshot(), before);
  // Both failed saves asked to be selected, and the deletion of the selected plan would have moved
  // the selection. It stays on "mine" only if the selection is touched after the plan write has
  // succeeded.
  EXPECT_EQ(Store::selectedPlanIdentifier(), "mine");
}

TEST(VirtualControlLayoutStoreTest, HandedOutPlansAreCopies) {
  ScopedPlanLibrary library(kTwoBuiltIns);
  auto mine = namedPlan("mine", "Mine");
  mine->setControlItems(
      VirtualControlItemList{VirtualControlItem::itemWithIdentifier("key_a", 0, std::nullopt, {})});
  Store::upsertPlan(mine.get(), true);
  (*mine->controlItems())[0]->setAlpha(5);  // the caller's plan is not the stored one
  auto current = Store::currentPlan();
  // The controls are reached through pointers, so copying just the list would still share them.
  // The 5 set on the caller's control must not show here, nor the 7 set on this copy in the next
  // read; both must give the stored 100.
  EXPECT_EQ((*current->controlItems())[0]->alpha(), 100);
  (*current->controlItems())[0]->setAlpha(7);
  current->setName("changed");
  EXPECT_EQ((*Store::currentPlan()->controlItems())[0]->alpha(), 100);
  EXPECT_EQ(Store::currentPlan()->name(), "Mine");
}

}  // namespace
}  // namespace farview
