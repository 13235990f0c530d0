/*
 * Decodes PNG, GIF and binary PPM files into the same form, 8-bit RGBA rows from the top-left, so
 * tests can compare pixels across formats. The PNG and GIF readers also look at the file's raw
 * bytes for facts the decoded image does not give. Failure is reported in the result or return
 * value, and callers must check it before using the pixels.
 */
#include "image_files.h"

#include <gif_lib.h>
#include <png.h>

#include <cstring>
#include <sstream>

#include "test_support.h"

namespace images {

Png read_png(const std::string &path) {
  Png result;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The header's own fields, before the simplified reader converts anything.
  const std::string head = support::read_file(path).substr(0, 26);
  // Bit depth and colour type are at offsets 24 and 25: 8 bytes of signature, 8 of chunk length
  // and type, 4 each of width and height. A shorter file returns with ok still false.
  if (head.size() < 26 || png_image_begin_read_from_file(&image, path.c_str()) == 0) return result;
  result.bit_depth = static_cast<unsigned char>(head[24]);
  result.color_type = static_cast<unsigned char>(head[25]);

  // Must follow the begin call, which fills in the file's own format, and precede PNG_IMAGE_SIZE,
  // which depends on it: four bytes per pixel here.
  image.format = PNG_FORMAT_RGBA;
  result.picture.width = static_cast<int>(image.width);
  result.picture.height = static_cast<int>(image.height);
  result.picture.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, top row first. No background is needed because
  // the format keeps alpha.
  result.ok = png_image_finish_read(&image, nullptr, result.picture.rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return result;
}

Gif read_gif(const std::string &path) {
  Gif result;
  const std::string bytes = support::read_file(path);
  // Taken from the raw bytes before decoding, so it is set even when giflib rejects the file.
  result.ends_with_trailer = !bytes.empty() && bytes.back() == 0x3B;
  int error = 0;
  GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) {
    result.error = GifErrorString(error);
    return result;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    // The message is fetched before DGifCloseFile, which frees the handle holding the error code.
    result.error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return result;
  }
  result.width = gif->SWidth;
  result.height = gif->SHeight;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage &image = gif->SavedImages[i];
    // The loop count sits in the block after the application identifier, so neighbours are
    // examined in pairs.
    for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock &block = image.ExtensionBlocks[e];
      const ExtensionBlock &data = image.ExtensionBlocks[e + 1];
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && data.ByteCount == 3 && data.Bytes[0] == 1) {
        result.has_loop_block = true;
        // Low byte first: bytes 5 and 1 give 5 + 256 = 261. By convention 0 means endless; without
        // the block the count stays -1.
        result.loop_count = data.Bytes[1] | data.Bytes[2] << 8;
      }
    }
    GraphicsControlBlock control{};
    // A frame without a control block gets -1, which keeps delays in step with frames and differs
    // from a real delay of 0.
    result.delays.push_back(DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK ? control.DelayTime : -1);

    const ColorMapObject *map =
        image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
    Picture picture;
    picture.width = gif->SWidth;
    picture.height = gif->SHeight;
    // Each frame gets a fresh transparent canvas and is not laid over the one before, so pixels
    // outside its rectangle keep alpha 0.
    picture.rgba.assign(static_cast<std::size_t>(picture.width) * picture.height * 4, 0);
    const GifImageDesc &d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[y * d.Width + x];
        // The raster is as wide as the frame, the canvas as wide as the screen. On a canvas 100
        // wide, pixel (2, 1) of a frame at left 10, top 5 starts at (6 * 100 + 12) * 4 = 2448.
        std::uint8_t *p =
            &picture.rgba[(static_cast<std::size_t>(d.Top + y) * picture.width + d.Left + x) * 4];
        // An index without a colour leaves its pixel transparent black.
        if (map != nullptr && index < map->ColorCount) {
          p[0] = map->Colors[index].Red;
          p[1] = map->Colors[index].Green;
          p[2] = map->Colors[index].Blue;
          p[3] = 255;
        }
      }
    }
    result.frames.push_back(std::move(picture));
  }
  DGifCloseFile(gif, &error);
  result.ok = true;
  return result;
}

bool read_ppm(const std::string &path, Picture *picture) {
  std::istringstream in(support::read_file(path));
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  if (!(in >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255 || width <= 0 ||
      height <= 0)
    return false;
  // Skips the single whitespace byte after the maximum; otherwise every sample would be shifted by
  // one.
  in.get();
  std::vector<char> bytes(static_cast<std::size_t>(width) * height * 3);
  // Too few pixel bytes fail here, before the caller's picture is touched.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  picture->width = width;
  picture->height = height;
  picture->rgba.clear();
  picture->rgba.reserve(bytes.size() / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3)
    picture->rgba.insert(picture->rgba.end(),
                         {static_cast<std::uint8_t>(bytes[i]), static_cast<std::uint8_t>(bytes[i + 1]),
                          static_cast<std::uint8_t>(bytes[i + 2]), 255});
  return true;
}

int total_delay(const Gif &gif) {
  int cs = 0;
  for (const int d : gif.delays) cs += d;
  return cs;
}

// A decoding error takes precedence; the trailer matters only for a file that decoded.
std::string fault(const Gif &gif) {
  if (!gif.ok) return gif.error.empty() ? "unreadable" : gif.error;
  return gif.ends_with_trailer ? "" : "no trailer";
}

}  // namespace images
