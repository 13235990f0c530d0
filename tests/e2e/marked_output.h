// Reads the standard output of a game run with frame_marks.c preloaded:
// "@swap" after each frame, "@key CODE down|up" as GLFW reports a key, the
// trace lines, and the layer's own log lines, which are passed over.
#ifndef TILTBAT_E2E_MARKED_OUTPUT_H
#define TILTBAT_E2E_MARKED_OUTPUT_H

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

namespace e2e {

struct MarkReader {
  std::function<void()> swap;
  std::function<void(int code, bool down)> key;
  // A trace line whose two numbers' texts are x and y.
  std::function<void(const std::string &line, const std::string &x, const std::string &y)> trace;
  std::function<void(const std::string &what)> problem;
};

inline void read_marked_output(const std::string &out, const MarkReader &r) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line == "@swap") {
      r.swap();
    } else if (line.rfind("@key ", 0) == 0) {
      int code = 0;
      char state[8] = {};
      std::sscanf(line.c_str(), "@key %d %7s", &code, state);
      r.key(code, std::string(state) == "down");
    } else if (!line.empty() && line[0] == '[') {
      const std::size_t comma = line.find(", ");
      if (comma == std::string::npos || line.back() != ']') {
        r.problem("malformed line \"" + line + "\"");
        continue;
      }
      r.trace(line, line.substr(1, comma - 1), line.substr(comma + 2, line.size() - comma - 3));
    } else if (line.rfind("INFO: ", 0) != 0 && line.rfind("WARNING: ", 0) != 0 &&
               line.rfind("@interval ", 0) != 0) {
      r.problem("unexpected output \"" + line + "\"");
    }
  }
}

}  // namespace e2e

#endif
