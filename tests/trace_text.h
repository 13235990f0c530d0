// The text the game forms for one float of a trace line, as a string.
#ifndef TILTBAT_TRACE_TEXT_H
#define TILTBAT_TRACE_TEXT_H

#include <string>

#include "game.h"

inline std::string trace_text(float v) {
  char buf[tiltbat::trace_number_max];
  return std::string(buf, tiltbat::trace_number(buf, v));
}

#endif
