// Test support for the application shell: a fresh process state for each test (virtual time, an
// empty container and key-value store, a fresh application, the headless web engine, the shared
// router and bridge emptied), a bundle folder of the test's own, and a reader for the scripts the
// bridge sends to the page.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Bundle.h"
#include "base/KeyValueStore.h"
#include "base/ProcessInfo.h"
#include "base/PropertyList.h"
#include "base/Strings.h"
#include "base/Value.h"
#include "base/test/ScopedTempContainer.h"
#include "base/test/TaskEnvironment.h"
#include "core/Zozod.h"
#include "ferrolink/RecordingTransport.h"
#include "shell/AppRouter.h"
#include "shell/WebBridge.h"
#include "stream/screen/StreamRuntimeViewController.h"
#include "stream/session/PageEventSink.h"
#include "stream/session/TransportLibrary.h"
#include "ui/app/KeyboardManager.h"
#include "ui/testing/ScopedApplication.h"
#include "web/HeadlessWebBackend.h"
#include "web/testing/ScopedWebBackend.h"

namespace farview::testing {

// A resources folder made for one test: Info.plist and whatever files the test writes.
class TestBundle {
 public:
  TestBundle() {
    static std::atomic<int> counter{0};
    root_ = std::filesystem::temp_directory_path() /
            ("farview-bundle-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(root_);
    writeInfo(base::Value::object());
  }
  ~TestBundle() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TestBundle(const TestBundle&) = delete;
  TestBundle& operator=(const TestBundle&) = delete;

  void writeInfo(const base::Value& info) { write("Info.plist", *base::PropertyList::toXml(info)); }
  void write(const std::string& relativePath, const std::string& text) {
    const std::filesystem::path file = root_ / relativePath;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // A new bundle object each time, so that a rewritten Info.plist is read again.
  std::shared_ptr<base::Bundle> bundle() const { return base::Bundle::bundleWithPath(root_); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// What the page's window.toH5 gets from a script the bridge made: the single-quoted literal read
// as a script parser reads it (nullopt when it is not one well-formed literal), then parsed as the
// page does with JSON.parse (nullopt when that would throw).
struct PageDelivery {
  std::string text;
  std::optional<base::Value> json;
};
inline std::optional<PageDelivery> readToH5Script(std::string_view script) {
  constexpr std::string_view kPrefix = "window.toH5('";
  constexpr std::string_view kSuffix = "')";
  if (!script.starts_with(kPrefix) || !script.ends_with(kSuffix)) return std::nullopt;
  const std::string_view literal =
      script.substr(kPrefix.size(), script.size() - kPrefix.size() - kSuffix.size());
  std::string text;
  auto hex = [&](size_t at, size_t count) -> std::optional<unsigned> {
    if (at + count > literal.size()) return std::nullopt;
    unsigned value = 0;
    for (size_t k = at; k < at + count; ++k) {
      const char c = literal[k];
      value *= 16;
      if (c >= '0' && c <= '9') {
        value += c - '0';
      } else if (c >= 'a' && c <= 'f') {
        value += c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        value += c - 'A' + 10;
      } else {
        return std::nullopt;
      }
    }
    return value;
  };
  for (size_t i = 0; i < literal.size(); ++i) {
    const char c = literal[i];
    // An unescaped quote would end the literal early; a raw line break (U+2028 and U+2029
    // included, for older parsers) may not appear inside it.
    if (c == '\'' || c == '\n' || c == '\r') return std::nullopt;
    if (literal.substr(i, 3) == "\u2028" || literal.substr(i, 3) == "\u2029") return std::nullopt;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i == literal.size()) return std::nullopt;
    switch (literal[i]) {
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case 'b':
        text += '\b';
        break;
      case 'f':
        text += '\f';
        break;
      case 'v':
        text += '\v';
        break;
      case '0':
        text += '\0';
        break;
      case 'x': {
        std::optional<unsigned> value = hex(i + 1, 2);
        if (!value) return std::nullopt;
        text += base::fromUtf16(std::u16string(1, char16_t(*value)));
        i += 2;
        break;
      }
      case 'u': {
        std::optional<unsigned> value = hex(i + 1, 4);
        if (!value) return std::nullopt;
        text += base::fromUtf16(std::u16string(1, char16_t(*value)));
        i += 4;
        break;
      }
      default:
        // Any other escaped character stands for itself (\\ \' \" among them).
        text += literal[i];
        break;
    }
  }
  PageDelivery delivery{text, base::parseJson(text)};
  return delivery;
}

// The process state every shell test starts from, and puts back.
class ShellTestEnvironment {
 public:
  ShellTestEnvironment() {
    base::KeyValueStore::resetForTesting();
    zozod::Zozod::resetForTesting();
    AppRouter::sharedRouter()->resetForTesting();
    resetBridge();
    // Stream screens talk to the recording transport; the real one is never loaded here.
    previousLoader_ = StreamRuntimeViewController::setTransportLoader(
        []() -> std::optional<TransportLoadError> { return std::nullopt; });
  }
  ~ShellTestEnvironment() {
    StreamRuntimeViewController::setTransportLoader(std::move(previousLoader_));
    AppRouter::sharedRouter()->resetForTesting();
    resetBridge();
    PageEventSink::setShared(nullptr);
    zozod::Zozod::resetForTesting();
    base::KeyValueStore::resetForTesting();
    base::ProcessInfo::processInfo().setArguments(arguments_);
    ui::KeyboardManager& keyboard = ui::KeyboardManager::shared();
    keyboard.setEnabled(keyboardEnabled_);
    keyboard.setEnableAutoToolbar(keyboardToolbar_);
    keyboard.setShouldResignOnTouchOutside(keyboardResigns_);
  }
  ShellTestEnvironment(const ShellTestEnvironment&) = delete;
  ShellTestEnvironment& operator=(const ShellTestEnvironment&) = delete;

  base::test::TaskEnvironment& tasks() { return tasks_; }
  ferrolink::testing::RecordingTransport& transport() { return transport_; }
  ui::testing::ScopedApplication& app() { return app_; }
  web::HeadlessWebBackend& web() { return *web_; }

 private:
  static void resetBridge() {
    WebBridge::sharedBridge()->attachWebView(nullptr);
    WebBridge::sharedBridge()->setBundle(nullptr);
  }

  const std::vector<std::string> arguments_ = base::ProcessInfo::processInfo().arguments();
  const bool keyboardEnabled_ = ui::KeyboardManager::shared().isEnabled();
  const bool keyboardToolbar_ = ui::KeyboardManager::shared().enableAutoToolbar();
  const bool keyboardResigns_ = ui::KeyboardManager::shared().shouldResignOnTouchOutside();
  base::test::TaskEnvironment tasks_;
  base::test::ScopedTempContainer container_;
  ferrolink::testing::RecordingTransport transport_;
  ScopedTransport scopedTransport_{ferrolink::testing::RecordingTransport::functions()};
  StreamRuntimeViewController::TransportLoader previousLoader_;
  ui::testing::ScopedApplication app_;
  web::testing::ScopedWebBackend<> web_;
};

}  // namespace farview::testing
