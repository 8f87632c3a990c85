#include "stream/session/DeviceConfirmStreamConfigModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "stream/session/DeviceConfirmStreamConfigTurnAddressModel.h"

namespace farview {
namespace {

std::shared_ptr<DeviceConfirmStreamConfigTurnAddressModel> relay() {
  auto turn = std::make_shared<DeviceConfirmStreamConfigTurnAddressModel>();
  turn->setAddr("turn:relay.example:3478");
  turn->setUserName("relay-user");
  turn->setPassword("relay-pass-9");
  return turn;
}

DeviceConfirmStreamConfigModel model() {
  DeviceConfirmStreamConfigModel model;
  model.setClientId("932914119");
  model.setClientIds(base::Value{"a", "b"});
  model.setServiceId("kelvo018pc");
  model.setSignalServer("wss://signal.example");
  model.setStunAddrs(base::Value{"stun:1"});
  model.setToken("s3cret-token");
  model.setTurnAddrs({relay()});
  model.setConnectionType(2);
  return model;
}

// The description names every property with its value, except the secrets, which show only that
// they are set; a nested relay shows as its short form, its password nowhere.
TEST(DeviceConfirmStreamConfigModelTest, DescriptionListsEveryPropertyAndHidesSecrets) {
  const DeviceConfirmStreamConfigModel record = model();
  const std::string text = record.debugDescription();
  for (const char* shown : {"<DeviceConfirmStreamConfigModel: 0x", "clientId = 932914119;",
                            "clientIds = [\"a\",\"b\"];", "serviceId = kelvo018pc;",
                            "signalServer = \"wss://signal.example\";", "stunAddrs = [\"stun:1\"];",
                            "token = <hidden>;", "connectionType = 2;",
                            "turnAddrs = [\"<DeviceConfirmStreamConfigTurnAddressModel: 0x"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " in\n" << text;
  }
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_EQ(text.find("relay-pass"), std::string::npos) << text;

  const std::string turn = relay()->debugDescription();
  EXPECT_NE(turn.find("addr = \"turn:relay.example:3478\";"), std::string::npos) << turn;
  EXPECT_NE(turn.find("userName = \"relay-user\";"), std::string::npos) << turn;
  EXPECT_NE(turn.find("password = <hidden>;"), std::string::npos) << turn;
  EXPECT_EQ(turn.find("relay-pass"), std::string::npos) << turn;

  // An unset secret says so: there is nothing to hide.
  DeviceConfirmStreamConfigModel empty;
  EXPECT_NE(empty.debugDescription().find("token = \"\";"), std::string::npos);
}

TEST(DeviceConfirmStreamConfigModelTest, PropertiesByName) {
  DeviceConfirmStreamConfigModel record = model();
  EXPECT_EQ(record.valueForKey("serviceId"), "kelvo018pc");
  EXPECT_EQ(record.valueForKey("token"), "s3cret-token");
  EXPECT_EQ(record.valueForKey("connectionType"), 2);
  EXPECT_EQ(record.valueForKey("clientIds"), (base::Value{"a", "b"}));
  EXPECT_EQ(record.valueForKey("nothing"), nullptr);

  record.setValueForKey("kelvo018other", "serviceId");
  record.setValueForKey(7, "connectionType");
  record.setValueForKey("not a list", "stunAddrs");
  record.setValueForKey(base::Value::array(), "turnAddrs");  // objects only: unchanged
  record.setValueForKey(1, "nothing");
  EXPECT_EQ(record.serviceId(), "kelvo018other");
  EXPECT_EQ(record.connectionType(), 7);
  EXPECT_EQ(record.stunAddrs(), base::Value::array());
  EXPECT_EQ(record.turnAddrs().size(), 1u);

  auto turn = relay();
  turn->setValueForKey("new-pass", "password");
  EXPECT_EQ(turn->password(), "new-pass");
  EXPECT_EQ(turn->valueForKey("addr"), "turn:relay.example:3478");
}

}  // namespace
}  // namespace farview
