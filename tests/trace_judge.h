// An independent judge of the text written for one float in a trace line,
// built on the C library's correctly rounded printf and strtof rather than on
// the code under test.
#ifndef TILTBAT_TRACE_JUDGE_H
#define TILTBAT_TRACE_JUDGE_H

#include <string>
#include <string_view>

namespace trace_judge {

// Empty when `text` is the right text for v; otherwise says what is wrong.
std::string judge(float v, std::string_view text);

}  // namespace trace_judge

#endif
