#include "testing/LoopbackReceiver.h"

#include <httplib.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/Strings.h"
#include "base/Value.h"
#include "core/jce/ZZDJCE.h"
#include "core/jce/ZZDUniPacket.h"
#include "core/records/ZZDExceptionUploadPackage.h"
#include "core/upload/ZZDJceSerializer.h"
#include "testing/HexBytes.h"

namespace zozod::testing {

namespace {

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

Bytes packReply(const ZZDResponsePkg& package) {
  auto packet = ZZDJceSerializer::uniPacket();
  packet->putObjectAttr("detail", package);
  return packet->toData().value_or(Bytes{});
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

ScriptedReply ScriptedReply::raw(Bytes body) {
  ScriptedReply reply;
  reply.headers = {{"Zozod-Version", kCollectorVersion}};
  reply.body = std::move(body);
  return reply;
}

ScriptedReply ScriptedReply::accepted() {
  ScriptedReply reply = raw({});
  reply.headers.emplace_back("nstat", "7");
  return reply;
}

ScriptedReply ScriptedReply::response(const ZZDResponsePkg& package) {
  return raw(packReply(package));
}

ScriptedReply ScriptedReply::golden() {
  return raw(hexBytes(
      "00 00 00 53 10 02 2c 3c 4c 56 09 52 75 7a 53 65 72 76 65 72 66 04 73 79 6e 63"
      "7d 00 00 30 08 00 01 06 06 64 65 74 61 69 6c 18 00 01 06 0f 72 75 7a 2e 52 65"
      "73 70 6f 6e 73 65 50 6b 67 1d 00 00 0d 0a 0c 1c 43 00 00 01 8b cf e5 68 00 0b"
      "8c 98 0c a8 0c"));
}

ScriptedReply ScriptedReply::strategy(const ZZDRuzStrategy& strategy, int64_t serverTime) {
  auto fields = strategy.toData().value_or(Bytes{});
  auto zipped = dataByGZipCompressingWithError(fields).value_or(Bytes{});
  auto sealed = dataByENCryptDESWithKey(zipped, ZZDJceSerializer::kStrategyKey).value_or(Bytes{});
  auto package = ZZDResponsePkg::object();
  package->setJce_cmd(510);
  package->setJce_sBuffer(sealed);
  package->setJce_serverTime(serverTime);
  return response(*package);
}

ScriptedReply ScriptedReply::result(int8_t result) {
  auto package = ZZDResponsePkg::object();
  package->setJce_result(result);
  package->setJce_serverTime(1700000000000);
  return response(*package);
}

ScriptedReply& ScriptedReply::withHeader(std::string name, std::string value) {
  withoutHeader(name);
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

ScriptedReply& ScriptedReply::withoutHeader(const std::string& name) {
  std::erase_if(headers, [&](const auto& h) { return lower(h.first) == lower(name); });
  return *this;
}

TestCertificate TestCertificate::generate(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(certificate, key, EVP_sha256());
  TestCertificate files{folder / "certificate.pem", folder / "key.pem"};
  if (FILE* out = std::fopen(files.certificate.c_str(), "w")) {
    PEM_write_X509(out, certificate);
    std::fclose(out);
  }
  if (FILE* out = std::fopen(files.key.c_str(), "w")) {
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
  }
  X509_free(certificate);
  EVP_PKEY_free(key);
  return files;
}

struct LoopbackReceiver::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::deque<ScriptedReply> script;
  ScriptedReply defaultReply = ScriptedReply::accepted();
  std::vector<RecordedRequest> recorded;
  size_t total = 0;
  size_t maxRecorded = 256;
};

LoopbackReceiver::LoopbackReceiver() : LoopbackReceiver(Options{}) {}

LoopbackReceiver::LoopbackReceiver(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->maxRecorded = options.maxRecorded;
  if (options.tls) {
    https_ = true;
    impl_->server = std::make_unique<httplib::SSLServer>(options.tls->certificate.c_str(),
                                                         options.tls->key.c_str());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *impl_->server;
  server.set_payload_max_length(8u << 20);
  server.set_keep_alive_max_count(1);
  server.new_task_queue = [] { return new httplib::ThreadPool(4); };
  Impl* impl = impl_.get();
  // Read through a content reader: the plain handler has the library parse a form-encoded body
  // (the type an unlabelled POST body gets) and turn away any over 8 KiB with 413 before the
  // handler sees it, while a crash package from a real program is easily larger.
  const httplib::Server::HandlerWithContentReader handler =
      [impl](const httplib::Request& request, httplib::Response& response,
             const httplib::ContentReader& reader) {
        std::string received;
        reader([&received](const char* data, size_t length) {
          received.append(data, length);
          return true;
        });
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.path = request.path;
        for (const auto& [name, value] : request.params) recorded.query[name] = value;
        for (const auto& [name, value] : request.headers) recorded.headers[lower(name)] = value;
        recorded.body.assign(received.begin(), received.end());
        decode(recorded);
        ScriptedReply reply;
        {
          std::lock_guard lock(impl->mutex);
          if (impl->recorded.size() < impl->maxRecorded)
            impl->recorded.push_back(std::move(recorded));
          ++impl->total;
          if (impl->script.empty()) {
            reply = impl->defaultReply;
          } else {
            reply = std::move(impl->script.front());
            impl->script.pop_front();
          }
        }
        impl->arrived.notify_all();
        if (reply.delaySeconds > 0) {
          std::this_thread::sleep_for(std::chrono::duration<double>(reply.delaySeconds));
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) response.set_header(name, value);
        if (reply.chunked) {
          auto body = std::make_shared<std::string>(reply.body.begin(), reply.body.end());
          response.set_chunked_content_provider(
              "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
                if (offset < body->size()) {
                  sink.write(body->data() + offset, std::min<size_t>(16, body->size() - offset));
                } else {
                  sink.done();
                }
                return true;
              });
        } else if (!reply.body.empty()) {
          response.set_content(std::string(reply.body.begin(), reply.body.end()),
                               "application/octet-stream");
        }
      };
  server.Post(".*", handler);
  port_ = server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // stop() is ignored until the server loop runs, so the receiver is ready only then.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LoopbackReceiver::~LoopbackReceiver() {
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string LoopbackReceiver::url() const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         "/ruz/sync";
}

void LoopbackReceiver::enqueue(ScriptedReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->script.push_back(std::move(reply));
}

void LoopbackReceiver::setDefaultReply(ScriptedReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaultReply = std::move(reply);
}

std::vector<RecordedRequest> LoopbackReceiver::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

size_t LoopbackReceiver::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->total;
}

bool LoopbackReceiver::waitForRequests(size_t count, double timeoutSeconds) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->arrived.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                 [&] { return impl_->total >= count; });
}

