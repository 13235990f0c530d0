// Judges the trace text of every one of the 2^32 float bit patterns, spread
// over all cores. Takes a while; built and run only on request.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "trace_judge.h"
#include "trace_text.h"

int main() {
  constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;
  constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;
  // Each worker takes its next chunk with fetch_add, so no two judge the same pattern. The
  // counters are 64 bits wide because 2^32 itself must be representable for the loops to end.
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> failures{0};
  std::mutex report;

  auto work = [&] {
    for (std::uint64_t start; (start = next.fetch_add(kChunk)) < kPatterns;) {
      for (std::uint64_t b = start; b < start + kChunk; ++b) {
        const auto pattern = static_cast<std::uint32_t>(b);
        const float v = support::float_of(pattern);
        const std::string verdict = trace_judge::judge(v, trace_text(v));
        if (verdict.empty()) continue;
        // fetch_add returns the count from before, so every failure is counted but only the first
        // twenty are printed.
        if (failures.fetch_add(1) < 20) {
          std::lock_guard<std::mutex> lock(report);
          std::printf("bits 0x%08x: %s\n", pattern, verdict.c_str());
        }
      }
      // There are 4096 chunks, so progress is printed 16 times; chunk 255 gives 256 * 100 / 4096 =
      // 6%.
      if ((start / kChunk) % 256 == 255) {
        std::lock_guard<std::mutex> lock(report);
        std::printf("%3llu%%\n", static_cast<unsigned long long>((start + kChunk) * 100 / kPatterns));
        std::fflush(stdout);
      }
    }
  };
  // hardware_concurrency may return 0 when it can't tell, and then no pattern would be judged.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
  for (auto &t : pool) t.join();

  std::printf("%llu of %llu patterns wrong\n", static_cast<unsigned long long>(failures.load()),
              static_cast<unsigned long long>(kPatterns));
  return failures.load() == 0 ? 0 : 1;
}
