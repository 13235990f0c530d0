/* A weston module for end-to-end tests (weston --modules=<this file>), since
 * weston offers no virtual keyboard: a seat with a keyboard of its own, and
 * the close that weston's shells send a window, worked through the socket
 * whose descriptor TILTBAT_WESTON_FD names, one command a line:
 *   "down <code>"   presses the key with that evdev code (105 Left)
 *   "up <code>"     releases it
 *   "close <title>" asks the window with that title to close (xdg_toplevel.close)
 *   "ping"          answers, once the module is up
 * Each is answered "ok" once done, or "no" (no window has the seat's
 * focus, no window has the title, a command it does not know). */
#define _GNU_SOURCE
#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-server-core.h>

/* libweston exports these to its back ends without a public header. */
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *ec, const char *seat_name);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key,
                enum wl_keyboard_key_state state, enum weston_key_state_update update_state);

int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]);

struct tester {
  struct weston_compositor *compositor;
  struct weston_seat seat;
  int fd;
  struct wl_event_source *source;
  char line[512];
  size_t used;
};

static int key(struct tester *t, const char *code, enum wl_keyboard_key_state state) {
  struct weston_keyboard *keyboard = weston_seat_get_keyboard(&t->seat);
  if (keyboard == NULL || keyboard->focus == NULL) return 0;
  struct timespec now;
  weston_compositor_get_time(&now);
  notify_key(&t->seat, &now, (uint32_t)strtoul(code, NULL, 10), state, STATE_UPDATE_AUTOMATIC);
  return 1;
}

static int close_window(struct tester *t, const char *title) {
  struct weston_view *view;
  wl_list_for_each(view, &t->compositor->view_list, link) {
    struct weston_desktop_surface *surface = weston_surface_get_desktop_surface(view->surface);
    const char *its = surface != NULL ? weston_desktop_surface_get_title(surface) : NULL;
    if (its != NULL && strcmp(its, title) == 0) {
      weston_desktop_surface_close(surface);
      return 1;
    }
  }
  return 0;
}

static int run(struct tester *t, const char *command) {
  if (strncmp(command, "down ", 5) == 0) return key(t, command + 5, WL_KEYBOARD_KEY_STATE_PRESSED);
  if (strncmp(command, "up ", 3) == 0) return key(t, command + 3, WL_KEYBOARD_KEY_STATE_RELEASED);
  if (strncmp(command, "close ", 6) == 0) return close_window(t, command + 6);
  return strcmp(command, "ping") == 0;
}

static int on_readable(int fd, uint32_t mask, void *data) {
  struct tester *t = data;
  (void)mask;
  const ssize_t n = read(fd, t->line + t->used, sizeof t->line - 1 - t->used);
  if (n <= 0) {
    /* The test has gone: nothing more to do. */
    wl_event_source_remove(t->source);
    t->source = NULL;
    return 0;
  }
  t->used += (size_t)n;
  char *end;
  while ((end = memchr(t->line, '\n', t->used)) != NULL) {
    *end = '\0';
    const char *reply = run(t, t->line) ? "ok\n" : "no\n";
    if (write(fd, reply, strlen(reply)) < 0) return 0;
    const size_t rest = t->used - (size_t)(end + 1 - t->line);
    memmove(t->line, end + 1, rest);
    t->used = rest;
  }
  if (t->used == sizeof t->line - 1) t->used = 0; /* an overlong line is dropped */
  return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]) {
  (void)argc;
  (void)argv;
  const char *fd_text = getenv("TILTBAT_WESTON_FD");
  if (fd_text == NULL) {
    weston_log("tiltbat keys: TILTBAT_WESTON_FD is not set\n");
    return -1;
  }
  struct tester *t = calloc(1, sizeof *t);
  if (t == NULL) return -1;
  t->compositor = compositor;
  t->fd = atoi(fd_text);
  weston_seat_init(&t->seat, compositor, "tiltbat-test");
  if (weston_seat_init_keyboard(&t->seat, NULL) < 0) {
    weston_log("tiltbat keys: no keyboard\n");
    return -1;
  }
  struct wl_event_loop *loop = wl_display_get_event_loop(compositor->wl_display);
  t->source = wl_event_loop_add_fd(loop, t->fd, WL_EVENT_READABLE, on_readable, t);
  return t->source != NULL ? 0 : -1;
}
