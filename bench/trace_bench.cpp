// Forming one position trace line, beside the obvious alternatives: printf's
// "%.9g" (always exact, not shortest) and std::to_chars' own shortest form
// (shortest, but not the game's layout).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "game.h"

namespace {

constexpr std::size_t kInputs = 4096;

// Argument 0: the x positions of a run of holding Left at 60 frames per
// second. Argument 1: random finite floats of any magnitude.
std::vector<float> inputs(std::int64_t kind) {
  std::vector<float> xs;
  float x = 400.0f;
  std::mt19937 random(1);
  while (xs.size() < kInputs) {
    if (kind == 0) {
      x = x + (1.0f / 60.0f) * -100.0f;
      xs.push_back(x);
    } else {
      const std::uint32_t bits = static_cast<std::uint32_t>(random());
      float v;
      std::memcpy(&v, &bits, sizeof v);
      if (std::isfinite(v)) xs.push_back(v);
    }
  }
  return xs;
}

template <typename Form>
void run(benchmark::State &state, Form form) {
  const std::vector<float> xs = inputs(state.range(0));
  char buf[tiltbat::trace_buffer_size];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(form(buf, xs[i++ % kInputs], 560.0f));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void trace_line(benchmark::State &state) {
  run(state, [](char(&buf)[tiltbat::trace_buffer_size], float x, float y) {
    return tiltbat::trace_line(buf, x, y);
  });
}

void snprintf_g9(benchmark::State &state) {
  run(state, [](char(&buf)[tiltbat::trace_buffer_size], float x, float y) {
    return std::snprintf(buf, sizeof buf, "[%.9g, %.9g]\n", static_cast<double>(x), static_cast<double>(y));
  });
}

void to_chars_plain(benchmark::State &state) {
  run(state, [](char(&buf)[tiltbat::trace_buffer_size], float x, float y) {
    char *const end = buf + sizeof buf;
    char *out = buf;
    *out++ = '[';
    out = std::to_chars(out, end, x).ptr;
    *out++ = ',';
    *out++ = ' ';
    out = std::to_chars(out, end, y).ptr;
    *out++ = ']';
    *out++ = '\n';
    return out - buf;
  });
}

BENCHMARK(trace_line)->Arg(0)->Arg(1);
BENCHMARK(snprintf_g9)->Arg(0)->Arg(1);
BENCHMARK(to_chars_plain)->Arg(0)->Arg(1);

}  // namespace
