// The text of one number in the trace line: a table of examples, and sweeps
// of whole ranges of floats against an independent judge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "case_names.h"
#include "game_fixture.h"
#include "test_support.h"
#include "trace_judge.h"
#include "trace_text.h"

using support::bits_of;
using support::float_of;
using trace_judge::judge;

namespace {

// One value with a text, right in kTexts and deliberately wrong in the near misses below.
struct TextCase {
  const char *name;
  float value;
  const char *text;
};

const TextCase kTexts[] = {
    {"start_x", 400.0f, "400"},
    {"start_y", 560.0f, "560"},
    {"half", 0.5f, "0.5"},
    {"nearest_to_a_tenth", 0.1f, "0.1"},
    {"fraction_after_six_digits", 123456.7f, "123456.7"},
    {"negative", -12.5f, "-12.5"},
    {"zero", 0.0f, "0"},
    {"negative_zero", -0.0f, "-0"},
    {"six_nines", 999999.0f, "999999"},
    {"million", 1000000.0f, "1e+06"},
    {"seven_digits", 1234567.0f, "1.234567e+06"},
    {"ten_thousandth", 0.0001f, "0.0001"},
    {"hundred_thousandth", 0.00001f, "1e-05"},
    {"minus_million", -1000000.0f, "-1e+06"},
    {"tie_goes_down_to_even", 1048576.25f, "1.0485762e+06"},
    {"tie_goes_up_to_even", 1048576.75f, "1.0485768e+06"},
    {"one_frame_left", left_moves(1), "398.33334"},
    {"two_frames_left", left_moves(2), "396.6667"},
    {"three_frames_left", left_moves(3), "395.00003"},
    {"nearer_of_two_that_read_back", 1024.000244140625f, "1024.0002"},
    {"hundred_thousand", 100000.0f, "100000"},
    {"small_plain", -0.00015f, "-0.00015"},
    {"long_small_plain", 0.00012345679f, "0.00012345679"},
    {"just_below_a_ten_thousandth", float_of(bits_of(0.0001f) - 1), "9.999999e-05"},
    {"large_exponent", 1e10f, "1e+10"},
    {"two_to_the_24", 16777216.0f, "1.6777216e+07"},
    {"smallest_subnormal", std::numeric_limits<float>::denorm_min(), "1e-45"},
    {"negative_smallest_subnormal", -std::numeric_limits<float>::denorm_min(), "-1e-45"},
    {"largest_subnormal", float_of(0x007fffff), "1.1754942e-38"},
    {"smallest_normal", std::numeric_limits<float>::min(), "1.1754944e-38"},
    {"largest_finite", std::numeric_limits<float>::max(), "3.4028235e+38"},
    {"negative_largest_finite", -std::numeric_limits<float>::max(), "-3.4028235e+38"},
    {"quiet_nan", std::numeric_limits<float>::quiet_NaN(), "NaN"},
    {"negative_nan", -std::numeric_limits<float>::quiet_NaN(), "NaN"},
    {"signalling_nan", std::numeric_limits<float>::signaling_NaN(), "NaN"},
    {"nan_with_payload_and_sign", float_of(0xffc12345), "NaN"},
    {"infinity", std::numeric_limits<float>::infinity(), "+Inf"},
    {"negative_infinity", -std::numeric_limits<float>::infinity(), "-Inf"},
};

// GoogleTest finds this by argument type and prints the case name in a failure instead of the raw
// bytes.
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class TraceNumber : public ::testing::TestWithParam<TextCase> {};

TEST_P(TraceNumber, WritesTheShortestExactText) {
  const TextCase &c = GetParam();
  EXPECT_EQ(trace_text(c.value), c.text);
  // The table and the judge used by the sweeps below agree.
  EXPECT_EQ(judge(c.value, c.text), "");
}

INSTANTIATE_TEST_SUITE_P(Examples, TraceNumber, ::testing::ValuesIn(kTexts), ByName());

// The judge must turn down texts that are close but wrong, or the sweeps
// prove nothing.
TEST(TraceJudge, RejectsNearMisses) {
  // Some of these texts even read back to the exact value: 1024.0003 does, and it is as short as
  // the right text, but 1024.0002 is nearer.
  const TextCase wrong[] = {
      {"long_exact", 0.1f, "0.100000001"},
      {"exponent_too_early", 400.0f, "4e+02"},
      {"plain_too_late", 1000000.0f, "1000000"},
      {"plain_too_small", 0.00001f, "0.00001"},
      {"odd_tie", 1048576.25f, "1.0485763e+06"},
      {"trailing_zero", 0.5f, "0.50"},
      {"trailing_point", 400.0f, "400."},
      {"one_digit_exponent", 0.00001f, "1e-5"},
      {"padded_exponent", 0.00001f, "1e-005"},
      {"lost_sign", -0.0f, "0"},
      {"extra_sign", 12.5f, "+12.5"},
      {"does_not_read_back", left_moves(1), "398.3333"},
      {"longer_than_needed", 0.3f, "0.30000001"},
      {"farther_of_two_that_read_back", 1024.000244140625f, "1024.0003"},
      {"leading_zero", 5.0f, "05"},
      {"lower_case_nan", std::numeric_limits<float>::quiet_NaN(), "nan"},
      {"unsigned_infinity", std::numeric_limits<float>::infinity(), "Inf"},
  };
  for (const TextCase &c : wrong) EXPECT_NE(judge(c.value, c.text), "") << c.name;
}

// Checks the text of every float with bit patterns in [first, last].
int sweep(std::uint32_t first, std::uint32_t last) {
  int failures = 0;
  // b is 64 bits wide because a 32-bit counter would wrap to 0 after 0xffffffff and never pass
  // such a last.
  for (std::uint64_t b = first; b <= last; ++b) {
    const float v = float_of(static_cast<std::uint32_t>(b));
    const std::string verdict = judge(v, trace_text(v));
    // All failures are counted, but only the first ten of a call are reported, so that a broken
    // range does not flood the output.
    if (!verdict.empty() && ++failures <= 10) ADD_FAILURE() << "bits 0x" << std::hex << b << ": " << verdict;
  }
  return failures;
}

// Every float within `ulps` steps of v, on both signs.
int sweep_around(float v, std::uint32_t ulps) {
  // Positive floats are ordered like their bit patterns, so adding 1 to the bits gives the next
  // float; fabs keeps the steps in the positive half.
  const std::uint32_t b = bits_of(std::fabs(v));
  // The range stops at +0 instead of wrapping: for the smallest subnormal b is 1, and first
  // becomes 0. At the top it stops at 0x7f7fffff, the largest finite float.
  const std::uint32_t first = b > ulps ? b - ulps : 0;
  const std::uint32_t last = std::min<std::uint32_t>(b + ulps, 0x7f7fffff);
  // The top bit is the sign, so setting it in both ends gives the same magnitudes below zero.
  return sweep(first, last) + sweep(first | 0x80000000u, last | 0x80000000u);
}

TEST(TraceNumberSweep, EveryFloatWhereThePaddleIs) {
  // Both ends lie between 256 and 512, where floats are 2^-15 apart, so this is 655361 values on
  // each sign.
  const std::uint32_t first = bits_of(390.0f), last = bits_of(410.0f);
  EXPECT_EQ(sweep(first, last) + sweep(first | 0x80000000u, last | 0x80000000u), 0);
}

TEST(TraceNumberSweep, EveryFloatNearTheEdgesOfTheForms) {
  // The powers of ten include the two at which the form changes; at the powers of two the spacing
  // of floats doubles.
  const float edges[] = {1000000.0f, 100000.0f, 0.0001f, 0.00001f, 1.0f, 16777216.0f, 1048576.0f};
  for (float edge : edges) EXPECT_EQ(sweep_around(edge, 20000), 0) << edge;
}

TEST(TraceNumberSweep, EveryFloatAtTheEndsOfTheRange) {
  EXPECT_EQ(sweep_around(std::numeric_limits<float>::denorm_min(), 20000), 0);
  // This range spans the step from subnormal to normal floats.
  EXPECT_EQ(sweep_around(std::numeric_limits<float>::min(), 20000), 0);
  EXPECT_EQ(sweep_around(std::numeric_limits<float>::max(), 20000), 0);
}

TEST(TraceNumberSweep, RandomBitPatterns) {
  // The fixed seed repeats the same million patterns in each run. NaN and infinity patterns are
  // not filtered out.
  std::mt19937 random(20240611);
  int failures = 0;
  for (int i = 0; i < 1000000; ++i) {
    const std::uint32_t b = static_cast<std::uint32_t>(random());
    failures += sweep(b, b);
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
