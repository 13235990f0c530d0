// The text the game forms for one float of a trace line, as a string.
#ifndef TILTBAT_TRACE_TEXT_H
#define TILTBAT_TRACE_TEXT_H

#include <string>

std::string trace_text(float v);

#endif
