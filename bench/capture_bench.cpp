// Encoding cost of one captured 1920 x 1080 frame: as a PNG screenshot and
// as a GIF recording frame (exact palette, or giflib's quantiser when a
// frame has more than 256 colours). Output goes to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <vector>

#include "capture_encode.h"

namespace {

// Times the rl encoders on in-memory BGRA frames with Google Benchmark. The frames are built
// before the timed loops, so their cost stays out of the figures. NullOutput gives the PNG and GIF
// benchmarks an opened output that discards what is written. GifFrame keeps one writer open across
// its iterations, between gif_begin and gif_end, while ExactPalette times the palette step with no
// output.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The game's picture: the field turned by a few degrees with its paddle,
// on the light grey background; BGRA, bottom row first.
std::vector<unsigned char> scene_frame() {
  std::vector<unsigned char> f(static_cast<std::size_t>(kWidth) * kHeight * 4);
  const double a = 5.0 * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Adding 0.5 samples pixel centres. Offsets count from the middle of the screen, which maps
      // to (400, 300), the middle of the 800 x 600 field.
      const double dx = x + 0.5 - kWidth / 2.0, dy = y + 0.5 - kHeight / 2.0;
      const double wx = 400 + c * dx + s * dy, wy = 300 - s * dx + c * dy;
      unsigned char rgb[3] = {245, 245, 245};
      if (wx >= 400 && wx < 480 && wy >= 560 && wy < 570) {
        rgb[0] = 0, rgb[1] = 228, rgb[2] = 48;
      } else if (wx >= 0 && wx < 800 && wy >= 0 && wy < 600) {
        rgb[0] = 230, rgb[1] = 41, rgb[2] = 55;
      }
      // y counts from the top but rows are stored bottom first, so y = 0 lands in row 1079.
      unsigned char *p = &f[(static_cast<std::size_t>(kHeight - 1 - y) * kWidth + x) * 4];
      p[0] = rgb[2], p[1] = rgb[1], p[2] = rgb[0], p[3] = 255;
    }
  }
  return f;
}

// A picture with thousands of colours.
std::vector<unsigned char> gradient_frame() {
  std::vector<unsigned char> f(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      unsigned char *p = &f[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      // The divisors keep each channel within a byte: 1919 / 8 = 239, 1079 / 5 = 215 and, for the
      // sum, 2998 / 12 = 249.
      p[0] = static_cast<unsigned char>(x / 8), p[1] = static_cast<unsigned char>(y / 5);
      p[2] = static_cast<unsigned char>((x + y) / 12), p[3] = 255;
    }
  }
  return f;
}

struct NullOutput {
  std::unique_ptr<rl::OutputFile> file = std::make_unique<rl::OutputFile>();
  NullOutput() { rl::output_start(*file, rl::TempFile{".", open("/dev/null", O_WRONLY | O_CLOEXEC), ""}); }
  // The body runs before the unique_ptr member is destroyed, so the descriptor can still be read
  // from it.
  ~NullOutput() { close(file->temp.fd); }
};

void PngScreenshot(benchmark::State &state) {
  std::vector<unsigned char> frame = scene_frame();
  NullOutput out;
  for (auto _ : state) {
    if (rl::encode_png(*out.file, frame.data(), kWidth, kHeight) != 0) state.SkipWithError("encode failed");
  }
}
BENCHMARK(PngScreenshot)->Unit(benchmark::kMillisecond);

void GifFrame(benchmark::State &state, std::vector<unsigned char> (*make)()) {
  const std::vector<unsigned char> frame = make();
  NullOutput out;
  rl::GifWriter writer{};
  // An error set before the loop makes the loop run no iterations.
  if (rl::gif_begin(writer, *out.file, kWidth, kHeight) != 0) state.SkipWithError("begin failed");
  for (auto _ : state) {
    rl::gif_prepare(writer, frame.data());
    if (rl::gif_put(writer, 7) != 0) state.SkipWithError("put failed");
  }
  rl::gif_end(writer);
}
BENCHMARK_CAPTURE(GifFrame, scene_exact_palette, scene_frame)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GifFrame, gradient_quantised, gradient_frame)->Unit(benchmark::kMillisecond);

void ExactPalette(benchmark::State &state) {
  const std::vector<unsigned char> frame = scene_frame();
  std::vector<unsigned char> indices(static_cast<std::size_t>(kWidth) * kHeight);
  rl::Palette palette{};
  for (auto _ : state) {
    // DoNotOptimize keeps the result in use, so the call can't be optimised away.
    benchmark::DoNotOptimize(rl::palette_exact(frame.data(), kWidth, kHeight, palette, indices.data()));
  }
}
BENCHMARK(ExactPalette)->Unit(benchmark::kMillisecond);

}  // namespace
