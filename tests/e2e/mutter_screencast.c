/* One picture of GNOME's mutter's monitor for end-to-end tests, which mutter
 * gives only as a screen cast: a session of its ScreenCast D-Bus interface
 * records the primary monitor into a PipeWire stream, and the first whole
 * frame that arrives is written out.
 *   mutter_screencast FILE   writes the monitor in device pixels to FILE as
 *                            a binary PPM
 * Needs a PipeWire daemon and its session manager in the session. Exits 0
 * with the picture written, else 1 with a message. */
#include <gio/gio.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <stdio.h>
#include <string.h>

/* Asks mutter over D-Bus for a screen cast of one monitor, learns the PipeWire node id from a
   signal, then takes one frame from that node and writes it as a PPM. The work runs in two loops,
   one after the other: main turns the GLib main context until the node id arrives, then record
   runs a PipeWire loop until a frame is stored, the stream fails or time runs out. The PipeWire
   callbacks share one struct frame, and each way of ending sets its flags before quitting the
   loop. */
static const char kScreenCast[] = "org.gnome.Mutter.ScreenCast";

/* Lives on record's stack and is handed to the stream and the timer as their data pointer, so both
   must be gone before record returns. format stays zeroed until a format is negotiated, and
   on_process takes a zero width or height to mean "not yet". */
struct frame {
  const char *file;
  struct pw_main_loop *loop;
  struct pw_stream *stream;
  struct spa_video_info_raw format;
  int done, failed;
};

/* Blocks for up to 10 seconds. The caller owns the reply and must unref it; on failure the D-Bus
   error has already been printed and NULL comes back, so callers only need to stop. A NULL
   reply_type accepts a reply of any type. */
static GVariant *call(GDBusConnection *bus, const char *path, const char *interface, const char *method,
                      GVariant *args, const char *reply_type) {
  GError *error = NULL;
  GVariant *reply = g_dbus_connection_call_sync(bus, kScreenCast, path, interface, method, args,
                                                reply_type != NULL ? G_VARIANT_TYPE(reply_type) : NULL,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, NULL, &error);
  if (reply == NULL) {
    fprintf(stderr, "mutter_screencast: %s.%s: %s\n", interface, method, error->message);
    g_error_free(error);
  }
  return reply;
}

/* Runs from main's g_main_context_iteration and stores the node id in main's `node`, which ends
   the wait there. */
static void on_stream_added(GDBusConnection *bus, const gchar *sender, const gchar *path,
                            const gchar *interface, const gchar *signal, GVariant *parameters,
                            gpointer data) {
  (void)bus;
  (void)sender;
  (void)path;
  (void)interface;
  (void)signal;
  g_variant_get(parameters, "(u)", (guint32 *)data);
}

static gboolean on_time_up(gpointer data) {
  *(gboolean *)data = TRUE;
  /* One firing is enough: the flag stays set, and the source removes itself. */
  return G_SOURCE_REMOVE;
}

/* Mutter hands frames out in shared memory, not as DMA buffers. */
static void on_param_changed(void *data, uint32_t id, const struct spa_pod *param) {
  struct frame *f = data;
  /* A NULL param means the format was cleared; other ids carry nothing that is needed here. */
  if (param == NULL || id != SPA_PARAM_Format) return;
  if (spa_format_video_raw_parse(param, &f->format) < 0) return;
  uint8_t buffer[256];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const struct spa_pod *params[1];
  /* The data types are a bit mask, one bit per accepted SPA_DATA type, hence the shifts. */
  params[0] = spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd)));
  pw_stream_update_params(f->stream, params, 1);
}

