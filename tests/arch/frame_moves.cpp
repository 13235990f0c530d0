// Runs the game's update over a fixed run of thousands of frames and prints
// what it does: the game's own trace lines, and after every frame a line with
// the paddle's x and the camera's rotation. The run is the same on every
// machine, so the output must be the same bytes on every architecture.
//
// Each step is also checked against a reference that works in integers only:
// the exact value of each float operation, rounded once to the nearest float
// (ties to even). Whatever the compiler does with floats cannot reach it. A
// step whose result differs (a fused multiply-add skips one rounding) is
// counted, and any makes the exit status 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "game.h"
#include "raylib_fake.h"
#include "test_support.h"

namespace {

using u128 = unsigned __int128;

using support::bits_of;
using support::float_of;

// A float's exact value: (-1)^negative * magnitude * 2^exponent.
struct Exact {
  bool negative;
  u128 magnitude;
  int exponent;
};

[[noreturn]] void out_of_range(const char *what) {
  std::fprintf(stderr, "frame_moves: the reference does not cover %s\n", what);
  std::exit(2);
}

Exact exact(float f) {
  const std::uint32_t b = bits_of(f);
  const int biased = static_cast<int>((b >> 23) & 0xff);
  const std::uint32_t fraction = b & 0x7fffff;
  if (biased == 0xff) out_of_range("infinities and NaN");
  if (biased == 0) return Exact{(b >> 31) != 0, fraction, -149};
  return Exact{(b >> 31) != 0, fraction | 0x800000u, biased - 150};
}

// The float nearest to an exact value, ties to even; normal results only.
float rounded(Exact v) {
  if (v.magnitude == 0) return v.negative ? -0.0f : 0.0f;
  int length = 0;
  for (u128 m = v.magnitude; m != 0; m >>= 1) ++length;
  u128 m = v.magnitude;
  int e = v.exponent;
  if (length > 24) {
    const int drop = length - 24;
    const u128 rest = m & ((u128{1} << drop) - 1);
    const u128 half = u128{1} << (drop - 1);
    m >>= drop;
    e += drop;
    if (rest > half || (rest == half && (m & 1) != 0)) ++m;
    if (m == u128{1} << 24) {
      m >>= 1;
      ++e;
    }
  } else {
    m <<= 24 - length;
    e -= 24 - length;
  }
  const int biased = e + 150;
  if (biased < 1 || biased > 254) out_of_range("subnormal or overflowing results");
  const auto fraction = static_cast<std::uint32_t>(m) & 0x7fffff;
  return float_of((v.negative ? 0x80000000u : 0u) | static_cast<std::uint32_t>(biased) << 23 | fraction);
}

// a * n for a whole number n, rounded once.
float times(float a, int n) {
  Exact v = exact(a);
  if (n < 0) v.negative = !v.negative;
  v.magnitude *= static_cast<unsigned>(n < 0 ? -n : n);
  return rounded(v);
}

// a + b, rounded once.
float plus(float a, float b) {
  Exact x = exact(a);
  Exact y = exact(b);
  if (x.magnitude == 0 && y.magnitude == 0) return rounded(Exact{x.negative && y.negative, 0, 0});
  if (x.magnitude == 0) return b;
  if (y.magnitude == 0) return a;
  const int low = x.exponent < y.exponent ? x.exponent : y.exponent;
  if (x.exponent - low > 96 || y.exponent - low > 96) out_of_range("sums of very different magnitudes");
  const u128 mx = x.magnitude << (x.exponent - low);
  const u128 my = y.magnitude << (y.exponent - low);
  if (x.negative == y.negative) return rounded(Exact{x.negative, mx + my, low});
  // An exact cancellation is +0 in round to nearest.
  if (mx == my) return 0.0f;
  return mx > my ? rounded(Exact{x.negative, mx - my, low}) : rounded(Exact{y.negative, my - mx, low});
}

// The run: frame times as bit patterns near a frame rate's, with keys held
// in runs, from a fixed integer generator.
std::uint32_t random_state = 0x9e3779b9u;
std::uint32_t next_random() {
  random_state ^= random_state << 13;
  random_state ^= random_state >> 17;
  random_state ^= random_state << 5;
  return random_state;
}

constexpr std::uint32_t kSixtieth = 0x3c888889;            // 1/60 s
constexpr std::uint32_t kHundredFortyFourth = 0x3c638e39;  // 1/144 s
constexpr std::uint32_t kThirtieth = 0x3d088889;           // 1/30 s

// A frame time within about 1.5 % of the rate's.
float jittered(std::uint32_t rate) { return float_of(rate - 0x20000 + next_random() % 0x40000); }

const std::set<int> kKeyChoices[] = {{}, {KEY_LEFT}, {KEY_RIGHT}, {KEY_LEFT, KEY_RIGHT}};

struct Tally {
  long steps = 0;
  long differing = 0;
};

struct Run {
  tiltbat::Game *game;
  Tally moves, turns;
  long reported = 0;
};

void expect(Run &run, Tally &tally, float got, float want, const char *what) {
  ++tally.steps;
  if (bits_of(got) != bits_of(want)) {
    ++tally.differing;
    if (run.reported++ < 5)
      std::fprintf(stderr, "frame_moves: %s gave %.9g (0x%08x), the reference %.9g (0x%08x)\n", what,
                   static_cast<double>(got), bits_of(got), static_cast<double>(want), bits_of(want));
  }
}

// One frame through the game's update, checked step by step.
void frame(Run &run, const std::set<int> &keys, float dt) {
  tiltbat::Game &g = *run.game;
  const float x = g.paddle.position.x;
  const float rotation = g.camera.rotation;
  fake::reset();
  fake::hold(keys);
  tiltbat::game_update(&g.header, dt);

  const bool left = keys.count(KEY_LEFT) > 0;
  const bool right = keys.count(KEY_RIGHT) > 0;
  const float after_left = left ? plus(x, times(dt, -100)) : x;
  const float after_right = right ? plus(times(dt, 100), after_left) : after_left;
  if (left || right) expect(run, run.moves, g.paddle.position.x, after_right, "a move");
  expect(run, run.turns, g.camera.rotation, plus(dt, rotation), "a turn");
  tiltbat::trace_position(g.paddle.position.x, g.camera.rotation);
}

// Frames at a rate, with keys held in runs of 1 to 120 frames.
void stretch(Run &run, int frames, std::uint32_t rate) {
  while (frames > 0) {
    const std::set<int> &keys = kKeyChoices[next_random() % 4];
    for (int n = 1 + static_cast<int>(next_random() % 120); n > 0 && frames > 0; --n, --frames)
      frame(run, keys, jittered(rate));
  }
}

}  // namespace

