/*
 * Turns a float into text through the game's own formatter.
 */
#include "trace_text.h"

#include "game.h"

std::string trace_text(float v) {
  char buf[tiltbat::trace_number_max];
  // What trace_number returns bounds the copy, so no terminator is needed.
  return std::string(buf, tiltbat::trace_number(buf, v));
}