static int write_ppm(const struct frame *f, const uint8_t *pixels, uint32_t stride) {
  const uint32_t width = f->format.size.width, height = f->format.size.height;
  const int bgr = f->format.format == SPA_VIDEO_FORMAT_BGRx || f->format.format == SPA_VIDEO_FORMAT_BGRA;
  FILE *out = fopen(f->file, "wb");
  if (out == NULL) return -1;
  fprintf(out, "P6\n%u %u\n255\n", width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      /* Rows may be padded, so they are stepped by stride, not by width. With a stride of 5120,
         the pixel at x = 2, y = 1 starts at byte 5120 + 8 = 5128. */
      const uint8_t *p = pixels + (size_t)y * stride + (size_t)x * 4;
      /* PPM wants red, green, blue: for the BGR formats bytes 0 and 2 change places, and the
         fourth byte is dropped in either case. */
      const uint8_t rgb[3] = {bgr ? p[2] : p[0], p[1], bgr ? p[0] : p[2]};
      fwrite(rgb, 1, 3, out);
    }
  /* fclose flushes what is still buffered, so an error at that point also counts as a failed
     write. */
  return fclose(out) == 0 ? 0 : -1;
}

/* Buffers that carry only a cursor move, or nothing yet, have no pixels. */
static void on_process(void *data) {
  struct frame *f = data;
  struct pw_buffer *b = pw_stream_dequeue_buffer(f->stream);
  if (b == NULL) return;
  const struct spa_data *d = &b->buffer->datas[0];
  const uint32_t width = f->format.size.width, height = f->format.size.height;
  /* Without a usable stride the rows are taken as tightly packed, 4 bytes a pixel: 1280 pixels
     give 5120 bytes. */
  const uint32_t stride = d->chunk->stride > 0 ? (uint32_t)d->chunk->stride : width * 4;
  /* The whole picture must lie inside the chunk and inside the mapped memory before write_ppm
     reads it. At 1280x720 with stride 5120 that is 3686400 bytes; the products are taken in 64
     bits so that a large size cannot wrap round and pass. */
  if (!f->done && d->data != NULL && width > 0 && height > 0 &&
      (d->chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) == 0 && d->chunk->size >= (uint64_t)stride * height &&
      d->chunk->offset + (uint64_t)stride * height <= d->maxsize) {
    /* Set even if writing fails: later buffers are then skipped, and on_state_changed no longer
       reports a stream that goes away. */
    f->done = 1;
    f->failed = write_ppm(f, (const uint8_t *)d->data + d->chunk->offset, stride) != 0;
    if (f->failed) fprintf(stderr, "mutter_screencast: cannot write %s\n", f->file);
    pw_main_loop_quit(f->loop);
  }
  /* Each dequeued buffer goes back to the stream, used or not, so that the producer can fill it
     again. */
  pw_stream_queue_buffer(f->stream, b);
}

static void on_state_changed(void *data, enum pw_stream_state old, enum pw_stream_state state,
                             const char *error) {
  struct frame *f = data;
  (void)old;
  if (f->done || (state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED)) return;
  fprintf(stderr, "mutter_screencast: the stream failed: %s\n", error != NULL ? error : "unconnected");
  f->failed = 1;
  pw_main_loop_quit(f->loop);
}

static void on_timeout(void *data, uint64_t expirations) {
  struct frame *f = data;
  (void)expirations;
  fputs("mutter_screencast: no frame came\n", stderr);
  f->failed = 1;
  pw_main_loop_quit(f->loop);
}

static const struct pw_stream_events stream_events = {
    PW_VERSION_STREAM_EVENTS,
    .state_changed = on_state_changed,
    .param_changed = on_param_changed,
    .process = on_process,
};

/* Returns 0 only when a frame was written, else 1. The loop must exist before the stream and the
   timer that are attached to it. */
