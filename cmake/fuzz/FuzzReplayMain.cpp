// Runs the fuzz target without libFuzzer: every seed of a corpus folder, then a fixed number of
// mutations of them from a fixed random seed (bit flips, boundary bytes, cuts, repeats, inserted
// noise), so every build checks the decoders against valid and damaged packets the same way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// Both are defined by the fuzz target linked with this main, with the signatures libFuzzer
// expects.
extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Input = std::vector<uint8_t>;

// Applies one to four random edits to a copy. The generator is shared by reference and moves on
// with each draw, so the same seed gives different inputs in later rounds.
Input mutate(const Input& seed, std::mt19937& random) {
  Input out = seed;
  // Draws from 0 to n - 1. Zero is handled apart because n - 1 would wrap to the largest size_t.
  auto pick = [&](size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  static constexpr uint8_t kBoundaries[] = {0x00, 0x01, 0x0a, 0x0b, 0x0c, 0x0d, 0x7f,
                                            0x80, 0xf0, 0xff, 0x08, 0x09, 0x07, 0x06};
  int edits = 1 + static_cast<int>(pick(4));
  for (int e = 0; e < edits; ++e) {
    switch (pick(6)) {
      case 0:
        if (!out.empty()) out[pick(out.size())] ^= static_cast<uint8_t>(1u << pick(8));
        break;
      case 1:
        if (!out.empty()) out[pick(out.size())] = kBoundaries[pick(std::size(kBoundaries))];
        break;
      case 2:
        // Only shortens or keeps the size, and may leave nothing, which is why the other edits
        // check for empty input.
        out.resize(pick(out.size() + 1));
        break;
      case 3: {
        if (out.empty()) break;
        // The length stays inside the input: with 10 bytes and start 8 it is 1 or 2.
        size_t start = pick(out.size()),
               length = 1 + pick(std::min<size_t>(out.size() - start, 64));
        // Copied out first, since a vector can't insert a range of its own elements.
        Input slice(out.begin() + static_cast<long>(start),
                    out.begin() + static_cast<long>(start + length));
        out.insert(out.begin() + static_cast<long>(pick(out.size() + 1)), slice.begin(),
                   slice.end());
        break;
      }
      case 4: {
        size_t count = 1 + pick(8);
        size_t at = pick(out.size() + 1);
        for (size_t i = 0; i < count; ++i) {
          out.insert(out.begin() + static_cast<long>(at), static_cast<uint8_t>(pick(256)));
        }
        break;
      }
      default:
        if (out.size() > 1) out.erase(out.begin() + static_cast<long>(pick(out.size())));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR MUTATIONS\n", argv[0]);
    return 2;
  }
  LLVMFuzzerInitialize(&argc, &argv);
  std::vector<Input> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream file(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds in %s\n", argv[1]);
    return 2;
  }
  // The unchanged seeds run first, so a failure on valid input shows before any mutation.
  for (const auto& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  // Text that isn't a number gives 0, and then only the seeds run.
  long mutations = std::strtol(argv[2], nullptr, 10);
  std::mt19937 random(20240101);
  for (long i = 0; i < mutations; ++i) {
    // Takes the seeds in turn: with three, mutations 0, 3 and 6 start from the first.
    Input input = mutate(seeds[static_cast<size_t>(i) % seeds.size()], random);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  // Reached only when no input brought the process down.
  std::printf("%zu seeds and %ld mutations decoded without a fault\n", seeds.size(), mutations);
  return 0;
}
