/*
 * Turns bottom-up BGRA frames into PNG or GIF data and pours it into an OutputFile through the
 * write callbacks given to libpng and giflib. A PNG takes one call; a GIF takes gif_begin, then
 * gif_prepare and gif_put for each frame, then gif_end, with the GifWriter carrying the indices
 * and palette from one step to the next. The first write error sticks in the OutputFile, and its
 * errno is reported in preference to the library's own code.
 */
#include "capture_encode.h"

#include <gif_lib.h>
#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace rl {

namespace {

// A libpng error handler must not return; this one jumps to the setjmp in encode_png and leaves
// the message unprinted.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void png_quiet(png_structp, png_const_charp) {}

void png_write(png_structp png, png_bytep data, png_size_t size) {
  if (!output_write(*static_cast<OutputFile *>(png_get_io_ptr(png)), data, size)) png_error(png, "write");
}

// Nothing to do here: the OutputFile does its own buffering, and output_finish empties it.
void png_flush(png_structp) {}

// giflib takes a count other than `size` as a failed write, so 0 passes on the failure whose errno
// output_write has kept.
int gif_write(GifFileType *gif, const GifByteType *data, int size) {
  return output_write(*static_cast<OutputFile *>(gif->UserData), data, static_cast<std::size_t>(size)) ? size
                                                                                                       : 0;
}

// The output's errno comes first because a full disk, say, reaches giflib merely as a failed
// write. The giflib code is a parameter because gif_end needs it after the GifFileType has been
// closed.
int gif_errno(const GifWriter &writer, int gif_error) {
  if (writer.out->error != 0) return writer.out->error;
  return gif_error == E_GIF_ERR_NOT_ENOUGH_MEM ? ENOMEM : EIO;
}

int gif_failure(const GifWriter &writer) { return gif_errno(writer, writer.gif->Error); }

// Open addressing over twice the palette's size keeps the probes short.
constexpr int kSlots = 1024;

// The top 10 bits of the 32-bit product give 0 to 1023, matching kSlots, so the shift and kSlots
// must change together. Black has key 1 and starts at slot 632.
std::uint32_t slot_of(std::uint32_t key) { return (key * 2654435761u) >> 22; }

}  // namespace

bool palette_exact(const unsigned char *bgra, int width, int height, Palette &palette,
                   unsigned char *indices) {
  std::uint32_t keys[kSlots] = {};  // 0: free; otherwise colour + 1
  unsigned char values[kSlots];
  palette.count = 0;
  // No pixel has key 0, so the first one always takes the lookup, which sets last_index.
  std::uint32_t last_key = 0;
  unsigned char last_index = 0;
  for (int row = 0; row < height; ++row) {
    const unsigned char *p = bgra + static_cast<std::size_t>(height - 1 - row) * width * 4;
    unsigned char *out = indices + static_cast<std::size_t>(row) * width;
    for (int x = 0; x < width; ++x, p += 4) {
      const std::uint32_t key = (std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]) + 1;
      // Flat areas repeat the last colour; skip the lookup for them.
      if (key != last_key) {
        // At most 256 of the 1024 slots are ever filled, so probing always ends at the key or at a
        // free slot.
        std::uint32_t slot = slot_of(key);
        while (keys[slot] != 0 && keys[slot] != key) slot = (slot + 1) % kSlots;
        if (keys[slot] == 0) {
          // Only a new colour gets here, so a frame of exactly 256 colours succeeds and the 257th
          // ends the attempt.
          if (palette.count == 256) return false;
          keys[slot] = key;
          values[slot] = static_cast<unsigned char>(palette.count);
          palette.rgb[palette.count][0] = p[2];
          palette.rgb[palette.count][1] = p[1];
          palette.rgb[palette.count][2] = p[0];
          palette.count++;
        }
        last_key = key;
        last_index = values[slot];
      }
      out[x] = last_index;
    }
  }
  return true;
}

