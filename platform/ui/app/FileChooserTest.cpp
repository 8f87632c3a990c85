#include "ui/app/FileChooser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/test/TaskEnvironment.h"

namespace ui {
namespace {

class FileChooserTest : public ::testing::Test {
 protected:
  ~FileChooserTest() override {
    FileChooser::setHandler(nullptr);
    FileChooser::setHeadlessFile(std::nullopt);
    FileChooser::setHeadlessFolder(std::nullopt);
    unsetenv("FARVIEW_CHOOSER_FILE");
    unsetenv("FARVIEW_CHOOSER_FOLDER");
  }
  // The answer to one request; "none" for a cancel.
  std::string ask(FileChooser::Mode mode) {
    std::optional<std::string> answer;
    FileChooser::Request request;
    request.mode = mode;
    FileChooser::choose(request, [&](std::optional<std::filesystem::path> chosen) {
      answer = chosen ? chosen->string() : "none";
    });
    EXPECT_FALSE(answer) << "the answer comes on a later turn";
    env.runUntilIdle();
    return answer.value_or("no answer");
  }

  base::test::TaskEnvironment env;
};

TEST_F(FileChooserTest, HeadlessAnswersComeFromTheNamedPathsThenTheEnvironmentElseCancel) {
  using Mode = FileChooser::Mode;
  EXPECT_EQ(ask(Mode::kOpenFile), "none");
  EXPECT_EQ(ask(Mode::kChooseFolder), "none");

  setenv("FARVIEW_CHOOSER_FILE", "/tmp/from-env.json", 1);
  setenv("FARVIEW_CHOOSER_FOLDER", "/tmp/env-folder", 1);
  EXPECT_EQ(ask(Mode::kOpenFile), "/tmp/from-env.json");
  EXPECT_EQ(ask(Mode::kChooseFolder), "/tmp/env-folder");

  FileChooser::setHeadlessFile("/tmp/named.json");
  FileChooser::setHeadlessFolder("/tmp/named-folder");
  EXPECT_EQ(ask(Mode::kOpenFile), "/tmp/named.json");
  EXPECT_EQ(ask(Mode::kChooseFolder), "/tmp/named-folder");
}

TEST_F(FileChooserTest, AnInstalledHandlerAnswersInstead) {
  FileChooser::setHeadlessFile("/tmp/named.json");
  FileChooser::Request seen;
  FileChooser::Reply pending;
  FileChooser::setHandler([&](const FileChooser::Request& request, FileChooser::Reply reply) {
    seen = request;
    pending = std::move(reply);
  });
  std::optional<std::optional<std::filesystem::path>> answer;
  FileChooser::Request request;
  request.mode = FileChooser::Mode::kOpenFile;
  request.contentTypes = {"public.json", "public.data"};
  FileChooser::choose(request,
                      [&](std::optional<std::filesystem::path> chosen) { answer = chosen; });
  EXPECT_EQ(seen.contentTypes, request.contentTypes);
  ASSERT_TRUE(pending);
  pending(std::filesystem::path("/home/user/plan.json"));
  EXPECT_EQ(answer, std::optional<std::filesystem::path>("/home/user/plan.json"));

  // A scripted run names its answer in the environment: the dialog is not asked.
  pending = nullptr;
  setenv("FARVIEW_CHOOSER_FILE", "/tmp/from-env.json", 1);
  EXPECT_EQ(ask(FileChooser::Mode::kOpenFile), "/tmp/from-env.json");
  EXPECT_FALSE(pending);
  request.mode = FileChooser::Mode::kChooseFolder;
  FileChooser::choose(request, [](std::optional<std::filesystem::path>) {});
  EXPECT_TRUE(pending) << "no folder named: the dialog asks";
}

}  // namespace
}  // namespace ui
