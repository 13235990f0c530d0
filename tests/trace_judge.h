// An independent judge of the text written for one float in a trace line,
// built on the C library's correctly rounded printf and strtof rather than on
// the code under test.
#ifndef TILTBAT_TRACE_JUDGE_H
#define TILTBAT_TRACE_JUDGE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace trace_judge {

inline float from_bits(std::uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

inline std::uint32_t bits_of(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Empty when `text` is the right text for v; otherwise says what is wrong.
std::string judge(float v, std::string_view text);

}  // namespace trace_judge

#endif