int encode_png(OutputFile &out, unsigned char *bgra, int width, int height) {
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (std::size_t i = 3; i < stride * height; i += 4) bgra[i] = 255;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (png == nullptr) return ENOMEM;
  png_infop info = png_create_info_struct(png);
  // A libpng error further down comes back here with a non-zero value. `info` is not changed after
  // the setjmp, so it is still valid for the clean-up. A failure that left no errno in the output
  // counts as ENOMEM.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return out.error != 0 ? out.error : ENOMEM;
  }
  png_set_write_fn(png, &out, png_write, png_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // One filter for every row: a third faster than trying all five per row,
  // and as small for rendered pictures.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  png_set_bgr(png);
  // PNG stores the top row first and the frame has it last, so the rows are walked backwards.
  for (int row = height - 1; row >= 0; --row) png_write_row(png, bgra + stride * row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The last bytes may still wait in the buffer of `out`; output_finish writes them and reports
  // their errors.
  return out.error;
}

int gif_begin(GifWriter &writer, OutputFile &out, int width, int height) {
  writer = GifWriter{};
  writer.out = &out;
  writer.width = width;
  writer.height = height;
  writer.indices = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(width) * height));
  int error = 0;
  writer.gif = EGifOpen(&out, gif_write, &error);
  if (writer.indices == nullptr || writer.gif == nullptr) {
    if (writer.gif != nullptr) EGifCloseFile(writer.gif, &error);
    // With a null gif, gif_end skips the close, frees `indices` if it was allocated and returns
    // ENOMEM again.
    writer.gif = nullptr;
    return ENOMEM;
  }
  EGifSetGifVersion(writer.gif, true);
  static const GifByteType kLoopApp[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoopForever[] = {1, 0, 0};
  // The extension's leader, blocks and trailer must come in this order, and the chain stops at the
  // first failure so that gif_failure reads that call's error.
  if (EGifPutScreenDesc(writer.gif, width, height, 8, 0, nullptr) == GIF_ERROR ||
      EGifPutExtensionLeader(writer.gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(writer.gif, sizeof kLoopApp, kLoopApp) == GIF_ERROR ||
      EGifPutExtensionBlock(writer.gif, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(writer.gif) == GIF_ERROR)
    return gif_failure(writer);
  return 0;
}

void gif_prepare(GifWriter &writer, const unsigned char *bgra) {
  writer.prepared = palette_exact(bgra, writer.width, writer.height, writer.palette, writer.indices);
  if (writer.prepared) return;

  const std::size_t n = static_cast<std::size_t>(writer.width) * writer.height;
  // Allocated for the first frame with too many colours and kept until gif_end. Without the memory
  // the frame stays unprepared, and gif_put leaves it out without an error.
  if (writer.planes == nullptr) writer.planes = static_cast<unsigned char *>(std::malloc(n * 3));
  if (writer.planes == nullptr) return;
  unsigned char *r = writer.planes, *g = r + n, *b = g + n;
  const std::size_t stride = static_cast<std::size_t>(writer.width) * 4;
  for (int row = 0; row < writer.height; ++row) {
    const unsigned char *p = bgra + stride * (writer.height - 1 - row);
    const std::size_t at = static_cast<std::size_t>(row) * writer.width;
    for (int x = 0; x < writer.width; ++x, p += 4) {
      b[at + x] = p[0];
      g[at + x] = p[1];
      r[at + x] = p[2];
    }
  }
  GifColorType colours[256];
  // Goes in as the most colours allowed and comes back as the size of the palette that the
  // quantiser made.
  int count = 256;
  if (GifQuantizeBuffer(static_cast<unsigned>(writer.width), static_cast<unsigned>(writer.height), &count, r,
                        g, b, writer.indices, colours) == GIF_ERROR)
    return;
  writer.palette.count = count;
  for (int i = 0; i < count; ++i) {
    writer.palette.rgb[i][0] = colours[i].Red;
    writer.palette.rgb[i][1] = colours[i].Green;
    writer.palette.rgb[i][2] = colours[i].Blue;
  }
  writer.prepared = true;
}

int gif_put(GifWriter &writer, int delay_cs) {
  if (!writer.prepared) return 0;
  // Cleared before writing, so one prepared frame is never put twice, even when a call below
  // fails.
  writer.prepared = false;

  // Colour tables come in powers of two, of at least two entries.
  int bits = 1;
  while ((1 << bits) < writer.palette.count) ++bits;
  // Zeroed so that the spare entries are black: 5 colours give bits = 3 and a table of 8, and a
  // single colour gives a table of 2.
  GifColorType colours[256] = {};
  for (int i = 0; i < writer.palette.count; ++i)
    colours[i] = GifColorType{writer.palette.rgb[i][0], writer.palette.rgb[i][1], writer.palette.rgb[i][2]};
  const ColorMapObject map{1 << bits, bits, false, colours};

  // The delay is in hundredths of a second, so 10 shows the frame for 0.1 s. Each frame covers the
  // whole canvas, so the one before needs no clearing.
  GraphicsControlBlock control{DISPOSE_DO_NOT, false, delay_cs, NO_TRANSPARENT_COLOR};
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  // The control extension applies to the image after it and so must come first. giflib counts
  // pixels rather than rows, which lets one EGifPutLine call take the whole frame.
  if (EGifPutExtension(writer.gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_ERROR ||
      EGifPutImageDesc(writer.gif, 0, 0, writer.width, writer.height, false, &map) == GIF_ERROR ||
      EGifPutLine(writer.gif, writer.indices, writer.width * writer.height) == GIF_ERROR)
    return gif_failure(writer);
  writer.frames++;
  return 0;
}

int gif_end(GifWriter &writer) {
  // Stands when gif_begin could not set up the encoder.
  int result = ENOMEM;
  if (writer.gif != nullptr) {
    int error = 0;
    // Closing writes the trailer and frees the GifFileType, so the error code comes back in a
    // local instead of being read from writer.gif.
    result = EGifCloseFile(writer.gif, &error) == GIF_ERROR ? gif_errno(writer, error) : writer.out->error;
  }
  std::free(writer.indices);
  std::free(writer.planes);
  // Clears the freed pointers, so a repeated gif_end frees nothing twice.
  writer = GifWriter{};
  return result;
}

}  // namespace rl
