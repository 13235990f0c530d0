/*
 * Parses a text report line by line, the first word of each choosing the field it fills, and picks
 * frames out of the result. The pointers handed out lead into report.frames, so the Report must
 * outlive them unchanged.
 */
#include "probe_report.h"

#include <fstream>
#include <sstream>

namespace probe {

std::optional<Report> read_report(const std::string &path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  Report r;
  bool ended = false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "exe") {
      s >> r.exe;
    } else if (key == "start_ns") {
      s >> r.start_ns;
    } else if (key == "maxrss_kib") {
      s >> r.maxrss_kib;
    } else if (key == "foreign_rtld_next") {
      s >> r.foreign_rtld_next;
    } else if (key == "sites_dropped") {
      s >> r.sites_dropped;
    } else if (key == "frame") {
      Frame f;
      unsigned attributed = 0;
      s >> f.index >> f.swap_begin_ns >> f.swap_end_ns >> f.user_us >> f.sys_us >> f.maxrss_kib >> f.allocs >>
          f.exe_direct >> f.exe_attributed >> attributed >> f.draws >> f.trace_lines >> f.first_trace_ns;
      // One short or malformed frame line rejects the whole report, whereas unknown keys are
      // skipped.
      if (!s) return std::nullopt;
      f.attributed = attributed != 0;
      r.frames.push_back(f);
    } else if (key == "site") {
      Site site;
      // The count is read as decimal and only exe_pc as hexadecimal, so "1f" gives 31.
      s >> site.count >> site.caller >> site.via >> std::hex >> site.exe_pc;
      if (!s) return std::nullopt;
      r.sites.push_back(site);
    } else if (key == "end") {
      ended = true;
    }
  }
  // A report cut off before its end line is not used.
  if (!ended) return std::nullopt;
  return r;
}

const Frame *first_drawn_frame(const Report &report) {
  for (const Frame &f : report.frames)
    if (f.draws > 0 && f.swap_end_ns != 0) return &f;
  return nullptr;
}

std::vector<const Frame *> frames_between(const Report &report, std::uint64_t from_ns, std::uint64_t to_ns) {
  std::vector<const Frame *> out;
  for (const Frame &f : report.frames)
    if (f.swap_end_ns != 0 && f.swap_end_ns >= from_ns && f.swap_end_ns <= to_ns) out.push_back(&f);
  return out;
}

}  // namespace probe
