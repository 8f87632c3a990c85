// Encoding and decoding of a crash-sized upload package: the work the crash path and every upload
// do on the wire records. Throughput is in the bytes_per_second column (encoded bytes).
#include <benchmark/benchmark.h>

#include <string>

#include "core/records/RuzRecords.h"

namespace {

using namespace zozod;

std::shared_ptr<ZZDAppInfo> image(int i) {
  auto info = ZZDAppInfo::object();
  info->setJce_name("/usr/lib/x86_64-linux-gnu/libexample" + std::to_string(i) + ".so.1");
  info->setJce_arch("x86_64");
  info->setJce_UUID("8F2C4A1E-6B3D-4E5F-9A7B-0C1D2E3F" + std::to_string(1000 + i));
  info->setJce_baseAddr("0x7f3a" + std::to_string(10000000 + i * 4096));
  info->setJce_ver("1.0");
  return info;
}

std::string stack(int frames, int thread) {
  std::string text;
  for (int f = 0; f < frames; ++f) {
    text += std::to_string(f) + " libexample" + std::to_string((f + thread) % 40) +
            ".so.1 0x00007f3a1c2b" + std::to_string(3000 + f) + " symbol_name_" +
            std::to_string(f) + " + " + std::to_string(f * 16) + "\n";
  }
  return text;
}

// About 100 KB encoded: the crashed thread's stack, 32 threads, 200 images, a 24 KB log.
std::shared_ptr<ZZDExceptionUploadPackage> crashPackage() {
  auto upload = ZZDExceptionUpload::object();
  upload->setJce_type("100");
  upload->setJce_crashTime(1700000000123);
  upload->setJce_expName("SIGSEGV");
  upload->setJce_expMessage("EXC_BAD_ACCESS at 0x0000000000000010");
  upload->setJce_crashThread("main");
  upload->setJce_callStack(stack(60, 0));
  ZZDStringMap threads;
  for (int t = 0; t < 32; ++t) threads["Thread " + std::to_string(t)] = stack(22, t);
  upload->setJce_allStacks(threads);
  auto session = ZZDAppSession::object();
  session->setJce_sessionId("4C1B2A39-5E6F-4071-8293-A4B5C6D7E8F9");
  upload->setJce_session(session);
  upload->setJce_appInfo(image(0));
  std::vector<std::shared_ptr<ZZDAppInfo>> images;
  for (int i = 1; i <= 200; ++i) images.push_back(image(i));
  upload->setJce_libInfos(images);
  auto log = ZZDAttachment::object();
  log->setJce_type(2);
  log->setJce_fileName("zozodlog.txt");
  log->setJce_data(Bytes(24 * 1024, 'l'));
  upload->setJce_attaches(std::vector{log});
  ZZDStringMap values;
  for (int i = 0; i < 30; ++i) values["F" + std::to_string(i)] = "value " + std::to_string(i);
  upload->setJce_valueMap(values);
  auto package = ZZDExceptionUploadPackage::object();
  package->setJce_list(std::vector{upload});
  return package;
}

void BM_EncodeExceptionUploadPackage(benchmark::State& state) {
  auto package = crashPackage();
  size_t size = package->toData()->size();
  for (auto _ : state) {
    auto bytes = package->toData();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["encoded_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodeExceptionUploadPackage);

void BM_DecodeExceptionUploadPackage(benchmark::State& state) {
  Bytes bytes = *crashPackage()->toData();
  for (auto _ : state) {
    auto package = ZZDExceptionUploadPackage::fromData(bytes);
    benchmark::DoNotOptimize(package);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["encoded_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeExceptionUploadPackage);

}  // namespace
