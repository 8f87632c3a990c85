#include "web/ScriptMessageGate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/test/TaskEnvironment.h"

namespace web {
namespace {

std::string repeated(const std::string& part, size_t times, const std::string& separator) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += (i ? separator : "") + part;
  return text;
}

TEST(ScriptMessageGateTest, APageGetsABurstOfMessagesThenASteadyRate) {
  base::test::TaskEnvironment env;
  ScriptMessageGate gate;
  for (int i = 0; i < int(ScriptMessageGate::kMessageBurst); ++i) {
    ASSERT_EQ(gate.admitMessage(), nullptr) << "message " << i;
  }
  EXPECT_STREQ(gate.admitMessage(), ScriptMessageGate::kTooFast);
  env.fastForwardBy(0.5);
  int admitted = 0;
  while (!gate.admitMessage()) ++admitted;
  EXPECT_EQ(admitted, int(0.5 * ScriptMessageGate::kMessagesPerSecond));
  // A quiet page has its whole burst again, and no more.
  env.fastForwardBy(60);
  admitted = 0;
  while (!gate.admitMessage()) ++admitted;
  EXPECT_EQ(admitted, int(ScriptMessageGate::kMessageBurst));
}

TEST(ScriptMessageGateTest, TextIsBoundBySizeRateAndWhatWaitsToBeRead) {
  base::test::TaskEnvironment env;
  ScriptMessageGate gate;
  // The largest message a page may post: a million characters of three bytes each.
  const size_t largest = 3 * kMaxScriptMessageLength;
  EXPECT_STREQ(gate.admitText(largest + 1), ScriptMessageGate::kTooLarge);
  EXPECT_EQ(gate.pendingBytes(), 0u);
  ASSERT_EQ(gate.admitText(largest), nullptr) << "one largest message passes at once";
  EXPECT_EQ(gate.pendingBytes(), largest);
  EXPECT_STREQ(gate.admitText(kMaxScriptMessageLength), ScriptMessageGate::kTooFast);
  gate.done(largest);
  EXPECT_EQ(gate.pendingBytes(), 0u);
  env.fastForwardBy(1);
  EXPECT_EQ(gate.admitText(kMaxScriptMessageLength), nullptr) << "refilled at the steady rate";
  EXPECT_STREQ(gate.admitText(kMaxScriptMessageLength), ScriptMessageGate::kTooFast);

  // Text not yet read counts against the pending bound whatever the rate allows.
  env.fastForwardBy(60);
  ScriptMessageGate waiting;
  size_t pending = 0;
  while (!waiting.admitText(kMaxScriptMessageLength)) {
    pending += kMaxScriptMessageLength;
    env.fastForwardBy(10);
  }
  EXPECT_EQ(pending, ScriptMessageGate::kMaxPendingBytes);
  waiting.done(kMaxScriptMessageLength);
  EXPECT_EQ(waiting.admitText(kMaxScriptMessageLength), nullptr);
}

TEST(ScriptMessageGateTest, PiecesMakeAMessageOnlyInOrderAndWithinTheBounds) {
  const size_t half = 3 * kMaxScriptMessageLength / 2;
  const std::string large(half, 'x');
  const char* const bad = ScriptMessageGate::kBadPieces;
  struct Piece {
    const char* channel;  // Null: the page goes away.
    size_t index;
    bool last;
    std::string text;
    const char* why;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<std::string> whole;
  };
  const Case cases[] = {
      {"in order",
       {{"a", 0, false, "[1,", nullptr},
        {"a", 1, false, "2,", nullptr},
        {"a", 2, true, "3]", nullptr}},
       {"[1,2,3]"}},
      {"one piece", {{"a", 0, true, "[]", nullptr}, {"a", 0, true, "{}", nullptr}}, {"[]", "{}"}},
      {"over the bound",
       {{"a", 0, false, large, nullptr},
        {"a", 1, false, large, nullptr},
        {"a", 2, false, "x", ScriptMessageGate::kTooLarge},
        {"a", 3, true, "]", ScriptMessageGate::kTooLarge},
        {"a", 0, true, "[1]", nullptr}},
       {"[1]"}},
      {"over the byte budget, two messages",
       {{"a", 0, false, large, nullptr},
        {"a", 1, true, large, nullptr},
        {"a", 0, false, large, ScriptMessageGate::kTooFast},
        {"a", 1, true, "]", ScriptMessageGate::kTooFast}},
       {large + large}},
      {"interrupted by a new message",
       {{"a", 0, false, "[1,", nullptr},
        {"a", 1, false, "2", nullptr},
        {"a", 0, false, "[3", nullptr},
        {"a", 1, true, "]", nullptr}},
       {"[3]"}},
      {"interrupted by the page going away",
       {{"a", 0, false, "[1,", nullptr},
        {nullptr, 0, false, "", nullptr},
        {"a", 1, true, "2]", bad}},
       {}},
      {"forged: no first piece", {{"a", 1, true, "]", bad}, {"a", 2, true, "]", bad}}, {}},
      {"forged: a piece skipped",
       {{"a", 0, false, "[1", nullptr},
        {"a", 2, false, "2", bad},
        {"a", 3, true, "]", bad},
        {"a", 0, true, "[4]", nullptr}},
       {"[4]"}},
      {"forged: a piece again",
       {{"a", 0, false, "[1", nullptr},
        {"a", 1, false, ",2", nullptr},
        {"a", 1, false, ",2", bad},
        {"a", 2, true, "]", bad}},
       {}},
      {"forged: spliced into another handler's message",
       {{"a", 0, false, "[1", nullptr}, {"b", 1, true, "]", bad}, {"a", 1, true, "]", bad}},
       {}},
  };
  for (const Case& c : cases) {
    base::test::TaskEnvironment env;
    ScriptMessageGate gate;
    std::vector<std::string> whole;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const Piece& piece = c.pieces[i];
      if (!piece.channel) {
        gate.dropIncomplete();
        continue;
      }
      std::string text;
      const char* why = gate.admitPiece(piece.channel, piece.index);
      if (!why) why = gate.takePiece(piece.text, piece.last, &text);
      EXPECT_STREQ(why ? why : "", piece.why ? piece.why : "") << c.name << ", piece " << i;
      if (!why && piece.last) {
        EXPECT_EQ(gate.pendingBytes(), text.size()) << c.name << ", piece " << i;
        gate.done(text.size());
        whole.push_back(std::move(text));
      }
    }
    EXPECT_EQ(whole, c.whole) << c.name;
    // Nothing dropped is still counted as waiting to be read.
    EXPECT_EQ(gate.pendingBytes(), 0u) << c.name;
  }
}

