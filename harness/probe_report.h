// Reads the report that libframeprobe writes when the probed program exits.
#ifndef TILTBAT_PROBE_REPORT_H
#define TILTBAT_PROBE_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace probe {

// Frame k is the span that ends with swap k; frame 0 is everything before
// the first swap, and the last frame (no swap) runs to the exit.
struct Frame {
  std::uint32_t index = 0;
  std::uint64_t swap_begin_ns = 0, swap_end_ns = 0;  // CLOCK_MONOTONIC; 0 when no swap ended it
  std::uint64_t user_us = 0, sys_us = 0;             // process CPU totals at the end of the swap
  std::uint64_t maxrss_kib = 0;                      // peak RSS so far
  std::uint32_t allocs = 0;                          // malloc family, every thread
  std::uint32_t exe_direct = 0;                      // called straight from the executable
  std::uint32_t exe_attributed = 0;                  // on the executable's behalf (needs attributed)
  bool attributed = false;
  std::uint32_t draws = 0;
  std::uint32_t trace_lines = 0;
  std::uint64_t first_trace_ns = 0;
};

// Allocations of one kind: which object asked, which object the executable
// called into on the way ("-" when the executable asked itself, "unreached"
// when the stack never led back to it), and the executable's return address.
struct Site {
  std::uint64_t count = 0;
  std::string caller, via;
  std::uint64_t exe_pc = 0;
};

struct Report {
  std::string exe;
  std::uint64_t start_ns = 0;
  long maxrss_kib = 0;
  std::uint64_t foreign_rtld_next = 0;
  std::uint64_t sites_dropped = 0;
  std::vector<Frame> frames;
  std::vector<Site> sites;
};

// Nothing when the file is missing or incomplete.
std::optional<Report> read_report(const std::string &path);

// The first frame that drew something and was swapped, or nothing.
const Frame *first_drawn_frame(const Report &report);

// Frames whose swap ended within [from_ns, to_ns].
std::vector<const Frame *> frames_between(const Report &report, std::uint64_t from_ns, std::uint64_t to_ns);

}  // namespace probe

#endif