std::shared_ptr<ZZDUserInfoPackage> RecordedRequest::userInfoPackage() const {
  if (!package || package->jce_cmd() != 641) return nullptr;
  return ZZDUserInfoPackage::fromData(record);
}

std::vector<std::map<std::string, std::string>> RecordedRequest::traceBatch() const {
  std::vector<std::map<std::string, std::string>> traces;
  const auto json = base::parseJson(std::string_view(reinterpret_cast<const char*>(body.data()),
                                                     body.size()));
  if (!json || !json->is_object()) return traces;
  for (const auto& data : base::getArray(*json, "datas")) {
    if (!data.is_string()) continue;
    std::map<std::string, std::string> trace;
    const std::string text = data.get<std::string>();
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = std::min(text.find('&', start), text.size());
      const std::string pair = text.substr(start, end - start);
      const size_t equals = pair.find('=');
      if (equals != std::string::npos) {
        trace[base::removingPercentEncoding(pair.substr(0, equals)).value_or("?")] =
            base::removingPercentEncoding(pair.substr(equals + 1)).value_or("?");
      }
      start = end + 1;
    }
    traces.push_back(std::move(trace));
  }
  return traces;
}

std::vector<std::shared_ptr<ZZDExceptionUpload>> RecordedRequest::exceptionRecords() const {
  std::vector<std::shared_ptr<ZZDExceptionUpload>> records;
  if (!package || package->jce_cmd() != 631) return records;
  auto decoded = ZZDExceptionUploadPackage::fromData(record);
  if (!decoded || !decoded->jce_list()) return records;
  for (const auto& entry : *decoded->jce_list()) {
    if (entry) records.push_back(entry);
  }
  return records;
}

void LoopbackReceiver::decode(RecordedRequest& request) {
  // A JSON body (a trace batch) is no packet of ours.
  if (!request.body.empty() && request.body.front() == '{') return;
  auto packet = ZZDUniPacket::fromData(request.body);
  if (!packet || !packet->attributes()) return;
  request.package = packet->attributes()->objectWithName<ZZDRequestPkg>("detail");
  if (!request.package || !request.package->jce_sBuffer()) return;
  const Bytes& buffer = *request.package->jce_sBuffer();
  auto inflated = dataByGZipDecompressingDataWithError(buffer);
  request.record = inflated ? *inflated : buffer;
}

}  // namespace zozod::testing