static int record(guint32 node, const char *file) {
  struct frame f = {.file = file};
  pw_init(NULL, NULL);
  f.loop = pw_main_loop_new(NULL);
  f.stream = pw_stream_new_simple(pw_main_loop_get_loop(f.loop), "tiltbat-test-picture",
                                  pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                    "Capture", PW_KEY_MEDIA_ROLE, "Screen", NULL),
                                  &stream_events, &f);
  uint8_t buffer[1024];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
  const struct spa_pod *params[1];
  /* The first value of a choice is its default, so BGRx appears twice and the count of 5 covers
     the default plus four alternatives. All four formats take 4 bytes a pixel, which write_ppm and
     the stride fallback rely on. */
  params[0] = spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size,
      SPA_POD_CHOICE_RANGE_Rectangle(&SPA_RECTANGLE(1280, 720), &SPA_RECTANGLE(1, 1),
                                     &SPA_RECTANGLE(16384, 16384)),
      SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&SPA_FRACTION(0, 1), &SPA_FRACTION(0, 1), &SPA_FRACTION(1000, 1)));
  struct spa_source *timer = pw_loop_add_timer(pw_main_loop_get_loop(f.loop), on_timeout, &f);
  struct timespec limit = {10, 0};
  /* A NULL interval makes the timer fire once, and false makes the 10 seconds relative to now. */
  pw_loop_update_timer(pw_main_loop_get_loop(f.loop), timer, &limit, NULL, false);
  /* MAP_BUFFERS has PipeWire map the shared memory, so that on_process can read the pixels through
     d->data. */
  if (pw_stream_connect(f.stream, PW_DIRECTION_INPUT, node,
                        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS, params, 1) < 0) {
    fputs("mutter_screencast: cannot connect to PipeWire\n", stderr);
    f.failed = 1;
  } else {
    pw_main_loop_run(f.loop);
  }
  /* The stream goes before the loop it runs on. */
  pw_stream_destroy(f.stream);
  pw_main_loop_destroy(f.loop);
  pw_deinit();
  return f.failed || !f.done;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fputs("usage: mutter_screencast FILE\n", stderr);
    return 1;
  }
  GError *error = NULL;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "mutter_screencast: no session bus: %s\n", error->message);
    return 1;
  }
  GVariant *created = call(bus, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession",
                           g_variant_new_parsed("(@a{sv} {},)"), "(o)");
  if (created == NULL) return 1;
  const char *session = NULL;
  /* "&o" borrows the string from `created`, which therefore has to stay alive until the Stop call
     has used the session path; `stream` hangs on `recorded` in the same way. */
  g_variant_get(created, "(&o)", &session);
  /* The empty connector names the primary monitor; cursor mode 0 hides the
   * pointer. */
  GVariant *recorded = call(bus, session, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                            g_variant_new_parsed("('', {'cursor-mode': <uint32 0>})"), "(o)");
  if (recorded == NULL) return 1;
  const char *stream = NULL;
  g_variant_get(recorded, "(&o)", &stream);
  /* SPA_ID_INVALID stands for "no node yet" in the wait below. */
  guint32 node = SPA_ID_INVALID;
  /* Subscribed before Start, since the signal may follow at once and would be missed by a later
     subscription. */
  g_dbus_connection_signal_subscribe(bus, kScreenCast, "org.gnome.Mutter.ScreenCast.Stream",
                                     "PipeWireStreamAdded", stream, NULL, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_stream_added, &node, NULL);
  GVariant *started = call(bus, session, "org.gnome.Mutter.ScreenCast.Session", "Start", NULL, NULL);
  if (started == NULL) return 1;
  g_variant_unref(started);
  gboolean time_up = FALSE;
  /* The iteration below blocks until something happens; this timeout also wakes it when no signal
     ever comes. */
  g_timeout_add_seconds(10, on_time_up, &time_up);
  while (node == SPA_ID_INVALID && !time_up) g_main_context_iteration(NULL, TRUE);
  if (node == SPA_ID_INVALID) {
    fputs("mutter_screencast: mutter made no PipeWire stream\n", stderr);
    return 1;
  }
  /* The session stays open while recording, because the stream belongs to it; only then is it
     stopped. A failing Stop is printed but does not change the exit status. */
  const int failed = record(node, argv[1]);
  GVariant *stopped = call(bus, session, "org.gnome.Mutter.ScreenCast.Session", "Stop", NULL, NULL);
  if (stopped != NULL) g_variant_unref(stopped);
  g_variant_unref(recorded);
  g_variant_unref(created);
  g_object_unref(bus);
  return failed;
}
