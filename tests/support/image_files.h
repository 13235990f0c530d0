// Reads the PNG and GIF files the frame capture writes, through libpng and
// giflib, for tests to look at their pixels and structure.
#ifndef TILTBAT_IMAGE_FILES_H
#define TILTBAT_IMAGE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace images {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // row by row from the top-left
  const std::uint8_t *at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

struct Png {
  bool ok = false;
  int bit_depth = 0;
  int color_type = 0;  // libpng's PNG_COLOR_TYPE_*
  Picture picture;
};

Png read_png(const std::string &path);

// A binary PPM (P6, maximum 255), opaque; false when unreadable.
bool read_ppm(const std::string &path, Picture *picture);

struct Gif {
  bool ok = false;
  std::string error;
  int width = 0;
  int height = 0;
  bool has_loop_block = false;  // NETSCAPE2.0
  int loop_count = -1;
  bool ends_with_trailer = false;
  std::vector<int> delays;  // centiseconds, per frame
  std::vector<Picture> frames;
};

Gif read_gif(const std::string &path);

// Centiseconds the frames last in all.
int total_delay(const Gif &gif);

// What keeps `gif` from being a whole recording (unreadable, or cut short
// of its trailer); empty when it is one.
std::string fault(const Gif &gif);

}  // namespace images

#endif
