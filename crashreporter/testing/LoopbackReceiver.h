// A collector on 127.0.0.1 for tests, the crash helper and benchmarks: it records every request,
// decodes its body with the SDK's own code down to the uploaded record, and answers from a script
// of replies (accepted, the golden reply, a strategy push, a refused result, each kind of invalid
// reply, chunked, delayed). Bounded: an ephemeral port, small bodies, a cap on kept requests.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/jce/ZZDJceStream.h"
#include "core/records/ZZDExceptionUpload.h"
#include "core/records/ZZDRequestPkg.h"
#include "core/records/ZZDResponsePkg.h"
#include "core/records/ZZDUserInfoPackage.h"
#include "core/records/ZZDRuzStrategy.h"

namespace zozod::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // lower-case names
  Bytes body;
  // Decoded with the SDK's code; null / empty when the body is not a request of ours.
  std::shared_ptr<ZZDRequestPkg> package;
  Bytes record;  // the package's buffer, gunzipped

  std::string header(const std::string& name) const;
  // The start-record package of a command-641 request; null for any other.
  std::shared_ptr<ZZDUserInfoPackage> userInfoPackage() const;
  // The traces of a trace batch (its JSON body's "datas"), each pair percent-decoded; empty for
  // any other body.
  std::vector<std::map<std::string, std::string>> traceBatch() const;
  // The exception records a command-631 request carries; empty for any other request.
  std::vector<std::shared_ptr<ZZDExceptionUpload>> exceptionRecords() const;
};

struct ScriptedReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
  bool chunked = false;
  double delaySeconds = 0;

  // nstat 7 and no body: accepted without content.
  static ScriptedReply accepted();
  // A response package, framed and versioned as the collector does.
  static ScriptedReply response(const ZZDResponsePkg& package);
  // The 83-byte golden reply: result 0, cmd 0, server time 1 700 000 000 000.
  static ScriptedReply golden();
  // cmd 510 carrying `strategy` gzipped and DES-encrypted.
  static ScriptedReply strategy(const ZZDRuzStrategy& strategy, int64_t serverTime = 0);
  static ScriptedReply result(int8_t result);
  // A whole reply body with the identifying header and an exact length.
  static ScriptedReply raw(Bytes body);
  ScriptedReply& withHeader(std::string name, std::string value);
  ScriptedReply& withoutHeader(const std::string& name);
};

// The "Zozod-Version" a collector sends.
inline constexpr const char* kCollectorVersion = "zozod/2.0";

// A self-signed certificate for 127.0.0.1, written as PEM files.
struct TestCertificate {
  std::filesystem::path certificate;
  std::filesystem::path key;
  static TestCertificate generate(const std::filesystem::path& folder);
};

class LoopbackReceiver {
 public:
  struct Options {
    std::optional<TestCertificate> tls;  // HTTPS when set
    size_t maxRecorded = 256;
  };
  LoopbackReceiver();
  explicit LoopbackReceiver(Options options);
  ~LoopbackReceiver();
  LoopbackReceiver(const LoopbackReceiver&) = delete;
  LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>/ruz/sync" (https with a certificate).
  std::string url() const;

  // Replies go out in order; with none queued the default reply (accepted) answers.
  void enqueue(ScriptedReply reply);
  void setDefaultReply(ScriptedReply reply);

  std::vector<RecordedRequest> requests() const;
  size_t requestCount() const;
  // Waits (real time, bounded) until `count` requests have arrived.
  bool waitForRequests(size_t count, double timeoutSeconds = 20) const;

  // Decodes a request body the way the receiver does.
  static void decode(RecordedRequest& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  bool https_ = false;
};

}  // namespace zozod::testing