int main() {
  tiltbat::WINDOWF = Vector2{1920.0f, 1080.0f};
  tiltbat::State *state = tiltbat::game_init();
  Run run{reinterpret_cast<tiltbat::Game *>(state), {}, {}};

  // The first frame reports no time; then a frame time that a fused
  // multiply-add moves to 398.333282 instead of 398.333313.
  frame(run, {}, 0.0f);
  frame(run, {KEY_LEFT}, float_of(0x3c888948));
  stretch(run, 4000, kSixtieth);
  stretch(run, 2000, kHundredFortyFourth);
  stretch(run, 1000, kThirtieth);

  // A long pause (a minimised window) with a key held, and the frame after.
  frame(run, {KEY_LEFT}, 37.25f);
  frame(run, {KEY_RIGHT}, 12.5f);
  frame(run, {KEY_LEFT, KEY_RIGHT}, 4.75f);

  // Long runs: an hour of holding Left, a day of turning; then far right.
  run.game->paddle.position.x = -360000.0f;
  run.game->camera.rotation = 86400.0f;
  stretch(run, 2000, kSixtieth);
  run.game->paddle.position.x = 1.0e6f;
  run.game->camera.rotation = 3.6e6f;
  stretch(run, 2000, kSixtieth);

  std::free(state);
  std::fprintf(stderr, "frame_moves: %ld of %ld moves and %ld of %ld turns differ from the reference\n",
               run.moves.differing, run.moves.steps, run.turns.differing, run.turns.steps);
  return run.moves.differing == 0 && run.turns.differing == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
