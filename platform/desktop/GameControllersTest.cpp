#include "desktop/GameControllers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desktop {
namespace {

using ::testing::ElementsAre;

class Recorder : public GameControllerListener {
 public:
  void controllerConnected(SDL_JoystickID id, SDL_GameController* controller) override {
    log.push_back("connected " + std::to_string(id));
    handles.push_back(controller);
  }
  void controllerDisconnected(SDL_JoystickID id) override {
    log.push_back("disconnected " + std::to_string(id));
  }
  void controllerEvent(const SDL_Event& event) override {
    if (event.type == SDL_CONTROLLERBUTTONDOWN) {
      log.push_back("button " + std::to_string(event.cbutton.button));
    }
  }
  std::vector<std::string> log;
  std::vector<SDL_GameController*> handles;
};

class GameControllersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }

  // What SDL has queued, through the controllers, as the host's loop does it.
  void drain(GameControllers& controllers) {
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PollEvent(&event)) controllers.handleEvent(event);
  }

  int attachPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    return SDL_JoystickAttachVirtualEx(&desc);
  }
};

TEST_F(GameControllersTest, OpensPadsAsTheyComeHandsThemOnAndClosesThemAsTheyGo) {
  auto recorder = std::make_shared<Recorder>();
  GameControllers controllers;
  controllers.setListener(recorder);
  const int device = attachPad();
  ASSERT_GE(device, 0) << SDL_GetError();
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
  drain(controllers);
  ASSERT_EQ(controllers.count(), 1u);
  ASSERT_NE(controllers.controller(id), nullptr);

  // SDL may report a pad twice; it is opened once.
  SDL_Event again{};
  again.type = SDL_CONTROLLERDEVICEADDED;
  again.cdevice.which = device;
  SDL_PushEvent(&again);
  drain(controllers);
  EXPECT_EQ(controllers.count(), 1u);

  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controllers.controller(id));
  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  SDL_GameControllerUpdate();
  drain(controllers);

  SDL_JoystickDetachVirtual(device);
  drain(controllers);
  EXPECT_EQ(controllers.count(), 0u);
  EXPECT_THAT(recorder->log, ElementsAre("connected " + std::to_string(id), "button 0",
                                         "disconnected " + std::to_string(id)));
  EXPECT_THAT(recorder->handles, ElementsAre(::testing::NotNull()));
}

TEST_F(GameControllersTest, ALateListenerHearsOfOpenPadsAndTheHostClosesThemAtTheEnd) {
  const int device = attachPad();
  ASSERT_GE(device, 0) << SDL_GetError();
  auto recorder = std::make_shared<Recorder>();
  {
    GameControllers controllers;
    drain(controllers);
    ASSERT_EQ(controllers.count(), 1u);
    controllers.setListener(recorder);
    EXPECT_EQ(recorder->log.size(), 1u);
  }
  EXPECT_EQ(recorder->log.size(), 2u) << "closing tells the listener";
  EXPECT_EQ(recorder->log.back().rfind("disconnected", 0), 0u);
  SDL_JoystickDetachVirtual(device);
}

}  // namespace
}  // namespace desktop
