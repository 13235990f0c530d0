/*
 * Judges a text first by its form and then by its value. NaN and the infinities are settled at
 * once; for other values the sign, the characters and the choice between plain and exponent form
 * are checked while the text is boiled down to its significant digits and a decimal exponent. The
 * text must then read back to the same bits, and the decimals around the value, one digit shorter
 * and of equal length, show whether it is shortest and nearest. The first rule broken decides the
 * message.
 */
#include "trace_judge.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "game.h"
#include "test_support.h"

namespace trace_judge {

namespace {

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal m × 10^q with m > 0 and no trailing zeros in m.
struct Decimal {
  unsigned long long m;
  int q;
  bool operator==(const Decimal &o) const { return m == o.m && q == o.q; }
};

Decimal normal(unsigned long long m, int q) {
  // Zero is kept out, as dividing it by ten would never end. 1200 and 0 become 12 and 2, so equal
  // decimals have equal fields.
  while (m != 0 && m % 10 == 0) {
    m /= 10;
    ++q;
  }
  return Decimal{m, q};
}

std::string show(const Decimal &d) { return std::to_string(d.m) + "e" + std::to_string(d.q); }

bool reads_back(const Decimal &d, float magnitude) {
  return support::bits_of(std::strtof(show(d).c_str(), nullptr)) == support::bits_of(magnitude);
}

// The k-digit decimal nearest the exact value of `magnitude` (ties to even)
// and the k-digit decimals just below and just above it.
struct Neighbours {
  Decimal below, nearest, above;
};

// For 0.1f and k = 1 printf gives 1e-01, so m = 1 and q = -1, and the result is 9e-2, 1e-1 and
// 2e-1.
Neighbours neighbours(float magnitude, int k) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", k - 1, static_cast<double>(magnitude));
  unsigned long long m = 0;
  const char *p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.') m = m * 10 + static_cast<unsigned>(*p - '0');
  // The digits were read without their point, so the exponent drops by k - 1: 3.9833334e+02
  // becomes 39833334 and -5.
  const int q = std::atoi(p + 1) - (k - 1);
  unsigned long long lowest = 1;
  for (int i = 1; i < k; ++i) lowest *= 10;
  // Below the lowest k-digit significand the grid gets ten times finer.
  const Decimal below = m > lowest ? normal(m - 1, q) : normal(lowest * 10 - 1, q - 1);
  return Neighbours{below, normal(m, q), normal(m + 1, q)};
}

}  // namespace

std::string judge(float v, std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\": ";
  if (std::isnan(v)) return text == "NaN" ? "" : quoted + "not-a-number must read NaN";
  if (std::isinf(v)) {
    const char *want = v > 0 ? "+Inf" : "-Inf";
    return text == want ? "" : quoted + "infinity must read " + want;
  }
  if (text.size() > tiltbat::trace_number_max) return quoted + "longer than trace_number_max";

  std::string_view rest = text;
  const bool negative = !rest.empty() && rest[0] == '-';
  if (negative) rest.remove_prefix(1);
  // signbit tells -0 from 0, which a comparison with zero would not.
  if (negative != std::signbit(v)) return quoted + "wrong sign";

  // Split into whole part, fraction and exponent, checking the characters.
  const std::size_t e_at = rest.find('e');
  std::string_view mantissa = rest.substr(0, e_at);
  const std::size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : mantissa.substr(point + 1);
  if (whole.empty() || !all_digits(whole)) return quoted + "bad whole part";
  if (point != std::string_view::npos && (fraction.empty() || !all_digits(fraction)))
    return quoted + "trailing point or bad fraction";
  if (!fraction.empty() && fraction.back() == '0') return quoted + "trailing zero after the point";

  std::string digits;  // significant digits, without leading or trailing zeros
  int exponent = 0;    // decimal exponent of the first digit
  if (e_at != std::string_view::npos) {
    const std::string_view power = rest.substr(e_at + 1);
    if (power.size() < 3 || (power[0] != '+' && power[0] != '-') || !all_digits(power.substr(1)))
      return quoted + "bad exponent";
    if (power.size() > 3 && power[1] == '0') return quoted + "exponent padded beyond two digits";
    if (whole.size() != 1 || whole[0] == '0') return quoted + "exponent form needs one nonzero leading digit";
    exponent = std::atoi(std::string(power.substr(1)).c_str()) * (power[0] == '-' ? -1 : 1);
    if (exponent >= -4 && exponent < 6) return quoted + "exponent form for a plain-form exponent";
    digits = std::string(whole) + std::string(fraction);
  } else {
    if (whole.size() > 1 && whole[0] == '0') return quoted + "leading zero";
    if (v == 0.0f) return whole == "0" && fraction.empty() ? "" : quoted + "zero must read 0";
    std::string all = std::string(whole) + std::string(fraction);
    const std::size_t first = all.find_first_not_of('0');
    if (first == std::string::npos) return quoted + "nonzero value written as zero";
    // For 0.0001 the joined digits are 00001 and first is 4, so the exponent is 1 - 1 - 4 = -4,
    // the lowest that plain form takes.
    exponent = static_cast<int>(whole.size()) - 1 - static_cast<int>(first);
    if (exponent < -4 || exponent >= 6) return quoted + "plain form for an exponent-form exponent";
    digits = all.substr(first);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Nine digits are enough to tell any float from its neighbours; the limit also keeps stoull
  // below within range.
  if (digits.size() > 9) return quoted + "more than nine digits";

  if (support::bits_of(std::strtof(std::string(text).c_str(), nullptr)) != support::bits_of(v))
    return quoted + "does not read back";

  const float magnitude = std::fabs(v);
  const int n = static_cast<int>(digits.size());
  // A decimal with still fewer digits also lies on the n - 1 digit grid, so this one length rules
  // out all shorter ones.
  if (n > 1) {
    const Neighbours shorter = neighbours(magnitude, n - 1);
    for (const Decimal &d : {shorter.below, shorter.nearest, shorter.above})
      if (reads_back(d, magnitude)) return quoted + "the shorter " + show(d) + " reads back";
  }
  const Decimal chosen = normal(std::stoull(digits), exponent - (n - 1));
  const Neighbours same = neighbours(magnitude, n);
  // Just at a power of two the floats below lie closer together than those above, so the nearest
  // decimal can belong to another float while the one on the far side still reads back. The text
  // itself was already shown to read back.
  if (reads_back(same.nearest, magnitude)) {
    if (!(chosen == same.nearest))
      return quoted + "the nearer (or even) " + show(same.nearest) + " reads back";
  } else if (!(chosen == same.below) && !(chosen == same.above)) {
    return quoted + "not the nearest candidate that reads back";
  }
  return "";
}

}  // namespace trace_judge
