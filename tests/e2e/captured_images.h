// Decoded captures as the harness's images, to compare with the screen.
#ifndef TILTBAT_E2E_CAPTURED_IMAGES_H
#define TILTBAT_E2E_CAPTURED_IMAGES_H

#include <string>

#include "harness.h"
#include "image_files.h"

namespace e2e {

inline Image to_image(const images::Picture &p) {
  Image img;
  img.width = p.width;
  img.height = p.height;
  for (std::size_t i = 0; i < p.rgba.size(); i += 4)
    img.pixels.push_back(Rgb{p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]});
  return img;
}

// A PNG file's pixels; an empty image when it cannot be read.
inline Image png_image(const std::string &path) {
  const images::Png png = images::read_png(path);
  return png.ok ? to_image(png.picture) : Image{};
}

// A PPM file's pixels; an empty image when it cannot be read.
inline Image ppm_image(const std::string &path) {
  images::Picture picture;
  return images::read_ppm(path, &picture) ? to_image(picture) : Image{};
}

}  // namespace e2e

#endif
