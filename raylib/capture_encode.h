// Encoders of captured frames: PNG through libpng, animated GIF through
// giflib, whose frames keep their own colours when they have few enough.
// Frames are BGRA with the bottom row first, as the GL reads them.
#ifndef RL_CAPTURE_ENCODE_H
#define RL_CAPTURE_ENCODE_H

#include "capture_file.h"

struct GifFileType;

namespace rl {

// An 8-bit RGBA PNG with every pixel opaque (the alpha bytes of `bgra` are
// set to 255 on the way). Returns 0 or an errno.
int encode_png(OutputFile &out, unsigned char *bgra, int width, int height);

struct Palette {
  int count;
  unsigned char rgb[256][3];
};

// Maps every pixel of a width × height BGRA frame (bottom row first) to
// its colour's index, top row first. False when it has more than 256
// colours; `palette` and `indices` are then unspecified.
bool palette_exact(const unsigned char *bgra, int width, int height, Palette &palette,
                   unsigned char *indices);

// An animated GIF that loops for ever, written frame by frame. Each frame
// is prepared (mapped to a palette) first and put once its delay is known.
struct GifWriter {
  GifFileType *gif;
  OutputFile *out;
  int width, height;
  unsigned char *indices;  // the prepared frame, top row first
  unsigned char *planes;   // red, green and blue planes for the quantiser
  Palette palette;
  bool prepared;
  int frames;  // frames written so far
};

// Writes the header and the loop block; returns 0 or an errno. gif_end
// must follow either way.
int gif_begin(GifWriter &writer, OutputFile &out, int width, int height);
// Uses the frame's exact colours when it has at most 256 of them, and
// giflib's median-cut quantiser otherwise.
void gif_prepare(GifWriter &writer, const unsigned char *bgra);
// Writes the prepared frame with its delay (none when it could not be
// prepared); returns 0 or an errno.
int gif_put(GifWriter &writer, int delay_cs);
// Writes the trailer and releases everything; returns 0 or an errno.
int gif_end(GifWriter &writer);

}  // namespace rl

#endif
