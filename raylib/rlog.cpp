// Log lines on standard output with raylib's level prefixes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rcore.h"

namespace {
constexpr size_t kMaxTemplate = 256;
TraceLogCallback callback = nullptr;
}  // namespace

extern "C" {

void TraceLog(int logLevel, const char *text, ...) {
  // raylib's default threshold; nothing here changes it.
  if (logLevel < LOG_INFO) return;

  if (callback != nullptr) {
    va_list args;
    va_start(args, text);
    callback(logLevel, text, args);
    va_end(args);
    return;
  }

  const char *prefix = "";
  switch (logLevel) {
    case LOG_TRACE: prefix = "TRACE: "; break;
    case LOG_DEBUG: prefix = "DEBUG: "; break;
    case LOG_INFO: prefix = "INFO: "; break;
    case LOG_WARNING: prefix = "WARNING: "; break;
    case LOG_ERROR: prefix = "ERROR: "; break;
    case LOG_FATAL: prefix = "FATAL: "; break;
    default: break;
  }

  // The template is cut as raylib cuts it; the arguments are not.
  char format[kMaxTemplate] = {0};
  std::snprintf(format, sizeof format - 12, "%s%s", prefix, text);
  std::strcat(format, "\n");

  va_list args;
  va_start(args, text);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);

  if (logLevel == LOG_FATAL) std::exit(EXIT_FAILURE);
}

void SetTraceLogCallback(TraceLogCallback logger) { callback = logger; }

}  // extern "C"
