#include "stream/session/StreamSessionConfig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "stream/session/DeviceConfirmStreamConfigModel.h"

namespace farview {
namespace {

using base::Value;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(StreamSessionConfigTest, EmptyOrNonObjectDataGivesTheDefaults) {
  for (const Value& data : {Value::object(), Value(), Value::array(), Value("text")}) {
    StreamSessionConfig config = StreamSessionConfig::configWithBridgePayload(data);
    EXPECT_EQ(config.clientId(), "932914119") << data;
    EXPECT_EQ(config.serviceId(), "kelvo018") << data;
    EXPECT_EQ(config.token(), "") << data;
    EXPECT_EQ(config.connectionType(), 0) << data;
    EXPECT_EQ(config.clientIds(), Value::array()) << data;
    EXPECT_EQ(config.stunAddrs(), Value::array()) << data;
    EXPECT_EQ(config.signalServer(), "") << data;
  }
}

TEST(StreamSessionConfigTest, ServiceIdRule) {
  struct Case {
    const char* seed;
    const char* expected;
  } cases[] = {
      {"", "kelvo018"},
      {"kelvo001abc", "kelvo018abc"},
      {"kelvo001", "kelvo018"},
      {"kelvo018abc", "kelvo018abc"},
      {"kelvo018", "kelvo018"},
      {"abc", "kelvo018abc"},
      {"Kelvo018abc", "kelvo018Kelvo018abc"},  // case-sensitive
      {"KELVO001abc", "kelvo018KELVO001abc"},
      {" kelvo018abc", "kelvo018 kelvo018abc"},  // not trimmed
      {"kelvo01", "kelvo018kelvo01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamSessionConfig::normalizedServiceIdFromSeed(c.seed), c.expected) << c.seed;
  }
}

TEST(StreamSessionConfigTest, ServiceIdSeedComesFromServiceIdElseName) {
  struct Case {
    Value data;
    const char* expected;
  } cases[] = {
      {{{"serviceId", "kelvo001pc"}, {"name", "other"}}, "kelvo018pc"},
      {{{"serviceId", ""}, {"name", "pc1"}}, "kelvo018"},  // an empty string still counts
      {{{"serviceId", 12}, {"name", "pc1"}}, "kelvo018pc1"},
      {{{"serviceId", 12}}, "kelvo018"},
      {{{"serviceId", 12}, {"name", 34}}, "kelvo018"},
      {{{"serviceId", nullptr}, {"name", {"pc1"}}}, "kelvo018"},
      {{{"name", "pc1"}}, "kelvo018pc1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamSessionConfig::configWithBridgePayload(c.data).serviceId(), c.expected)
        << c.data;
  }
}

TEST(StreamSessionConfigTest, TokenRule) {
  struct Case {
    Value data;
    std::string expected;
  } cases[] = {
      {{{"rawPassword", "raw"}, {"password", "aGVsbG8="}}, "raw"},
      {{{"rawPassword", ""}, {"password", "5L2g5aW9IHdvcmxk"}}, "\xe4\xbd\xa0\xe5\xa5\xbd world"},
      {{{"rawPassword", 5}, {"password", "aGVsbG8="}}, "hello"},
      {{{"password", "aGVsbG8="}}, "hello"},
      {{{"password", "not base64!"}}, "not base64!"},
      {{{"password", "aGVsbG8"}}, "aGVsbG8"},        // unpadded
      {{{"password", "aGVs\nbG8="}}, "aGVs\nbG8="},  // line break inside
      {{{"password", "aGVsbG8=\n"}}, "aGVsbG8=\n"},  // line break after
      {{{"password", "aG=VsbG8"}}, "aG=VsbG8"},      // padding in the middle
      {{{"password", "//79"}}, "//79"},              // bytes ff fe fd: not UTF-8
      {{{"password", "7aCA"}}, "7aCA"},              // an encoded surrogate: not UTF-8
      {{{"password", "5L2g5aW"}}, "5L2g5aW"},        // unpadded UTF-8 text stays too
      {{{"password", ""}}, ""},
      {{{"password", 42}}, ""},
      {{{"rawPassword", " spaced "}}, " spaced "},  // the raw token is not trimmed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamSessionConfig::configWithBridgePayload(c.data).token(), c.expected) << c.data;
  }
  EXPECT_EQ(StreamSessionConfig::decodedTokenFromPassword(""), "");
  EXPECT_EQ(StreamSessionConfig::decodedTokenFromPassword("aGk="), "hi");
}

TEST(StreamSessionConfigTest, ConnectionTypeIsTheSaturatedIntegerValueOfANumber) {
  struct Case {
    Value value;
    int64_t expected;
  } cases[] = {
      {2, 2},
      {-3, -3},
      {"2", 0},
      {true, 0},
      {nullptr, 0},
      {Value::array({1}), 0},
      {2.9, 2},
      {-2.9, -2},
      {1e30, kMax},
      {-1e30, kMin},
      {9223372036854775808.0, kMax},
      {-9223372036854775808.0, kMin},
      {std::numeric_limits<uint64_t>::max(), kMax},
      {kMax, kMax},
      {kMin, kMin},
  };
  for (const Case& c : cases) {
    Value data = {{"connectionType", c.value}};
    EXPECT_EQ(StreamSessionConfig::configWithBridgePayload(data).connectionType(), c.expected)
        << c.value;
  }
}

TEST(StreamSessionConfigTest, OtherMembersAreTypeChecked) {
  Value lists = {{"clientID", ""},
                 {"clientIds", {"a", 3, {{"x", 1}}}},
                 {"stunAddrs", {"stun:1.2.3.4:3478"}},
                 {"signalServer", "wss://signal"}};
  StreamSessionConfig config = StreamSessionConfig::configWithBridgePayload(lists);
  EXPECT_EQ(config.clientId(), "");  // an empty string counts
  EXPECT_EQ(config.clientIds(), lists["clientIds"]);
  EXPECT_EQ(config.stunAddrs(), lists["stunAddrs"]);
  EXPECT_EQ(config.signalServer(), "wss://signal");

  Value mistyped = {
      {"clientID", 7}, {"clientIds", "a,b"}, {"stunAddrs", {{"k", 1}}}, {"signalServer", 1}};
  config = StreamSessionConfig::configWithBridgePayload(mistyped);
  EXPECT_EQ(config.clientId(), "932914119");
  EXPECT_EQ(config.clientIds(), Value::array());
  EXPECT_EQ(config.stunAddrs(), Value::array());
  EXPECT_EQ(config.signalServer(), "");
}

TEST(StreamSessionConfigTest, LegacyConfigModelCopiesEveryFieldIntoANewRecord) {
  StreamSessionConfig config =
      StreamSessionConfig::configWithBridgePayload({{"clientID", "c1"},
                                                    {"clientIds", {"c1", "c2"}},
                                                    {"serviceId", "pc9"},
                                                    {"signalServer", "wss://s"},
                                                    {"stunAddrs", {"stun:a"}},
                                                    {"rawPassword", "tok"},
                                                    {"connectionType", 3}});
  std::shared_ptr<DeviceConfirmStreamConfigModel> model = config.legacyConfigModel();
  ASSERT_NE(model, nullptr);
  const StreamConfigProtocol& identity = *model;
  EXPECT_EQ(identity.clientId(), "c1");
  EXPECT_EQ(identity.clientIds(), Value({"c1", "c2"}));
  EXPECT_EQ(identity.serviceId(), "kelvo018pc9");
  EXPECT_EQ(identity.signalServer(), "wss://s");
  EXPECT_EQ(identity.stunAddrs(), Value({"stun:a"}));
  EXPECT_EQ(identity.token(), "tok");
  EXPECT_EQ(identity.connectionType(), 3);
  EXPECT_TRUE(identity.turnAddrs().empty());

  // Each call gives its own record, and later changes to the request do not reach it.
  EXPECT_NE(config.legacyConfigModel(), model);
  config.setToken("changed");
  config.setClientIds(Value::array());
  EXPECT_EQ(model->token(), "tok");
  EXPECT_EQ(model->clientIds().size(), 2u);
}

}  // namespace
}  // namespace farview