TEST(ScriptMessageGateTest, ReadsOnlyWhatAPageCouldNeed) {
  const size_t many = ScriptMessageGate::kMaxValues;
  const size_t deep = ScriptMessageGate::kMaxDepth;
  struct Case {
    const char* name;
    std::string json;
    bool tooComplex;
    bool read;
  };
  const Case cases[] = {
      {"envelope", R"({"action":1001,"data":{"serviceId":"a,b:[{"}})", false, true},
      {"string", R"("{\"action\":\"3003\"}")", false, true},
      // About 0.8 MB: a flood's single message, refused before it is parsed.
      {"50000 small objects", "[" + repeated(R"({"k":1,"v":"x"})", 50000, ",") + "]", true, false},
      {"values at the bound", "[" + repeated("1", many - 1, ",") + "]", false, true},
      {"one value over", "[" + repeated("1", many, ",") + "]", true, false},
      {"members count", "{" + repeated(R"("k":1)", many / 2 + 1, ",") + "}", true, false},
      {"nesting at the bound", std::string(deep, '[') + std::string(deep, ']'), false, true},
      {"one level deeper", std::string(deep + 1, '[') + std::string(deep + 1, ']'), true, false},
      {"brackets in strings", "[\"" + repeated("[{,:\\\"", many, "") + "\"]", false, true},
      {"not JSON", "{\"action\":", false, false},
  };
  for (const Case& c : cases) {
    bool tooComplex = true;
    const std::optional<base::Value> value = ScriptMessageGate::read(c.json, &tooComplex);
    EXPECT_EQ(tooComplex, c.tooComplex) << c.name;
    EXPECT_EQ(value.has_value(), c.read) << c.name;
  }
  bool tooComplex = false;
  EXPECT_EQ(ScriptMessageGate::read(R"({"action":4001,"data":{"a":[1,"]"]}})", &tooComplex),
            (base::Value{{"action", 4001}, {"data", {{"a", {1, "]"}}}}}));
}

}  // namespace
}  // namespace web
