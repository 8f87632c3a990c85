// The crash report's way out: packing and compressing a crash-sized package, the strategy cipher,
// and the upload round trip to a loopback collector. Each benchmark measures the SDK's path and
// the bare library doing the same work on the same bytes in the same run, and reports the ratio
// (ours / bare: 1.0 means no overhead).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/Semaphore.h"
#include "core/jce/ZZDJCE.h"
#include "core/records/RuzRecords.h"
#include "core/store/ZZDDataManager.h"
#include "core/upload/ZZDCommonUploadLogic.h"
#include "core/upload/ZZDJceSerializer.h"
#include "testing/LoopbackReceiver.h"
#include "testing/SdkSandbox.h"

namespace {

using namespace zozod;
using Clock = std::chrono::steady_clock;

// The thread number shifts the library number modulo 40: frame 0 of thread 3 names libexample3 and
// frame 37 wraps to libexample0. Stacks of different threads therefore differ without being
// random, which leaves the compressor repeats to find.
std::string stack(int frames, int thread) {
  std::string text;
  for (int f = 0; f < frames; ++f) {
    text += std::to_string(f) + " libexample" + std::to_string((f + thread) % 40) +
            ".so.1 0x00007f3a1c2b" + std::to_string(3000 + f) + " symbol_name_" +
            std::to_string(f) + " + " + std::to_string(f * 16) + "\n";
  }
  return text;
}

// About 100 KB of frames and strings.
std::shared_ptr<ZZDExceptionUploadPackage> crashPackage() {
  // One 60-frame crash stack and 54 threads of 30 frames make 1,680 lines of about 60 bytes, hence
  // the size given above.
  auto upload = ZZDExceptionUpload::object();
  upload->setJce_type("100");
  upload->setJce_expName("SIGSEGV");
  upload->setJce_crashThread("main");
  upload->setJce_callStack(stack(60, 0));
  ZZDStringMap threads;
  for (int t = 0; t < 54; ++t) threads["Thread " + std::to_string(t)] = stack(30, t);
  upload->setJce_allStacks(threads);
  auto package = ZZDExceptionUploadPackage::object();
  package->setJce_list(std::vector{upload});
  return package;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Compresses in a single call, which works only because the output buffer is sized for the worst
// case up front; a smaller one would need a loop around deflate.
Bytes zlibGzip(const Bytes& input) {
  z_stream stream{};
  // Window bits 31 are 15 for the largest window plus 16, which asks zlib for a gzip header and
  // trailer instead of its own.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&stream, input.size()) + 32);
  // next_in is declared without const, but deflate only reads from it.
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Our side packs the records and then encodes them, while zlib starts from fields that were packed
// before the loop. The ratio therefore includes the cost of packing as well as any overhead in
// compressing.
void BM_PackAndGzipCrashPackage(benchmark::State& state) {
  auto package = crashPackage();
  const Bytes fields = *package->toData();
  double ours = 0, bare = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto packed = package->toData();
    auto zipped = ZZDJceSerializer::encode(*packed);
    // Keeps the result observable, so the optimizer can't drop the work being timed.
    benchmark::DoNotOptimize(zipped);
    auto middle = Clock::now();
    auto plain = zlibGzip(fields);
    benchmark::DoNotOptimize(plain);
    auto end = Clock::now();
    ours += seconds(middle - start);
    bare += seconds(end - middle);
  }
  // Bytes per pass times passes, in millions: 100,000 bytes over 500 iterations are 50 MB, which
  // divided by the summed seconds gives MB/s.
  const double mb = static_cast<double>(fields.size()) * state.iterations() / 1e6;
  state.counters["ours_MBps"] = mb / ours;
  state.counters["zlib_MBps"] = mb / bare;
  state.counters["ratio_vs_zlib"] = ours / bare;
  state.counters["package_bytes"] = static_cast<double>(fields.size());
}
BENCHMARK(BM_PackAndGzipCrashPackage)->Unit(benchmark::kMicrosecond);

// EDE3 reads 24 bytes of key, which is what an 8-byte key gives when repeated three times.
Bytes opensslDes(const Bytes& input, const std::string& key) {
  // The same cipher done by hand: DES-EDE3 with the key three times is single DES.
  const std::string triple = key + key + key;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(context, EVP_des_ede3_cbc(), nullptr,
                     reinterpret_cast<const unsigned char*>(triple.data()),
                     reinterpret_cast<const unsigned char*>(key.data()));
  // Padding adds 1 to 8 bytes, so a 16-byte input grows to 24 and the extra 8 are enough for any
  // length.
  Bytes out(input.size() + 8);
  int length = 0, tail = 0;
  EVP_EncryptUpdate(context, out.data(), &length, input.data(), static_cast<int>(input.size()));
  // The final call writes the padded last block behind what the update produced. For 13 bytes the
  // update gives 8 and this gives 8, so the result is cut to 16.
  EVP_EncryptFinal_ex(context, out.data() + length, &tail);
  EVP_CIPHER_CTX_free(context);
  out.resize(static_cast<size_t>(length + tail));
  return out;
}

// The package is packed once outside the loop, so only the cipher is timed, on the same bytes and
// key for both sides.
void BM_DesCrashPackage(benchmark::State& state) {
  const Bytes fields = *crashPackage()->toData();
  const std::string key = ZZDJceSerializer::kStrategyKey;
  double ours = 0, bare = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto sealed = dataByENCryptDESWithKey(fields, key);
    benchmark::DoNotOptimize(sealed);
    auto middle = Clock::now();
    auto plain = opensslDes(fields, key);
    benchmark::DoNotOptimize(plain);
    auto end = Clock::now();
    ours += seconds(middle - start);
    bare += seconds(end - middle);
  }
  const double mb = static_cast<double>(fields.size()) * state.iterations() / 1e6;
  state.counters["ours_MBps"] = mb / ours;
  state.counters["openssl_MBps"] = mb / bare;
  state.counters["ratio_vs_openssl"] = ours / bare;
}
BENCHMARK(BM_DesCrashPackage)->Unit(benchmark::kMicrosecond);

// Sends the upload to a URL chosen by the benchmark and answers no when asked whether to persist.
// It keeps its own copy of the URL, so the string passed in may go away.
class BenchLogic : public ZZDCommonUploadLogic {
 public:
  explicit BenchLogic(std::string url) : url_(std::move(url)) {}
  bool shouldPersist() override { return false; }
  std::optional<std::string> requestUrlString() override { return url_; }

