/* Keys and the output's scale for end-to-end tests on GNOME's mutter, which
 * offers no virtual keyboard protocol: a session of its RemoteDesktop D-Bus
 * interface, which lives as long as this program's connection, and its
 * DisplayConfig interface. Worked through standard input, one command a line:
 *   "down <code>"  presses the key with that evdev code (105 Left, 106 Right)
 *   "up <code>"    releases it
 *   "scale <s>"    gives the (one) monitor the scale s, as the settings do
 * Writes "ready" once the session has started, then "ok" after each command
 * that mutter took (the modifiers follow from the keys, as on a real
 * keyboard). Ends at the end of its input; exits 1 with a message when a
 * call fails. */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GVariant *call(GDBusConnection *bus, const char *service, const char *path, const char *interface,
                      const char *method, GVariant *args, const char *reply_type) {
  GError *error = NULL;
  GVariant *reply = g_dbus_connection_call_sync(bus, service, path, interface, method, args,
                                                reply_type != NULL ? G_VARIANT_TYPE(reply_type) : NULL,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, NULL, &error);
  if (reply == NULL) {
    fprintf(stderr, "mutter_remote: %s.%s: %s\n", interface, method, error->message);
    g_error_free(error);
  }
  return reply;
}

static const char kRemoteDesktop[] = "org.gnome.Mutter.RemoteDesktop";
static const char kDisplayConfig[] = "org.gnome.Mutter.DisplayConfig";
static const unsigned kWarmUpKey = 105; /* Left */

static int key(GDBusConnection *bus, const char *session, unsigned code, gboolean down) {
  GVariant *reply = call(bus, kRemoteDesktop, session, "org.gnome.Mutter.RemoteDesktop.Session",
                         "NotifyKeyboardKeycode", g_variant_new("(ub)", code, down), NULL);
  if (reply == NULL) return -1;
  g_variant_unref(reply);
  return 0;
}

/* The current state names each monitor with its modes; the new layout puts
 * the first monitor, in its current mode, at the origin with `scale`. */
static int set_scale(GDBusConnection *bus, double scale) {
  GVariant *state =
      call(bus, kDisplayConfig, "/org/gnome/Mutter/DisplayConfig", kDisplayConfig, "GetCurrentState", NULL,
           "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})");
  if (state == NULL) return -1;
  guint32 serial = 0;
  GVariant *monitors = NULL, *logical = NULL, *properties = NULL;
  g_variant_get(state, "(u@a((ssss)a(siiddada{sv})a{sv})@a(iiduba(ssss)a{sv})@a{sv})", &serial, &monitors,
                &logical, &properties);
  int result = -1;
  if (g_variant_n_children(monitors) > 0) {
    GVariant *monitor = g_variant_get_child_value(monitors, 0);
    GVariant *ids = g_variant_get_child_value(monitor, 0);
    GVariant *modes = g_variant_get_child_value(monitor, 1);
    const char *connector = NULL;
    g_variant_get_child(ids, 0, "&s", &connector);
    const char *current = NULL;
    for (gsize i = 0; i < g_variant_n_children(modes) && current == NULL; ++i) {
      GVariant *mode = g_variant_get_child_value(modes, i);
      GVariant *mode_properties = g_variant_get_child_value(mode, 6);
      gboolean is_current = FALSE;
      if (g_variant_lookup(mode_properties, "is-current", "b", &is_current) && is_current)
        g_variant_get_child(mode, 0, "&s", &current);
      g_variant_unref(mode_properties);
      g_variant_unref(mode);
    }
    if (current != NULL) {
      GVariantBuilder layout;
      g_variant_builder_init(&layout, G_VARIANT_TYPE("a(iiduba(ssa{sv}))"));
      g_variant_builder_add_parsed(&layout, "(0, 0, %d, uint32 0, true, [(%s, %s, @a{sv} {})])", scale,
                                   connector, current);
      /* Method 1: a temporary change, as the settings' preview makes. */
      GVariant *reply =
          call(bus, kDisplayConfig, "/org/gnome/Mutter/DisplayConfig", kDisplayConfig, "ApplyMonitorsConfig",
               g_variant_new("(uua(iiduba(ssa{sv}))a{sv})", serial, 1u, &layout, NULL), NULL);
      if (reply != NULL) {
        g_variant_unref(reply);
        result = 0;
      }
    } else {
      fputs("mutter_remote: the monitor has no current mode\n", stderr);
    }
    g_variant_unref(modes);
    g_variant_unref(ids);
    g_variant_unref(monitor);
  } else {
    fputs("mutter_remote: mutter has no monitor\n", stderr);
  }
  g_variant_unref(properties);
  g_variant_unref(logical);
  g_variant_unref(monitors);
  g_variant_unref(state);
  return result;
}

int main(void) {
  GError *error = NULL;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "mutter_remote: no session bus: %s\n", error->message);
    return 1;
  }
  GVariant *created = call(bus, kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop,
                           "CreateSession", NULL, "(o)");
  if (created == NULL) return 1;
  const char *session = NULL;
  g_variant_get(created, "(&o)", &session);
  GVariant *started =
      call(bus, kRemoteDesktop, session, "org.gnome.Mutter.RemoteDesktop.Session", "Start", NULL, NULL);
  if (started == NULL) return 1;
  g_variant_unref(started);
  /* Mutter drops the first key of a new session's keyboard: one press and
   * release, while no window can hear it yet, takes that place. */
  if (key(bus, session, kWarmUpKey, TRUE) != 0 || key(bus, session, kWarmUpKey, FALSE) != 0) return 1;

  setvbuf(stdout, NULL, _IOLBF, 0);
  puts("ready");
  char line[64];
  while (fgets(line, sizeof line, stdin) != NULL) {
    char action[8], argument[32];
    int failed = 1;
    if (sscanf(line, "%7s %31s", action, argument) == 2) {
      if (strcmp(action, "down") == 0 || strcmp(action, "up") == 0)
        failed = key(bus, session, (unsigned)strtoul(argument, NULL, 10), strcmp(action, "down") == 0);
      else if (strcmp(action, "scale") == 0) failed = set_scale(bus, g_ascii_strtod(argument, NULL));
      else fprintf(stderr, "mutter_remote: bad command: %s", line);
    }
    if (failed) return 1;
    puts("ok");
  }
  /* The session ends with the connection; stopping it first is the polite way. */
  GVariant *stopped =
      call(bus, kRemoteDesktop, session, "org.gnome.Mutter.RemoteDesktop.Session", "Stop", NULL, NULL);
  if (stopped != NULL) g_variant_unref(stopped);
  g_variant_unref(created);
  g_object_unref(bus);
  return 0;
}
