/* What end-to-end tests ask of KDE's KWin over its D-Bus interfaces, one
 * request a run:
 *   kwin_control picture FILE   the whole output in device pixels, from
 *                               ScreenShot2, written to FILE as a binary PPM
 *                               (KWin must run with
 *                               KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1)
 *   kwin_control close TITLE    closes the windows titled TITLE as KWin's own
 *                               close does, through a KWin script
 * Exits 0 when KWin did it, else 1 with a message. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char kKWin[] = "org.kde.KWin";

static GVariant *call(GDBusConnection *bus, const char *path, const char *interface, const char *method,
                      GVariant *args, const char *reply_type, GUnixFDList *fds) {
  GError *error = NULL;
  GVariant *reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, kKWin, path, interface, method, args, reply_type != NULL ? G_VARIANT_TYPE(reply_type) : NULL,
      G_DBUS_CALL_FLAGS_NONE, 20000, fds, NULL, NULL, &error);
  if (reply == NULL) {
    fprintf(stderr, "kwin_control: %s.%s: %s\n", interface, method, error->message);
    g_error_free(error);
  }
  return reply;
}

/* QImage's formats: the 32-bit ones KWin hands out, as bytes in memory on a
 * little-endian machine. */
enum {
  kFormatRgb32 = 4,
  kFormatArgb32 = 5,
  kFormatArgb32Premultiplied = 6,
  kFormatRgbx8888 = 16,
  kFormatRgba8888 = 17,
  kFormatRgba8888Premultiplied = 18
};

static int read_all(int fd, uint8_t *data, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, data + got, size - got);
    if (n <= 0) return -1;
    got += (size_t)n;
  }
  return 0;
}

static int picture(GDBusConnection *bus, const char *file) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return 1;
  GUnixFDList *fds = g_unix_fd_list_new_from_array(&ends[1], 1);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
  /* KWin answers with the picture's shape, then writes its pixels into the
   * pipe from another thread and closes it. */
  GVariant *reply = call(bus, "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureActiveScreen",
                         g_variant_new("(a{sv}h)", &options, 0), "(a{sv})", fds);
  g_object_unref(fds);
  if (reply == NULL) return 1;
  GVariant *results = g_variant_get_child_value(reply, 0);
  guint32 width = 0, height = 0, stride = 0, format = 0;
  const gboolean shaped =
      g_variant_lookup(results, "width", "u", &width) && g_variant_lookup(results, "height", "u", &height) &&
      g_variant_lookup(results, "stride", "u", &stride) && g_variant_lookup(results, "format", "u", &format);
  g_variant_unref(results);
  g_variant_unref(reply);
  if (!shaped || width == 0 || height == 0 || stride < width * 4) {
    fputs("kwin_control: ScreenShot2 gave no picture shape\n", stderr);
    return 1;
  }
  const int bgra = format == kFormatRgb32 || format == kFormatArgb32 || format == kFormatArgb32Premultiplied;
  if (!bgra && format != kFormatRgbx8888 && format != kFormatRgba8888 &&
      format != kFormatRgba8888Premultiplied) {
    fprintf(stderr, "kwin_control: ScreenShot2 gave pixels of an unknown format %u\n", format);
    return 1;
  }
  const size_t size = (size_t)stride * height;
  uint8_t *data = malloc(size);
  int failed = data == NULL || read_all(ends[0], data, size) != 0;
  close(ends[0]);
  FILE *out = failed ? NULL : fopen(file, "wb");
  if (out != NULL) {
    fprintf(out, "P6\n%u %u\n255\n", width, height);
    for (guint32 y = 0; y < height; ++y)
      for (guint32 x = 0; x < width; ++x) {
        const uint8_t *p = data + (size_t)y * stride + (size_t)x * 4;
        const uint8_t rgb[3] = {bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2]};
        fwrite(rgb, 1, 3, out);
      }
    failed = fclose(out) != 0;
  } else {
    failed = 1;
  }
  free(data);
  if (failed) fprintf(stderr, "kwin_control: could not read the pixels or write %s\n", file);
  return failed;
}

/* The title goes into the script as a JavaScript string. */
static int close_window(GDBusConnection *bus, const char *title) {
  GString *script = g_string_new("const title = \"");
  for (const char *c = title; *c != '\0'; ++c) {
    if (*c == '"' || *c == '\\') g_string_append_c(script, '\\');
    g_string_append_c(script, *c);
  }
  g_string_append(script,
                  "\";\n"
                  "for (const window of workspace.clientList())\n"
                  "  if (window.caption === title) window.closeWindow();\n");
  gchar *path = g_build_filename(g_get_tmp_dir(), "kwin-close-XXXXXX.js", NULL);
  const int fd = mkstemps(path, 3);
  int failed = fd < 0 || write(fd, script->str, script->len) != (ssize_t)script->len;
  if (fd >= 0) close(fd);
  g_string_free(script, TRUE);
  if (failed) {
    g_free(path);
    return 1;
  }
  /* A plugin name of its own for each run, so that no earlier script stands
   * in its way. */
  char name[64];
  snprintf(name, sizeof name, "tiltbat-close-%ld", (long)getpid());
  GVariant *loaded = call(bus, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                          g_variant_new("(ss)", path, name), "(i)", NULL);
  failed = loaded == NULL;
  if (!failed) {
    gint32 id = -1;
    g_variant_get(loaded, "(i)", &id);
    g_variant_unref(loaded);
    /* KWin 5.27 puts the script at /<id> (later ones at /Scripting/Script<id>). */
    char object[64];
    snprintf(object, sizeof object, "/%d", id);
    GVariant *ran = id >= 0 ? call(bus, object, "org.kde.kwin.Script", "run", NULL, NULL, NULL) : NULL;
    failed = ran == NULL;
    if (ran != NULL) g_variant_unref(ran);
  }
  /* KWin reads the file after answering: it stays, in the session's
   * temporary directory (TMPDIR). */
  g_free(path);
  return failed;
}

int main(int argc, char **argv) {
  if (argc != 3 || (strcmp(argv[1], "picture") != 0 && strcmp(argv[1], "close") != 0)) {
    fputs("usage: kwin_control picture FILE | close TITLE\n", stderr);
    return 1;
  }
  GError *error = NULL;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "kwin_control: no session bus: %s\n", error->message);
    return 1;
  }
  const int failed = strcmp(argv[1], "picture") == 0 ? picture(bus, argv[2]) : close_window(bus, argv[2]);
  g_object_unref(bus);
  return failed;
}