 private:
  std::string url_;
};

// Sorts its own copy, leaving the caller's order alone. The index is rounded down: with 200
// samples, 0.5 picks index 99 and 0.99 picks index 197. Needs at least one sample.
double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<size_t>(p * (samples.size() - 1))];
}

// Each iteration runs one SDK upload and then one plain curl post to the same collector, so both
// sides see the same machine conditions. The curl body is built once, before any timing.
void BM_UploadRoundTrip(benchmark::State& state) {
  registerRuzRecords();
  testing::SdkSandbox sandbox;
  testing::LoopbackReceiver collector;
  ZZDDataManager::sharedManager()->saveValue("farview-bench", ZZDTemporaryValueAppId);
  auto package = crashPackage();
  const Bytes body = *ZZDJceSerializer::dataWithJCEObject(*package);
  CURL* curl = curl_easy_init();
  // A header name with nothing after the colon makes curl leave that header out. Otherwise it may
  // announce a larger body first and wait for the server's go-ahead, which would distort the bare
  // time.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  std::vector<double> ours, bare;
  for (auto _ : state) {
    auto logic = std::make_shared<BenchLogic>(collector.url());
    logic->setJceModel(package);
    // The completion block ends the wait, so the time runs to the end of the upload and not merely
    // to the return of start(); 30 is the limit.
    base::Semaphore done(0);
    logic->setCompletionBlock([&] { done.signal(); });
    auto start = Clock::now();
    logic->start();
    done.wait(30);
    auto middle = Clock::now();
    curl_easy_setopt(curl, CURLOPT_URL, collector.url().c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    // The body is binary and may hold zero bytes, so its length is given explicitly. curl doesn't
    // copy the data either: body has to outlive the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Discards the reply, which curl would otherwise write to standard output. Returning the full
    // size reports it as consumed; any other value fails the transfer. The plus turns the lambda
    // into the plain function pointer a variadic call needs.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                     +[](char*, size_t size, size_t count, void*) { return size * count; });
    curl_easy_perform(curl);
    auto end = Clock::now();
    ours.push_back(seconds(middle - start) * 1000);
    bare.push_back(seconds(end - middle) * 1000);
  }
  // curl keeps only a pointer to the list, so it is freed after the last transfer.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  state.counters["ours_median_ms"] = percentile(ours, 0.5);
  state.counters["ours_p99_ms"] = percentile(ours, 0.99);
  state.counters["curl_median_ms"] = percentile(bare, 0.5);
  state.counters["curl_p99_ms"] = percentile(bare, 0.99);
  state.counters["ratio_median_vs_curl"] = percentile(ours, 0.5) / percentile(bare, 0.5);
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_UploadRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
